#include "tracking/RecordingProbe.h"

#include "tracking/RecordingFile.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

namespace Sensa {

namespace {

// The probe's own limit (it ends itself then), and what this side waits on top of it.
const int kProbeSeconds = 6;
const int kGraceSeconds = 2;
const int kProbeFile = RecordingFile::probeDescriptor;
const auto kWaitStep = std::chrono::milliseconds(5);
const auto kHookPeriod = std::chrono::microseconds(1000000 / 30);

std::function<void()>& whileWaiting() {
  static auto* hook = new std::function<void()>;
  return *hook;
}

std::string folderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

// Spawns the probe on `file`; its output goes nowhere, and it inherits no other file of
// this process.
pid_t spawnProbe(const std::string& program, int file, const std::string& path) {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  if (posix_spawn_file_actions_init(&actions) != 0) return -1;
  if (posix_spawnattr_init(&attributes) != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return -1;
  }
  posix_spawn_file_actions_adddup2(&actions, file, kProbeFile);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclosefrom_np(&actions, kProbeFile + 1);
  // The probe's own time limit is an alarm: it must reach the probe.
  sigset_t none, alarm;
  sigemptyset(&none);
  sigemptyset(&alarm);
  sigaddset(&alarm, SIGALRM);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &alarm);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<char*> argv = {const_cast<char*>(program.c_str()), const_cast<char*>(path.c_str()), nullptr};
  pid_t child = -1;
  if (posix_spawn(&child, program.c_str(), &actions, &attributes, argv.data(), environ) != 0) child = -1;
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  return child;
}

}  // namespace

std::string RecordingProbe::programPath() {
  std::vector<char> self(4096);
  const ssize_t length = readlink("/proc/self/exe", self.data(), self.size() - 1);
  if (length > 0) {
    const std::string beside = folderOf(std::string(self.data(), size_t(length))) + "/trellan-probe";
    if (access(beside.c_str(), X_OK) == 0) return beside;
  }
  return TRELLAN_PROBE_BUILT;
}

void RecordingProbe::setWhileWaiting(std::function<void()> hook) { whileWaiting() = std::move(hook); }

XnStatus RecordingProbe::check(const RecordingFile& file) {
  // Above the descriptor the probe takes it under, and closed here on any exec.
  const int probeFile = fcntl(file.descriptor(), F_DUPFD_CLOEXEC, kProbeFile + 1);
  if (probeFile < 0) return XN_STATUS_OK;
  const pid_t child = spawnProbe(programPath(), probeFile, file.probePath());
  close(probeFile);
  if (child < 0) return XN_STATUS_OK;  // no probe: the file is opened as it comes

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kProbeSeconds + kGraceSeconds);
  auto nextHook = std::chrono::steady_clock::now() + kHookPeriod;
  int status = 0;
  for (;;) {
    const pid_t done = waitpid(child, &status, WNOHANG);
    if (done == child) break;
    if (done < 0 && errno != EINTR) return XN_STATUS_OK;
    const auto now = std::chrono::steady_clock::now();
    if (now > deadline) {
      kill(child, SIGKILL);
      while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
      }
      return XN_STATUS_CORRUPT_FILE;
    }
    if (whileWaiting() && now >= nextHook) {
      nextHook = now + kHookPeriod;
      whileWaiting()();
    }
    std::this_thread::sleep_for(kWaitStep);
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return XN_STATUS_OK;
  return XN_STATUS_CORRUPT_FILE;
}

}  // namespace Sensa
