// scene-record: a motion rendered into an OpenNI recording plays back through OpenNI's
// player exactly as rendered, at the motion's rate, with the ground truth beside it.
#include <XnCppWrapper.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "tests/fixtures/scene/SceneRecording.h"
#include "tests/fixtures/scene/SceneRenderer.h"
#include "tests/support/OpenNIRegistry.h"
#include "tests/support/TempFolder.h"

namespace {

using namespace trellan::scene;

constexpr int W = Camera::kWidth, H = Camera::kHeight;

// Each test gets its own temporary folder, so outputs and the captured stderr never collide
// between tests.
struct SceneRecord : ::testing::Test {
  trellan_test::TempFolder folder{"scene-record"};
  const std::string dir = folder.path();
  void SetUp() override { trellan_test::usePlainRegistry(); }

  // Runs the tool; returns its exit status and what it wrote to standard error.
  int record(const std::string& args, std::string* errors = nullptr) {
    // The arguments are pasted into a shell command, which is why callers wrap paths in single
    // quotes. Standard output is discarded, and standard error goes to a file in the folder.
    const std::string command = TRELLAN_BUILD_DIR "/tools/scene-record " + args + " 2>" + dir + "/stderr >/dev/null";
    const int status = std::system(command.c_str());
    if (errors) *errors = read(dir + "/stderr");
    // `std::system` returns a wait status. A run ended by a signal instead of an exit reports -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // Reads the whole file. A file that is missing or unreadable yields an empty string.
  static std::string read(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  static bool exists(const std::string& path) { return std::ifstream(path).good(); }

  // A short clip at 25 fps taken from the Psi clip (every tenth frame, so the pose
  // changes), with nobody in frame 5.
  std::string shortClip() {
    std::ifstream in(trellan_test::motionPath("standing-psi.motion"));
    std::ostringstream out;
    int frame = 0;
    // Header lines are copied, with the frame rate replaced. `stoi` reads the leading frame number
    // of a user line, and the first 12 frames that are multiples of 10 are renumbered 0 to 11.
    for (std::string line; std::getline(in, line);) {
      if (line.rfind("# fps", 0) == 0) {
        out << "# fps 25\n";
      } else if (line[0] == '#') {
        out << line << '\n';
      } else if (std::stoi(line) % 10 == 0 && frame < 12) {
        // Frame 5 is counted but not written, so it becomes an empty scene while frame 11 still
        // makes 12 frames.
        if (frame != 5) out << frame << line.substr(line.find(' ')) << '\n';
        ++frame;
      }
    }
    const std::string path = dir + "/short.motion";
    std::ofstream(path) << out.str();
    return path;
  }
};

TEST_F(SceneRecord, PlaybackGivesBackEveryFrameAsRendered) {
  const std::string motion = shortClip(), oni = dir + "/short.oni";
  // The expected pictures come from rendering the same motion directly, so playback must match
  // them bit for bit.
  ASSERT_EQ(0, record("'" + motion + "' '" + oni + "'"));
  const SceneRenderer renderer(loadMotion(motion));
  ASSERT_EQ(12, renderer.frameCount());

  xn::Context context;
  ASSERT_EQ(XN_STATUS_OK, context.Init());
  xn::Player player;
  ASSERT_EQ(XN_STATUS_OK, context.OpenFileRecording(oni.c_str(), player));
  // With repeat off, playback stops after the last frame. The fastest speed stops the player from
  // pacing frames at 40 ms each.
  ASSERT_EQ(XN_STATUS_OK, player.SetRepeat(FALSE));
  ASSERT_EQ(XN_STATUS_OK, player.SetPlaybackSpeed(XN_PLAYBACK_SPEED_FASTEST));
  xn::DepthGenerator depth;
  xn::ImageGenerator image;
  ASSERT_EQ(XN_STATUS_OK, context.FindExistingNode(XN_NODE_TYPE_DEPTH, depth));
  ASSERT_EQ(XN_STATUS_OK, context.FindExistingNode(XN_NODE_TYPE_IMAGE, image));
  XnUInt32 depthFrames = 0, imageFrames = 0;
  player.GetNumFrames(depth.GetName(), depthFrames);
  player.GetNumFrames(image.GetName(), imageFrames);
  // Both streams hold all 12 frames, including the empty frame 5.
  EXPECT_EQ(12u, depthFrames);
  EXPECT_EQ(12u, imageFrames);
  XnMapOutputMode mode;
  depth.GetMapOutputMode(mode);
  EXPECT_EQ(25u, mode.nFPS);
  XnFieldOfView fov;
  depth.GetFieldOfView(fov);
  EXPECT_DOUBLE_EQ(Camera::kHorizontalFov, fov.fHFOV);

  std::vector<uint16_t> expectedDepth(W * H), labels(W * H);
  std::vector<uint8_t> expectedRgb(W * H * 3);
  int projected = 0;
  for (int i = 0; i < 12; ++i) {
    ASSERT_EQ(XN_STATUS_OK, context.WaitAndUpdateAll()) << "frame " << i;
    // OpenNI frame IDs start at 1.
    ASSERT_EQ(static_cast<XnUInt32>(i + 1), depth.GetFrameID());
    ASSERT_EQ(static_cast<XnUInt32>(i + 1), image.GetFrameID());
    // Timestamps are in microseconds, and 25 fps is 40000 µs per frame, so frame i plays at i *
    // 40000, starting from 0.
    EXPECT_EQ(static_cast<XnUInt64>(i) * 40000, depth.GetTimestamp());
    EXPECT_EQ(static_cast<XnUInt64>(i) * 40000, image.GetTimestamp());
    renderer.render(i, expectedDepth.data(), expectedRgb.data(), labels.data());
    // Depth samples are 2 bytes each and colour samples 3 bytes, and the comparison demands exact
    // equality.
    ASSERT_EQ(0, std::memcmp(expectedDepth.data(), depth.GetDepthMap(), W * H * 2)) << "depth of frame " << i;
    ASSERT_EQ(0, std::memcmp(expectedRgb.data(), image.GetImageMap(), W * H * 3)) << "colour of frame " << i;

    // The truth through OpenNI's own projection lands on the person's pixels.
    for (const auto& [user, joints] : renderer.people(i)) {
      XnPoint3D real[kJointCount], projective[kJointCount];
      for (int k = 0; k < kJointCount; ++k) real[k] = {joints[k].x, joints[k].y, joints[k].z};
      ASSERT_EQ(XN_STATUS_OK, depth.ConvertRealWorldToProjective(kJointCount, real, projective));
      for (int k = 0; k < kJointCount; ++k) {
        const int u = static_cast<int>(std::lround(projective[k].X)), v = static_cast<int>(std::lround(projective[k].Y));
        if (u < 0 || u >= W || v < 0 || v >= H) continue;
        // Joint ids start at 1 while the array starts at 0, hence `k + 1`.
        EXPECT_EQ(user, labels[v * W + u]) << "frame " << i << " " << jointName(k + 1);
        ++projected;
      }
    }
  }
  // Eleven frames have one person each, and every joint of that person must project inside the
  // picture.
  EXPECT_EQ(11 * kJointCount, projected) << "everyone is wholly in view, nobody in frame 5";
  context.Release();
}

TEST_F(SceneRecord, TruthHasAllJointsOfEveryPersonInEveryFrame) {
  const std::string motion = shortClip(), oni = dir + "/short.oni";
  ASSERT_EQ(0, record("--noise '" + motion + "' '" + oni + "'"));
  // Looks change the picture, never the truth.
  ASSERT_EQ(0, record("--shape 3 --noise '" + motion + "' '" + dir + "/shaped.oni'"));
  // Identical truth files with different recordings show that `--shape` alters only the picture.
  EXPECT_EQ(read(oni + ".truth"), read(dir + "/shaped.oni.truth"));
  EXPECT_NE(read(oni), read(dir + "/shaped.oni"));
  const Motion m = loadMotion(motion);
  const Truth truth = loadTruth(oni + ".truth");
  std::vector<int> frames;
  for (const auto& [frame, people] : truth) {
    frames.push_back(frame);
    ASSERT_EQ(1u, people.size());
    const Skeleton& expected = m.frames.at(frame).at(1);
    const Skeleton& written = people.at(1);
    for (int k = 0; k < kJointCount; ++k) {
      // File and recording may differ by at most 0.051 mm per coordinate.
      EXPECT_NEAR(expected[k].x, written[k].x, 0.051);
      EXPECT_NEAR(expected[k].y, written[k].y, 0.051);
      EXPECT_NEAR(expected[k].z, written[k].z, 0.051);
    }
  }
  // Frame 5 had nobody, so the truth has no entry for it.
  EXPECT_EQ((std::vector<int>{0, 1, 2, 3, 4, 6, 7, 8, 9, 10, 11}), frames);

  // Each line holds exactly frame, user and 72 numbers; a short line is refused by number.
  std::istringstream lines(read(oni + ".truth"));
  std::string first;
  std::getline(lines, first);
  std::istringstream words(first);
  EXPECT_EQ(2u + 3 * kJointCount, static_cast<size_t>(std::distance(std::istream_iterator<std::string>(words), {})));
  std::ofstream(dir + "/cut.truth") << first << "\n" << first.substr(0, first.rfind(' ')) << "\n";
  try {
    loadTruth(dir + "/cut.truth");
    ADD_FAILURE() << "no error";
  } catch (const MotionError& e) {
    EXPECT_EQ(2, e.line());
  }
}

// A camera that drops frames: about P of them are missing, each frame recorded carries
// its own moment's time stamp and picture (OpenNI numbers the frames it records one by
// one), the truth holds the recorded frames under the recording's numbers, and the same
// seed drops the same frames.
TEST_F(SceneRecord, DroppedFramesLeaveGapsInTime) {
  const std::string motion = trellan_test::motionPath("standing-psi.motion"), oni = dir + "/drops.oni";
  // This uses the full clip at 30 fps, dropping frames with chance 0.25 and seed 11.
  ASSERT_EQ(0, record("--drop 0.25,11 --jpeg '" + motion + "' '" + oni + "'"));
  const Motion m = loadMotion(motion);
  const Truth truth = loadTruth(oni + ".truth");

  xn::Context context;
  ASSERT_EQ(XN_STATUS_OK, context.Init());
  xn::Player player;
  ASSERT_EQ(XN_STATUS_OK, context.OpenFileRecording(oni.c_str(), player));
  player.SetRepeat(FALSE);
  player.SetPlaybackSpeed(XN_PLAYBACK_SPEED_FASTEST);
  xn::DepthGenerator depth;
  ASSERT_EQ(XN_STATUS_OK, context.FindExistingNode(XN_NODE_TYPE_DEPTH, depth));
  XnUInt32 recorded = 0;
  player.GetNumFrames(depth.GetName(), recorded);
  std::vector<int> moments;  // the motion's frame each recorded frame shows
  const SceneRenderer renderer(m);
  std::vector<uint16_t> expected(W * H);
  // Reads exactly as many updates as the recording reports.
  while (moments.size() < recorded && context.WaitOneUpdateAll(depth) == XN_STATUS_OK) {
    ASSERT_EQ(moments.size() + 1, depth.GetFrameID());
    // The timestamp gives back the motion frame. For example, 100000 µs * 30 / 1e6 = 3, and frame
    // 1 must carry exactly 33333 µs.
    const int moment = static_cast<int>(std::lround(depth.GetTimestamp() * 30 / 1e6));
    EXPECT_EQ(static_cast<XnUInt64>(std::llround(moment * 1e6 / 30)), depth.GetTimestamp());
    ASSERT_TRUE(moments.empty() || moment > moments.back());
    // Every 20th recorded frame is compared, and only its depth is rendered, since the colour
    // pointer is null.
    if (moments.size() % 20 == 0) {  // the picture is that moment's
      renderer.render(moment, expected.data(), nullptr, nullptr);
      EXPECT_EQ(0, std::memcmp(expected.data(), depth.GetDepthMap(), W * H * 2)) << moment;
    }
    const int frame = static_cast<int>(moments.size());
    if (m.frames[moment].empty()) {
      // The truth is keyed by the recording's own frame index, not by the motion frame it shows.
      EXPECT_EQ(0u, truth.count(frame));
    } else {
      ASSERT_EQ(1u, truth.count(frame)) << frame;
      EXPECT_NEAR(joint(m.frames[moment].at(1), HEAD).x, joint(truth.at(frame).at(1), HEAD).x, 0.051) << frame;
    }
    moments.push_back(moment);
  }
  context.Release();

  const int total = m.frameCount();
  ASSERT_EQ(static_cast<size_t>(recorded), moments.size());
  // The number dropped must lie within three binomial standard deviations of a quarter. For
  // example, 300 frames gives 75 ± 22.5.
  EXPECT_NEAR(0.25 * total, total - static_cast<int>(recorded), 3 * std::sqrt(0.25 * 0.75 * total));
  int gaps = 0;
  // A gap is counted where consecutive recorded moments differ by more than one motion frame.
  for (size_t k = 1; k < moments.size(); ++k) gaps += moments[k] > moments[k - 1] + 1;
  EXPECT_GT(gaps, 10);
  EXPECT_LT(truth.rbegin()->first, static_cast<int>(recorded));

  // The same seed must reproduce the truth file exactly, and a different seed must change it.
  ASSERT_EQ(0, record("--drop 0.25,11 --jpeg '" + motion + "' '" + dir + "/again.oni'"));
  EXPECT_EQ(read(oni + ".truth"), read(dir + "/again.oni.truth"));
  ASSERT_EQ(0, record("--drop 0.25,12 --jpeg '" + motion + "' '" + dir + "/other.oni'"));
  EXPECT_NE(read(oni + ".truth"), read(dir + "/other.oni.truth"));
}

TEST_F(SceneRecord, BadMotionGivesTheLineAndNoFiles) {
  const std::string motion = dir + "/bad.motion", oni = dir + "/bad.oni";
  std::ofstream(motion) << "# fps 30\n# joints HEAD NECK\n";
  std::string errors;
  EXPECT_EQ(1, record("'" + motion + "' '" + oni + "'", &errors));
  // The missing joint is reported on the '# joints' line. With HEAD and NECK given, TORSO is the
  // one named.
  EXPECT_EQ("scene-record: " + motion + ":2: '# joints' lacks TORSO\n", errors);
  EXPECT_FALSE(exists(oni));
  EXPECT_FALSE(exists(oni + ".truth"));

  std::ofstream(motion) << "# fps 30\n# box 0 0 3000 500 500\n";
  EXPECT_EQ(1, record("'" + motion + "' '" + oni + "'", &errors));
  EXPECT_EQ("scene-record: " + motion + ":2: '# box' needs six numbers: X0 Y0 Z0 X1 Y1 Z1\n", errors);
  EXPECT_FALSE(exists(oni));
  EXPECT_FALSE(exists(oni + ".truth"));

  // A missing motion file is also exit status 1, and it leaves no output.
  EXPECT_EQ(1, record("'" + dir + "/missing.motion' '" + oni + "'", &errors));
  EXPECT_FALSE(exists(oni));
  const std::string usage = "usage: scene-record [--noise] [--jpeg] [--shape SEED] [--drop P,SEED] MOTION OUT.oni\n";
  // Usage errors exit with 2, and the usage text follows any specific message.
  EXPECT_EQ(2, record("only-one-argument", &errors));
  EXPECT_EQ(usage, errors);
  for (const std::string& seed : {"-1", "two", ""}) {
    EXPECT_EQ(2, record("--shape '" + seed + "' '" + motion + "' '" + oni + "'", &errors)) << seed;
    EXPECT_EQ("scene-record: --shape needs a whole number from 0 to 4294967295\n" + usage, errors);
  }
  // Rejected forms include a missing seed, P equal to 1, a negative P, an empty or non-numeric
  // seed, NaN and an empty argument.
  for (const std::string& drop : {"0.2", "1,5", "-0.1,5", "0.2,", "0.2,x", "nan,1", ""}) {
    EXPECT_EQ(2, record("--drop '" + drop + "' '" + motion + "' '" + oni + "'", &errors)) << drop;
    EXPECT_EQ("scene-record: --drop needs P,SEED: a chance from 0 up to but not including 1, and a whole number\n" + usage,
              errors);
  }
  // None of the failed runs above may have created the recording.
  EXPECT_FALSE(exists(oni));
}

}  // namespace
