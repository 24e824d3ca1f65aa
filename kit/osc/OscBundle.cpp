/*
 * Writes the bundle header with the immediate time tag, then each message in order, then closes
 * the bundle.
 */
#include "kit/osc/OscBundle.h"

#include <osc/OscOutboundPacketStream.h>

namespace cinder {
namespace osc {

void Bundle::writeTo(::osc::OutboundPacketStream& stream) const {
  stream << ::osc::BeginBundleImmediate;
  for (const Message& m : _messages) m.writeTo(stream);
  stream << ::osc::EndBundle;
}

}  // namespace osc
}  // namespace cinder
