/*
 * Receives UDP datagrams in tests. The constructor binds the socket, joins the group when the
 * address is multicast, and records the port actually bound. receive waits for one datagram with
 * poll; receiveFor and drain call it in a loop with a shrinking or zero timeout. The free
 * functions pick a port by binding a probe and closing it, or retry a bind on a port that is busy.
 */
#include "tests/support/UdpReceiver.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <thread>

namespace trellan_test {

UdpReceiver::UdpReceiver(int port, const std::string& address) {
  _fd = socket(AF_INET, SOCK_DGRAM, 0);
  if (_fd < 0) throw std::runtime_error("socket failed");
  int one = 1;
  // Lets this socket share the address with other sockets that set the same option.
  setsockopt(_fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, address.c_str(), &a.sin_addr);
  if (bind(_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(_fd);
    throw std::runtime_error("bind failed on " + address + ":" + std::to_string(port));
  }
  // The address is stored in network byte order, and IN_MULTICAST expects host order.
  if (IN_MULTICAST(ntohl(a.sin_addr.s_addr))) {
    ip_mreq group{};
    group.imr_multiaddr = a.sin_addr;
    group.imr_interface.s_addr = htonl(INADDR_ANY);
    if (setsockopt(_fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &group, sizeof group) != 0) {
      close(_fd);
      throw std::runtime_error("cannot join the group " + address);
    }
  }
  socklen_t len = sizeof a;
  // With port 0 the system picks the port, so it is read back here for port().
  getsockname(_fd, reinterpret_cast<sockaddr*>(&a), &len);
  _port = ntohs(a.sin_port);
}

UdpReceiver::~UdpReceiver() {
  if (_fd >= 0) close(_fd);
}

bool UdpReceiver::receive(std::vector<uint8_t>* datagram, int timeoutMs) {
  pollfd p{_fd, POLLIN, 0};
  if (poll(&p, 1, timeoutMs) <= 0) return false;
  // 65536 bytes hold any UDP datagram; the vector is cut to the received length afterwards.
  datagram->resize(65536);
  ssize_t n = recv(_fd, datagram->data(), datagram->size(), 0);
  if (n < 0) return false;
  datagram->resize(static_cast<size_t>(n));
  return true;
}

std::vector<std::vector<uint8_t>> UdpReceiver::receiveFor(int windowMs) {
  std::vector<std::vector<uint8_t>> all;
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(windowMs);
  for (;;) {
    // The remaining time is recomputed on each pass, so a wait that times out only leads to the
    // deadline check.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    std::vector<uint8_t> d;
    if (receive(&d, static_cast<int>(left.count()))) all.push_back(std::move(d));
  }
  return all;
}

void UdpReceiver::drain() {
  std::vector<uint8_t> d;
  // With a zero timeout, poll returns at once when nothing is queued.
  while (receive(&d, 0)) {
  }
}

int freeUdpPort() {
  // The probe's socket closes when it goes out of scope, so another process may take the port
  // before the caller binds it.
  UdpReceiver probe;
  return probe.port();
}

std::unique_ptr<UdpReceiver> receiverWhenFree(int port, const std::string& address) {
  for (int attempt = 0;; ++attempt) {
    try {
      return std::make_unique<UdpReceiver>(port, address);
    } catch (const std::runtime_error&) {
      // Attempts 0 to 100 make 101 binds 100 ms apart, about ten seconds; the last failure is
      // rethrown.
      if (attempt == 100) throw;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
}

}  // namespace trellan_test
