/*
 * Console output for the tracking layer: plain text writes, and OpenNI status lines that
 * checkStatus prints only on failure.
 */
#include "tracking/Console.h"

#include <XnCppWrapper.h>


#include <cstdio>

namespace Sensa {

void printText(const char* text) { printf("%s", text); }

void printText(const std::string& text) { printf("%s", text.c_str()); }

void printStatus(const char* step, XnStatus status) {
  printf("%s", step);
  printf("%s", ": '");
  printf("%s", xnGetStatusString(status));
  printf("%s", "'\n");
}

bool checkStatus(const char* step, XnStatus status) {
  // The sense is inverted: false means the call succeeded and nothing was printed.
  if (status == XN_STATUS_OK) return false;
  printStatus(step, status);
  return true;
}

}  // namespace Sensa
