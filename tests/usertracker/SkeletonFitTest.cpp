// Skeletons fitted to the scene library's people, without OpenNI: joints near the truth,
// on the right side of the body, through turns, hiding, cut-off views and the floor.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/fixtures/evaluation/TrackingHarness.h"
#include "tests/fixtures/scene/SceneRenderer.h"
#include "tests/fixtures/scene/StillScene.h"
#include "usertracker/core/FloorFinder.h"
#include "usertracker/core/Segmenter.h"
#include "usertracker/core/SkeletonFitter.h"
#include "usertracker/core/Tracker.h"
#include "usertracker/core/UserRoster.h"

namespace scene = trellan::scene;
using trellan::evaluation::TrackingHarness;
using usertracker::Tracker;

namespace {

constexpr float kPi = 3.14159265f;

// The joints a pose gives; the scene derives the others (waist, collars, wrists, fingertips).
constexpr int kPosed[] = {scene::HEAD,      scene::NECK,       scene::TORSO,      scene::LEFT_SHOULDER, scene::LEFT_ELBOW,
                          scene::LEFT_HAND, scene::RIGHT_SHOULDER, scene::RIGHT_ELBOW, scene::RIGHT_HAND, scene::LEFT_HIP,
                          scene::LEFT_KNEE, scene::LEFT_ANKLE, scene::LEFT_FOOT,     scene::RIGHT_HIP,  scene::RIGHT_KNEE,
                          scene::RIGHT_ANKLE, scene::RIGHT_FOOT};

// A person's joints over the floor point under their trunk (x, height above the floor, z),
// facing the camera unless turned: the adult of the built-in clips.
using Pose = std::map<int, scene::Vec3>;

Pose standingPose(scene::Stance stance = scene::Stance::ArmsDown) {
  const scene::Skeleton joints = scene::StillScene().person(0, 0, stance).people().at(1);
  Pose pose;
  for (int j : kPosed) pose[j] = scene::joint(joints, j) - scene::Vec3{0, scene::StillScene::kFloorY, 0};
  return pose;
}

// Both arms held straight out in front at shoulder height.
Pose armsForwardPose() {
  Pose p = standingPose();
  for (auto [shoulder, elbow, hand] : {std::array<int, 3>{scene::LEFT_SHOULDER, scene::LEFT_ELBOW, scene::LEFT_HAND},
                                       std::array<int, 3>{scene::RIGHT_SHOULDER, scene::RIGHT_ELBOW, scene::RIGHT_HAND}}) {
    p[elbow] = p[shoulder] + scene::Vec3{0, -20, -290};
    p[hand] = p[elbow] + scene::Vec3{0, 0, -260};
  }
  return p;
}

// The point `p` turned by `degrees` about `axis` (unit length) through `pivot`.
scene::Vec3 turned(scene::Vec3 p, scene::Vec3 axis, float degrees, scene::Vec3 pivot = {}) {
  const float a = degrees * kPi / 180, c = std::cos(a), s = std::sin(a);
  const scene::Vec3 v = p - pivot;
  return pivot + v * c + scene::cross(axis, v) * s + axis * (scene::dot(axis, v) * (1 - c));
}

Pose turnedPose(const Pose& pose, scene::Vec3 axis, float degrees, scene::Vec3 pivot = {}) {
  Pose out;
  for (const auto& [j, p] : pose) out[j] = turned(p, axis, degrees, pivot);
  return out;
}

// Yaw 90 faces +x (walking to the image's right), -90 faces -x, 180 the back to the camera.
Pose yawed(const Pose& pose, float degrees) { return turnedPose(pose, {0, -1, 0}, degrees); }

// A deep squat: thighs near level, the pelvis back over the heels, the trunk leaning
// forward and the arms held out in front for balance. The feet stay where they stood.
Pose squattingPose() {
  Pose p = standingPose();
  for (int side : {1, -1}) {
    const bool left = side == 1;
    const scene::Vec3 ankle = p[left ? scene::LEFT_ANKLE : scene::RIGHT_ANKLE];
    const scene::Vec3 knee = ankle + scene::Vec3{-side * 10.0f, 268, -268};  // shin 380 mm, 45 degrees forward
    p[left ? scene::LEFT_KNEE : scene::RIGHT_KNEE] = knee;
    p[left ? scene::LEFT_HIP : scene::RIGHT_HIP] = knee + scene::Vec3{-side * 12.0f, 147, 404};  // thigh 20 degrees up
  }
  const scene::Vec3 pelvis = (p[scene::LEFT_HIP] + p[scene::RIGHT_HIP]) * 0.5f;
  const scene::Vec3 lean = normalized(scene::Vec3{0, std::cos(0.7f), -std::sin(0.7f)});
  p[scene::NECK] = pelvis + lean * 500;
  p[scene::TORSO] = pelvis + lean * 250;
  p[scene::HEAD] = p[scene::NECK] + lean * 180 + scene::Vec3{0, 0, -10};
  for (int side : {1, -1}) {
    const bool left = side == 1;
    const scene::Vec3 shoulder = p[scene::NECK] + scene::Vec3{side * 170.0f, 0, 0} - lean * 30;
    p[left ? scene::LEFT_SHOULDER : scene::RIGHT_SHOULDER] = shoulder;
    p[left ? scene::LEFT_ELBOW : scene::RIGHT_ELBOW] = shoulder + scene::Vec3{0, -20, -290};
    p[left ? scene::LEFT_HAND : scene::RIGHT_HAND] = shoulder + scene::Vec3{0, -20, -550};
  }
  return p;
}

// Motion text built frame by frame in the test, rendered by the scene library.
class Clip {
 public:
  // `pose` with its floor point at (x, z) in frame `frame`.
  Clip& add(int frame, int person, const Pose& pose, float x, float z) {
    _lines << frame << ' ' << person;
    for (int j : kPosed) {
      const scene::Vec3& p = pose.at(j);
      _lines << ' ' << x + p.x << ' ' << scene::StillScene::kFloorY + p.y << ' ' << z + p.z;
    }
    _lines << '\n';
    return *this;
  }
  scene::Motion motion() const {
    std::ostringstream text;
    text << "# fps 30\n# floor " << scene::StillScene::kFloorY << "\n# joints";
    for (int j : kPosed) text << ' ' << scene::jointName(j);
    text << '\n' << _lines.str();
    std::istringstream in(text.str());
    return scene::parseMotion(in, "test clip");
  }

