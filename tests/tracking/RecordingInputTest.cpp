// Whatever a user drops: files that are no recording, damaged recordings and awkward
// paths give a failure line and false, never a crash or a hang, and the manager works on.
#include <XnCppWrapper.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "tests/support/CameraOnlyRegistry.h"
#include "tests/support/ConsoleCapture.h"
#include "tests/support/TempFolder.h"
#include "tracking/OpenNIDevice.h"
#include "tracking/OpenNIDeviceManager.h"
#include "tracking/OpenNIRecorder.h"

using Sensa::OpenNIDeviceManager;
using trellan_test::ConsoleCapture;

namespace {

OpenNIDeviceManager& manager() { return OpenNIDeviceManager::_singletonPointer; }

// Binary mode keeps every byte as stored; a file that cannot be opened reads as an empty string.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Truncating means a shorter write leaves no tail of an earlier, longer one, which matters when
// the fuzz loop rewrites the same file each round.
void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

class RecordingInput : public ::testing::Test {
 protected:
  // Releasing here also covers tests that stop early on a failed ASSERT while a recording or the
  // camera is still open.
  void TearDown() override {
    manager().Release();
  }

  // A good three-frame recording of the camera's image and depth (IR too when asked,
  // with `irCodec`), written through OpenNI's recorder.
  std::string goodRecording(const std::string& name, bool withIR = false,
                            XnCodecID irCodec = XN_CODEC_NULL) {
    std::string path = _folder.file(name);
    {
      // The capture sits in its own block, so the creation lines are swallowed and the capture
      // ends before recording begins.
      ConsoleCapture quiet;
      manager().createDevices(1, withIR ? 0x0e : 0x0a, 4, 4);
    }
    auto device = manager().getDevice(0);
    EXPECT_TRUE(device);
    // Without a device the path is still returned, but nothing has been written there.
    if (!device) return path;
    manager().start();
    xn::Recorder recorder;
    EXPECT_EQ(XN_STATUS_OK, recorder.Create(manager()._context));
    EXPECT_EQ(XN_STATUS_OK, recorder.SetDestination(XN_RECORD_MEDIUM_FILE, path.c_str()));
    recorder.AddNodeToRecording(*device->_imageGenerator, XN_CODEC_JPEG);
    recorder.AddNodeToRecording(*device->_depthGenerator, XN_CODEC_16Z_EMB_TABLES);
    if (withIR) recorder.AddNodeToRecording(*device->_irGenerator, irCodec);
    // Each context-wide update also makes the recorder node write, so three updates give a
    // three-frame recording.
    for (int i = 0; i < 3; i++) manager()._context.WaitAndUpdateAll();
    // The recorder node goes before the manager, so the file is finished before any test reads it.
    recorder.Release();
    device.reset();
    manager().Release();
    return path;
  }

  // Opens `path`: expects false with the open-failure line or a later failure line,
  // then checks that the manager opens the camera again after Release.
  void expectRefused(const std::string& path) {
    ConsoleCapture console;
    bool opened = manager().createDevice(path.c_str(), 0x0a, 0);
    std::string text = console.text();
    EXPECT_FALSE(opened) << path << "\n" << text;
    // rfind from position 0 matches only at the very start, so the open-failure line must be the
    // first thing printed.
    bool openLine = text.rfind("Can't open recording " + path + ": ", 0) == 0;
    // The file may instead open and fail later, while the device is set up or while its nodes are
    // looked up.
    bool laterLine = text.find("(OpenNIDeviceManager)  Failed to initialize device\n") !=
                         std::string::npos ||
                     text.find("Find ") != std::string::npos;
    EXPECT_TRUE(openLine || laterLine) << text;
    expectCameraOpensAgain();
  }

  void expectCameraOpensAgain() {
    // Release comes first, so a half-opened recording is cleared before the camera is created
    // again; creating it must succeed.
    manager().Release();
    ConsoleCapture quiet;
    bool created = manager().createDevices(1, 0x0a, 4, 4);
    std::string text = quiet.text();
    EXPECT_TRUE(created) << text;
    manager().Release();
  }

