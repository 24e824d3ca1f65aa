#pragma once
// A UDP socket bound on a loopback address, for receiving what the program sends.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace trellan_test {

class UdpReceiver {
 public:
  // Binds address:port; port 0 picks a free port (see port()). A multicast address is
  // joined as a group, on the interface the system routes it to. Fails the calling test
  // through a thrown std::runtime_error when the bind or the join fails.
  explicit UdpReceiver(int port = 0, const std::string& address = "127.0.0.1");
  ~UdpReceiver();
  UdpReceiver(const UdpReceiver&) = delete;
  UdpReceiver& operator=(const UdpReceiver&) = delete;

  int port() const { return _port; }

  // The next datagram, or false when none arrives within timeoutMs.
  bool receive(std::vector<uint8_t>* datagram, int timeoutMs = 2000);
  // Every datagram that arrives within windowMs (until the window ends).
  std::vector<std::vector<uint8_t>> receiveFor(int windowMs);
  // Drops whatever is queued.
  void drain();

 private:
  int _fd = -1;
  int _port = 0;
};

// A port on 127.0.0.1 that was free a moment ago (bound, then closed).
int freeUdpPort();

// A receiver on a fixed port (the program's own 10000, say), which other test processes
// may hold for a moment: retries the bind for up to ten seconds, then throws.
std::unique_ptr<UdpReceiver> receiverWhenFree(int port, const std::string& address);

}  // namespace trellan_test
