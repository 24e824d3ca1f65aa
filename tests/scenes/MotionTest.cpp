// Motion files: what a good file gives, and a clear error naming the line for bad ones.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "tests/fixtures/scene/Motion.h"
#include "tests/support/OpenNIRegistry.h"

namespace {

using namespace trellan::scene;

// Converts the '# pitch' degrees to radians for the expected rotation below; float precision is
// well within the 0.01 mm tolerances.
constexpr float kPi = 3.14159265f;

// The fifteen joint names, in the same order as the rows `userLine` writes. The trailing newline
// lets it be concatenated straight before user lines; GivenOptionalJointsAreKept removes it to
// append a name.
const std::string kJoints =
    "# joints HEAD NECK TORSO LEFT_SHOULDER LEFT_ELBOW LEFT_HAND RIGHT_SHOULDER RIGHT_ELBOW RIGHT_HAND "
    "LEFT_HIP LEFT_KNEE LEFT_FOOT RIGHT_HIP RIGHT_KNEE RIGHT_FOOT\n";

// A person facing the camera 2.5 m away, with x y z of the 15 joints above.
std::string userLine(int frame, int user, float dx = 0) {
  // Rows follow kJoints order. The lowest point is the feet at y = -860, which sets the default
  // floor checked below.
  const float xyz[15][3] = {{0, 650, 2500},   {0, 480, 2500},    {0, 200, 2500},    {170, 450, 2500}, {200, 170, 2500},
                            {210, -60, 2450}, {-170, 450, 2500}, {-200, 170, 2500}, {-210, -60, 2450}, {95, 0, 2500},
                            {100, -430, 2500}, {100, -860, 2370}, {-95, 0, 2500},   {-100, -430, 2500}, {-100, -860, 2370}};
  // One user line is frame, user, then x y z per joint: 2 + 15 * 3 = 47 words, the count the
  // TooFewValues case expects. Only x is shifted by `dx`, so a second person can stand beside the
  // first.
  std::ostringstream line;
  line << frame << ' ' << user;
  for (auto& j : xyz) line << ' ' << j[0] + dx << ' ' << j[1] << ' ' << j[2];
  // The newline is always the last character, which `withoutLast` and GivenOptionalJointsAreKept
  // rely on when they pop it.
  return line.str() + "\n";
}

// Every parse is named "test.motion", the prefix that NamesTheLine expects in each error message.
Motion parse(const std::string& text) {
  std::istringstream in(text);
  return parseMotion(in, "test.motion");
}

TEST(Motion, ReadsFramesUsersAndHeaders) {
  // Frames 0 and 3 have lines, so four frames exist and frames 1 and 2 are empty. The comment line
  // and the blank line are skipped.
  const Motion m = parse("# a comment\n# fps 25\n" + kJoints + "\n" + userLine(0, 1) + userLine(0, 2, 800) + userLine(3, 2));
  EXPECT_EQ(25, m.fps);
  ASSERT_EQ(4, m.frameCount());
  EXPECT_EQ(2u, m.frames[0].size());
  EXPECT_TRUE(m.frames[1].empty()) << "a frame without lines is an empty scene";
  ASSERT_EQ(1u, m.frames[3].count(2));
  // User 2 was shifted by 800, so its left hand's x is 800 + 210.
  EXPECT_FLOAT_EQ(800 + 210, joint(m.frames[0].at(2), LEFT_HAND).x);
  // The lowest foot is at y = -860, so the default floor is -860 - 40 = -900. An explicit '#
  // floor' header overrides it.
  EXPECT_FLOAT_EQ(-860 - 40, m.room.floorY) << "default floor: 40 mm below the lowest foot";
  EXPECT_FLOAT_EQ(-1200, parse("# fps 30\n# floor -1200\n" + kJoints + userLine(0, 1)).room.floorY);
}

TEST(Motion, ReadsTheRoom) {
  const Room plain = parse("# fps 30\n" + kJoints + userLine(0, 1)).room;
  EXPECT_FLOAT_EQ(kWallDepth, plain.wallZ);
  EXPECT_TRUE(plain.boxes.empty());
  EXPECT_FLOAT_EQ(0, plain.pitchDegrees);

  // The first box lists its corners maximum first. The second has negative z on both corners but
  // does not contain the origin, because its z runs from -6 to -3.
  const Motion m = parse("# fps 30\n# wall 4800\n# box 650 -440 4500 200 -900 4050\n# box -1 -2 -3 4 5 -6\n# pitch 4\n" +
                         kJoints + userLine(0, 1));
  EXPECT_FLOAT_EQ(4800, m.room.wallZ);
  ASSERT_EQ(2u, m.room.boxes.size());
  const Box& chair = m.room.boxes[0];  // corners in any order
  // Each axis is sorted on its own. For example, x 650 and 200 give min 200 and max 650, and z
  // 4500 and 4050 give min 4050 and max 4500.
  EXPECT_EQ((std::vector<float>{200, -900, 4050, 650, -440, 4500}),
            (std::vector<float>{chair.min.x, chair.min.y, chair.min.z, chair.max.x, chair.max.y, chair.max.z}));
  EXPECT_FLOAT_EQ(-6, m.room.boxes[1].min.z);
  EXPECT_FALSE(parse("# fps 30\n# wall none\n" + kJoints + userLine(0, 1)).room.hasWall());

  // The joints are those the pitched camera sees: what was level ahead rises in its view.
  const float c = std::cos(4 * kPi / 180), s = std::sin(4 * kPi / 180);
  // The head is level at (0, 650, 2500) in the file. With cos 4° ≈ 0.99756 and sin 4° ≈ 0.06976,
  // this gives y ≈ 648.4 + 174.4 = 822.8 and z ≈ 2493.9 - 45.3 = 2448.6.
  const Vec3 head = joint(m.frames[0].at(1), HEAD);
  EXPECT_NEAR(0, head.x, 1e-3);
  EXPECT_NEAR(650 * c + 2500 * s, head.y, 0.01);
  EXPECT_NEAR(2500 * c - 650 * s, head.z, 0.01);
  // `toLevel` reverses the pitch and gives back the coordinates the file gave.
  const Vec3 back = m.room.toLevel(head);
  EXPECT_NEAR(650, back.y, 0.01);
  EXPECT_NEAR(2500, back.z, 0.01);
}

TEST(Motion, DerivesTheJointsNotGiven) {
  const Skeleton s = parse("# fps 30\n" + kJoints + userLine(0, 1)).frames[0].at(1);
  // Waist between torso and hips; collars between neck and shoulders.
  EXPECT_NEAR(100, joint(s, WAIST).y, 1);
  EXPECT_NEAR(85, joint(s, LEFT_COLLAR).x, 1);
  EXPECT_NEAR(-85, joint(s, RIGHT_COLLAR).x, 1);
  // The hand half way from the wrist to the fingertips, along the forearm.
  for (auto [elbow, wrist, hand, tip] : {std::array<int, 4>{LEFT_ELBOW, LEFT_WRIST, LEFT_HAND, LEFT_FINGERTIP},
                                         std::array<int, 4>{RIGHT_ELBOW, RIGHT_WRIST, RIGHT_HAND, RIGHT_FINGERTIP}}) {
    // `back` is the wrist-to-hand distance along the forearm and `ahead` is the hand-to-fingertip
    // distance. Equal values put the hand midway, and the last check keeps the fingertip on the
    // forearm's line.
    const Vec3 forearm = normalized(joint(s, hand) - joint(s, elbow));
    const float back = dot(joint(s, hand) - joint(s, wrist), forearm), ahead = dot(joint(s, tip) - joint(s, hand), forearm);
    EXPECT_GT(back, 60);
    EXPECT_NEAR(back, ahead, 0.01);
    EXPECT_NEAR(1, dot(normalized(joint(s, tip) - joint(s, wrist)), forearm), 1e-4);
  }
  // The foot joint is the ball of the foot: the ankle is above it and behind it (away from
  // the camera for someone facing it).
  for (auto [ankle, foot] : {std::array<int, 2>{LEFT_ANKLE, LEFT_FOOT}, std::array<int, 2>{RIGHT_ANKLE, RIGHT_FOOT}}) {
    // Positive d.z means the ankle is farther from the camera than the foot.
    const Vec3 d = joint(s, ankle) - joint(s, foot);
    EXPECT_NEAR(0, d.x, 1);
    EXPECT_GT(d.y, 35);
    EXPECT_LT(d.y, 70);
    EXPECT_GT(d.z, 110);
    EXPECT_LT(d.z, 160);
  }
}

TEST(Motion, GivenOptionalJointsAreKept) {
  std::string joints = kJoints;
  // Both the header and the user line lose their newline, so " WAIST" and its three values extend
  // the same lines. The given (1, 2, 3) then replaces the derived waist.
  joints.pop_back();
  std::string line = userLine(0, 1);
  line.pop_back();
  const Skeleton s = parse("# fps 30\n" + joints + " WAIST\n" + line + " 1 2 3\n").frames[0].at(1);
  EXPECT_FLOAT_EQ(1, joint(s, WAIST).x);
  EXPECT_FLOAT_EQ(3, joint(s, WAIST).z);
}

// `line` is the motion-file line the error must report, and `says` is a substring its message must
// contain.
struct BadCase {
  const char* name;
  std::string text;
  int line;
  const char* says;
};

// Makes gtest print only the case name instead of the whole file text.
void PrintTo(const BadCase& c, std::ostream* out) { *out << c.name; }

class BadMotion : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadMotion, NamesTheLine) {
  const BadCase& c = GetParam();
  try {
    parse(c.text);
    FAIL() << "no error";
  } catch (const MotionError& e) {
    // The line number must appear both in `line()` and as the "test.motion:N: " prefix at position
    // 0 of the message.
    EXPECT_EQ(c.line, e.line());
    const std::string what = e.what();
    EXPECT_EQ(0u, what.find("test.motion:" + std::to_string(c.line) + ": ")) << what;
    EXPECT_NE(std::string::npos, what.find(c.says)) << what;
  }
}