 private:
  std::ostringstream _lines;
};

scene::Motion fixtureMotion(const std::string& name) {
  return scene::loadMotion(TRELLAN_SOURCE_DIR "/tests/fixtures/motions/" + name);
}

usertracker::Vec3 at(const scene::Skeleton& truth, int j) {
  const scene::Vec3& v = scene::joint(truth, j);
  return {v.x, v.y, v.z};
}

float error(const usertracker::Skeleton& s, const scene::Skeleton& truth, int j) {
  return (s[j].position - at(truth, j)).length();
}

// The skeleton tracked for the person whose truth is `truth`: the tracked user whose torso
// is nearest to theirs (within half a metre), or null.
const usertracker::Skeleton* skeletonOf(const Tracker& tracker, const scene::Skeleton& truth) {
  const usertracker::Skeleton* best = nullptr;
  float nearest = 500;
  for (const usertracker::RosterUser& u : tracker.users()) {
    const usertracker::Skeleton* s = tracker.skeleton(u.id);
    if (s && error(*s, truth, usertracker::kTorso) < nearest) {
      nearest = error(*s, truth, usertracker::kTorso);
      best = s;
    }
  }
  return best;
}

// Whether every joint of the person projects into the picture.
bool inFullView(const scene::Skeleton& truth) {
  for (const scene::Vec3& j : truth) {
    const scene::Vec3 pixel = scene::Camera::toProjective(j);
    if (pixel.z <= 0 || pixel.x < 0 || pixel.x >= scene::Camera::kWidth || pixel.y < 0 ||
        pixel.y >= scene::Camera::kHeight) {
      return false;
    }
  }
  return true;
}

const int kTrunk[] = {usertracker::kHead, usertracker::kNeck, usertracker::kTorso, usertracker::kLeftShoulder,
                      usertracker::kRightShoulder, usertracker::kLeftHip, usertracker::kRightHip};
const int kLimbs[] = {usertracker::kLeftElbow, usertracker::kLeftHand, usertracker::kRightElbow, usertracker::kRightHand,
                      usertracker::kLeftKnee, usertracker::kRightKnee, usertracker::kLeftFoot, usertracker::kRightFoot};

struct PoseCase {
  const char* name;
  Pose pose;
  float trunkMm;  // head, neck, torso, shoulders, hips
  float limbMm;   // elbows, hands, knees, feet
};

void expectNearTheTruth(const PoseCase& c) {
  SCOPED_TRACE(c.name);
  Clip clip;
  for (int f = 0; f < 20; ++f) clip.add(f, 1, c.pose, 100, 2600);
  const scene::SceneRenderer scene(clip.motion());
  TrackingHarness harness(scene);
  for (int f = 0; f < scene.frameCount(); ++f) harness.feed(f);
  const scene::Skeleton& truth = scene.people(scene.frameCount() - 1).at(1);
  const usertracker::Skeleton* s = skeletonOf(harness.tracker(), truth);
  ASSERT_NE(nullptr, s);
  for (int j : kTrunk) EXPECT_LT(error(*s, truth, j), c.trunkMm) << "joint " << j;
  for (int j : kLimbs) EXPECT_LT(error(*s, truth, j), c.limbMm) << "joint " << j;
  // Left is the body's own left: on the image's right for someone facing the camera.
  EXPECT_GT((*s)[usertracker::kLeftHand].position.x, (*s)[usertracker::kRightHand].position.x);
  EXPECT_GT((*s)[usertracker::kLeftFoot].position.x, (*s)[usertracker::kRightFoot].position.x);
}

TEST(SkeletonFit, JointsNearTheTruthInTypicalPoses) {
  const PoseCase cases[] = {
      {"facing, arms down", standingPose(), 60, 80},
      {"facing, Psi pose", standingPose(scene::Stance::Psi), 60, 80},
      {"turned 30 degrees", yawed(standingPose(), 30), 60, 80},
  };
  for (const PoseCase& c : cases) expectNearTheTruth(c);
}

// Arms held straight out towards the camera are seen end on, the hands a blob in front of
// the chest that is no far end of the body: the arms must still reach it.
TEST(SkeletonFit, ArmsHeldOutInFrontOfTheBody) {
  expectNearTheTruth({"arms held out in front of the body", armsForwardPose(), 60, 80});
}

// From the depth alone a back looks like a front: only the turn itself tells them apart.
TEST(SkeletonFit, TurningRoundKeepsLeftAndRight) {
  Clip clip;
  int f = 0;
  for (; f < 15; ++f) clip.add(f, 1, standingPose(), 100, 2600);
  // Half a turn at a brisk 5 degrees a frame, then standing with the back to the camera.
  for (int k = 1; k <= 36; ++k, ++f) clip.add(f, 1, yawed(standingPose(), 5.0f * k), 100, 2600);
  for (int k = 0; k < 10; ++k, ++f) clip.add(f, 1, yawed(standingPose(), 180), 100, 2600);
  const scene::SceneRenderer scene(clip.motion());
  TrackingHarness harness(scene);
  for (int frame = 0; frame < scene.frameCount(); ++frame) harness.feed(frame);
  const scene::Skeleton& truth = scene.people(scene.frameCount() - 1).at(1);
  const usertracker::Skeleton* s = skeletonOf(harness.tracker(), truth);
  ASSERT_NE(nullptr, s);
  for (int j : {usertracker::kLeftShoulder, usertracker::kRightShoulder, usertracker::kLeftHip, usertracker::kRightHip,
                usertracker::kLeftHand, usertracker::kRightHand}) {
    EXPECT_LT(error(*s, truth, j), 60) << "joint " << j;
  }
  // The body's left is now on the image's left.
  EXPECT_LT((*s)[usertracker::kLeftHand].position.x, (*s)[usertracker::kRightHand].position.x);
  EXPECT_LT((*s)[usertracker::kLeftShoulder].position.x, (*s)[usertracker::kRightShoulder].position.x);
}

// Frames `first` to `last` in order, but for frame `odd` left out or shown twice.
std::vector<int> frameOrder(int first, int last, int odd, bool repeat) {
  std::vector<int> order;
  for (int f = first; f <= last; ++f) {
    if (f == odd && !repeat) continue;
    order.push_back(f);
    if (f == odd && repeat) order.push_back(f);
  }
  return order;
}

struct Turn {
  const char* clip;
  int first, last;             // fed from standing still to the end of the turn
  std::vector<int> oddFrames;  // where a frame goes missing or comes twice
};

// A camera that drops or repeats a frame makes a turn look faster or stalled for a moment;
// neither may exchange the body's left and right (nor may the turn itself).
void expectNoSwapWithOddFrames(const Turn& turn) {
  const scene::SceneRenderer scene(fixtureMotion(turn.clip));
  std::vector<std::pair<int, bool>> feeds = {{-1, false}};  // every frame once, then each odd one
  for (int odd : turn.oddFrames) feeds.insert(feeds.end(), {{odd, false}, {odd, true}});
  for (auto [odd, repeat] : feeds) {
    SCOPED_TRACE(std::string(turn.clip) + (odd < 0 ? ": every frame once" : repeat ? ": repeated frame " : ": skipped frame ") +
                 (odd < 0 ? "" : std::to_string(odd)));
    TrackingHarness harness(scene);
    int tracked = 0;
    std::string swapped;  // "frame:joint" where a pair of joints lies nearer the truth exchanged
    for (int f : frameOrder(turn.first, turn.last, odd, repeat)) {
      harness.feed(f);
      const scene::Skeleton& truth = scene.people(f).begin()->second;
      const usertracker::Skeleton* s = skeletonOf(harness.tracker(), truth);
      if (!s) continue;
      ++tracked;
      for (auto [left, right] : {std::pair{usertracker::kLeftShoulder, usertracker::kRightShoulder},
                                 std::pair{usertracker::kLeftHip, usertracker::kRightHip}}) {
        // A joint thrown off on its own is a miss, not a swap: the pair must fit the other way round better.
        const usertracker::Vec3 l = (*s)[left].position, r = (*s)[right].position;
        if ((l - at(truth, left)).length() + (r - at(truth, right)).length() >=
            (l - at(truth, right)).length() + (r - at(truth, left)).length()) {
          swapped += " " + std::to_string(f) + ":" + std::to_string(left);
        }
      }
    }
    // Tracking starts within the first second and carries on to the end.
    EXPECT_GT(tracked, turn.last - turn.first - 30);
    EXPECT_EQ("", swapped);
  }
}

TEST(SkeletonFit, ASkippedOrRepeatedFrameInAFastTurnNeverSwapsLeftAndRight) {
  // A whole turn on the spot over three seconds, fastest half way (6 degrees a frame).
  expectNoSwapWithOddFrames({"walk-psi-wave-turn-squat.motion", 375, 480, {415, 425, 435}});
}

// Three pirouettes with the arms overhead, up to 22 degrees a frame.
TEST(SkeletonFit, ASkippedOrRepeatedFrameInPirouettesNeverSwapsLeftAndRight) {
  expectNoSwapWithOddFrames({"cmu05_06_dance_pirouettes.motion", 0, 220, {60, 100, 140}});
}

// A person 4.3 m away in front of a wall, by a chair and a desk, seen by a camera pitched
// down: found, and kept as one user with a real centre of mass all the time they are in view.
TEST(SkeletonFit, PersonInAnOfficeIsTrackedFromFullViewOnAndNeverLost) {
  const scene::SceneRenderer scene(fixtureMotion("office-stand-walk-towards.motion"));
  TrackingHarness harness(scene);
  int fullView = -1, firstTracked = -1;
  int crowded = -1;  // the first frame with more users than people
  std::uint16_t trackedId = 0;
  for (int f = 0; f < scene.frameCount(); ++f) {
    harness.feed(f);
    const Tracker& tracker = harness.tracker();
    ASSERT_EQ(1u, scene.people(f).size());
    const scene::Skeleton& truth = scene.people(f).begin()->second;
    if (fullView < 0 && inFullView(truth)) fullView = f;
    for (const usertracker::RosterUser& u : tracker.users()) {
      usertracker::Vec3 com;
      ASSERT_TRUE(tracker.centreOfMass(u.id, com)) << "frame " << f << " user " << u.id;
      EXPECT_FALSE(com.x == 0 && com.y == 0 && com.z == 0) << "frame " << f << " user " << u.id;
    }
    if (crowded < 0 && tracker.users().size() > 1) crowded = f;
    const usertracker::Skeleton* s = skeletonOf(tracker, truth);
    if (s && firstTracked < 0) {
      firstTracked = f;
      for (const usertracker::RosterUser& u : tracker.users()) {
        if (tracker.skeleton(u.id) == s) trackedId = u.id;
      }
    }
    if (firstTracked >= 0) {
      // Once tracked, the same user stays listed and tracked for as long as the person is in view.
      EXPECT_TRUE(tracker.hasUser(trackedId)) << "frame " << f;
      EXPECT_TRUE(tracker.isTracking(trackedId)) << "frame " << f;
    }
  }
  ASSERT_GE(fullView, 0);
  ASSERT_GE(firstTracked, 0);
  EXPECT_LE(firstTracked, fullView + 15);
  EXPECT_EQ(-1, crowded) << "the first frame with more users than people";
}

// Someone walking past in front hides most of a person standing further back; what is
// left in view is no body to fit, so that person's skeleton stays where it was.
TEST(SkeletonFit, PersonHiddenByAPasserByStaysPut) {
  Clip clip;
  for (int f = 0; f < 75; ++f) {
    // The passer-by waits out at the side, then walks across in front.
    const float x = f < 25 ? -1500 : -1500 + 60 * (f - 25);
    clip.add(f, 1, standingPose(), 0, 3400).add(f, 2, yawed(standingPose(), 90), x, 2300);
  }
  const scene::SceneRenderer scene(clip.motion());
  TrackingHarness harness(scene);
  std::uint16_t behindId = 0;
  float worst = 0;
  for (int f = 0; f < scene.frameCount(); ++f) {
    harness.feed(f);
    const Tracker& tracker = harness.tracker();
    if (f == 20) {
      for (const usertracker::RosterUser& u : tracker.users()) {
        usertracker::Vec3 c;
        if (tracker.centreOfMass(u.id, c) && c.z > 3000) behindId = u.id;
      }
      ASSERT_NE(0, behindId);
    }
    const usertracker::Skeleton* s = behindId ? tracker.skeleton(behindId) : nullptr;
    if (!s) continue;
    for (int j : {usertracker::kHead, usertracker::kTorso, usertracker::kLeftShoulder, usertracker::kRightShoulder,
                  usertracker::kLeftHip, usertracker::kRightHip}) {
      worst = std::max(worst, error(*s, scene.people(f).at(1), j));
    }
  }
  EXPECT_LT(worst, 150);
}

// The clip's walks: in from beyond the left side (frames 4-77), out beyond the right (555-629).
const scene::SceneRenderer& mainClip() {
  static const scene::SceneRenderer scene(fixtureMotion("walk-psi-wave-turn-squat.motion"));
  return scene;
}

float sideOfView(float z) { return z * std::tan(0.5f * static_cast<float>(scene::Camera::kHorizontalFov)); }

// Someone walking in at the side of the picture is side-on from the first skeleton on,
// before their pace is known: the shoulders one behind the other, not side by side.
TEST(SkeletonFit, WalkingInAtTheSideIsSideOnFromTheStart) {
  const scene::SceneRenderer& scene = mainClip();
  TrackingHarness harness(scene);
  float worst = 0;
  int seen = 0;
  for (int f = 0; f < 78 && seen < 8; ++f) {
    harness.feed(f);
    if (scene.people(f).empty()) continue;
    const scene::Skeleton& truth = scene.people(f).at(1);
    const usertracker::Skeleton* s = skeletonOf(harness.tracker(), truth);
    if (!s || (*s)[usertracker::kTorso].positionConfidence <= 0) continue;
    // The first skeletons, while the body may still be cut at the side.
    ++seen;
    for (int j : {usertracker::kLeftShoulder, usertracker::kRightShoulder}) worst = std::max(worst, error(*s, truth, j));
  }
  ASSERT_GT(seen, 0);
  EXPECT_LT(worst, 100);
}

// Someone walking out at the side of the picture: the slice still in view is no body to
// fit, but the skeleton keeps pace with the walk until the torso is gone.
TEST(SkeletonFit, WalkingOutAtTheSideKeepsPace) {
  const scene::SceneRenderer& scene = mainClip();
  TrackingHarness harness(scene);
  float worst = 0;
  int checked = 0;
  for (int f = 530; f < scene.frameCount(); ++f) {
    harness.feed(f);
    if (scene.people(f).empty()) continue;
    const scene::Skeleton& truth = scene.people(f).at(1);
    const float x = scene::joint(truth, scene::TORSO).x;
    // From a few steps into the walk (the heading known) until the torso leaves the view.
    if (x < 700 || x > sideOfView(scene::joint(truth, scene::TORSO).z)) continue;
    const usertracker::Skeleton* s = skeletonOf(harness.tracker(), truth);
    ASSERT_NE(nullptr, s) << "frame " << f;
    ++checked;
    for (int j : {usertracker::kHead, usertracker::kTorso, usertracker::kLeftHip, usertracker::kRightHip}) {
      worst = std::max(worst, error(*s, truth, j));
    }
  }
  ASSERT_GT(checked, 10);
  EXPECT_LT(worst, 80);
}

// A limb is held back for a frame or two when it leaps (most likely a misfit), but an
// arm that really moved that fast is followed within a few frames, and stays followed.
TEST(SkeletonFit, ArmsFlungUpAreFollowedWithinAFewFrames) {
  constexpr int kFlung = 15, kFollowed = kFlung + 8;
  Clip clip;
  for (int f = 0; f < kFollowed + 10; ++f) {
    clip.add(f, 1, standingPose(f < kFlung ? scene::Stance::ArmsDown : scene::Stance::Psi), 100, 2600);
  }
  const scene::SceneRenderer scene(clip.motion());
  TrackingHarness harness(scene);
  for (int f = 0; f < scene.frameCount(); ++f) {
    harness.feed(f);
    if (f < kFollowed) continue;
    const scene::Skeleton& truth = scene.people(f).at(1);
    const usertracker::Skeleton* s = skeletonOf(harness.tracker(), truth);
    ASSERT_NE(nullptr, s) << "frame " << f;
    for (int j : {usertracker::kLeftElbow, usertracker::kLeftHand, usertracker::kRightElbow, usertracker::kRightHand}) {
      EXPECT_LT(error(*s, truth, j), 60) << "frame " << f << " joint " << j;
    }
  }
}

// In a deep squat the pelvis goes back and the trunk leans forward: the hips are not
// under the chest.
TEST(SkeletonFit, SquattingPutsTheHipsBack) {
  struct Squat {
    const char* name;
    std::function<scene::SceneRenderer()> scene;
    std::vector<int> frames;  // calibrated standing, then down into the squat
  };
  std::vector<int> clipFrames;
  for (int f = 96; f < 126; ++f) clipFrames.push_back(f);
  for (int f = 471; f <= 504; ++f) clipFrames.push_back(f);  // standing after the turn, down to the deepest
  std::vector<int> stillFrames;
  for (int f = 0; f < 40; ++f) stillFrames.push_back(f);
  const Squat squats[] = {
      {"the clip's squat", [] { return scene::SceneRenderer(fixtureMotion("walk-psi-wave-turn-squat.motion")); },
       clipFrames},
      {"dropped into a squat",
       [] {
         Clip clip;
         for (int f = 0; f < 40; ++f) clip.add(f, 1, f < 25 ? standingPose() : squattingPose(), 0, 2600);
         return scene::SceneRenderer(clip.motion());
       },
       stillFrames},
  };
  for (const Squat& squat : squats) {
    SCOPED_TRACE(squat.name);
    const scene::SceneRenderer scene = squat.scene();
    TrackingHarness harness(scene);
    for (int f : squat.frames) harness.feed(f);
    const scene::Skeleton& truth = scene.people(squat.frames.back()).at(1);
    const usertracker::Skeleton* s = skeletonOf(harness.tracker(), truth);
    ASSERT_NE(nullptr, s);
    for (int j : {usertracker::kLeftHip, usertracker::kRightHip}) {
      EXPECT_LT(error(*s, truth, j), 70) << "joint " << j;
    }
  }
}

// The height calibration measured for the first user of `scene` once it has played
// frames 0 to `last`, and the height the first calibration took.
float calibratedHeight(const scene::SceneRenderer& scene, int last, float* atCalibration = nullptr) {
  TrackingHarness harness(scene);
  std::uint16_t id = 0;
  for (int f = 0; f <= last; ++f) {
    harness.feed(f);
    usertracker::BodyProportions body;
    for (const usertracker::RosterUser& u : harness.tracker().users()) {
      if (!id && harness.tracker().calibration(u.id, body)) {
        id = u.id;
        if (atCalibration) *atCalibration = body.height;
      }
    }
  }
  usertracker::BodyProportions body;
  return id && harness.tracker().calibration(id, body) ? body.height : 0;
}

// Someone calibrated while still coming in at the side of the picture: the height
// measured then is replaced by one taken once the whole body is in view, as good as a
// calibration on the whole body from the start.
TEST(SkeletonFit, CalibrationOnABodyCutAtTheSideIsMeasuredAgainWhole) {
  const float z = 3300;
  Clip whole, comingIn;
  for (int f = 0; f < 40; ++f) whole.add(f, 1, yawed(standingPose(), 90), 0, z);
  // Side-on, sliding in from beyond the left side at 30 mm a frame, then standing in the middle.
  for (int f = 0; f < 100; ++f) {
    comingIn.add(f, 1, yawed(standingPose(), 90), std::min(0.0f, -sideOfView(z) - 150 + 30 * f), z);
  }
  const float wholeHeight = calibratedHeight(scene::SceneRenderer(whole.motion()), 39);
  float atCalibration = 0;
  const float measuredAgain = calibratedHeight(scene::SceneRenderer(comingIn.motion()), 99, &atCalibration);
  ASSERT_GT(wholeHeight, 0);
  // The body was cut when calibrated (else this shows nothing).
  EXPECT_LT(atCalibration, 0.93f * wholeHeight);
  EXPECT_NEAR(wholeHeight, measuredAgain, 0.02f * wholeHeight);
}

// Walking in at the side, a body may show its head whole a frame before the side of the
// picture cuts its chest off, and be calibrated on the cut frame, which reads as short as
// the shoulders: it takes the tallest height read so far.
TEST(SkeletonFit, CalibrationWhileWalkingInAtTheSideTakesTheTallestHeightRead) {
  scene::SceneRenderer scene(fixtureMotion("two-people-crossing.motion"));
  scene.setNoise(true);
  float atCalibration = 0;
  const float whole = calibratedHeight(scene, 100, &atCalibration);
  ASSERT_GT(whole, 0);
  EXPECT_NEAR(whole, atCalibration, 0.05f * whole);
}

// Calibrated bowing, a body reads short: standing up for a while, it takes the height a
// standing calibration gives. A jump, over in a few frames, changes no height.
TEST(SkeletonFit, CalibrationWhileBowingGrowsOnceStandingUp) {
  const Pose upright = standingPose();
  Pose bowing = upright, jumping = upright;
  const scene::Vec3 pelvis = (upright.at(scene::LEFT_HIP) + upright.at(scene::RIGHT_HIP)) * 0.5f;
  for (int j : {scene::HEAD, scene::NECK, scene::TORSO, scene::LEFT_SHOULDER, scene::LEFT_ELBOW, scene::LEFT_HAND,
                scene::RIGHT_SHOULDER, scene::RIGHT_ELBOW, scene::RIGHT_HAND}) {
    bowing[j] = turned(upright.at(j), {-1, 0, 0}, 45, pelvis);
  }
  for (auto& [j, p] : jumping) p.y += 250;
  Clip standing, bowingFirst, jumpingOnce;
  for (int f = 0; f < 80; ++f) {
    standing.add(f, 1, upright, 0, 2600);
    bowingFirst.add(f, 1, f < 20 ? bowing : upright, 0, 2600);
    jumpingOnce.add(f, 1, f >= 40 && f < 48 ? jumping : upright, 0, 2600);
  }
  const float standingHeight = calibratedHeight(scene::SceneRenderer(standing.motion()), 79);
  ASSERT_GT(standingHeight, 0);
  float atCalibration = 0;
  const float grown = calibratedHeight(scene::SceneRenderer(bowingFirst.motion()), 79, &atCalibration);
  // Calibrated bowing (else this shows nothing).
  EXPECT_LT(atCalibration, 0.9f * standingHeight);
  EXPECT_NEAR(standingHeight, grown, 0.03f * standingHeight);
  EXPECT_NEAR(standingHeight, calibratedHeight(scene::SceneRenderer(jumpingOnce.motion()), 79), 0.01f * standingHeight);
}

// Calibrated bowing and bowing on, a body never reads taller: the fit finds its size from
// the depth, bones that are too short explaining it worse. Standing, the size stays.
TEST(SkeletonFit, ABodyMeasuredBowingTakesItsSizeFromTheFit) {
  const Pose upright = standingPose();
  Pose bowing = upright;
  const scene::Vec3 pelvis = (upright.at(scene::LEFT_HIP) + upright.at(scene::RIGHT_HIP)) * 0.5f;
  for (int j : {scene::HEAD, scene::NECK, scene::TORSO, scene::LEFT_SHOULDER, scene::LEFT_ELBOW, scene::LEFT_HAND,
                scene::RIGHT_SHOULDER, scene::RIGHT_ELBOW, scene::RIGHT_HAND}) {
    bowing[j] = turned(upright.at(j), {-1, 0, 0}, 45, pelvis);
  }
  Clip standing, bowingOn;
  for (int f = 0; f < 150; ++f) {
    standing.add(f, 1, upright, 0, 2600);
    bowingOn.add(f, 1, bowing, 0, 2600);
  }
  float standingAtCalibration = 0;
  const float standingHeight = calibratedHeight(scene::SceneRenderer(standing.motion()), 149, &standingAtCalibration);
  ASSERT_GT(standingHeight, 0);
  EXPECT_EQ(standingAtCalibration, standingHeight);
  float atCalibration = 0;
  const float fitted = calibratedHeight(scene::SceneRenderer(bowingOn.motion()), 149, &atCalibration);
  // Calibrated bowing (else this shows nothing).
  EXPECT_LT(atCalibration, 0.9f * standingHeight);
  EXPECT_NEAR(standingHeight, fitted, 0.07f * standingHeight);
}

// Lying down on the floor and getting up again: the floor is no person, the person no
// floor, and the standing person is tracked again within a second.
TEST(SkeletonFit, LyingOnTheFloorAndGettingUp) {
  // Side-on, falling back (about the axis through the ankles, a little above the floor)
  // to lie along the floor across the picture, then getting up the same way.
  const Pose standing = yawed(standingPose(), 90);
  const scene::Vec3 pivot{0, 120, 0};
  const scene::Vec3 axis{0, 0, 1};  // falling back towards -x
  Clip clip;
  int f = 0;
  auto add = [&](float degrees) { clip.add(f++, 1, turnedPose(standing, axis, degrees, pivot), 700, 2800); };
  for (int k = 0; k < 45; ++k) add(0);
  for (int k = 1; k <= 30; ++k) add(90.0f * k / 30);
  for (int k = 0; k < 60; ++k) add(90);
  for (int k = 1; k <= 30; ++k) add(90.0f * (30 - k) / 30);
  const int stoodUp = f;
  for (int k = 0; k < 45; ++k) add(0);
  const scene::SceneRenderer scene(clip.motion());
  TrackingHarness harness(scene);
  int trackedAgain = -1;
  for (int frame = 0; frame < scene.frameCount(); ++frame) {
    harness.feed(frame);
    EXPECT_LE(harness.tracker().users().size(), 1u) << "frame " << frame;
    const usertracker::Skeleton* s = skeletonOf(harness.tracker(), scene.people(frame).at(1));
    if (frame >= stoodUp && trackedAgain < 0 && s && error(*s, scene.people(frame).at(1), usertracker::kTorso) < 150) {
      trackedAgain = frame;
    }
  }
  ASSERT_GE(trackedAgain, 0);
  EXPECT_LE(trackedAgain, stoodUp + 30);
}

}  // namespace

