// Replays the inputs kept from fuzzing the per-frame entry (tests/usertracker/fuzz-inputs):
// inputs that once failed stay fixed, and the entry keeps building with the project.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "usertracker/fuzz/FrameFuzz.h"

TEST(FuzzInputs, ReplayWithoutFault) {
  const std::filesystem::path folder = TRELLAN_SOURCE_DIR "/tests/usertracker/fuzz-inputs";
  int replayed = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (!entry.is_regular_file() || entry.path().extension() == ".md") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    SCOPED_TRACE(entry.path().filename().string());
    usertracker::fuzzTracker(bytes.data(), bytes.size());
    ++replayed;
  }
  EXPECT_GT(replayed, 0);
}
