// The recording probe: opens the OpenNI recording it is given and reads its first frames,
// then ends with status 0, whatever OpenNI reported. A recording on which OpenNI crashes,
// aborts or hangs ends it otherwise (the hang by its own time limit), in this process and
// not in the program that started it.
//
//   trellan-probe RECORDING
#include <XnOpenNI.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

const unsigned kSeconds = 6;
const int kFrames = 30;
const rlim_t kStack = 4 << 20;  // a runaway recursion ends quickly

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  alarm(kSeconds);
  struct rlimit stack;
  if (getrlimit(RLIMIT_STACK, &stack) == 0 && stack.rlim_cur > kStack) {
    stack.rlim_cur = kStack;
    setrlimit(RLIMIT_STACK, &stack);
  }
  // Whatever OpenNI reports is for the program's own open to report: nothing is tidied
  // up here, the process just ends.
  XnContext* context = nullptr;
  if (xnInit(&context) != XN_STATUS_OK) _exit(0);
  XnNodeHandle player = nullptr;
  if (xnContextOpenFileRecordingEx(context, argv[1], &player) != XN_STATUS_OK) _exit(0);
  xnSetPlayerRepeat(player, FALSE);
  xnSetPlaybackSpeed(player, XN_PLAYBACK_SPEED_FASTEST);
  xnStartGeneratingAll(context);
  for (int i = 0; i < kFrames && !xnIsPlayerAtEOF(player); ++i) {
    if (xnWaitAnyUpdateAll(context) != XN_STATUS_OK) break;
  }
  _exit(0);
}
