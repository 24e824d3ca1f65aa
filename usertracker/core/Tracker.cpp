#include "usertracker/core/Tracker.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "usertracker/core/PoseDetector.h"

namespace usertracker {

Tracker::Tracker(const Settings& settings) : _settings(settings), _smoothing(settings.smoothing) {
  _roster.setLostAfterFrames(settings.lostAfterFrames);
  _changes.reserve(4 * kMaxUsers);
  _events.reserve(16 * kMaxUsers);
}

Tracker::UserState* Tracker::state(std::uint16_t id) {
  return id >= 1 && id <= kMaxUsers && _states[id].present ? &_states[id] : nullptr;
}

const Tracker::UserState* Tracker::state(std::uint16_t id) const {
  return id >= 1 && id <= kMaxUsers && _states[id].present ? &_states[id] : nullptr;
}

bool Tracker::hasUser(std::uint16_t id) const { return state(id) != nullptr; }

bool Tracker::floor(Plane& plane) const {
  if (!_floor.found()) return false;
  plane = _floor.plane();
  return true;
}

bool Tracker::centreOfMass(std::uint16_t id, Vec3& com) const {
  const RosterUser* u = _roster.find(id);
  if (!u) return false;
  com = u->visible ? u->centreOfMass : Vec3();
  return true;
}

void Tracker::processFrame(const DepthView& depth) {
  if (!depth.depth || depth.width < 2 || depth.height < 2) {
    // Nothing to see in such a frame: nobody is in view.
    if (!_roster.users().empty()) dropUsers();
    return;
  }
  if (depth.width != _width || depth.height != _height) {
    dropUsers();
    _width = depth.width;
    _height = depth.height;
    _labelMap.assign(static_cast<size_t>(_width) * _height, 0);
    _segmenter.configure(_width, _height);
    _roster.configure(_segmenter.gridWidth(), _segmenter.gridHeight());
    _fitter.configure(_segmenter.gridWidth(), _segmenter.gridHeight());
    _edgeX.reserve(static_cast<size_t>(_segmenter.gridWidth()) * _segmenter.gridHeight());
    _floor.reset();
  }
  _segmenter.project(depth);
  _floor.update(_segmenter.points(), _segmenter.gridWidth(), _segmenter.gridHeight());
  const Plane* floorPlane = _floor.found() ? &_floor.plane() : nullptr;
  _segmenter.label(depth, floorPlane);

  _changes.clear();
  _roster.update(_segmenter, _changes);
  for (const RosterChange& c : _changes) {
    switch (c.event) {
      case RosterEvent::NewUser:
        _states[c.user] = UserState();
        _states[c.user].present = true;
        _events.push_back({EventType::NewUser, c.user});
        break;
      case RosterEvent::UserExit:
        _events.push_back({EventType::UserExit, c.user});
        break;
      case RosterEvent::UserReEnter:
        _events.push_back({EventType::UserReEnter, c.user});
        break;
      case RosterEvent::LostUser:
        _states[c.user].present = false;
        _events.push_back({EventType::LostUser, c.user});
        break;
    }
  }

  for (const RosterUser& r : _roster.users()) {
    UserState* u = state(r.id);
    if (!u) continue;
    const bool visible = r.visible;
    if (visible) {
      const Vec3* heading = walkingHeading(*u, r.centreOfMass, floorPlane);
      // A raised hand at the side is no cut; a slice of the body's height is. Once followed
      // past the side, any of the body still at the side will do.
      const int edge = sideCut(r.id, u->hasEdge ? 1 : _segmenter.gridHeight() / 5);
      // Someone coming in at the side, not yet seen whole, whose centre moves inwards is
      // walking in, side-on to the camera, before their pace is known.
      if (!heading && edge && !u->wholeFit && u->velocity.x * static_cast<float>(-edge) > kEnteringPace) {
        const Vec3 up = floorPlane ? floorPlane->normal : Vec3(0, 1, 0);
        const Vec3 inwards(static_cast<float>(-edge), 0, 0);
        u->heading = (inwards - up * inwards.dot(up)).normalized(inwards);
        heading = &u->heading;
      }
      // Someone nearer walking in front hides as much as the side of the picture does.
      const int occluded = edge ? 0 : occludedRows(r.id);
      const bool hidden = occluded >= _segmenter.gridHeight() / 10;
      if (std::getenv("X_FOLLOW") && (edge || hidden) && u->hasFit && u->wholeFit) {
        u->clearNow = false;
        followPastEdge(r.id, *u, edge);
      } else {
        const bool hadFit = u->hasFit;
        if (hadFit) _lastSkeleton = u->fit.skeleton;
        const bool fitted = _fitter.fit(_segmenter, _roster.labels(), r.id, floorPlane,
                                        u->calibrated ? &u->body : nullptr, u->hasFit ? &u->fit : nullptr, heading,
                                        u->fit);
        // The body model follows the user whether or not the detector made sense of this frame.
        const bool modelled = fitted || u->model.hasPose();
        if (modelled) {
          if (u->calibrated || fitted) u->model.setShape(u->calibrated ? u->body : u->fit.measured);
          _evidence.build(_segmenter, _roster.labels(), r.id, depth, floorPlane, _parameters);
          BodyTracker::Cues cues;
          cues.detected = fitted ? &u->fit.skeleton : nullptr;
          cues.extremes = fitted ? &_fitter.extremes() : nullptr;
          cues.up = floorPlane ? floorPlane->normal : Vec3(0, 1, 0);
          cues.heading = heading;
          u->model.track(_solver, _parameters, _evidence, cues);
          u->model.writeSkeleton(u->fit.skeleton);
        }
        u->hasFit = modelled || u->hasFit;
        u->wholeFit = u->hasFit && !edge;
        u->hasEdge = false;
        // Nobody in front at all: a fit to carry on from should someone come to hide this one.
        u->clearNow = fitted && !edge && !occluded;
        if (u->clearNow) {
          u->clearSkeleton = u->fit.skeleton;
          u->clearVelocity = u->velocity;
          u->sinceClear = 0;
        } else {
          ++u->sinceClear;
        }
      }
    } else {
      u->hasCentre = false;
      u->clearNow = false;
      // Gone out past the side: most likely still walking the way they went, for a while.
      if (r.missingFrames > kDriftFrames) u->hasEdge = false;
      if (u->hasEdge && u->hasFit) {
        for (int j = 1; j <= kJointCount; ++j) u->fit.skeleton[j].position += u->drift;
      }
    }
    advanceCalibration(r.id, *u, visible);
    advancePose(r.id, *u, visible);
    advanceSkeleton(*u, visible);
  }
  buildLabelMap(depth);
}

int Tracker::sideCut(std::uint16_t id, int enough) const {
  const std::vector<std::uint16_t>& labels = _roster.labels();
  const int gw = _segmenter.gridWidth(), gh = _segmenter.gridHeight();
  int left = 0, right = 0;
  for (int y = 0; y < gh; ++y) {
    left += labels[y * gw] == id;
    right += labels[y * gw + gw - 1] == id;
  }
  return left >= enough && left >= right ? -1 : right >= enough ? 1 : 0;
}

int Tracker::occludedRows(std::uint16_t id) const {
  const std::vector<std::uint16_t>& labels = _roster.labels();
  const std::vector<Vec3>& points = _segmenter.points();
  const int gw = _segmenter.gridWidth(), gh = _segmenter.gridHeight();
  int rows = 0;
  for (int y = 0; y < gh; ++y) {
    const int row = y * gw;
    bool found = false;
    for (int x = 0; x < gw && !found; ++x) {
      if (labels[row + x] != id) continue;
      const float z = points[row + x].z;
      // Across a gap of unlabelled cells (the shadow a nearer body casts) to the next label.
      for (int dir : {-1, 1}) {
        for (int step = 1; step <= kOccluderSearch && !found; ++step) {
          const int nx = x + dir * step;
          if (nx < 0 || nx >= gw) break;
          const std::uint16_t other = labels[row + nx];
          if (!other) continue;
          found = other != id && points[row + nx].z < z - kOccluderGapMm;
          break;
        }
      }
    }
    rows += found;
  }
  return rows;
}

// A person partly out at the side of the picture: what is left in view is too little to
// fit, so the last whole skeleton moves along with the side of the body still seen (the
// one away from the edge).
void Tracker::followPastEdge(std::uint16_t id, UserState& u, int edge) {
  const std::vector<std::uint16_t>& labels = _roster.labels();
  const std::vector<Vec3>& points = _segmenter.points();
  _edgeX.clear();
  // Above the legs: a planted foot stays put while the body walks on.
  const float chest = 0.6f * u.fit.measured.height;
  for (size_t c = 0; c < labels.size(); ++c) {
    if (labels[c] == id && points[c].z > 0 && _segmenter.up(points[c]) > chest) _edgeX.push_back(points[c].x);
  }
  if (!u.hasEdge) {
    u.drift = Vec3(u.velocity.x, 0, 0);
    // The last frames, as someone came in front, were fitted to part of the body (and
    // maybe a bit of theirs), and its centre moved with what was hidden: carry on from
    // the last clear view instead.
    if (u.sinceClear > 0 && u.sinceClear <= kClearFramesKept) {
      u.drift = Vec3(u.clearVelocity.x, 0, 0);
      u.fit.skeleton = u.clearSkeleton;
      for (int j = 1; j <= kJointCount; ++j) u.fit.skeleton[j].position += u.drift * static_cast<float>(u.sinceClear);
    }
  }
  if (edge && _edgeX.size() >= 10) {
    // The trailing side, a little in from its extreme (an arm swings out).
    const size_t k = edge > 0 ? _edgeX.size() / 10 : _edgeX.size() - 1 - _edgeX.size() / 10;
    std::nth_element(_edgeX.begin(), _edgeX.begin() + static_cast<std::ptrdiff_t>(k), _edgeX.end());
    const float x = _edgeX[k];
    // The side seen jitters with the swing of the arms: the walk is steadier than that,
    // so it only slowly takes over from the pace before the cut.
    if (u.hasEdge && u.hasEdgeX) u.drift.x = 0.05f * (x - u.edgeX) + 0.95f * u.drift.x;
    u.edgeX = x;
    u.hasEdgeX = true;
  } else {
    // Only legs left in view, or hidden behind someone: carry on at the pace so far.
    u.hasEdgeX = false;
  }
  u.hasEdge = true;
  for (int j = 1; j <= kJointCount; ++j) {
    // Carried on, not seen.
    JointState& joint = u.fit.skeleton[j];
    joint.position += u.drift;
    joint.positionConfidence = std::min(joint.positionConfidence, 0.5f);
  }
  settleLimbs(u);
}

// A limb that leapt further than a limb moves in a frame was most likely fitted to the
// wrong part (a leg for an arm, the far arm for the near one): it keeps its place on the
// body from the last frame, unless it stays there for a few frames.
void Tracker::keepLimbsSteady(UserState& u) {
  Skeleton& s = u.fit.skeleton;
  const int limbs[4][3] = {{kLeftShoulder, kLeftElbow, kLeftHand},
                           {kRightShoulder, kRightElbow, kRightHand},
                           {kLeftHip, kLeftKnee, kLeftFoot},
                           {kRightHip, kRightKnee, kRightFoot}};
  bool changed = false;
  for (int k = 0; k < 4; ++k) {
    const int root = limbs[k][0], middle = limbs[k][1], end = limbs[k][2];
    const Vec3 was = _lastSkeleton[end].position - _lastSkeleton[root].position;
    const Vec3 now = s[end].position - s[root].position;
    if ((now - was).length() <= kLimbLeapMm || u.leapFrames[k] >= kLeapFramesBelieved) {
      u.leapFrames[k] = 0;
      continue;
    }
    ++u.leapFrames[k];
    s[middle].position = s[root].position + (_lastSkeleton[middle].position - _lastSkeleton[root].position);
    s[end].position = s[root].position + was;
    s[middle].positionConfidence = std::min(s[middle].positionConfidence, 0.5f);
    s[end].positionConfidence = std::min(s[end].positionConfidence, 0.5f);
    changed = true;
  }
  if (!changed) return;
  s[kLeftWrist].position = lerp(s[kLeftElbow].position, s[kLeftHand].position, 0.85f);
  s[kRightWrist].position = lerp(s[kRightElbow].position, s[kRightHand].position, 0.85f);
  s[kLeftFingertip].position = lerp(s[kLeftElbow].position, s[kLeftHand].position, 1.3f);
  s[kRightFingertip].position = lerp(s[kRightElbow].position, s[kRightHand].position, 1.3f);
  s[kLeftAnkle].position = lerp(s[kLeftKnee].position, s[kLeftFoot].position, 0.92f);
  s[kRightAnkle].position = lerp(s[kRightKnee].position, s[kRightFoot].position, 0.92f);
  computeOrientations(s, s[kTorso].positionConfidence);
}

// Limbs go on moving unseen: from where they were last seen they drift towards hanging
// straight, the least wrong guess once their swing is unknown.
void Tracker::settleLimbs(UserState& u) {
  const Vec3 up = _floor.found() ? _floor.plane().normal : Vec3(0, 1, 0);
  const BodyProportions& b = u.calibrated ? u.body : u.fit.measured;
  Skeleton& s = u.fit.skeleton;
  // Relaxed arms are a little bent, the hands a little forward.
  const Vec3 forward = up.cross(u.fit.lateral).normalized(Vec3(0, 0, -1));
  auto settle = [&](int root, int middle, int end, const Vec3& first, const Vec3& second) {
    const Vec3 m = s[root].position + first;
    s[middle].position = lerp(s[middle].position, m, kSettling);
    s[end].position = lerp(s[end].position, m + second, kSettling);
  };
  const Vec3 upperArm = forward * (0.1f * b.upperArm) - up * b.upperArm;
  const Vec3 forearm = forward * (0.4f * b.forearm) - up * (0.9f * b.forearm);
  settle(kLeftShoulder, kLeftElbow, kLeftHand, upperArm, forearm);
  settle(kRightShoulder, kRightElbow, kRightHand, upperArm, forearm);
  settle(kLeftHip, kLeftKnee, kLeftFoot, up * -b.thigh, up * -b.shin);
  settle(kRightHip, kRightKnee, kRightFoot, up * -b.thigh, up * -b.shin);
  s[kLeftWrist].position = lerp(s[kLeftElbow].position, s[kLeftHand].position, 0.85f);
  s[kRightWrist].position = lerp(s[kRightElbow].position, s[kRightHand].position, 0.85f);
  s[kLeftFingertip].position = lerp(s[kLeftElbow].position, s[kLeftHand].position, 1.3f);
  s[kRightFingertip].position = lerp(s[kRightElbow].position, s[kRightHand].position, 1.3f);
  s[kLeftAnkle].position = lerp(s[kLeftKnee].position, s[kLeftFoot].position, 0.92f);
  s[kRightAnkle].position = lerp(s[kRightKnee].position, s[kRightFoot].position, 0.92f);
  computeOrientations(s, s[kTorso].positionConfidence);
}

const Vec3* Tracker::walkingHeading(UserState& u, const Vec3& centre, const Plane* floor) {
  const Vec3 up = floor ? floor->normal : Vec3(0, 1, 0);
  if (u.hasCentre) {
    Vec3 step = centre - u.centre;
    step = step - up * step.dot(up);
    u.velocity = lerp(step, u.velocity, 0.7f);
  } else {
    u.velocity = Vec3();
  }
  u.centre = centre;
  u.hasCentre = true;
  // Faster than about 0.4 m/s for a few frames counts as walking (a turn or a squat
  // moves the centre of mass briefly too).
  u.movingFrames = u.velocity.length() < 13 ? 0 : u.movingFrames + 1;
  if (u.movingFrames < 4) return nullptr;
  u.heading = u.velocity.normalized();
  return &u.heading;
}

void Tracker::advanceCalibration(std::uint16_t id, UserState& u, bool visible) {
  if (u.calibration == Calibration::Requested) {
    _events.push_back({EventType::CalibrationStart, id});
    if (u.reuse && u.calibrated) {
      u.calibration = Calibration::Idle;
      _events.push_back({EventType::CalibrationComplete, id, kCalibrationOk});
      return;
    }
    u.calibration = Calibration::Running;
    u.calibrationFrames = 0;
    u.plausibleFrames = 0;
    u.measuredSum = BodyProportions();
    u.measuredSum.height = 0;
    u.bodyWhole = true;
  }
  if (u.calibration != Calibration::Running) {
    remeasureHeight(u, visible);
    return;
  }
  ++u.calibrationFrames;
  const bool good = visible && u.hasFit && u.fit.plausible;
  if (good) {
    const BodyProportions& m = u.fit.measured;
    BodyProportions& s = u.measuredSum;
    s.height += m.height; s.headToNeck += m.headToNeck; s.neckToTorso += m.neckToTorso;
    s.torsoToPelvis += m.torsoToPelvis; s.shoulderWidth += m.shoulderWidth; s.hipWidth += m.hipWidth;
    s.upperArm += m.upperArm; s.forearm += m.forearm; s.thigh += m.thigh; s.shin += m.shin;
    ++u.plausibleFrames;
    u.bodyWhole = u.bodyWhole && u.clearNow;
  } else {
    u.plausibleFrames = 0;
    u.measuredSum = BodyProportions();
    u.measuredSum.height = 0;
    u.bodyWhole = true;
  }
  const int status = good ? kCalibrationOk : visible ? kCalibrationHead : kCalibrationNoUser;
  _events.push_back({EventType::CalibrationInProgress, id, status});
  if (u.plausibleFrames >= _settings.calibrationFrames) {
    const float k = 1.0f / u.plausibleFrames;
    BodyProportions b = u.measuredSum;
    b.height *= k; b.headToNeck *= k; b.neckToTorso *= k; b.torsoToPelvis *= k; b.shoulderWidth *= k;
    b.hipWidth *= k; b.upperArm *= k; b.forearm *= k; b.thigh *= k; b.shin *= k;
    u.body = b;
    u.calibrated = true;
    u.bodyProvisional = !u.bodyWhole;
    u.heightSum = 0;
    u.heightFrames = 0;
    u.calibration = Calibration::Idle;
    _events.push_back({EventType::CalibrationComplete, id, kCalibrationOk});
  } else if (u.calibrationFrames >= _settings.calibrationTimeoutFrames) {
    u.calibration = Calibration::Idle;
    _events.push_back({EventType::CalibrationComplete, id, visible ? kCalibrationTimeout : kCalibrationNoUser});
  }
}

void Tracker::remeasureHeight(UserState& u, bool visible) {
  if (!u.calibrated || !u.bodyProvisional || !visible || !u.clearNow || !u.fit.plausible) return;
  u.heightSum += u.fit.seenHeight;
  if (++u.heightFrames < kRemeasureFrames) return;
  const float height = u.heightSum / static_cast<float>(u.heightFrames);
  // Within reason of the first measure (a squat or a bow is no new height).
  if (std::fabs(height - u.body.height) < kRemeasureSpread * u.body.height) u.body = BodyProportions::forHeight(height);
  u.bodyProvisional = false;
}

void Tracker::advancePose(std::uint16_t id, UserState& u, bool visible) {
  if (!u.watchPose) return;
  Vec3 up(0, 1, 0);
  if (_floor.found()) up = _floor.plane().normal;
  const bool posing = visible && u.hasFit && inCalibrationPose(u.fit.skeleton, up);
  if (posing) {
    if (++u.poseFrames >= kPoseFrames && !u.inPose) {
      u.inPose = true;
      _events.push_back({EventType::PoseDetected, id});
    }
  } else {
    if (u.inPose) _events.push_back({EventType::OutOfPose, id});
    u.inPose = false;
    u.poseFrames = 0;
  }
}

void Tracker::advanceSkeleton(UserState& u, bool visible) {
  if (!u.tracking) return;
  if (!visible || !u.hasFit) {
    // Out of view: keep the last positions (carried on past the side of the picture),
    // known to nobody.
    for (JointState& j : u.smoothed.joints) {
      if (u.hasEdge) j.position += u.drift;
      j.positionConfidence = 0;
      j.orientationConfidence = 0;
    }
    return;
  }
  const Skeleton& fresh = u.fit.skeleton;
  if (!u.hasSmoothed || _smoothing <= 0) {
    u.smoothed = fresh;
    u.hasSmoothed = true;
    return;
  }
  const float keep = std::min(_smoothing, 0.95f);
  for (int j = 1; j <= kJointCount; ++j) {
    JointState& s = u.smoothed[j];
    s.position = lerp(fresh[j].position, s.position, keep);
    s.positionConfidence = fresh[j].positionConfidence;
    s.orientation = fresh[j].orientation;
    s.orientationConfidence = fresh[j].orientationConfidence;
  }
  computeOrientations(u.smoothed, u.smoothed[kTorso].positionConfidence);
}

void Tracker::buildLabelMap(const DepthView& depth) {
  const std::vector<std::uint16_t>& cells = _roster.labels();
  const std::vector<Vec3>& points = _segmenter.points();
  const int gw = _segmenter.gridWidth(), gh = _segmenter.gridHeight();
  bool anyone = false;
  for (const RosterUser& u : _roster.users()) anyone = anyone || u.visible;
  if (!anyone) {
    std::fill(_labelMap.begin(), _labelMap.end(), 0);
    return;
  }
  for (int y = 0; y < _height; ++y) {
    const int gy = std::min(y / Segmenter::kStep, gh - 1);
    for (int x = 0; x < _width; ++x) {
      const int gx = std::min(x / Segmenter::kStep, gw - 1);
      const int cell = gy * gw + gx;
      std::uint16_t label = gx >= 0 && gy >= 0 ? cells[cell] : 0;
      if (label) {
        const float z = depth.at(x, y);
        if (z == 0 || std::fabs(z - points[cell].z) > Segmenter::continuityMm(z)) label = 0;
      }
      _labelMap[y * _width + x] = label;
    }
  }
}

void Tracker::dropUsers() {
  _changes.clear();
  _roster.dropAll(_changes);
  for (const RosterChange& c : _changes) {
    if (c.event == RosterEvent::LostUser) _states[c.user].present = false;
    _events.push_back({c.event == RosterEvent::LostUser ? EventType::LostUser : EventType::UserExit, c.user});
  }
  std::fill(_labelMap.begin(), _labelMap.end(), 0);
}

void Tracker::takeEvents(std::vector<Event>& out) {
  out.clear();
  out.swap(_events);
}

bool Tracker::requestCalibration(std::uint16_t id, bool force) {
  UserState* u = state(id);
  if (!u) return false;
  u->calibration = Calibration::Requested;
  u->reuse = !force;
  return true;
}

bool Tracker::abortCalibration(std::uint16_t id) {
  UserState* u = state(id);
  if (!u) return false;
  if (u->calibration != Calibration::Idle) {
    u->calibration = Calibration::Idle;
    _events.push_back({EventType::CalibrationComplete, id, kCalibrationManualAbort});
  }
  return true;
}

bool Tracker::isCalibrating(std::uint16_t id) const {
  const UserState* u = state(id);
  return u && u->calibration != Calibration::Idle;
}

bool Tracker::isCalibrated(std::uint16_t id) const {
  const UserState* u = state(id);
  return u && u->calibrated;
}

bool Tracker::isTracking(std::uint16_t id) const {
  const UserState* u = state(id);
  return u && u->tracking;
}

bool Tracker::startTracking(std::uint16_t id) {
  UserState* u = state(id);
  if (!u || !u->calibrated) return false;
  if (!u->tracking) u->hasSmoothed = false;
  u->tracking = true;
  if (u->hasFit && !u->hasSmoothed) {
    u->smoothed = u->fit.skeleton;
    u->hasSmoothed = true;
  }
  return true;
}

bool Tracker::stopTracking(std::uint16_t id) {
  UserState* u = state(id);
  if (!u) return false;
  u->tracking = false;
  return true;
}

bool Tracker::reset(std::uint16_t id) {
  UserState* u = state(id);
  if (!u) return false;
  u->tracking = false;
  u->calibrated = false;
  if (u->calibration != Calibration::Idle) {
    u->calibration = Calibration::Idle;
    _events.push_back({EventType::CalibrationComplete, id, kCalibrationManualReset});
  }
  return true;
}

bool Tracker::calibration(std::uint16_t id, BodyProportions& body) const {
  const UserState* u = state(id);
  if (!u || !u->calibrated) return false;
  body = u->body;
  return true;
}

bool Tracker::setCalibration(std::uint16_t id, const BodyProportions& body) {
  UserState* u = state(id);
  if (!u || !body.plausible()) return false;
  u->body = body;
  u->calibrated = true;
  u->bodyProvisional = false;
  u->calibration = Calibration::Idle;
  return true;
}

const Skeleton* Tracker::skeleton(std::uint16_t id) const {
  const UserState* u = state(id);
  return u && u->tracking && u->hasSmoothed ? &u->smoothed : nullptr;
}

const BodyTracker* Tracker::bodyModel(std::uint16_t id) const {
  const UserState* u = state(id);
  return u && u->model.hasPose() ? &u->model : nullptr;
}

void Tracker::setSmoothing(float smoothing) {
  if (std::isfinite(smoothing)) _smoothing = std::clamp(smoothing, 0.0f, 1.0f);
}

bool Tracker::startPoseDetection(std::uint16_t id) {
  UserState* u = state(id);
  if (!u) return false;
  u->watchPose = true;
  u->inPose = false;
  u->poseFrames = 0;
  return true;
}

bool Tracker::stopPoseDetection(std::uint16_t id) {
  UserState* u = state(id);
  if (!u) return false;
  u->watchPose = false;
  u->inPose = false;
  u->poseFrames = 0;
  return true;
}

}  // namespace usertracker
