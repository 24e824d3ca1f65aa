/*
 * Explicitly instantiates the float 2D and 3D vectors here.
 */
#include "kit/Vector.h"

namespace cinder {
template class Vec2<float>;
template class Vec3<float>;
}  // namespace cinder
