// track-eval end to end: a rendered recording played through OpenNI and the module.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <string>

#include "tests/fixtures/scene/SceneRecording.h"
#include "tests/support/TrackerRegistry.h"

namespace {

// Runs a shell command and returns what it wrote to stdout; if popen fails the pipe is null, the
// loop never runs and the result is empty.
std::string run(const std::string& command) {
  std::string out;
  // The pclose deleter closes the pipe, waiting for the command to finish, when the function
  // returns.
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  char buffer[512];
  while (pipe && fgets(buffer, sizeof buffer, pipe.get())) out += buffer;
  return out;
}

TEST(TrackEval, ScoresAStandingPersonAgainstTheTruth) {
  trellan_test::TrackerRegistry registry;
  const std::string base = registry.root() + "/standing.oni";
  const trellan::scene::Motion motion =
      trellan::scene::loadMotion(TRELLAN_SOURCE_DIR "/tests/fixtures/motions/standing.motion");
  trellan::scene::recordMotion(motion, base, true, true);
  {
    // The inner scope closes the truth file so that it is flushed before track-eval reads it.
    std::ofstream truth(base + ".truth");
    trellan::scene::writeTruth(motion, truth);
  }
  const std::string out = run(std::string(TRELLAN_BUILD_DIR "/tools/track-eval ") + base + " " + base + ".truth");
  // Searching from two characters before the end skips the trailing newline, so the match is the
  // newline before it and `last` is the final line.
  const std::string last = out.substr(out.rfind('\n', out.size() - 2) + 1);
  std::smatch m;
  ASSERT_TRUE(std::regex_search(last, m, std::regex(R"(^within10cm=([0-9.]+) mean_mm=([0-9.]+) .*id_switches=0 )")))
      << out;
  // Loose bounds: the figures themselves are measured, not tested.
  EXPECT_GT(std::stod(m[1]), 0.6) << out;
  EXPECT_LT(std::stod(m[2]), 100) << out;
  EXPECT_NE(std::string::npos, out.find("HEAD")) << out;

  // 2>&1 folds stderr into the pipe so that the error message is captured.
  const std::string bad = run(std::string(TRELLAN_BUILD_DIR "/tools/track-eval ") + base + " /nonexistent 2>&1");
  EXPECT_NE(std::string::npos, bad.find("cannot read the truth file")) << bad;
}

}  // namespace
