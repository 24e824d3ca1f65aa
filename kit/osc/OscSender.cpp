#include "kit/osc/OscSender.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>
#include <stdexcept>

#include <ip/IpEndpointName.h>
#include <ip/UdpSocket.h>
#include <osc/OscOutboundPacketStream.h>

namespace cinder {
namespace osc {

namespace {

const char* const kConnectError = "unable to connect udp socket\n";

// The host's first IPv4 address in host byte order; throws when it does not resolve.
// (oscpack's own lookup answers 0.0.0.0 for an unknown name, which would connect.)
unsigned long resolveIPv4(const std::string& host) {
  addrinfo hints;
  std::memset(&hints, 0, sizeof hints);
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* found = nullptr;
  if (host.empty() || getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found)
    throw std::runtime_error(kConnectError);
  unsigned long address = ntohl(reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr.s_addr);
  freeaddrinfo(found);
  return address;
}

}  // namespace

Sender::Sender() : _buffer(PACKET_BUFFER_SIZE) {}

Sender::~Sender() = default;

void Sender::setup(std::string host, int port, bool broadcast) {
  _socket.reset();
  unsigned long address = resolveIPv4(host);
  // oscpack takes 255.255.255.255 for "any address", and a socket connected to 0.0.0.0
  // sends to this machine: either would send somewhere other than asked.
  if (address == INADDR_ANY || address == INADDR_BROADCAST) throw std::runtime_error(kConnectError);
  if (port < 0 || port > 65535) throw std::runtime_error(kConnectError);
  auto socket = std::make_shared<UdpSocket>();
  socket->SetEnableBroadcast(broadcast);
  try {
    socket->Connect(IpEndpointName(address, port));
  } catch (const std::exception&) {
    throw std::runtime_error(kConnectError);
  }
  _socket = socket;
}

void Sender::sendBundle(const Bundle& bundle) {
  ::osc::OutboundPacketStream stream(_buffer.data(), _buffer.size());
  bundle.writeTo(stream);
  send(stream.Data(), stream.Size());
}

void Sender::sendMessage(const Message& message) {
  ::osc::OutboundPacketStream stream(_buffer.data(), _buffer.size());
  message.writeTo(stream);
  send(stream.Data(), stream.Size());
}

void Sender::send(const char* data, size_t size) {
  if (!_socket) return;
  // A connected UDP socket reports an earlier datagram's ICMP error (port
  // unreachable) on the next send; the stream goes on regardless.
  try {
    _socket->Send(data, size);
  } catch (const std::exception&) {
  }
}

}  // namespace osc
}  // namespace cinder
