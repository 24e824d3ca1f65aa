#pragma once
// Checks a recording in a process of its own before this one opens it: OpenNI's player
// crashes, aborts or never returns on some damaged recordings, and should it do so it
// takes the probe with it, not the program. The probe is a small program installed
// beside this one; it is handed the file already opened here (RecordingFile), so what it
// checks is what opens next.
#include <XnTypes.h>

#include <functional>
#include <string>

namespace Sensa {

class RecordingFile;

class RecordingProbe {
 public:
  // Runs the probe on `file` (handed to it open) and waits for it, for as long as the
  // probe may take. OK when the probe came back, whatever OpenNI told it (the real open
  // reports that); XN_STATUS_CORRUPT_FILE when it crashed, aborted or ran out of time.
  // OK too when no probe can be started: the file is then opened as it comes.
  static XnStatus check(const RecordingFile& file);

  // What to do now and then while the probe runs (a window keeps drawing, say); none by
  // default. Called on the thread that waits, about 30 times a second.
  static void setWhileWaiting(std::function<void()> hook);

  // The probe program: beside this program when installed there, else the build's own.
  static std::string programPath();
};

}  // namespace Sensa
