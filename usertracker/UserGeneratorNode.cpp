/*
 * Implements the OpenNI user generator, skeleton and pose-detection interfaces on top of a
 * TrackerHost that other nodes on the same depth generator also use. The node registers on the
 * depth node for new-data notices and becomes the host's event sink. UpdateData lets the host run
 * the tracker, and the tracker's events come back through raise(), which passes them to the
 * registered callback lists. Queries read the host's Tracker directly and narrow OpenNI's 32-bit
 * user ids to the tracker's 16-bit ones, rejecting larger ids in most calls. Joint activation,
 * calibration slots and the user-pixel buffer belong to this node alone.
 */
#include "usertracker/UserGeneratorNode.h"

#include <XnLog.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "usertracker/core/PoseDetector.h"

namespace usertracker {

namespace {

// Joint numbers are 1-based and run up to kJointCount, so they index _active directly and entry 0
// never stands for a joint.
bool validJoint(XnSkeletonJoint joint) { return joint >= 1 && joint <= kJointCount; }

}  // namespace

UserGeneratorNode::UserGeneratorNode(std::shared_ptr<TrackerHost> host) : _host(std::move(host)) {
  // Every joint starts active. Entry 0 is then cleared so the spare first slot never reads as an
  // active joint.
  std::fill(std::begin(_active), std::end(_active), true);
  _active[0] = false;
  // The host keeps a single sink, and this lambda captures the raw node pointer. The destructor
  // therefore clears the sink, because the shared host can outlive this node.
  _host->setEventSink([this](const Event& e) { raise(e); });
  // Registers through the C call so that each new depth frame reaches onDepthNewData with this
  // node as the cookie. The handle is kept for unregistering in the destructor.
  xnRegisterToNewDataAvailable(_host->depth().GetHandle(), onDepthNewData, this, &_depthHandle);
}

UserGeneratorNode::~UserGeneratorNode() {
  // Unregisters before the node goes away so that no depth notice reaches a destroyed object. This
  // is skipped when registration produced no handle.
  if (_depthHandle) xnUnregisterFromNewDataAvailable(_host->depth().GetHandle(), _depthHandle);
  _host->setEventSink(nullptr);
}

// Static trampoline: the cookie is the node passed at registration, so it is cast back here and
// told that new data is available.
void XN_CALLBACK_TYPE UserGeneratorNode::onDepthNewData(XnNodeHandle, void* cookie) {
  auto* self = static_cast<UserGeneratorNode*>(cookie);
  self->announceNewData();
}

XnBool UserGeneratorNode::IsCapabilitySupported(const XnChar* name) {
  if (!name) return FALSE;
  // Each capability is reported as the host's Settings configured it. Any other capability name,
  // or a null name, is unsupported.
  if (std::strcmp(name, XN_CAPABILITY_SKELETON) == 0) return _host->settings().skeleton;
  if (std::strcmp(name, XN_CAPABILITY_POSE_DETECTION) == 0) return _host->settings().poseDetection;
  return FALSE;
}

// --- Generator (switching and registrations are TrackedGenerator's) ---

XnBool UserGeneratorNode::IsNewDataAvailable(XnUInt64& timestamp) {
  // hasNewData is also true when the depth stream stopped or stalled while users are present, so
  // UpdateData then gets the chance to drop those users.
  const bool fresh = _host->hasNewData();
  // The timestamp comes from the depth node rather than the tracker, and is 0 when the depth node
  // is no longer valid.
  timestamp = _host->depth().IsValid() ? _host->depth().GetTimestamp() : 0;
  return fresh;
}

// The result of update is ignored. When nothing was processed, the host's frame id and timestamp
// stay as they were, so copying them again changes nothing. Running out of memory is reported as a
// status instead of an exception leaving through OpenNI.
XnStatus UserGeneratorNode::UpdateData() try {
  _host->update();
  // These copies stamp GetUserPixels' output with the frame the tracker last processed.
  _frameId = _host->frameId();
  _timestamp = _host->timestamp();
  return XN_STATUS_OK;
} catch (const std::bad_alloc&) {
  return XN_STATUS_ALLOC_FAILED;
}

// --- Users ---

XnUInt16 UserGeneratorNode::GetNumberOfUsers() {
  // The roster size is narrowed to OpenNI's 16-bit count.
  return static_cast<XnUInt16>(_host->tracker().users().size());
}

XnStatus UserGeneratorNode::GetUsers(XnUserID* users, XnUInt16& count) {
  const auto& all = _host->tracker().users();
  // count is the capacity going in and the number written coming out. A null buffer is accepted
  // only with zero capacity, and count then becomes 0. Example: with 3 users and count 2, the
  // first two ids are written and count stays 2.
  if (!users && count > 0) return XN_STATUS_BAD_PARAM;
  XnUInt16 n = 0;
  for (const RosterUser& u : all) {
    if (n == count) break;
    users[n++] = u.id;
  }
  count = n;
  return XN_STATUS_OK;
}

XnStatus UserGeneratorNode::GetCoM(XnUserID user, XnPoint3D& com) {
  Vec3 c;
  // On failure the output is zeroed so the caller never reads leftover values.
  if (!_host->tracker().centreOfMass(static_cast<std::uint16_t>(user), c) || user > 0xffff) {
    com = XnPoint3D{0, 0, 0};
    return XN_STATUS_NO_SUCH_USER;
  }
  com = XnPoint3D{c.x, c.y, c.z};
  return XN_STATUS_OK;
}

XnStatus UserGeneratorNode::GetUserPixels(XnUserID user, XnSceneMetaData* scene) {
  if (!scene || !scene->pMap) return XN_STATUS_BAD_PARAM;
  Tracker& t = _host->tracker();
  // User 0 asks for every user. Any other id must be on the roster, and only that user's pixels
  // keep their label.
  if (user != 0 && !t.hasUser(static_cast<std::uint16_t>(user))) return XN_STATUS_NO_SUCH_USER;
  const std::vector<std::uint16_t>& labels = t.labelMap();
  XnMapOutputMode mode{0, 0, 30};
  _host->depth().GetMapOutputMode(mode);
  // A tracker width of 0 means no map has been processed yet. The size then falls back to the
  // depth node's output mode, which is used only if the tracker could hold it.
  if (!t.width() && !TrackerHost::holds(mode)) return XN_STATUS_BAD_PARAM;
  // Example: before any frame with a 640x480 depth mode, w=640 and h=480, so the buffer holds
  // 307200 labels.
  const XnUInt32 w = t.width() ? t.width() : mode.nXRes, h = t.height() ? t.height() : mode.nYRes;
  _pixels.resize(static_cast<size_t>(w) * h);
  for (size_t i = 0; i < _pixels.size(); ++i) {
    // Positions past the end of the label map, such as every position before the first frame, read
    // as 0 (background).
    const XnLabel l = i < labels.size() ? labels[i] : 0;
    _pixels[i] = (user == 0 || l == user) ? l : 0;
  }
  // The caller gets a pointer into _pixels. It stays valid only until the next GetUserPixels call,
  // whose resize may reallocate, or until the node is destroyed.
  scene->pData = _pixels.data();
  XnMapMetaData* map = scene->pMap;
  // The map is reported whole and uncropped: its full resolution equals its resolution, with a
  // zero offset.
  map->Res.X = map->FullRes.X = w;
  map->Res.Y = map->FullRes.Y = h;
  map->Offset.X = map->Offset.Y = 0;
  map->PixelFormat = XN_PIXEL_FORMAT_GRAYSCALE_16_BIT;
  map->nFPS = mode.nFPS;
  if (map->pOutput) {
    map->pOutput->nTimestamp = _timestamp;
    map->pOutput->nFrameID = _frameId;
    // nDataSize counts bytes. Example: 640x480 gives 307200 labels times sizeof(XnLabel).
    map->pOutput->nDataSize = static_cast<XnUInt32>(_pixels.size() * sizeof(XnLabel));
    map->pOutput->bIsNew = TRUE;
  }
  return XN_STATUS_OK;
}

XnStatus UserGeneratorNode::RegisterUserCallbacks(XnModuleUserHandler newUser, XnModuleUserHandler lostUser,
                                                  void* cookie, XnCallbackHandle& handle) {
  // The list hands out the handle, and the caller passes the same handle back to
  // UnregisterUserCallbacks.
  handle = _users.add(newUser, lostUser, cookie);
  return XN_STATUS_OK;
}

void UserGeneratorNode::UnregisterUserCallbacks(XnCallbackHandle handle) { _users.remove(handle); }

XnStatus UserGeneratorNode::RegisterToUserExit(XnModuleUserHandler handler, void* cookie, XnCallbackHandle& handle) {
  handle = _exit.add(handler, nullptr, cookie);
  return XN_STATUS_OK;
}

void UserGeneratorNode::UnregisterFromUserExit(XnCallbackHandle handle) { _exit.remove(handle); }

XnStatus UserGeneratorNode::RegisterToUserReEnter(XnModuleUserHandler handler, void* cookie,
                                                  XnCallbackHandle& handle) {
  handle = _reEnter.add(handler, nullptr, cookie);
  return XN_STATUS_OK;
}

void UserGeneratorNode::UnregisterFromUserReEnter(XnCallbackHandle handle) { _reEnter.remove(handle); }

// Called from TrackerHost::update through the event sink, once per event. Each event type maps to
// one or two callback lists.
void UserGeneratorNode::raise(const Event& e) {
  const XnUserID user = e.user;
  switch (e.type) {
    case EventType::NewUser:
      // The new-user handler is the first of a registered pair and the lost-user handler the
      // second, so one registration serves both events.
      _users.raise([&](auto& r) { if (r.first) r.first(user, r.cookie); });
      break;
    case EventType::LostUser:
      _users.raise([&](auto& r) { if (r.second) r.second(user, r.cookie); });
      break;
    case EventType::UserExit:
      _exit.raise([&](auto& r) { if (r.first) r.first(user, r.cookie); });
      break;
    case EventType::UserReEnter:
      _reEnter.raise([&](auto& r) { if (r.first) r.first(user, r.cookie); });
      break;
    case EventType::CalibrationStart:
      _calibrationStart.raise([&](auto& r) { if (r.first) r.first(user, r.cookie); });
      // A calibration start goes both to the single-handler list and to the start half of each
      // paired start/end registration.
      _calibrationStartEnd.raise([&](auto& r) { if (r.first.start) r.first.start(user, r.cookie); });
      break;
    case EventType::CalibrationInProgress:
      _calibrationInProgress.raise([&](auto& r) {
        if (r.first) r.first(user, static_cast<XnCalibrationStatus>(e.status), r.cookie);
      });
      break;
    case EventType::CalibrationComplete:
      _calibrationComplete.raise([&](auto& r) {
        if (r.first) r.first(user, static_cast<XnCalibrationStatus>(e.status), r.cookie);
      });
      _calibrationStartEnd.raise([&](auto& r) {
        // The paired end handler gets only a success flag, true when the status equals
        // kCalibrationOk. The complete list receives the raw status.
        if (r.first.end) r.first.end(user, e.status == kCalibrationOk, r.cookie);
      });
      break;
    case EventType::PoseDetected:
      // Pose events always name kCalibrationPose, the one pose this node offers.
      _poseDetected.raise([&](auto& r) { if (r.first) r.first(kCalibrationPose, user, r.cookie); });
      // Paired pose registrations get their first handler when the pose is detected and their
      // second when the user leaves it.
      _poseStartEnd.raise([&](auto& r) { if (r.first) r.first(kCalibrationPose, user, r.cookie); });
      break;
    case EventType::OutOfPose:
      _outOfPose.raise([&](auto& r) { if (r.first) r.first(kCalibrationPose, user, r.cookie); });
      _poseStartEnd.raise([&](auto& r) { if (r.second) r.second(kCalibrationPose, user, r.cookie); });
      break;
  }
}

// --- Skeleton ---

XnBool UserGeneratorNode::IsJointAvailable(XnSkeletonJoint joint) { return validJoint(joint); }

XnBool UserGeneratorNode::IsProfileAvailable(XnSkeletonProfile profile) {
  // Accepts every profile from XN_SKEL_PROFILE_NONE through XN_SKEL_PROFILE_HEAD_HANDS, assuming
  // the enum values are contiguous.
  return profile >= XN_SKEL_PROFILE_NONE && profile <= XN_SKEL_PROFILE_HEAD_HANDS;
}

XnStatus UserGeneratorNode::SetSkeletonProfile(XnSkeletonProfile profile) {
  if (!IsProfileAvailable(profile)) return XN_STATUS_BAD_PARAM;
  _profile = profile;
  // Choosing a profile recomputes every joint flag and overrides earlier SetJointActive choices.
  // Listeners are notified even when the flags come out the same.
  for (int j = 1; j <= kJointCount; ++j) _active[j] = jointInProfile(j, profile);
  _jointConfiguration.raise([](auto& e) { e.first(e.cookie); });
  return XN_STATUS_OK;
}

XnStatus UserGeneratorNode::SetJointActive(XnSkeletonJoint joint, XnBool state) {
  if (!validJoint(joint)) return XN_STATUS_BAD_PARAM;
  // Any nonzero XnBool counts as on. Listeners are told only when a flag actually changes.
  if (_active[joint] != static_cast<bool>(state)) {
    _active[joint] = state;
    _jointConfiguration.raise([](auto& e) { e.first(e.cookie); });
  }
  return XN_STATUS_OK;
}

XnBool UserGeneratorNode::IsJointActive(XnSkeletonJoint joint) { return validJoint(joint) && _active[joint]; }

XnStatus UserGeneratorNode::RegisterToJointConfigurationChange(XnModuleStateChangedHandler handler, void* cookie,
                                                               XnCallbackHandle& handle) {
  handle = _jointConfiguration.add(handler, nullptr, cookie);
  return XN_STATUS_OK;
}

void UserGeneratorNode::UnregisterFromJointConfigurationChange(XnCallbackHandle handle) {
  _jointConfiguration.remove(handle);
}

XnStatus UserGeneratorNode::EnumerateActiveJoints(XnSkeletonJoint* joints, XnUInt16& count) {
  // Follows the same capacity rule as GetUsers. Joints are written in ascending number and the
  // list is cut off at count.
  if (!joints && count > 0) return XN_STATUS_BAD_PARAM;
  XnUInt16 n = 0;
  for (int j = 1; j <= kJointCount && n < count; ++j) {
    if (_active[j]) joints[n++] = static_cast<XnSkeletonJoint>(j);
  }
  count = n;
  return XN_STATUS_OK;
}

XnStatus UserGeneratorNode::readJoint(XnUserID user, XnSkeletonJoint joint, XnSkeletonJointPosition* position,
                                      XnSkeletonJointOrientation* orientation) {
  // Outputs are reset before any check, so even on an error the caller gets a zero position with
  // zero confidence.
  if (position) *position = XnSkeletonJointPosition{{0, 0, 0}, 0};
  if (orientation) {
    *orientation = XnSkeletonJointOrientation{};
    // Elements 0, 4 and 8 are the diagonal of the 3x3 matrix, so the default orientation is
    // identity with zero confidence.
    orientation->orientation.elements[0] = orientation->orientation.elements[4] =
        orientation->orientation.elements[8] = 1;
  }
  // The order of checks decides the status: a bad joint number, then an unknown user, then an
  // inactive joint.
  if (!validJoint(joint)) return XN_STATUS_BAD_PARAM;
  Tracker& t = _host->tracker();
  if (user > 0xffff || !t.hasUser(static_cast<std::uint16_t>(user))) return XN_STATUS_NO_SUCH_USER;
  if (!_active[joint]) return XN_STATUS_INVALID_OPERATION;
  const Skeleton* s = t.skeleton(static_cast<std::uint16_t>(user));
  // A user the tracker is tracking but who has no skeleton yet gets OK with the zeroed defaults.
  // Any other user without a skeleton gets USER_IS_NOT_BEING_TRACKED.
  if (!s) return t.isTracking(static_cast<std::uint16_t>(user)) ? static_cast<XnStatus>(XN_STATUS_OK) : static_cast<XnStatus>(XN_STATUS_USER_IS_NOT_BEING_TRACKED);
  const JointState& j = (*s)[joint];
  if (position) *position = XnSkeletonJointPosition{{j.position.x, j.position.y, j.position.z}, j.positionConfidence};
  if (orientation) {
    // The orientation matrix is copied in the tracker's element order, and its confidence is
    // copied separately.
    std::copy(std::begin(j.orientation.m), std::end(j.orientation.m), orientation->orientation.elements);
    orientation->fConfidence = j.orientationConfidence;
  }
  return XN_STATUS_OK;
}

XnStatus UserGeneratorNode::GetSkeletonJoint(XnUserID user, XnSkeletonJoint joint,
                                             XnSkeletonJointTransformation& transformation) {
  // All three joint getters share readJoint. A null pointer skips that half of the result.
  return readJoint(user, joint, &transformation.position, &transformation.orientation);
}

XnStatus UserGeneratorNode::GetSkeletonJointPosition(XnUserID user, XnSkeletonJoint joint,
                                                     XnSkeletonJointPosition& position) {
  return readJoint(user, joint, &position, nullptr);
}

XnStatus UserGeneratorNode::GetSkeletonJointOrientation(XnUserID user, XnSkeletonJoint joint,
                                                        XnSkeletonJointOrientation& orientation) {
  return readJoint(user, joint, nullptr, &orientation);
}

XnBool UserGeneratorNode::IsTracking(XnUserID user) {
  // Ids above 16 bits are never tracked, so they are answered false before the narrowing cast.
  return user <= 0xffff && _host->tracker().isTracking(static_cast<std::uint16_t>(user));
}

XnBool UserGeneratorNode::IsCalibrated(XnUserID user) {
  return user <= 0xffff && _host->tracker().isCalibrated(static_cast<std::uint16_t>(user));
}

XnBool UserGeneratorNode::IsCalibrating(XnUserID user) {
  return user <= 0xffff && _host->tracker().isCalibrating(static_cast<std::uint16_t>(user));
}

XnStatus UserGeneratorNode::RequestCalibration(XnUserID user, XnBool force) {
  // Any refusal from the tracker, not only an unknown user, is reported as NO_SUCH_USER.
  if (user > 0xffff || !_host->tracker().requestCalibration(static_cast<std::uint16_t>(user), force)) {
    return XN_STATUS_NO_SUCH_USER;
  }
  return XN_STATUS_OK;
}

XnStatus UserGeneratorNode::AbortCalibration(XnUserID user) {
  if (user > 0xffff || !_host->tracker().abortCalibration(static_cast<std::uint16_t>(user))) {
    return XN_STATUS_NO_SUCH_USER;
  }
  return XN_STATUS_OK;
}

XnStatus UserGeneratorNode::SaveCalibrationDataToFile(XnUserID user, const XnChar* fileName) {
  BodyProportions body;
  if (!fileName) return XN_STATUS_BAD_PARAM;
  // A user who exists but has no calibration gets INVALID_OPERATION. Only a user missing from the
  // roster gets NO_SUCH_USER.
  if (user > 0xffff || !_host->tracker().calibration(static_cast<std::uint16_t>(user), body)) {
    return _host->tracker().hasUser(static_cast<std::uint16_t>(user)) ? XN_STATUS_INVALID_OPERATION
                                                                      : XN_STATUS_NO_SUCH_USER;
  }
  return CalibrationStore::saveFile(fileName, body) ? static_cast<XnStatus>(XN_STATUS_OK) : static_cast<XnStatus>(XN_STATUS_OS_FILE_WRITE_FAILED);
}

XnStatus UserGeneratorNode::LoadCalibrationDataFromFile(XnUserID user, const XnChar* fileName) {
  BodyProportions body;
  if (!fileName) return XN_STATUS_BAD_PARAM;
  if (user > 0xffff || !_host->tracker().hasUser(static_cast<std::uint16_t>(user))) return XN_STATUS_NO_SUCH_USER;
  // The file is read before the tracker is touched, so a failed read leaves the user's calibration
  // unchanged.
  if (!CalibrationStore::loadFile(fileName, body)) return XN_STATUS_OS_FILE_OPEN_FAILED;
  _host->tracker().setCalibration(static_cast<std::uint16_t>(user), body);
  return XN_STATUS_OK;
}

XnStatus UserGeneratorNode::SaveCalibrationData(XnUserID user, XnUInt32 slot) {
  BodyProportions body;
  if (user > 0xffff || !_host->tracker().calibration(static_cast<std::uint16_t>(user), body)) {
    return _host->tracker().hasUser(static_cast<std::uint16_t>(user)) ? XN_STATUS_INVALID_OPERATION
                                                                      : XN_STATUS_NO_SUCH_USER;
  }
  // The slots belong to this node and are not shared through the host with other nodes.
  _slots.save(slot, body);
  return XN_STATUS_OK;
}

XnStatus UserGeneratorNode::LoadCalibrationData(XnUserID user, XnUInt32 slot) {
  BodyProportions body;
  if (user > 0xffff || !_host->tracker().hasUser(static_cast<std::uint16_t>(user))) return XN_STATUS_NO_SUCH_USER;
  // An empty slot gives NO_MATCH, and the user's calibration is left alone.
  if (!_slots.load(slot, body)) return XN_STATUS_NO_MATCH;
  _host->tracker().setCalibration(static_cast<std::uint16_t>(user), body);
  return XN_STATUS_OK;
}

XnStatus UserGeneratorNode::ClearCalibrationData(XnUInt32 slot) {
  _slots.clear(slot);
  return XN_STATUS_OK;
}

XnBool UserGeneratorNode::IsCalibrationData(XnUInt32 slot) { return _slots.has(slot); }

XnStatus UserGeneratorNode::StartTracking(XnUserID user) {
  Tracker& t = _host->tracker();
  if (user > 0xffff || !t.hasUser(static_cast<std::uint16_t>(user))) return XN_STATUS_NO_SUCH_USER;
  // The user is known to exist at this point, so a refusal from the tracker is reported as an
  // invalid operation.
  return t.startTracking(static_cast<std::uint16_t>(user)) ? static_cast<XnStatus>(XN_STATUS_OK) : static_cast<XnStatus>(XN_STATUS_INVALID_OPERATION);
}

XnStatus UserGeneratorNode::StopTracking(XnUserID user) {
  if (user > 0xffff || !_host->tracker().stopTracking(static_cast<std::uint16_t>(user))) {
    return XN_STATUS_NO_SUCH_USER;
  }
  return XN_STATUS_OK;
}

XnStatus UserGeneratorNode::Reset(XnUserID user) {
  if (user > 0xffff || !_host->tracker().reset(static_cast<std::uint16_t>(user))) return XN_STATUS_NO_SUCH_USER;
  return XN_STATUS_OK;
}

// Whether calibration needs a pose comes from the host's Settings.
XnBool UserGeneratorNode::NeedPoseForCalibration() { return _host->settings().needPose; }

XnStatus UserGeneratorNode::GetCalibrationPose(XnChar* pose) {
  if (!pose) return XN_STATUS_BAD_PARAM;
  // OpenNI's callers pass a buffer of XN_MAX_NAME_LENGTH.
  std::strncpy(pose, kCalibrationPose, XN_MAX_NAME_LENGTH);
  return XN_STATUS_OK;
}

XnStatus UserGeneratorNode::SetSmoothing(XnFloat factor) {
  // The negated test also rejects NaN, because every comparison with NaN is false.
  if (!(factor >= 0 && factor <= 1)) return XN_STATUS_BAD_PARAM;
  _host->tracker().setSmoothing(factor);
  return XN_STATUS_OK;
}

XnStatus UserGeneratorNode::RegisterCalibrationCallbacks(XnModuleCalibrationStart start, XnModuleCalibrationEnd end,
                                                         void* cookie, XnCallbackHandle& handle) {
  handle = _calibrationStartEnd.add(StartEnd{start, end}, StartEnd{nullptr, nullptr}, cookie);
  return XN_STATUS_OK;
}

void UserGeneratorNode::UnregisterCalibrationCallbacks(XnCallbackHandle handle) {
  _calibrationStartEnd.remove(handle);
}

XnStatus UserGeneratorNode::RegisterToCalibrationInProgress(XnModuleCalibrationInProgress handler, void* cookie,
                                                            XnCallbackHandle& handle) {
  handle = _calibrationInProgress.add(handler, nullptr, cookie);
  return XN_STATUS_OK;
}

void UserGeneratorNode::UnregisterFromCalibrationInProgress(XnCallbackHandle handle) {
  _calibrationInProgress.remove(handle);
}

XnStatus UserGeneratorNode::RegisterToCalibrationComplete(XnModuleCalibrationComplete handler, void* cookie,
                                                          XnCallbackHandle& handle) {
  handle = _calibrationComplete.add(handler, nullptr, cookie);
  return XN_STATUS_OK;
}

void UserGeneratorNode::UnregisterFromCalibrationComplete(XnCallbackHandle handle) {
  _calibrationComplete.remove(handle);
}

XnStatus UserGeneratorNode::RegisterToCalibrationStart(XnModuleCalibrationStart handler, void* cookie,
                                                       XnCallbackHandle& handle) {
  handle = _calibrationStart.add(handler, nullptr, cookie);
  return XN_STATUS_OK;
}

void UserGeneratorNode::UnregisterFromCalibrationStart(XnCallbackHandle handle) { _calibrationStart.remove(handle); }

// --- Pose detection ---

XnStatus UserGeneratorNode::GetAvailablePoses(XnChar** poses, XnUInt32& count) {
  // Assumes each caller buffer is XN_MAX_NAME_LENGTH long.
  return GetAllAvailablePoses(poses, XN_MAX_NAME_LENGTH, count);
}

XnStatus UserGeneratorNode::GetAllAvailablePoses(XnChar** poses, XnUInt32 nameLength, XnUInt32& count) {
  // At least one non-null buffer is required. count is the capacity going in and is 1 coming out.
  if (count < 1 || !poses || !poses[0]) return XN_STATUS_OUTPUT_BUFFER_OVERFLOW;
  // nameLength must be greater than the name's length to leave room for the terminator, so a name
  // of n characters needs at least n+1.
  if (nameLength <= std::strlen(kCalibrationPose)) return XN_STATUS_OUTPUT_BUFFER_OVERFLOW;
  std::strcpy(poses[0], kCalibrationPose);
  count = 1;
  return XN_STATUS_OK;
}

XnStatus UserGeneratorNode::StartPoseDetection(const XnChar* pose, XnUserID user) {
  // kCalibrationPose is the only pose accepted; any other name, or a null one, gives BAD_PARAM.
  if (!pose || std::strcmp(pose, kCalibrationPose) != 0) return XN_STATUS_BAD_PARAM;
  if (user > 0xffff || !_host->tracker().startPoseDetection(static_cast<std::uint16_t>(user))) {
    return XN_STATUS_NO_SUCH_USER;
  }
  return XN_STATUS_OK;
}

XnStatus UserGeneratorNode::StopPoseDetection(XnUserID user) {
  if (user > 0xffff || !_host->tracker().stopPoseDetection(static_cast<std::uint16_t>(user))) {
    return XN_STATUS_NO_SUCH_USER;
  }
  return XN_STATUS_OK;
}

XnStatus UserGeneratorNode::StopSinglePoseDetection(XnUserID user, const XnChar* pose) {
  if (!pose || std::strcmp(pose, kCalibrationPose) != 0) return XN_STATUS_BAD_PARAM;
  // With only one pose, stopping that pose is the same as stopping all pose detection for the
  // user.
  return StopPoseDetection(user);
}

XnStatus UserGeneratorNode::RegisterToPoseDetectionCallbacks(XnModulePoseDetectionCallback start,
                                                             XnModulePoseDetectionCallback end, void* cookie,
                                                             XnCallbackHandle& handle) {
  // Start and end handlers are stored as one pair. raise calls the start handler on PoseDetected
  // and the end handler on OutOfPose.
  handle = _poseStartEnd.add(start, end, cookie);
  return XN_STATUS_OK;
}

void UserGeneratorNode::UnregisterFromPoseDetectionCallbacks(XnCallbackHandle handle) {
  _poseStartEnd.remove(handle);
}

XnStatus UserGeneratorNode::RegisterToPoseDetectionInProgress(XnModulePoseDetectionInProgressCallback handler,
                                                              void* cookie, XnCallbackHandle& handle) {
  handle = _poseInProgress.add(handler, nullptr, cookie);
  return XN_STATUS_OK;
}

void UserGeneratorNode::UnregisterFromPoseDetectionInProgress(XnCallbackHandle handle) {
  _poseInProgress.remove(handle);
}

XnStatus UserGeneratorNode::RegisterToPoseDetected(XnModulePoseDetectionCallback handler, void* cookie,
                                                   XnCallbackHandle& handle) {
  handle = _poseDetected.add(handler, nullptr, cookie);
  return XN_STATUS_OK;
}

XnStatus UserGeneratorNode::RegisterToOutOfPose(XnModulePoseDetectionCallback handler, void* cookie,
                                                XnCallbackHandle& handle) {
  handle = _outOfPose.add(handler, nullptr, cookie);
  return XN_STATUS_OK;
}

void UserGeneratorNode::UnregisterFromPoseDetected(XnCallbackHandle handle) { _poseDetected.remove(handle); }

void UserGeneratorNode::UnregisterFromOutOfPose(XnCallbackHandle handle) { _outOfPose.remove(handle); }

}  // namespace usertracker
