// libFuzzer target for the user tracker's per-frame entry (see FrameFuzz.h).
#include "usertracker/fuzz/FrameFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  usertracker::fuzzTracker(data, size);
  return 0;
}
