#include "usertracker/core/Tracker.h"

#include <algorithm>
#include <cmath>

#include "usertracker/core/PoseDetector.h"

namespace usertracker {

Tracker::Tracker(const Settings& settings)
    : _settings(settings),
      _smoothing(settings.smoothing),
      _pool(settings.workers < 0 ? WorkerPool::defaultWorkers() : settings.workers) {
  _roster.setLostAfterFrames(settings.lostAfterFrames);
  _lanes.reserve(kMaxUsers);
  for (int k = 0; k < kMaxUsers; ++k) _lanes.emplace_back(_parameters);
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
    _floor.reset();
  }
  // The cells' points in shares of the rows, side by side.
  const int shares = _pool.workers() + 1, rows = _segmenter.gridHeight();
  auto project = [&](int k) { _segmenter.projectRows(depth, rows * k / shares, rows * (k + 1) / shares); };
  _pool.run(shares, project);
  _floor.update(_segmenter.points(), _segmenter.gridWidth(), _segmenter.gridHeight());
  const Plane* floorPlane = _floor.found() ? &_floor.plane() : nullptr;
  _segmenter.label(depth, floorPlane);
  findSidesOfView();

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

  trackSeenUsers(depth, floorPlane);
  for (const RosterUser& r : _roster.users()) {
    UserState* u = state(r.id);
    if (!u) continue;
    if (!r.visible) {
      u->motion.unseen();
      u->seenWhole = false;
    }
    // The fit found the body bigger or smaller than measured: the measurements follow.
    const float resize = u->model.takeResize();
    if (resize != 1 && u->calibrated) u->body = u->body.scaled(resize);
    advanceCalibration(r.id, *u, r.visible);
    advancePose(r.id, *u, r.visible);
    advanceSkeleton(*u, r.visible);
  }
}

void Tracker::trackSeenUsers(const DepthView& depth, const Plane* floorPlane) {
  int count = 0;
  for (const RosterUser& r : _roster.users()) {
    if (r.visible && state(r.id)) _seen[count++] = &r;
  }
  auto work = [&](int k) {
    if (k == count) {
      buildLabelMap(depth);
    } else {
      trackSeenUser(*_seen[k], *state(_seen[k]->id), _lanes[k], depth, floorPlane);
    }
  };
  if (_pool.workers() == 0) {
    for (int k = 0; k < count; ++k) {
      _lanes[k].solver.startFrom(_solver);
      work(k);
      _solver.carryOn(_lanes[k].solver);
    }
    work(count);
    return;
  }
  // Each lane starts from what the fits remember now; in user order, each is then checked
  // against what the users before it left, and fitted again from there where that differs.
  for (int k = 0; k < count; ++k) _lanes[k].solver.startFrom(_solver);
  _pool.run(count + 1, work);
  for (int k = 0; k < count; ++k) {
    Lane& lane = _lanes[k];
    if (lane.fitted && !lane.solver.sameOpening(lane.evidence, _solver)) {
      UserState& u = *state(_seen[k]->id);
      u.model = lane.modelBefore;
      lane.solver.startFrom(_solver);
      fitModel(u, lane);
    }
    _solver.carryOn(lane.solver);
  }
}

