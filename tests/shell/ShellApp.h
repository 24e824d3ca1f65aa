#pragma once
// The QApplication of the shell tests, made the way the program makes it (the
// compatibility-profile default format first).
class QApplication;

QApplication* shellApplication();
