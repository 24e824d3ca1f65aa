#pragma once
// Looks up the OSC host's name on a thread of its own, so that a name server that is slow
// to answer, or never answers, holds up neither the frames nor the window. Only the
// answer for the latest host asked is kept; an earlier lookup still running is left to
// finish on its own and its answer is dropped.
#include <functional>
#include <memory>
#include <optional>
#include <string>

class HostLookup {
 public:
  // Finds a name's IPv4 address as dotted text; false when it has none.
  using Resolver = std::function<bool(const std::string& name, std::string* address)>;

  struct Answer {
    std::string host;     // as asked
    bool found;
    std::string address;  // dotted IPv4 address when found
  };

  // The system's resolver (IPv4, the first address it gives).
  static bool systemResolver(const std::string& name, std::string* address);

  explicit HostLookup(Resolver resolver = systemResolver);
  // Waits for no lookup: one that hangs ends on its own, unheard.
  ~HostLookup();
  HostLookup(const HostLookup&) = delete;
  HostLookup& operator=(const HostLookup&) = delete;

  // The resolver of later lookups.
  void setResolver(Resolver resolver);

  // Asks for `host`, dropping any earlier answer. Numeric IPv4 text (and an empty host)
  // needs no lookup and is answered at once.
  void start(const std::string& host);
  // Drops the answer of any lookup asked so far, also one still running.
  void cancel();
  // The latest host's answer once it has come, handed out once.
  std::optional<Answer> take();
  // A lookup for the latest host is still running.
  bool pending() const;

 private:
  struct State;
  std::shared_ptr<State> _state;
  Resolver _resolver;
};
