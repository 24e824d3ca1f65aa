#pragma once
// Base of the kit's exceptions.
#include <exception>

namespace cinder {

class Exception : public std::exception {
 public:
  const char* what() const noexcept override { return "cinder::Exception"; }
};

}  // namespace cinder
