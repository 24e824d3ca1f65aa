/*
 * Starts the application timer at construction and sends console output to standard output.
 */
#include "kit/app/AppBasic.h"

#include <iostream>

namespace cinder {
namespace app {

App::App() : _timer(true) {}

App::~App() = default;

std::ostream& App::console() { return std::cout; }

}  // namespace app
}  // namespace cinder