// A user line with its words changed: `count` words dropped from the end, or word
// `index` replaced by `word`, or `word` appended.
std::string withoutLast(std::string line, int count) {
  line.pop_back();
  // Each pass cuts from the last space to the end, so one pass turns 47 words into 46.
  for (int i = 0; i < count; ++i) line.erase(line.rfind(' '));
  return line + "\n";
}
std::string withWord(std::string line, size_t index, const std::string& word) {
  std::istringstream in(line);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  // An index past the end appends instead. TooManyValues uses index 99 to get 48 words.
  if (index < words.size()) {
    words[index] = word;
  } else {
    words.push_back(word);
  }
  std::string out;
  for (const std::string& w : words) out += (out.empty() ? "" : " ") + w;
  return out + "\n";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadMotion,
    ::testing::Values(
        BadCase{"Empty", "", 1, "empty motion file"},
        BadCase{"OnlyBlankLines", "\n  \n", 2, "empty motion file"},
        BadCase{"UserLineBeforeAnyHeader", userLine(0, 1) + "# fps 30\n" + kJoints, 1, "before the '# fps' and '# joints' headers"},
        BadCase{"MissingFps", kJoints + userLine(0, 1), 2, "missing '# fps N' header"},
        BadCase{"MissingJoints", "# fps 30\n" + userLine(0, 1), 2, "missing '# joints ...' header"},
        BadCase{"HeadersButNoFrames", "# fps 30\n" + kJoints, 2, "no user lines"},
        BadCase{"TooFewValues", "# fps 30\n" + kJoints + userLine(0, 1) + withoutLast(userLine(1, 1), 1), 4,
                "expected 47 values (frame, user, x y z for 15 joints), found 46"},
        BadCase{"TooManyValues", "# fps 30\n" + kJoints + withWord(userLine(0, 1), 99, "7"), 3, "found 48"},
        BadCase{"NotANumber", "# fps 30\n" + kJoints + withWord(userLine(0, 1), 5, "abc"), 3, "'abc' is not a number"},
        BadCase{"NotAFiniteNumber", "# fps 30\n" + kJoints + withWord(userLine(0, 1), 2, "nan"), 3, "'nan' is not a number"},
        BadCase{"FrameNotAWholeNumber", "# fps 30\n" + kJoints + withWord(userLine(0, 1), 0, "1.5"), 3, "frame number '1.5'"},
        BadCase{"UserZero", "# fps 30\n" + kJoints + userLine(0, 0), 3, "user id '0'"},
        BadCase{"UserTwiceInAFrame", "# fps 30\n" + kJoints + userLine(0, 1) + userLine(0, 1), 4, "user 1 appears twice in frame 0"},
        BadCase{"FpsNotANumber", "# fps fast\n" + kJoints + userLine(0, 1), 1, "'# fps' needs one number"},
        BadCase{"FpsZero", "# fps 0\n" + kJoints + userLine(0, 1), 1, "frame rate 0 out of range"},
        BadCase{"UnknownJoint", "# fps 30\n# joints HEAD NOSE\n", 2, "unknown joint name 'NOSE'"},
        BadCase{"RequiredJointMissing", "# fps 30\n# joints HEAD NECK TORSO\n", 2, "'# joints' lacks LEFT_SHOULDER"},
        BadCase{"HeaderAfterUserLines", "# fps 30\n" + kJoints + userLine(0, 1) + "# fps 25\n", 4, "after the first user line"},
        BadCase{"WallNotANumber", "# fps 30\n# wall far\n", 2, "'# wall' needs a distance in mm or 'none'"},
        BadCase{"WallAtTheCamera", "# fps 30\n# wall 0\n", 2, "wall distance 0 out of range"},
        BadCase{"WallBeyondDepth", "# fps 30\n# wall 70000\n", 2, "wall distance 70000 out of range"},
        BadCase{"BoxShort", "# fps 30\n# box 1 2 3 4 5\n", 2, "'# box' needs six numbers: X0 Y0 Z0 X1 Y1 Z1"},
        BadCase{"BoxNotANumber", "# fps 30\n# box 1 2 3 4 5 six\n", 2, "'# box' needs six numbers"},
        BadCase{"BoxFlat", "# fps 30\n# box 0 -900 3000 500 -900 3400\n", 2, "box has no volume"},
        BadCase{"BoxAroundTheCamera", "# fps 30\n# box -100 -100 -100 100 100 100\n", 2, "box encloses the camera"},
        BadCase{"PitchNotANumber", "# fps 30\n# pitch down\n", 2, "'# pitch' needs one number"},
        BadCase{"PitchTooSteep", "# fps 30\n# pitch -50\n", 2, "pitch -50 out of range (-45 to 45 degrees)"},
        BadCase{"RoomAfterUserLines", "# fps 30\n" + kJoints + userLine(0, 1) + "# box 1 2 3 4 5 6\n", 4, "after the first user line"}),
    [](const ::testing::TestParamInfo<BadCase>& info) { return std::string(info.param.name); });

TEST(Motion, UnreadableFileIsAnError) {
  // A file that cannot be opened raises the same error type as bad content.
  EXPECT_THROW(loadMotion("/nonexistent/clip.motion"), MotionError);
}

// The shipped clips load, and the people in them stand where the camera sees them.
TEST(Motion, BuiltInClipsLoad) {
  // Every shipped clip must be 30 fps, last at least 90 frames, and keep each torso between 2 and
  // 3.5 m from the camera.
  for (const char* name : {"walk-psi-wave-turn-squat.motion", "two-people-crossing.motion", "standing.motion", "standing-psi.motion"}) {
    const Motion m = loadMotion(trellan_test::motionPath(name));
    EXPECT_EQ(30, m.fps) << name;
    EXPECT_GE(m.frameCount(), 90) << name;
    for (const auto& people : m.frames) {
      for (const auto& [user, joints] : people) {
        EXPECT_GE(joint(joints, TORSO).z, 2000) << name;
        EXPECT_LE(joint(joints, TORSO).z, 3500) << name;
      }
    }
  }
}

}  // namespace
