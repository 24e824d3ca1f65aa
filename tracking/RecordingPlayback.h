#pragma once
// Brings a recording's player forward for the frame loop: an update brings the next
// recorded depth frame, and the image frame recorded beside it, once the recording's
// own time stamps say it is due, and never more than one frame; and it notices where
// playback stops: the end of the file, or a record OpenNI cannot read.
//
// OpenNI's own update without waiting reads at most one record per call, and only once
// its reading thread has caught up, so a recording of depth and image played through it
// at the frame rate runs at half its speed. Here the player is asked for exactly the
// records of the next frame when it is due, at OpenNI's fastest speed so that nothing
// waits for a time stamp.
#include <XnCppWrapper.h>

#include <chrono>

namespace Sensa {

class RecordingPlayback {
 public:
  enum class Stop { None, EndOfFile, Damaged };

  // Follows `player` (a node of `context`) from now on; `depth` and `image` are the
  // recorded nodes the frame loop reads (either may be null). Nothing is held: the
  // caller keeps them all until forget().
  void follow(xn::Context& context, xn::Player& player, xn::DepthGenerator* depth,
              xn::ImageGenerator* image);
  void forget();
  bool following() const { return _player != nullptr; }

  // One frame of the loop. Returns OpenNI's status for what was read (OK when nothing
  // was due). Set to play at the fastest speed, the player is left to OpenNI's own
  // update, one record a call, as tools that drive it themselves expect.
  XnStatus update();

  // Where playback stopped, once it has, and OpenNI's status for it.
  Stop stop() const { return _stop; }
  XnStatus stopStatus() const { return _stopStatus; }

  // The player was moved: timing starts again from the next frame read.
  void restart();

 private:
  // The node whose frames pace playback: the depth, else the image.
  xn::MapGenerator* lead() const;
  bool nextFrameDue() const;
  // Reads the next frame of the lead node and what was recorded with it.
  XnStatus readNextFrame();
  void stopAt(XnStatus status);

  xn::Context* _context = nullptr;
  xn::Player* _player = nullptr;
  xn::DepthGenerator* _depth = nullptr;
  xn::ImageGenerator* _image = nullptr;

  // The playing clock: when the first frame read was shown, its time stamp, and the
  // last frame's time stamp and distance from the one before (microseconds).
  bool _started = false;
  std::chrono::steady_clock::time_point _clockStart;
  XnUInt64 _stampStart = 0;
  XnUInt64 _lastStamp = 0;
  XnUInt64 _interval = 0;

  Stop _stop = Stop::None;
  XnStatus _stopStatus = XN_STATUS_OK;
};

}  // namespace Sensa
