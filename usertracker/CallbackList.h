#pragma once
// Handlers registered with one of our nodes. A registration may carry several handlers
// (new and lost user together) under one handle. Safe against handlers that register or
// unregister while an event is being raised.
#include <XnTypes.h>

#include <cstdint>
#include <vector>

namespace usertracker {

template <typename Handler>
class CallbackList {
 public:
  struct Entry {
    std::uintptr_t id;
    Handler first;
    Handler second;
    void* cookie;
    bool removed;
  };

  XnCallbackHandle add(Handler first, Handler second, void* cookie) {
    const std::uintptr_t id = ++_next;
    _entries.push_back(Entry{id, first, second, cookie, false});
    return reinterpret_cast<XnCallbackHandle>(id);
  }

  void remove(XnCallbackHandle handle) {
    const std::uintptr_t id = reinterpret_cast<std::uintptr_t>(handle);
    for (Entry& e : _entries) {
      if (e.id == id) e.removed = true;
    }
    if (_raising == 0) compact();
  }

  // Calls `call(entry)` for each live registration made before the raise began.
  template <typename Call>
  void raise(Call call) {
    ++_raising;
    const size_t count = _entries.size();
    for (size_t k = 0; k < count; ++k) {
      if (!_entries[k].removed) call(_entries[k]);
    }
    if (--_raising == 0) compact();
  }

 private:
  void compact() {
    size_t out = 0;
    for (size_t k = 0; k < _entries.size(); ++k) {
      if (!_entries[k].removed) _entries[out++] = _entries[k];
    }
    _entries.resize(out);
  }

  std::vector<Entry> _entries;
  std::uintptr_t _next = 0;
  int _raising = 0;
};

}  // namespace usertracker
