/*
 * Redirects file descriptor 1 into an unlinked temporary file until finish() runs, then reads the
 * file back into _text; text() and the destructor both call finish(), which acts only once.
 */
#include "tests/support/ConsoleCapture.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <stdexcept>
#include <unistd.h>

namespace trellan_test {

ConsoleCapture::ConsoleCapture() {
  // Flushing both streams first keeps output written before the capture out of the file.
  std::cout.flush();
  std::fflush(stdout);
  char name[] = "/tmp/trellan-console-XXXXXX";
  _fileFd = mkstemp(name);
  if (_fileFd < 0) throw std::runtime_error("cannot create console capture file");
  unlink(name);
  _savedFd = dup(1);
  dup2(_fileFd, 1);
}

ConsoleCapture::~ConsoleCapture() { finish(); }

void ConsoleCapture::finish() {
  if (_finished) return;
  _finished = true;
  std::cout.flush();
  std::fflush(stdout);
  dup2(_savedFd, 1);
  close(_savedFd);
  off_t size = lseek(_fileFd, 0, SEEK_END);
  _text.resize(size > 0 ? static_cast<size_t>(size) : 0);
  if (size > 0 && pread(_fileFd, &_text[0], _text.size(), 0) != size) _text.clear();
  close(_fileFd);
}

std::string ConsoleCapture::text() {
  finish();
  return _text;
}

}  // namespace trellan_test
