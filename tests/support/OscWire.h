#pragma once
// A plain OSC 1.0 reader and writer for tests, written from the wire format alone, so
// that what the program sends is checked against something other than its own encoder.
#include <cstdint>
#include <string>
#include <vector>

namespace trellan_test {

struct OscArg {
  char type;  // 'i', 'f' or 's'
  int32_t i = 0;
  float f = 0;
  std::string s;
};

struct OscMessageData {
  std::string address;
  std::string typeTags;  // without the leading comma
  std::vector<OscArg> args;
};

struct OscBundleData {
  uint64_t timeTag = 0;
  std::vector<OscMessageData> messages;
};

// Decodes a datagram holding one bundle of messages; throws std::runtime_error on any
// malformed byte (bad marker, sizes, padding that is not zero, unknown tag).
OscBundleData decodeBundle(const std::vector<uint8_t>& datagram);

// Encodes a bundle the way OSC 1.0 lays it out.
std::vector<uint8_t> encodeBundle(const OscBundleData& bundle);

}  // namespace trellan_test
