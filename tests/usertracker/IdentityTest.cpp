// People keep their ids through rendered motions (depth noise on), and every user
// reported is lost once the room is empty.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tests/fixtures/scene/SceneRenderer.h"
#include "usertracker/core/Tracker.h"

using namespace usertracker;
namespace scene = trellan::scene;

namespace {

// Tallies for one play: NewUser and LostUser events are counted over every frame, the empty tail
// included, and idSwitches grows whenever a person is matched to a different user id from the one
// last matched to them.
struct Outcome {
  int newUsers = 0;
  int lostUsers = 0;
  int idSwitches = 0;
  std::map<int, int> idOf;  // true person -> last user id matched to them
};

// Renders each frame of the named motion into one 640x480 depth buffer and feeds it to a Tracker
// that loses users after 15 frames, matching every true person to visible users. Then 20 noisy
// frames from a renderer built without a motion follow, more than the 15-frame limit, so every
// user reported should also be lost.
Outcome play(const std::string& motionName) {
  scene::SceneRenderer renderer(scene::loadMotion(TRELLAN_SOURCE_DIR "/tests/fixtures/motions/" + motionName));
  renderer.setNoise(true);
  Settings settings;
  settings.lostAfterFrames = 15;
  Tracker tracker(settings);
  std::vector<std::uint16_t> depth(640 * 480);
  std::vector<Event> events;
  Outcome o;
  // The view points at the shared buffer, so a frame must be rendered before each call; takeEvents
  // refills `events` with that frame's events, and each comparison adds 0 or 1 to a count.
  auto step = [&] {
    DepthView v;
    v.depth = depth.data();
    v.width = 640;
    v.height = 480;
    tracker.processFrame(v);
    tracker.takeEvents(events);
    for (const Event& e : events) {
      o.newUsers += e.type == EventType::NewUser;
      o.lostUsers += e.type == EventType::LostUser;
    }
  };
  for (int f = 0; f < renderer.frameCount(); ++f) {
    renderer.render(f, depth.data(), nullptr, nullptr);
    step();
    for (const auto& [person, joints] : renderer.people(f)) {
      const scene::Vec3 torso = scene::joint(joints, 3);
      for (const RosterUser& u : tracker.users()) {
        if (!u.visible) continue;
        const Vec3 d = u.centreOfMass - Vec3(torso.x, torso.y, torso.z);
        // Only the floor-plane distance (x and z) is checked, so height is ignored: offsets of 150
        // in x and 200 in z give exactly 250 and still match. Several users can match one person
        // in a frame; each later match overwrites idOf and may count a switch.
        if (std::hypot(d.x, d.z) > 250) continue;
        // A person's first match only records the id; a switch needs an earlier id that differs.
        if (o.idOf.count(person) && o.idOf[person] != u.id) o.idSwitches++;
        o.idOf[person] = u.id;
      }
    }
  }
  scene::SceneRenderer empty;
  empty.setNoise(true);
  for (int f = 0; f < 20; ++f) {
    empty.render(f, depth.data(), nullptr, nullptr);
    step();
  }
  return o;
}

TEST(Identity, OnePersonStandingIsOneUser) {
  const Outcome o = play("standing.motion");
  EXPECT_EQ(1, o.newUsers);
  EXPECT_EQ(1, o.lostUsers);
  EXPECT_EQ(0, o.idSwitches);
}

TEST(Identity, TwoPeopleCrossingKeepTheirIds) {
  const Outcome o = play("two-people-crossing.motion");
  // Both person keys 1 and 2 must have been matched at least once before the .at() calls below can
  // read them.
  ASSERT_EQ(2u, o.idOf.size());
  EXPECT_NE(o.idOf.at(1), o.idOf.at(2));
  EXPECT_EQ(0, o.idSwitches);
  EXPECT_EQ(2, o.newUsers);
  // Every user reported must also be lost during the empty tail.
  EXPECT_EQ(o.newUsers, o.lostUsers);
}

}  // namespace
