// The check a dropped recording goes through before it opens: a program of its own, not
// a copy of this one, run on the very file that then opens, while the caller's waiting
// hook keeps being called.
#include <XnCppWrapper.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/fixtures/scene/SceneRecording.h"
#include "tests/support/ConsoleCapture.h"
#include "tests/support/OpenNIRegistry.h"
#include "tests/support/TempFolder.h"
#include "tracking/OpenNIDevice.h"
#include "tracking/OpenNIDeviceManager.h"
#include "tracking/RecordingProbe.h"

using Sensa::OpenNIDeviceManager;
using Sensa::RecordingProbe;
using trellan_test::ConsoleCapture;

namespace {

OpenNIDeviceManager& manager() { return OpenNIDeviceManager::_singletonPointer; }

std::string exeOf(pid_t pid) {
  std::vector<char> path(4096);
  const ssize_t n = readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), path.data(), path.size() - 1);
  return n > 0 ? std::string(path.data(), size_t(n)) : "";
}

// Watches this process's children while it lives: the last program each ran, and a
// task to run once, when the first child is seen.
class ChildWatch {
 public:
  explicit ChildWatch(std::function<void()> onFirstChild = nullptr)
      : _onFirstChild(std::move(onFirstChild)), _thread([this] { watch(); }) {}
  ~ChildWatch() {
    _stop = true;
    _thread.join();
  }
  std::map<pid_t, std::string> programs() {
    std::lock_guard<std::mutex> lock(_mutex);
    return _programs;
  }

 private:
  void watch() {
    const pid_t self = getpid();
    while (!_stop) {
      for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        std::getline(stat, line);
        const size_t close = line.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(line.substr(close + 2));
        char state;
        pid_t parent = 0;
        rest >> state >> parent;
        if (parent != self) continue;
        const pid_t child = std::stoi(name);
        const std::string program = exeOf(child);
        if (program.empty()) continue;
        bool first = false;
        {
          std::lock_guard<std::mutex> lock(_mutex);
          first = _programs.empty();
          _programs[child] = program;
        }
        if (first && _onFirstChild) _onFirstChild();
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  std::function<void()> _onFirstChild;
  std::atomic<bool> _stop{false};
  std::mutex _mutex;
  std::map<pid_t, std::string> _programs;
  std::thread _thread;
};

class RecordingProbeRun : public ::testing::Test {
 protected:
  void SetUp() override {
    trellan_test::usePlainRegistry();
    trellan::scene::Motion motion = trellan::scene::loadMotion(trellan_test::motionPath("standing.motion"));
    motion.frames.resize(5);
    trellan::scene::recordMotion(motion, _path, false, true);
  }
  void TearDown() override {
    RecordingProbe::setWhileWaiting(nullptr);
    manager().Release();
  }

  trellan_test::TempFolder _folder{"trellan-probe"};
  const std::string _path = _folder.file("take.oni");
};

}  // namespace

// The probe is the program beside this one (or the build's), never a copy of this
// process, and the waiting hook runs while it does.
TEST_F(RecordingProbeRun, IsAProgramOfItsOwnAndTheWaitGoesOn) {
  std::atomic<int> hooks{0};
  RecordingProbe::setWhileWaiting([&] { ++hooks; });
  std::map<pid_t, std::string> children;
  bool opened = false;
  {
    ChildWatch watch;
    ConsoleCapture quiet;
    opened = manager().createDevice(_path.c_str(), 0x0a, 0);
    children = watch.programs();
  }
  EXPECT_TRUE(opened);
  ASSERT_FALSE(children.empty());
  const std::string probe = std::filesystem::canonical(RecordingProbe::programPath());
  for (const auto& child : children) EXPECT_EQ(probe, child.second) << "child " << child.first;
  EXPECT_GT(hooks.load(), 0);
}

// The file is renamed over while the probe runs, by one that crashes OpenNI: what opens
// is still the file that was checked.
TEST_F(RecordingProbeRun, FileReplacedWhileTheProbeRunsIsNotWhatOpens) {
  const std::string crashing =
      std::string(TRELLAN_SOURCE_DIR) + "/tests/fixtures/damaged-recordings/crashes-openni-1.oni";
  const std::string replacement = _folder.file("replacement.oni");
  std::filesystem::copy_file(crashing, replacement);
  std::atomic<bool> replaced{false};
  bool opened = false;
  std::string text;
  {
    ChildWatch watch([&] { replaced = std::rename(replacement.c_str(), _path.c_str()) == 0; });
    ConsoleCapture console;
    opened = manager().createDevice(_path.c_str(), 0x0a, 0);
    text = console.text();
  }
  ASSERT_TRUE(replaced);
  ASSERT_TRUE(opened) << text;
  EXPECT_EQ(5u, manager().getTotalNumFrames(0));
  manager()._player.SetPlaybackSpeed(XN_PLAYBACK_SPEED_FASTEST);
  manager().start();
  EXPECT_EQ(XN_STATUS_OK, manager()._context.WaitOneUpdateAll(manager()._depthGenerators[0]));
}
