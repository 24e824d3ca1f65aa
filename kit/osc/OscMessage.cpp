/*
 * Keeps an address and typed arguments in insertion order and serialises them to an oscpack
 * stream. The typed getters check that the index holds the requested type.
 */
#include "kit/osc/OscMessage.h"

#include <stdexcept>

#include <osc/OscOutboundPacketStream.h>

namespace cinder {
namespace osc {

// Each Arg carries all three value slots; only the slot that matches its type holds the value.
void Message::addIntArg(int32_t value) { _args.push_back(Arg{TYPE_INT32, value, 0.0f, std::string()}); }

void Message::addFloatArg(float value) { _args.push_back(Arg{TYPE_FLOAT, 0, value, std::string()}); }

void Message::addStringArg(const std::string& value) { _args.push_back(Arg{TYPE_STRING, 0, 0.0f, value}); }

// An index past the end throws std::out_of_range from at; a type mismatch throws
// std::invalid_argument.
const Message::Arg& Message::arg(size_t index, ArgType type) const {
  const Arg& a = _args.at(index);
  if (a.type != type) throw std::invalid_argument("osc argument has another type");
  return a;
}

int32_t Message::getArgAsInt32(size_t index) const { return arg(index, TYPE_INT32).i; }

float Message::getArgAsFloat(size_t index) const { return arg(index, TYPE_FLOAT).f; }

const std::string& Message::getArgAsString(size_t index) const { return arg(index, TYPE_STRING).s; }

void Message::writeTo(::osc::OutboundPacketStream& stream) const {
  stream << ::osc::BeginMessage(_address.c_str());
  for (const Arg& a : _args) {
    switch (a.type) {
      // The cast selects oscpack's int32 insertion, so the argument is written as an int32.
      case TYPE_INT32: stream << static_cast< ::osc::int32>(a.i); break;
      case TYPE_FLOAT: stream << a.f; break;
      case TYPE_STRING: stream << a.s.c_str(); break;
    }
  }
  stream << ::osc::EndMessage;
}

}  // namespace osc
}  // namespace cinder