void Tracker::trackSeenUser(const RosterUser& r, UserState& u, Lane& lane, const DepthView& depth,
                            const Plane* floorPlane) {
  const Vec3 up = floorPlane ? floorPlane->normal : Vec3(0, 1, 0);
  // A raised hand at the side is no cut; a slice of the body's height is.
  const int edge = sideCut(r.id, _segmenter.gridHeight() / _parameters.users.sideCutRowsDivisor);
  u.motion.seen(r.centreOfMass, up, edge, u.everSeenWhole, u.hasFit ? &u.fit.skeleton : nullptr, _parameters);
  // Someone nearer in front hides as much as the side of the picture does.
  const bool hidden = !edge && occludedRows(r.id) >= _segmenter.gridHeight() / _parameters.users.hiddenRowsDivisor;

  // Someone in front who hides most of the body leaves no body to fit: it carries on.
  const float metres = r.centreOfMass.z * 0.001f;
  const float area = static_cast<float>(r.cells) * metres * metres;
  const bool mostlyHidden = hidden && u.model.hasPose() && area < _parameters.users.hiddenShare * u.wholeArea;

  // Detect (the far ends of the body and a skeleton built on them), and beside it gather
  // what the model's fit reads of the depth: the two read the frame only.
  bool detected = false;
  auto detectOrGather = [&](int k) {
    if (k == 0) {
      detected = lane.fitter.fit(_segmenter, _roster.labels(), r.id, floorPlane, u.calibrated ? &u.body : nullptr,
                                 u.hasFit ? &u.fit : nullptr, u.motion.heading(), u.fit);
    } else {
      lane.evidence.build(_segmenter, _roster.labels(), r.id, depth, floorPlane, _parameters);
    }
  };
  _pool.run(mostlyHidden ? 1 : 2, detectOrGather);
  // Fit the body model, whether or not the detector made sense of this frame.
  lane.fitted = !mostlyHidden && (detected || u.model.hasPose());
  if (mostlyHidden) {
    u.model.coast();
    u.model.writeSkeleton(u.fit.skeleton, _parameters);
  }
  if (lane.fitted) {
    if (u.calibrated || detected) u.model.setShape(u.calibrated ? u.body : u.fit.measured, _parameters);
    if (detected) lane.detected = u.fit.skeleton;
    lane.cues.detected = detected ? &lane.detected : nullptr;
    lane.cues.extremes = detected ? &lane.fitter.extremes() : nullptr;
    lane.cues.up = up;
    lane.cues.heading = u.motion.heading();
    lane.cues.sizeMeasured = u.calibrated;
    if (_pool.workers() > 0) lane.modelBefore = u.model;
    fitModel(u, lane);
    u.hasFit = true;
  }
  if (detected && u.fit.plausible) u.tallestRead = std::max(u.tallestRead, u.fit.seenHeight);
  // The whole body in view, nobody in front: what calibration measures on.
  u.seenWhole = detected && !edge && !hidden;
  if (u.seenWhole) {
    const float kept = u.wholeArea > 0 ? _parameters.users.wholeAreaKept : 0;
    u.wholeArea = kept * u.wholeArea + (1 - kept) * area;
  }
  u.everSeenWhole = u.everSeenWhole || u.seenWhole;
}

void Tracker::fitModel(UserState& u, Lane& lane) {
  u.model.track(lane.solver, lane.beside, _pool, _parameters, lane.evidence, lane.cues);
  u.model.writeSkeleton(u.fit.skeleton, _parameters);
}

void Tracker::findSidesOfView() {
  const std::vector<Vec3>& points = _segmenter.points();
  const int gw = _segmenter.gridWidth(), gh = _segmenter.gridHeight();
  // A column reads when a good share of its cells do; no band is wider than a small share.
  const int enough = gh / _parameters.users.readingColumnDivisor, band = gw / _parameters.users.sideBandDivisor;
  auto reads = [&](int x) {
    int n = 0;
    for (int y = 0; y < gh; ++y) n += points[y * gw + x].z > 0;
    return n >= enough;
  };
  _firstColumn = 0;
  while (_firstColumn < band && !reads(_firstColumn)) ++_firstColumn;
  _lastColumn = gw - 1;
  while (_lastColumn > gw - 1 - band && !reads(_lastColumn)) --_lastColumn;
}

