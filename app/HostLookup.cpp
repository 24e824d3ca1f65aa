/*
 * Resolves an OSC host name to a dotted IPv4 address on a detached thread and keeps only the
 * answer for the most recent request. start, cancel, take and pending all work under the mutex of
 * one shared State. Every start or cancel bumps a counter, and a lookup thread stores its answer
 * only if the counter still holds the number it was given. The thread holds its own copies of the
 * State pointer, the resolver and the host, so it can finish after the HostLookup is gone. take
 * hands an answer out once and clears it.
 */
#include "app/HostLookup.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace {

// The first IPv4 address getaddrinfo gives for `host` under `flags`, as dotted text.
bool firstIPv4(const std::string& host, int flags, std::string* address) {
  if (host.empty()) return false;
  addrinfo hints;
  std::memset(&hints, 0, sizeof hints);
  hints.ai_family = AF_INET;
  // Asking for one socket type keeps getaddrinfo from listing each address once per socket type.
  hints.ai_socktype = SOCK_DGRAM;
  hints.ai_flags = flags;
  addrinfo* found = nullptr;
  // Only the first entry of the list is used; any later addresses are ignored.
  if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found) return false;
  char text[INET_ADDRSTRLEN] = "";
  const bool converted =
      inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr, text, sizeof text) != nullptr;
  freeaddrinfo(found);
  // On failure `address` is left as it was.
  if (converted) *address = text;
  return converted;
}

}  // namespace

// Shared with the lookup threads, which may outlive the HostLookup.
struct HostLookup::State {
  std::mutex mutex;
  std::uint64_t latest = 0;  // number of the latest start
  bool pending = false;
  std::optional<Answer> answer;
};

bool HostLookup::systemResolver(const std::string& name, std::string* address) {
  return firstIPv4(name, 0, address);
}

HostLookup::HostLookup(Resolver resolver) : _state(std::make_shared<State>()), _resolver(std::move(resolver)) {}

HostLookup::~HostLookup() = default;

void HostLookup::setResolver(Resolver resolver) { _resolver = std::move(resolver); }

void HostLookup::start(const std::string& host) {
  std::unique_lock<std::mutex> lock(_state->mutex);
  // Each start takes a fresh number, and a lookup thread later compares it with `latest` to learn
  // whether its answer is still wanted.
  const std::uint64_t number = ++_state->latest;
  std::string numeric;
  if (host.empty() || firstIPv4(host, AI_NUMERICHOST, &numeric)) {
    _state->pending = false;
    _state->answer = Answer{host, !host.empty(), numeric};
    return;
  }
  _state->pending = true;
  _state->answer.reset();
  // The mutex is released before the thread is made, so the thread can take it when its resolver
  // returns, and the catch below can take it again.
  lock.unlock();

  // The lambda captures copies, not the HostLookup itself, so a setResolver call made afterwards
  // does not change a lookup already running.
  auto lookUp = [state = _state, resolver = _resolver, number, host] {
    std::string address;
    const bool found = resolver(host, &address);
    std::lock_guard<std::mutex> guard(state->mutex);
    if (number != state->latest) return;  // a later host was asked meanwhile
    state->pending = false;
    state->answer = Answer{host, found, found ? address : std::string()};
  };
  try {
    std::thread(std::move(lookUp)).detach();
  } catch (const std::system_error&) {
    // No thread to be had: the host is reported unreachable rather than looked up here.
    lock.lock();
    // A start or cancel from elsewhere may have bumped `latest` while the lock was free; in that
    // case this failed lookup no longer owns the answer.
    if (number != _state->latest) return;
    _state->pending = false;
    _state->answer = Answer{host, false, std::string()};
  }
}

void HostLookup::cancel() {
  std::lock_guard<std::mutex> guard(_state->mutex);
  ++_state->latest;
  _state->pending = false;
  _state->answer.reset();
}

std::optional<HostLookup::Answer> HostLookup::take() {
  std::lock_guard<std::mutex> guard(_state->mutex);
  std::optional<Answer> answer = std::move(_state->answer);
  _state->answer.reset();
  return answer;
}

bool HostLookup::pending() const {
  std::lock_guard<std::mutex> guard(_state->mutex);
  return _state->pending;
}
