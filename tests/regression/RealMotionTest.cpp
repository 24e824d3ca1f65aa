// The tracker on real people's motion: clips of motion capture rendered with the camera's
// noise and quirks, each at two looks, scored against the truth by track-eval. Each must
// keep its share of joints within 10 cm at or above a floor set a little under what the
// tracker measured when the floor was last raised. Raise the floors as the tracker improves.
#include <gtest/gtest.h>

#include <cstdio>
#include <iostream>
#include <memory>
#include <regex>
#include <string>

#include "tests/support/OpenNIRegistry.h"
#include "tests/support/TempFolder.h"

namespace {

struct Clip {
  const char* name;  // tests/fixtures/motions/NAME.motion
  unsigned shape;    // scene-record --shape
  double floor;      // lowest within10cm allowed
};

void PrintTo(const Clip& c, std::ostream* out) { *out << c.name << " shape " << c.shape; }

std::string run(const std::string& command) {
  std::string out;
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  char buffer[512];
  while (pipe && fgets(buffer, sizeof buffer, pipe.get())) out += buffer;
  return out;
}

class RealMotion : public ::testing::TestWithParam<Clip> {};

TEST_P(RealMotion, StaysAtOrAboveItsFloor) {
  const Clip& clip = GetParam();
  trellan_test::usePlainRegistry();
  trellan_test::TempFolder folder("real-motion");
  const std::string oni = folder.file("clip.oni");
  const std::string recorded = run(std::string(TRELLAN_BUILD_DIR "/tools/scene-record --noise --jpeg --shape ") +
                                    std::to_string(clip.shape) + " '" + trellan_test::motionPath(std::string(clip.name) + ".motion") +
                                    "' '" + oni + "' 2>&1");
  ASSERT_NE(std::string::npos, recorded.find("frames at 30 fps")) << recorded;
  const std::string out = run(std::string(TRELLAN_BUILD_DIR "/tools/track-eval '") + oni + "' '" + oni + ".truth' 2>&1");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(out, m, std::regex(R"(\nwithin10cm=([0-9.]+) mean_mm=([0-9.]+))"))) << out;
  const double within = std::stod(m[1]);
  std::cout << clip.name << " shape " << clip.shape << ": within10cm=" << m[1] << " mean_mm=" << m[2] << " (floor "
            << clip.floor << ")\n";
  EXPECT_GE(within, clip.floor) << out;
}

// Walking towards the camera and across it, turning with the arms overhead, two people.
INSTANTIATE_TEST_SUITE_P(Clips, RealMotion,
                         ::testing::Values(Clip{"cmu02_01_walk_towards", 1, 0.918}, Clip{"cmu02_01_walk_towards", 2, 0.908},
                                           Clip{"cmu07_01_walk_across", 1, 0.813}, Clip{"cmu07_01_walk_across", 2, 0.834},
                                           Clip{"cmu05_06_dance_pirouettes", 1, 0.825},
                                           Clip{"cmu05_06_dance_pirouettes", 2, 0.792},
                                           Clip{"pair_two_walkers_crossing", 1, 0.399},
                                           Clip{"pair_two_walkers_crossing", 2, 0.469}),
                         [](const ::testing::TestParamInfo<Clip>& info) {
                           return std::string(info.param.name) + "_shape" + std::to_string(info.param.shape);
                         });

}  // namespace
