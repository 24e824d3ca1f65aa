/*
 * Decodes and encodes OSC bundles of 'i', 'f' and 's' arguments, big-endian, with strings padded
 * to four bytes. Decoding goes through Reader, a bounds-checked cursor that throws rather than
 * read past its range; each bundle element gets a Reader of its own, limited to the element's
 * size.
 */
#include "tests/support/OscWire.h"

#include <cstring>
#include <stdexcept>

namespace trellan_test {

namespace {

class Reader {
 public:
  Reader(const uint8_t* p, size_t n) : _p(p), _n(n) {}
  bool done() const { return _at == _n; }
  uint32_t u32() {
    need(4);
    uint32_t v = (uint32_t(_p[_at]) << 24) | (uint32_t(_p[_at + 1]) << 16) | (uint32_t(_p[_at + 2]) << 8) |
                 uint32_t(_p[_at + 3]);
    _at += 4;
    return v;
  }
  std::string str() {
    size_t start = _at;
    while (_at < _n && _p[_at] != 0) ++_at;
    if (_at == _n) throw std::runtime_error("unterminated osc string");
    std::string s(reinterpret_cast<const char*>(_p + start), _at - start);
    // The padded end counts at least one NUL: "abc" at 0 ends at 4, "abcd" at 0 ends at 8.
    size_t end = (start + s.size() + 4) & ~size_t(3);
    need(end - _at);
    for (; _at < end; ++_at)
      if (_p[_at] != 0) throw std::runtime_error("non-zero osc string padding");
    return s;
  }
  const uint8_t* take(size_t n) {
    need(n);
    const uint8_t* at = _p + _at;
    _at += n;
    return at;
  }

 private:
  void need(size_t k) const {
    if (_at + k > _n) throw std::runtime_error("osc data ends early");
  }
  const uint8_t* _p;
  size_t _n;
  size_t _at = 0;
};

OscMessageData decodeMessage(const uint8_t* p, size_t n) {
  Reader r(p, n);
  OscMessageData m;
  m.address = r.str();
  std::string tags = r.str();
  if (tags.empty() || tags[0] != ',') throw std::runtime_error("osc type tags lack the comma");
  m.typeTags = tags.substr(1);
  for (char t : m.typeTags) {
    OscArg a;
    a.type = t;
    if (t == 'i') {
      a.i = static_cast<int32_t>(r.u32());
    } else if (t == 'f') {
      uint32_t bits = r.u32();
      std::memcpy(&a.f, &bits, 4);
    } else if (t == 's') {
      a.s = r.str();
    } else {
      throw std::runtime_error(std::string("unknown osc type tag ") + t);
    }
    m.args.push_back(a);
  }
  // The arguments must account for every byte of the element.
  if (!r.done()) throw std::runtime_error("osc message has trailing bytes");
  return m;
}

void putU32(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(uint8_t(v >> 24));
  out.push_back(uint8_t(v >> 16));
  out.push_back(uint8_t(v >> 8));
  out.push_back(uint8_t(v));
}

void putStr(std::vector<uint8_t>& out, const std::string& s) {
  out.insert(out.end(), s.begin(), s.end());
  // pad is 1 to 4, never 0, so a string always gets its NUL: 3 characters get 1 zero, 4 get 4,
  // matching Reader::str.
  size_t pad = 4 - s.size() % 4;
  out.insert(out.end(), pad, 0);
}

}  // namespace

OscBundleData decodeBundle(const std::vector<uint8_t>& datagram) {
  Reader r(datagram.data(), datagram.size());
  if (r.str() != "#bundle") throw std::runtime_error("not an osc bundle");
  OscBundleData b;
  // The high word is read in its own statement because two reads in one expression would be
  // unsequenced.
  uint64_t hi = r.u32();
  b.timeTag = (hi << 32) | r.u32();
  while (!r.done()) {
    uint32_t size = r.u32();
    if (size % 4 != 0) throw std::runtime_error("osc element size not a multiple of 4");
    // take throws when the datagram holds fewer than size bytes.
    b.messages.push_back(decodeMessage(r.take(size), size));
  }
  return b;
}

std::vector<uint8_t> encodeBundle(const OscBundleData& bundle) {
  std::vector<uint8_t> out;
  putStr(out, "#bundle");
  putU32(out, uint32_t(bundle.timeTag >> 32));
  putU32(out, uint32_t(bundle.timeTag));
  for (const OscMessageData& m : bundle.messages) {
    std::vector<uint8_t> body;
    putStr(body, m.address);
    putStr(body, "," + m.typeTags);
    for (const OscArg& a : m.args) {
      if (a.type == 'i') {
        putU32(body, static_cast<uint32_t>(a.i));
      } else if (a.type == 'f') {
        uint32_t bits;
        std::memcpy(&bits, &a.f, 4);
        putU32(body, bits);
      } else {
        putStr(body, a.s);
      }
    }
    // Each element is prefixed with its byte length, which the padding keeps a multiple of 4.
    putU32(out, static_cast<uint32_t>(body.size()));
    out.insert(out.end(), body.begin(), body.end());
  }
  return out;
}

}  // namespace trellan_test
