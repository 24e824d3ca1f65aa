#pragma once
// The tracking layer's console lines. Every text goes to standard output through
// printf("%s", ...), so no text is ever taken as a format.
#include <XnTypes.h>

#include <string>

namespace Sensa {

// Writes a text as it stands (no line end added).
void printText(const char* text);
void printText(const std::string& text);

// The status line of a failed OpenNI call: step, ": '", OpenNI's status text, "'\n",
// as four writes.
void printStatus(const char* step, XnStatus status);

// printStatus only when status is not OK; returns true when it printed.
bool checkStatus(const char* step, XnStatus status);

}  // namespace Sensa
