// The tracker on depth that holds no person: nothing is invented, nothing crashes, and
// every user reported is eventually lost.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "tests/fixtures/scene/StillScene.h"
#include "usertracker/core/Tracker.h"

using namespace usertracker;

namespace {

// The name labels failure messages, so a failing frame can be told apart from the others.
struct Frame {
  std::string name;
  int width, height;
  std::vector<std::uint16_t> depth;
};

std::vector<Frame> badFrames() {
  std::vector<Frame> frames;
  frames.push_back({"zeros", 640, 480, std::vector<std::uint16_t>(640 * 480, 0)});
  frames.push_back({"constant near", 640, 480, std::vector<std::uint16_t>(640 * 480, 1100)});
  frames.push_back({"constant far", 640, 480, std::vector<std::uint16_t>(640 * 480, 3000)});
  frames.push_back({"saturated", 640, 480, std::vector<std::uint16_t>(640 * 480, 0xffff)});
  // A fixed seed makes the random frames the same on every run.
  std::mt19937 random(7);
  Frame noise{"random", 640, 480, std::vector<std::uint16_t>(640 * 480)};
  for (auto& d : noise.depth) d = static_cast<std::uint16_t>(random());
  frames.push_back(noise);
  Frame narrow{"random in a narrow band", 640, 480, std::vector<std::uint16_t>(640 * 480)};
  // Every value falls between 2000 and 2299, a narrow band of depth that still holds no person.
  for (auto& d : narrow.depth) d = static_cast<std::uint16_t>(2000 + random() % 300);
  frames.push_back(narrow);
  // These sizes range from a single pixel to 1280 by 1024, all at a flat 1500.
  for (auto [w, h] : {std::pair{1, 1}, {3, 2}, {7, 5}, {160, 120}, {320, 240}, {1280, 1024}}) {
    frames.push_back({"tiny or odd " + std::to_string(w) + "x" + std::to_string(h), w, h,
                      std::vector<std::uint16_t>(static_cast<size_t>(w) * h, 1500)});
  }
  return frames;
}

// The view points into the frame's buffer, so the frame must outlive every call that uses the
// view.
DepthView view(const Frame& f) {
  DepthView v;
  v.depth = f.depth.data();
  v.width = f.width;
  v.height = f.height;
  return v;
}

TEST(BadInput, NoUserIsInventedFromDepthThatHoldsNoPerson) {
  for (const Frame& f : badFrames()) {
    Settings settings;
    Tracker tracker(settings);
    std::vector<Event> events;
    // Twelve frames per input give the tracker time to report anything it might invent.
    for (int k = 0; k < 12; ++k) tracker.processFrame(view(f));
    tracker.takeEvents(events);
    EXPECT_TRUE(events.empty()) << f.name;
    EXPECT_TRUE(tracker.users().empty()) << f.name;
  }
}

TEST(BadInput, UsersSeenBeforeBadFramesAreLostAndEventsPair) {
  Frame good{"person", 640, 480, trellan::scene::StillScene().person(0, 2500).depth()};
  for (const Frame& bad : badFrames()) {
    Settings settings;
    // Fifteen bad frames exceed this limit of 10, so the user seen earlier must be lost.
    settings.lostAfterFrames = 10;
    Tracker tracker(settings);
    // Eight frames of the standing person must yield exactly one user before the bad frames start.
    for (int k = 0; k < 8; ++k) tracker.processFrame(view(good));
    ASSERT_EQ(1u, tracker.users().size());
    for (int k = 0; k < 15; ++k) tracker.processFrame(view(bad));
    std::vector<Event> events;
    tracker.takeEvents(events);
    int newUsers = 0, lost = 0;
    for (const Event& e : events) {
      newUsers += e.type == EventType::NewUser;
      lost += e.type == EventType::LostUser;
    }
    // Exactly one NewUser and one LostUser are expected, so no user is reported twice or lost
    // twice.
    EXPECT_EQ(1, newUsers) << bad.name;
    EXPECT_EQ(1, lost) << bad.name;
    EXPECT_TRUE(tracker.users().empty()) << bad.name;
  }
}

TEST(BadInput, NullOrEmptyFramesAreIgnored) {
  Tracker tracker{Settings()};
  // The default view and the empty vector's data() give frames with nothing in them; processFrame
  // must return without adding users.
  DepthView none;
  tracker.processFrame(none);
  std::vector<std::uint16_t> zero;
  DepthView empty;
  empty.depth = zero.data();
  tracker.processFrame(empty);
  EXPECT_TRUE(tracker.users().empty());
}

}  // namespace
