#include "kit/ip/Flip.h"

namespace cinder {
namespace ip {
template void flipVertical<uint8_t>(SurfaceT<uint8_t>*);
template void flipVertical<uint16_t>(SurfaceT<uint16_t>*);
}  // namespace ip
}  // namespace cinder
