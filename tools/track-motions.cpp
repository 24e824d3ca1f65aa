// track-motions [--clean] [--shape SEED] [--drop P,SEED] [-j JOBS] [--frames] MOTION...
// Renders each motion file (with the camera's noise and quirks unless --clean; people's
// looks by --shape, frames left out by --drop as scene-record takes them) and plays it through the
// user tracker in-process, calibrating and tracking every user as a client would; prints
// one summary line per clip, as track-eval prints it for a recording, then the means over
// the clips and a per-joint table. --frames writes per-frame errors to stderr (one clip).
// A quick way to judge a tracker change on many clips; track-eval gives the same figures
// for a recording played through OpenNI.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/fixtures/evaluation/TrackingHarness.h"
#include "tests/fixtures/scene/FrameDrops.h"
#include "tests/fixtures/scene/Motion.h"

namespace {

struct ClipResult {
  std::string name;
  bool ok = false;
  std::string error;
  trellan::evaluation::Summary summary;
  std::vector<double> jointWithin;  // by joint id
};

std::string baseName(const std::string& path) {
  std::string name = path.substr(path.find_last_of('/') + 1);
  const size_t dot = name.rfind(".motion");
  return dot == std::string::npos ? name : name.substr(0, dot);
}

struct Options {
  bool noise = true;
  uint32_t shape = 0;
  trellan::scene::FrameDrops drops;
};

ClipResult runClip(const std::string& path, const Options& options, std::FILE* perFrame) {
  ClipResult r;
  r.name = baseName(path);
  try {
    trellan::scene::SceneRenderer scene(trellan::scene::loadMotion(path));
    scene.setNoise(options.noise);
    scene.setShape(options.shape);
    trellan::evaluation::TrackingHarness harness(scene);
    // A dropped frame is neither seen by the tracker nor scored, as in a recording of it.
    for (int f = 0; f < scene.frameCount(); ++f) {
      if (options.drops.keeps(f)) harness.feedAndScore(f, perFrame);
    }
    r.summary = harness.score().summary();
    r.jointWithin.resize(25);
    for (int j = 1; j <= 24; ++j) r.jointWithin[j] = harness.score().jointWithin(j);
    r.ok = true;
  } catch (const std::exception& e) {
    r.error = e.what();
  }
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  bool perFrame = false;
  unsigned jobs = std::max(1u, std::thread::hardware_concurrency());
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--clean") {
      options.noise = false;
    } else if (a == "--shape" && i + 1 < argc) {
      options.shape = static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 10));
    } else if (a == "--drop" && i + 1 < argc) {
      if (!trellan::scene::FrameDrops::read(argv[++i], options.drops)) {
        std::fprintf(stderr, "track-motions: --drop needs P,SEED\n");
        return 2;
      }
    } else if (a == "--frames") {
      perFrame = true;
    } else if (a == "-j" && i + 1 < argc) {
      jobs = static_cast<unsigned>(std::max(1, std::atoi(argv[++i])));
    } else {
      files.push_back(a);
    }
  }
  if (files.empty()) {
    std::fprintf(stderr, "usage: track-motions [--clean] [--shape SEED] [--drop P,SEED] [-j JOBS] [--frames] MOTION...\n");
    return 2;
  }
  std::vector<ClipResult> results(files.size());
  std::atomic<size_t> next{0};
  std::vector<std::thread> workers;
  for (unsigned w = 0; w < std::min<size_t>(jobs, files.size()); ++w) {
    workers.emplace_back([&] {
      for (size_t k; (k = next++) < files.size();) {
        results[k] = runClip(files[k], options, perFrame && files.size() == 1 ? stderr : nullptr);
      }
    });
  }
  for (std::thread& t : workers) t.join();

  std::sort(results.begin(), results.end(), [](const ClipResult& a, const ClipResult& b) { return a.name < b.name; });
  double within = 0, mean = 0;
  int clips = 0;
  std::vector<double> joints(25, 0);
  for (const ClipResult& r : results) {
    if (!r.ok) {
      std::printf("%-44s failed: %s\n", r.name.c_str(), r.error.c_str());
      continue;
    }
    std::printf("%-44s within10cm=%.3f mean_mm=%.1f detect=%d track=%d switches=%d\n", r.name.c_str(),
                r.summary.within10cm, r.summary.meanMm, r.summary.detectFrames, r.summary.trackFrames,
                r.summary.idSwitches);
    within += r.summary.within10cm;
    mean += r.summary.meanMm;
    for (int j = 1; j <= 24; ++j) joints[j] += r.jointWithin[j];
    ++clips;
  }
  if (!clips) return 1;
  std::printf("per joint (mean within10cm over clips):");
  for (int j : trellan::evaluation::TrackingScore::coreJoints()) {
    std::printf(" %s=%.2f", trellan::evaluation::TrackingScore::jointLabel(j), joints[j] / clips);
  }
  std::printf("\nclips=%d mean within10cm=%.3f mean_mm=%.1f\n", clips, within / clips, mean / clips);
  return 0;
}
