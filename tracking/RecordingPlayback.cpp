#include "tracking/RecordingPlayback.h"

namespace Sensa {

namespace {

const XnUInt64 kMicrosecondsPerSecond = 1000000;
// Records that carry no frame (node states, properties) read before giving up on the
// follower's frame.
const int kRecordsBetweenFrames = 8;

// The player's speed for the span of one read, then back.
class FastestForOneRead {
 public:
  explicit FastestForOneRead(xn::Player& player) : _player(player), _speed(player.GetPlaybackSpeed()) {
    _player.SetPlaybackSpeed(XN_PLAYBACK_SPEED_FASTEST);
  }
  ~FastestForOneRead() { _player.SetPlaybackSpeed(_speed); }

 private:
  xn::Player& _player;
  XnDouble _speed;
};

XnUInt32 playerFrame(xn::Player& player, xn::ProductionNode& node) {
  XnUInt32 frame = 0;
  player.TellFrame(node.GetName(), frame);
  return frame;
}

}  // namespace

void RecordingPlayback::follow(xn::Context& context, xn::Player& player, xn::DepthGenerator* depth,
                               xn::ImageGenerator* image) {
  _context = &context;
  _player = &player;
  _depth = (depth && depth->IsValid()) ? depth : nullptr;
  _image = (image && image->IsValid()) ? image : nullptr;
  restart();
}

void RecordingPlayback::forget() {
  _context = nullptr;
  _player = nullptr;
  _depth = nullptr;
  _image = nullptr;
  restart();
}

void RecordingPlayback::restart() {
  _started = false;
  _stampStart = _lastStamp = _interval = 0;
  _stop = Stop::None;
  _stopStatus = XN_STATUS_OK;
}

xn::MapGenerator* RecordingPlayback::lead() const {
  if (_depth) return _depth;
  return _image;
}

XnStatus RecordingPlayback::update() {
  if (!_player || !_player->IsValid() || _stop != Stop::None) return XN_STATUS_OK;
  XnStatus status;
  if (!lead() || _player->GetPlaybackSpeed() == XN_PLAYBACK_SPEED_FASTEST) {
    status = xnWaitNoneUpdateAll(_context->GetUnderlyingObject());
  } else if (nextFrameDue()) {
    status = readNextFrame();
  } else {
    return XN_STATUS_OK;
  }
  if (status != XN_STATUS_OK) stopAt(status);
  return status;
}

bool RecordingPlayback::nextFrameDue() const {
  if (!_started) return true;
  XnUInt64 interval = _interval;
  if (interval == 0) {
    XnMapOutputMode mode{0, 0, 0};
    lead()->GetMapOutputMode(mode);
    interval = kMicrosecondsPerSecond / (mode.nFPS > 0 ? mode.nFPS : 30);
  }
  // Due from half a frame before its time stamp: the update nearest to it brings it.
  const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::steady_clock::now() - _clockStart);
  return XnUInt64(elapsed.count()) + interval / 2 >= _lastStamp + interval - _stampStart;
}

XnStatus RecordingPlayback::readNextFrame() {
  xn::MapGenerator* lead = this->lead();
  xn::MapGenerator* follower = _depth ? _image : nullptr;
  FastestForOneRead fastest(*_player);

  XnStatus status = xnWaitOneUpdateAll(_context->GetUnderlyingObject(), lead->GetHandle());
  if (status != XN_STATUS_OK) return status;
  const XnUInt64 stamp = lead->GetTimestamp();
  // The clock starts with the first frame, and again where the time stamps go back (the
  // player was moved, or went round to the start).
  if (!_started || stamp < _lastStamp) {
    _started = true;
    _clockStart = std::chrono::steady_clock::now();
    _stampStart = stamp;
  } else if (stamp > _lastStamp) {
    _interval = stamp - _lastStamp;
  }
  _lastStamp = stamp;

  // Records of one frame follow each other in the file: when the follower's comes next
  // (after records that carry no frame, perhaps), it is read and shown with the lead's.
  // Should the lead's next frame come first, it waits in its node for the next update.
  if (follower && (follower->GetFrameID() == 0 || follower->GetTimestamp() < stamp)) {
    const XnUInt32 leadBefore = playerFrame(*_player, *lead);
    const XnUInt32 followerBefore = playerFrame(*_player, *follower);
    for (int i = 0; i < kRecordsBetweenFrames; ++i) {
      status = _player->ReadNext();
      if (status == XN_STATUS_EOF) return XN_STATUS_OK;  // the lead's next read says so
      if (status != XN_STATUS_OK) return status;
      if (playerFrame(*_player, *follower) != followerBefore) {
        return xnWaitOneUpdateAll(_context->GetUnderlyingObject(), follower->GetHandle());
      }
      if (playerFrame(*_player, *lead) != leadBefore) break;
    }
  }
  return XN_STATUS_OK;
}

void RecordingPlayback::stopAt(XnStatus status) {
  _stop = status == XN_STATUS_EOF ? Stop::EndOfFile : Stop::Damaged;
  _stopStatus = status;
}

}  // namespace Sensa
