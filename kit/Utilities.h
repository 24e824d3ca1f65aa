#pragma once
// Path helpers working on '/'-separated text.
#include <string>

namespace cinder {

// The path up to and including its last '/'; empty when it has none.
std::string getPathDirectory(const std::string& path);
// The part after the last '/'; the whole path when it has none.
std::string getPathFileName(const std::string& path);

}  // namespace cinder