  trellan_test::CameraOnlyRegistry _registry{1};
  trellan_test::TempFolder _folder{"trellan-input"};
};

}  // namespace

TEST_F(RecordingInput, NotRecordings) {
  expectRefused(_folder.file("missing.oni"));
  expectRefused(_folder.path());
  writeFile(_folder.file("empty.oni"), "");
  expectRefused(_folder.file("empty.oni"));
  writeFile(_folder.file("notes.oni"), "shopping list\nmilk\n");
  expectRefused(_folder.file("notes.oni"));
  // The fixed seed makes the 64 KiB of noise identical on every run; char() keeps only the low
  // byte of each draw.
  std::mt19937 random(7);
  std::string noise(64 * 1024, '\0');
  for (char& c : noise) c = char(random());
  writeFile(_folder.file("noise.oni"), noise);
  expectRefused(_folder.file("noise.oni"));
}

TEST_F(RecordingInput, ExactOpenLine) {
  const std::string path = _folder.file("missing.oni");
  ConsoleCapture console;
  EXPECT_FALSE(manager().createDevice(path.c_str(), 0x3a, 0));
  EXPECT_EQ("Can't open recording " + path + ": " + xnGetStatusString(XN_STATUS_OS_FILE_OPEN_FAILED) +
                "\n",
            console.text());
  // A refused open must leave no device behind.
  EXPECT_TRUE(manager()._deviceList.empty());
}

TEST_F(RecordingInput, TruncatedRecordings) {
  const std::string bytes = readFile(goodRecording("good.oni"));
  // The size check makes half and size-7 both larger than 1000, so the five cuts grow in order:
  // 16, 200, 1000, then two cuts past 2048.
  ASSERT_GT(bytes.size(), 4096u);
  for (size_t keep : {size_t(16), size_t(200), size_t(1000), bytes.size() / 2, bytes.size() - 7}) {
    // The kept length goes into the name, so each cut is a separate file.
    const std::string path = _folder.path() + "/cut-" + std::to_string(keep) + ".oni";
    writeFile(path, bytes.substr(0, keep));
    ConsoleCapture console;
    bool opened = manager().createDevice(path.c_str(), 0x0a, 0);
    if (opened) {  // a recording cut late may still play what it holds
      manager()._player.SetPlaybackSpeed(XN_PLAYBACK_SPEED_FASTEST);
      for (int i = 0; i < 10; i++) manager().update();
    }
    // No console output and no open/refuse outcome is asserted for a cut; what is checked is that
    // the camera still opens afterwards.
    console.text();
    expectCameraOpensAgain();
  }
}

// Recordings with IR written as JPEG crash OpenNI's player when it opens them.
TEST_F(RecordingInput, RecordingThatCrashesOpenNI) {
  const std::string path = goodRecording("ir-jpeg.oni", true, XN_CODEC_JPEG);
  expectRefused(path);
}

// Mutated recordings found by fuzzing on which OpenNI's player itself crashes, aborts
// or never returns.
TEST_F(RecordingInput, DamagedRecordingsThatOpenNICannotSurvive) {
  // Each fixture must give the corrupt-file status as the open line and nothing else, and the
  // camera must open again after it.
  for (const char* name : {"hangs-openni.oni", "crashes-openni-1.oni", "crashes-openni-2.oni",
                           "aborts-openni.oni"}) {
    const std::string path =
        std::string(TRELLAN_SOURCE_DIR) + "/tests/fixtures/damaged-recordings/" + name;
    ConsoleCapture console;
    EXPECT_FALSE(manager().createDevice(path.c_str(), 0x3a, 0));
    EXPECT_EQ("Can't open recording " + path + ": " + xnGetStatusString(XN_STATUS_CORRUPT_FILE) +
                  "\n",
              console.text());
    expectCameraOpensAgain();
  }
}

