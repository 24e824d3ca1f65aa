#pragma once
// One OSC message: an address pattern and typed arguments (int32, float32, string).
#include <cstdint>
#include <string>
#include <vector>

namespace osc {
class OutboundPacketStream;
}

namespace cinder {
namespace osc {

enum ArgType { TYPE_INT32 = 'i', TYPE_FLOAT = 'f', TYPE_STRING = 's' };

class Message {
 public:
  Message() = default;

  void setAddress(const std::string& address) { _address = address; }
  const std::string& getAddress() const { return _address; }

  void addIntArg(int32_t value);
  void addFloatArg(float value);
  void addStringArg(const std::string& value);
  // Room for `count` arguments, for callers that know how many follow.
  void reserveArgs(size_t count) { _args.reserve(count); }

  size_t getNumArgs() const { return _args.size(); }
  ArgType getArgType(size_t index) const { return _args.at(index).type; }
  int32_t getArgAsInt32(size_t index) const;
  float getArgAsFloat(size_t index) const;
  const std::string& getArgAsString(size_t index) const;

  // Appends this message to an oscpack stream.
  void writeTo(::osc::OutboundPacketStream& stream) const;

 private:
  struct Arg {
    ArgType type;
    int32_t i;
    float f;
    std::string s;
  };
  const Arg& arg(size_t index, ArgType type) const;

  std::string _address;
  std::vector<Arg> _args;
};

}  // namespace osc
}  // namespace cinder
