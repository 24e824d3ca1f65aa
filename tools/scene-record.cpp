// scene-record [--noise] [--jpeg] [--shape SEED] [--drop P,SEED] MOTION OUT.oni
// Renders a motion file into an OpenNI recording and writes the ground truth to
// OUT.oni.truth. --noise: Kinect-like depth noise and quirks; --jpeg: colour compressed
// lossily (a tenth of the size; depth stays exact); --shape SEED: each person's own build,
// clothes and hair drawn from SEED and their user id (0, the default: the plain body; the
// truth is the same); --drop P,SEED: each frame is left out with the chance P, as a camera
// drops frames (the time stamps recorded jump over them; the truth holds only the frames
// recorded, numbered as the recording numbers them). Nothing is written when the motion
// file is bad.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>

#include "tests/fixtures/scene/SceneRecording.h"

namespace {

const char* const kUsage = "usage: scene-record [--noise] [--jpeg] [--shape SEED] [--drop P,SEED] MOTION OUT.oni\n";

}  // namespace

int main(int argc, char** argv) {
  trellan::scene::RecordOptions options;
  int arg = 1;
  for (; arg < argc && std::strncmp(argv[arg], "--", 2) == 0; ++arg) {
    const std::string option = argv[arg];
    if (option == "--noise") {
      options.noise = true;
    } else if (option == "--jpeg") {
      options.jpeg = true;
    } else if (option == "--shape") {
      if (arg + 1 >= argc || !trellan::scene::readLookSeed(argv[arg + 1], options.shape)) {
        std::fprintf(stderr, "scene-record: --shape needs a whole number from 0 to 4294967295\n%s", kUsage);
        return 2;
      }
      ++arg;
    } else if (option == "--drop") {
      if (arg + 1 >= argc || !trellan::scene::FrameDrops::read(argv[arg + 1], options.drops)) {
        std::fprintf(stderr, "scene-record: --drop needs P,SEED: a chance from 0 up to but not including 1, and a whole number\n%s",
                     kUsage);
        return 2;
      }
      ++arg;
    } else {
      break;
    }
  }
  if (argc - arg != 2) {
    std::fprintf(stderr, "%s", kUsage);
    return 2;
  }
  const std::string motionPath = argv[arg], out = argv[arg + 1], truthPath = out + ".truth";
  try {
    const trellan::scene::Motion motion = trellan::scene::loadMotion(motionPath);
    const int recorded = trellan::scene::recordMotion(motion, out, options);
    std::ofstream truth(truthPath);
    trellan::scene::writeTruth(motion, truth, options.drops);
    truth.close();
    if (!truth) {
      std::remove(out.c_str());
      std::remove(truthPath.c_str());
      throw std::runtime_error("cannot write " + truthPath);
    }
    if (recorded == motion.frameCount()) {
      std::printf("%s: %d frames at %g fps\n", out.c_str(), recorded, motion.fps);
    } else {
      std::printf("%s: %d of %d frames at %g fps (the others dropped)\n", out.c_str(), recorded, motion.frameCount(), motion.fps);
    }
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "scene-record: %s\n", e.what());
    return 1;
  }
}