TEST_F(RecordingInput, AwkwardPathsOpen) {
  const std::string good = goodRecording("good.oni");
  const std::string awkward = _folder.file("my takes/Aufnahme \xC3\xBC\xC3\x9F \xE6\x97\xA5.oni");
  // copy_file needs the folder to exist, so the folder is created first.
  std::filesystem::create_directories(_folder.file("my takes"));
  std::filesystem::copy_file(good, awkward);
  ConsoleCapture console;
  bool opened = manager().createDevice(awkward.c_str(), 0x0a, 0);
  std::string text = console.text();
  EXPECT_TRUE(opened) << text;
}

TEST_F(RecordingInput, UnreadableFile) {
  const std::string path = goodRecording("locked.oni");
  ASSERT_EQ(0, chmod(path.c_str(), 0));
  // A process that can read the file despite mode 0 cannot test refusal, so the test is skipped.
  if (access(path.c_str(), R_OK) == 0) GTEST_SKIP() << "running with permission to read anything";
  expectRefused(path);
}

// Mutation fuzzing of the open path, run by hand (not in CI):
//   TRELLAN_FUZZ_SECONDS=180 test_tracking --gtest_also_run_disabled_tests \
//     --gtest_filter=RecordingInput.DISABLED_Fuzz
// Mutants that OpenNI could not survive are copied to $TRELLAN_FUZZ_KEEP (if set).
TEST_F(RecordingInput, DISABLED_Fuzz) {
  const std::string bytes = readFile(goodRecording("seed.oni"));
  const char* secondsText = getenv("TRELLAN_FUZZ_SECONDS");
  const char* keep = getenv("TRELLAN_FUZZ_KEEP");
  // An unset variable gives 10 seconds; text that is not a number gives 0, and then the loop never
  // runs.
  const double seconds = secondsText ? atof(secondsText) : 10;
  std::mt19937 random(11);
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  int runs = 0, opened = 0, corrupt = 0;
  while (std::chrono::steady_clock::now() < end) {
    std::string mutant = bytes;
    // Each mutant gets between 1 and 8 edits.
    int edits = 1 + int(random() % 8);
    for (int e = 0; e < edits; e++) {
      size_t at = random() % mutant.size();
      // The four edits are: overwrite one byte, flip one bit, cut the file at the position, or
      // insert 1 to 16 copies of one byte.
      switch (random() % 4) {
        case 0: mutant[at] = char(random()); break;
        case 1: mutant[at] ^= char(1 << (random() % 8)); break;
        case 2: mutant.resize(at); break;
        default: mutant.insert(at, std::string(1 + random() % 16, char(random()))); break;
      }
      // A cut at position 0 empties the string; "x" takes its place, so the next modulo by size is
      // never taken with zero.
      if (mutant.empty()) mutant = "x";
    }
    const std::string path = _folder.file("mutant.oni");
    writeFile(path, mutant);
    ConsoleCapture console;
    bool ok = manager().createDevice(path.c_str(), 0x0a, 0);
    if (ok) {
      manager()._player.SetPlaybackSpeed(XN_PLAYBACK_SPEED_FASTEST);
      for (int i = 0; i < 5; i++) manager().update();
    }
    std::string text = console.text();
    // The manager is released after every mutant, so each open starts from nothing.
    manager().Release();
    runs++;
    opened += ok;
    // A mutant counts as corrupt only when the first line is the open failure and the corrupt-file
    // status appears in the output; only these are kept.
    if (text.find(xnGetStatusString(XN_STATUS_CORRUPT_FILE)) != std::string::npos &&
        text.rfind("Can't open recording", 0) == 0) {
      corrupt++;
      if (keep) writeFile(std::string(keep) + "/mutant-" + std::to_string(runs) + ".oni", mutant);
    }
  }
  printf("%d mutants, %d opened, %d refused as corrupt\n", runs, opened, corrupt);
}
