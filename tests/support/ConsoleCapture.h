#pragma once
// Captures everything written to standard output (printf and std::cout alike) between
// construction and text(), by pointing file descriptor 1 at a temporary file.
#include <string>

namespace trellan_test {

class ConsoleCapture {
 public:
  ConsoleCapture();
  ~ConsoleCapture();
  ConsoleCapture(const ConsoleCapture&) = delete;
  ConsoleCapture& operator=(const ConsoleCapture&) = delete;

  // Flushes, restores standard output and returns what was written. Further calls
  // return the same text.
  std::string text();

 private:
  void finish();
  int _savedFd = -1;
  int _fileFd = -1;
  bool _finished = false;
  std::string _text;
};

}  // namespace trellan_test
