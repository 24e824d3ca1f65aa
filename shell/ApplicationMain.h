#pragma once
// The program's application main: the application object, the main interface file from
// the resources, and the event loop until the last window closes.

// The name of the main interface file among the resources.
extern const char* const kMainInterfaceFile;

int ApplicationMain(int argc, char** argv);