int Tracker::sideCut(std::uint16_t id, int enough) const {
  const std::vector<std::uint16_t>& labels = _roster.labels();
  const int gw = _segmenter.gridWidth(), gh = _segmenter.gridHeight();
  int left = 0, right = 0;
  // The side column and the one inside it: the depth at a body's edge is often missing.
  for (int y = 0; y < gh; ++y) {
    const std::uint16_t* row = &labels[y * gw];
    left += row[_firstColumn] == id || row[_firstColumn + 1] == id;
    right += row[_lastColumn] == id || row[_lastColumn - 1] == id;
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
        for (int step = 1; step <= _parameters.users.occluderSearchCells && !found; ++step) {
          const int nx = x + dir * step;
          if (nx < 0 || nx >= gw) break;
          const std::uint16_t other = labels[row + nx];
          if (!other) continue;
          found = other != id && points[row + nx].z < z - _parameters.users.occluderGapMm;
          break;
        }
      }
    }
    rows += found;
  }
  return rows;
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
    u.bodyWhole = u.bodyWhole && u.seenWhole;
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
    // Cut off or hidden, a body reads too short, never too tall: till it is seen whole, the
    // tallest it read so far (walking in at the side, it may have shown its head whole
    // a moment before the side of the picture cut it).
    if (!u.bodyWhole && u.tallestRead > b.height) b = BodyProportions::forHeight(u.tallestRead);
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
  if (!u.calibrated) return;
  if (u.bodyProvisional) {
    if (!visible || !u.seenWhole || !u.fit.plausible) return;
    u.heightSum += u.fit.seenHeight;
    if (++u.heightFrames < _parameters.users.remeasureFrames) return;
    const float height = u.heightSum / static_cast<float>(u.heightFrames);
    // A body cut off or hidden reads too short, never too tall: a whole view that reads taller
    // wins; one that reads much shorter is a squat or a bow, no new height.
    if (height > (1 - _parameters.users.remeasureSpread) * u.body.height) u.body = BodyProportions::forHeight(height);
    u.bodyProvisional = false;
    u.heightFrames = 0;
    return;
  }
  // Measured crouching or bowing, a body reads short. Standing up, it reads taller the whole
  // time (a jump or a raised arm reads taller only for a moment): it grows to the least it read.
  if (!visible || !u.seenWhole || !u.fit.plausible) {
    u.heightFrames = 0;
    return;
  }
  u.heightLeast = u.heightFrames == 0 ? u.fit.seenHeight : std::min(u.heightLeast, u.fit.seenHeight);
  if (++u.heightFrames < _parameters.users.growFrames) return;
  u.heightFrames = 0;
  if (u.heightLeast > (1 + _parameters.users.growMargin) * u.body.height) {
    u.body = BodyProportions::forHeight(std::min(u.heightLeast, (1 + _parameters.users.remeasureSpread) * u.body.height));
  }
}

void Tracker::advancePose(std::uint16_t id, UserState& u, bool visible) {
  if (!u.watchPose) return;
  Vec3 up(0, 1, 0);
  if (_floor.found()) up = _floor.plane().normal;
  const bool posing = visible && u.hasFit && inCalibrationPose(u.fit.skeleton, up, _parameters);
  if (posing) {
    if (++u.poseFrames >= _parameters.users.poseFrames && !u.inPose) {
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
    // Out of view: the last positions (carried on at the pace the user left with),
    // known to nobody.
    u.motion.carry(u.smoothed, _parameters);
    for (JointState& j : u.smoothed.joints) {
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
  const float keep = std::min(_smoothing, _parameters.users.mostSmoothing);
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
  if (!anyone || gw <= 0 || gh <= 0) {
    std::fill(_labelMap.begin(), _labelMap.end(), 0);
    return;
  }
  for (int y = 0; y < _height; ++y) {
    const int gy = std::min(y / Segmenter::kStep, gh - 1);
    const std::uint16_t* cellRow = &cells[static_cast<size_t>(gy) * gw];
    std::uint16_t* out = &_labelMap[static_cast<size_t>(y) * _width];
    // Only the pixels under the row's users' cells need their depth read.
    int first = 0, last = gw - 1;
    while (first < gw && cellRow[first] == 0) ++first;
    while (last > first && cellRow[last] == 0) --last;
    const int from = first >= gw ? _width : std::min(first * Segmenter::kStep, _width);
    const int to = first >= gw ? _width : (last == gw - 1 ? _width : std::min((last + 1) * Segmenter::kStep, _width));
    std::fill(out, out + from, 0);
    for (int x = from; x < to; ++x) {
      const int gx = std::min(x / Segmenter::kStep, gw - 1);
      std::uint16_t label = cellRow[gx];
      if (label) {
        const float z = depth.at(x, y);
        if (z == 0 || std::fabs(z - points[gy * gw + gx].z) > _segmenter.continuityMm(z)) label = 0;
      }
      out[x] = label;
    }
    std::fill(out + to, out + _width, 0);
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
