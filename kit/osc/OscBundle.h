#pragma once
// An OSC bundle of messages, sent with the immediate time tag.
#include <utility>
#include <vector>

#include "kit/osc/OscMessage.h"

namespace cinder {
namespace osc {

class Bundle {
 public:
  Bundle() = default;

  void addMessage(const Message& message) { _messages.push_back(message); }
  void addMessage(Message&& message) { _messages.push_back(std::move(message)); }
  const std::vector<Message>& getMessages() const { return _messages; }

  // Appends the whole bundle to an oscpack stream.
  void writeTo(::osc::OutboundPacketStream& stream) const;

 private:
  std::vector<Message> _messages;
};

}  // namespace osc
}  // namespace cinder
