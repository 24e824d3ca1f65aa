#pragma once
// Sends OSC bundles and messages as UDP datagrams on a socket connected to one host.
#include <memory>
#include <string>
#include <vector>

#include "kit/osc/OscBundle.h"
#include "kit/osc/OscMessage.h"

class UdpSocket;

namespace cinder {
namespace osc {

class Sender {
 public:
  // Bytes in the packet buffer; a larger packet is not sent (oscpack throws).
  static const size_t PACKET_BUFFER_SIZE = 32768;

  // Made without a socket: sends do nothing until setup succeeds.
  Sender();
  ~Sender();

  // Replaces the socket by a UDP socket connected to host:port (IPv4; a name is
  // resolved). Throws std::runtime_error("unable to connect udp socket\n") when the
  // host does not resolve, is no destination (0.0.0.0, which would reach this machine,
  // and 255.255.255.255, which the UDP layer cannot address) or the socket cannot be
  // connected (a broadcast address without `broadcast`); the sender is then left
  // without a socket.
  void setup(std::string host, int port, bool broadcast = false);

  // Drops the socket: sends do nothing until the next setup.
  void close() { _socket.reset(); }
  bool hasSocket() const { return static_cast<bool>(_socket); }

  // Encodes into the packet buffer and sends one datagram. Delivery errors (nothing
  // listening, unreachable host) are ignored: the next send goes out as usual.
  void sendBundle(const Bundle& bundle);
  void sendMessage(const Message& message);

 private:
  void send(const char* data, size_t size);

  std::shared_ptr<UdpSocket> _socket;
  std::vector<char> _buffer;
};

}  // namespace osc
}  // namespace cinder
