// The tracker fits the users in view, and a user's hypotheses, side by side on its workers:
// what it reports must not depend on how many there are, bit for bit, also where one
// person is found while another is tracked.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/fixtures/evaluation/TrackingHarness.h"
#include "tests/fixtures/scene/SceneRenderer.h"

namespace scene = trellan::scene;

namespace {

// Every frame's label map, skeletons and body poses, as bytes.
std::vector<std::vector<unsigned char>> play(const scene::SceneRenderer& renderer, int workers) {
  usertracker::Settings settings = trellan::evaluation::shippedSettings();
  settings.workers = workers;
  trellan::evaluation::TrackingHarness harness(renderer, settings);
  std::vector<std::vector<unsigned char>> frames;
  auto append = [](std::vector<unsigned char>& out, const void* p, size_t n) {
    const auto* bytes = static_cast<const unsigned char*>(p);
    out.insert(out.end(), bytes, bytes + n);
  };
  for (int f = 0; f < renderer.frameCount(); ++f) {
    harness.feed(f);
    const usertracker::Tracker& t = harness.tracker();
    std::vector<unsigned char> frame;
    append(frame, t.labelMap().data(), t.labelMap().size() * sizeof(std::uint16_t));
    for (const usertracker::RosterUser& u : t.users()) {
      append(frame, &u.id, sizeof u.id);
      if (const usertracker::Skeleton* s = t.skeleton(u.id)) append(frame, s, sizeof *s);
      if (const usertracker::BodyTracker* b = t.bodyModel(u.id)) append(frame, &b->pose(), sizeof b->pose());
    }
    frames.push_back(std::move(frame));
  }
  return frames;
}

}  // namespace

TEST(ParallelFit, SameResultsWithAnyNumberOfWorkers) {
  // Two people walking across, the second found while the first is tracked.
  scene::SceneRenderer renderer(
      scene::loadMotion(TRELLAN_SOURCE_DIR "/tests/fixtures/motions/pair_two_walkers_crossing.motion"));
  renderer.setNoise(true);
  const auto alone = play(renderer, 0);
  const auto shared = play(renderer, 2);
  ASSERT_EQ(alone.size(), shared.size());
  for (size_t f = 0; f < alone.size(); ++f) ASSERT_TRUE(alone[f] == shared[f]) << "frame " << f << " differs";
}
