// scene-record [--noise] [--jpeg] MOTION OUT.oni
// Renders a motion file into an OpenNI recording and writes the ground truth to
// OUT.oni.truth. --noise: Kinect-like depth noise and quirks; --jpeg: colour compressed lossily
// (a tenth of the size; depth stays exact). Nothing is written when the motion file is bad.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>

#include "tests/fixtures/scene/SceneRecording.h"

int main(int argc, char** argv) {
  bool noise = false, jpeg = false;
  int arg = 1;
  for (; arg < argc && argv[arg][0] == '-' && argv[arg][1] == '-'; ++arg) {
    if (std::strcmp(argv[arg], "--noise") == 0) {
      noise = true;
    } else if (std::strcmp(argv[arg], "--jpeg") == 0) {
      jpeg = true;
    } else {
      break;
    }
  }
  if (argc - arg != 2) {
    std::fprintf(stderr, "usage: scene-record [--noise] [--jpeg] MOTION OUT.oni\n");
    return 2;
  }
  const std::string motionPath = argv[arg], out = argv[arg + 1], truthPath = out + ".truth";
  try {
    const trellan::scene::Motion motion = trellan::scene::loadMotion(motionPath);
    trellan::scene::recordMotion(motion, out, noise, jpeg);
    std::ofstream truth(truthPath);
    trellan::scene::writeTruth(motion, truth);
    truth.close();
    if (!truth) {
      std::remove(out.c_str());
      std::remove(truthPath.c_str());
      throw std::runtime_error("cannot write " + truthPath);
    }
    std::printf("%s: %d frames at %g fps\n", out.c_str(), motion.frameCount(), motion.fps);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "scene-record: %s\n", e.what());
    return 1;
  }
}
