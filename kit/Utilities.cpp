/*
 * Splits a path at its last '/': "a/b/c.txt" gives "a/b/" and "c.txt".
 */
#include "kit/Utilities.h"

namespace cinder {

std::string getPathDirectory(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string getPathFileName(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace cinder