// Turning briskly to side-on, the chest reads as less turned than it is until it is too
// narrow to read at all: a body that was turning is then taken further round, towards
// side-on; one standing still keeps its facing.
TEST(SkeletonFit, ChestTooNarrowToReadMovesATurningBodyTowardsSideOn) {
  using namespace usertracker;
  const scene::SceneRenderer scene(Clip().add(0, 1, yawed(standingPose(), 90), 100, 2600).motion());
  std::vector<std::uint16_t> depth(scene::Camera::kWidth * scene::Camera::kHeight);
  scene.render(0, depth.data(), nullptr, nullptr);
  DepthView v;
  v.depth = depth.data();
  v.width = scene::Camera::kWidth;
  v.height = scene::Camera::kHeight;
  const TrackerParameters parameters;
  Segmenter segments(parameters);
  segments.configure(v.width, v.height);
  UserRoster roster(parameters);
  roster.configure(segments.gridWidth(), segments.gridHeight());
  std::vector<RosterChange> changes;
  FloorFinder floor(parameters);
  // Someone becomes a user after a few frames in view.
  for (int f = 0; f < 10; ++f) {
    segments.project(v);
    floor.update(segments.points(), segments.gridWidth(), segments.gridHeight());
    segments.label(v, floor.found() ? &floor.plane() : nullptr);
    roster.update(segments, changes);
  }
  ASSERT_TRUE(floor.found());
  ASSERT_EQ(1u, roster.users().size());
  const float degree = kPi / 180;
  struct Case {
    const char* name;
    float trend;
    float lowest, highest;  // the yaw fitted, in degrees
  } cases[] = {{"turning towards side-on", 3 * degree, -140, -95}, {"standing still", 0, -152, -148}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fit previous;
    previous.yaw = -150 * degree;
    previous.turnTrend = c.trend;
    SkeletonFitter fitter(parameters);
    Fit out;
    ASSERT_TRUE(fitter.fit(segments, roster.labels(), roster.users()[0].id, &floor.plane(), nullptr, &previous, nullptr, out));
    ASSERT_TRUE(out.sideOn);  // too narrow to read
    EXPECT_GT(out.yaw / degree, c.lowest);
    EXPECT_LT(out.yaw / degree, c.highest);
  }
}
