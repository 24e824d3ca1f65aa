// User detection and calibration: the OpenNI user callbacks of a device.
#include <XnOS.h>

#include <cstring>
#include <sstream>

#include "tracking/Console.h"
#include "tracking/OpenNIDevice.h"
#include "tracking/OpenNIDeviceManager.h"

namespace Sensa {

// Set by requestUserCalibration when the skeleton needs a pose before calibrating. It is shared by
// every device. admitUser and Callback_CalibrationComplete read it to choose between starting pose
// detection and requesting calibration directly.
bool g_bNeedPose = false;
// The calibration pose name that xnStartPoseDetection is given. requestUserCalibration fills it
// and always ends it with a terminator, so it holds at most 127 characters.
char g_strPose[128] = "";

namespace {

// OpenNI is given these plain entry points, which hand each event on with a wrapper of the
// node that raised it. (The wrapper's own registrations allocate a cookie that is only
// freed by unregistering, and the device keeps no handles to unregister with.)
void XN_CALLBACK_TYPE onNewUser(XnNodeHandle node, XnUserID id, void* cookie) {
  xn::UserGenerator generator(node);
  OpenNIDevice::Callback_NewUser(generator, id, cookie);
}
void XN_CALLBACK_TYPE onLostUser(XnNodeHandle node, XnUserID id, void* cookie) {
  xn::UserGenerator generator(node);
  OpenNIDevice::Callback_LostUser(generator, id, cookie);
}
void XN_CALLBACK_TYPE onUserExit(XnNodeHandle node, XnUserID id, void* cookie) {
  xn::UserGenerator generator(node);
  OpenNIDevice::Callback_UserExit(generator, id, cookie);
}
void XN_CALLBACK_TYPE onUserReEnter(XnNodeHandle node, XnUserID id, void* cookie) {
  xn::UserGenerator generator(node);
  OpenNIDevice::Callback_UserReEnter(generator, id, cookie);
}
void XN_CALLBACK_TYPE onCalibrationStart(XnNodeHandle node, XnUserID id, void* cookie) {
  xn::SkeletonCapability capability(node);
  OpenNIDevice::Callback_CalibrationStart(capability, id, cookie);
}
// The calibration status is handed on unchanged, and so is the one for completion below.
// Callback_CalibrationComplete branches on it.
void XN_CALLBACK_TYPE onCalibrationInProgress(XnNodeHandle node, XnUserID id,
                                              XnCalibrationStatus status, void* cookie) {
  xn::SkeletonCapability capability(node);
  OpenNIDevice::Callback_CalibrationInProgress(capability, id, status, cookie);
}
void XN_CALLBACK_TYPE onCalibrationComplete(XnNodeHandle node, XnUserID id,
                                            XnCalibrationStatus status, void* cookie) {
  xn::SkeletonCapability capability(node);
  OpenNIDevice::Callback_CalibrationComplete(capability, id, status, cookie);
}
void XN_CALLBACK_TYPE onPoseDetected(XnNodeHandle node, const XnChar* pose, XnUserID id,
                                     void* cookie) {
  xn::PoseDetectionCapability capability(node);
  OpenNIDevice::Callback_PoseDetected(capability, pose, id, cookie);
}

// Each registration's status overwrites the device's _status, so after a run of registrations
// _status holds only the last one. checkStatus reports every one of them.
void registered(OpenNIDevice* device, const char* step, XnStatus status) {
  device->_status = status;
  checkStatus(step, status);
}

// The OpenNI epoch time. It stamps the new-user and lost-user log lines.
uint32_t epochTime() {
  XnUInt32 now = 0;
  xnOSGetEpochTime(&now);
  return now;
}

// Only the id is filled in. Every other field of the event is left as UserEvent's default
// construction gives it.
UserEvent eventFor(XnUserID id) {
  UserEvent event;
  event.id = id;
  return event;
}

}  // namespace

// Returns false without registering anything when there is no user generator or its node lacks the
// skeleton capability. Every callback gets this device as its cookie. One handle variable is
// overwritten by each registration. When a pose is required but pose detection is unsupported, it
// returns false after g_bNeedPose is set and the five earlier callbacks are already in place.
bool OpenNIDevice::requestUserCalibration() {
  XnNodeHandle node = _userGenerator ? _userGenerator->GetHandle() : nullptr;
  if (!node || !xnIsCapabilitySupported(node, XN_CAPABILITY_SKELETON)) {
    printText("Supplied user generator doesn't support skeleton\n");
    return false;
  }
  XnCallbackHandle handle;
  registered(this, "Register User Callbacks",
             xnRegisterUserCallbacks(node, onNewUser, onLostUser, this, &handle));
  registered(this, "Register Calibration Start",
             xnRegisterToCalibrationStart(node, onCalibrationStart, this, &handle));
  registered(this, "Register Calibration Complete",
             xnRegisterToCalibrationComplete(node, onCalibrationComplete, this, &handle));
  registered(this, "Register User Exit Callback",
             xnRegisterToUserExit(node, onUserExit, this, &handle));
  registered(this, "Register User ReEnter Callback",
             xnRegisterToUserReEnter(node, onUserReEnter, this, &handle));

  if (xnNeedPoseForSkeletonCalibration(node)) {
    g_bNeedPose = true;
    if (!xnIsCapabilitySupported(node, XN_CAPABILITY_POSE_DETECTION)) {
      printText("Pose required, but not supported\n");
      return false;
    }
    registered(this, "Register Pose Detected",
               xnRegisterToPoseDetected(node, onPoseDetected, this, &handle));
    // OpenNI writes the name without a bound: give it a buffer larger than any name it
    // keeps, then copy what fits.
    char pose[XN_MAX_NAME_LENGTH + 128] = "";
    // The pose name is needed by admitUser and Callback_CalibrationComplete, which both start pose
    // detection with it.
    xnGetSkeletonCalibrationPose(node, pose);
    // A name of 128 characters or more is cut to 127. The next line then writes the terminator
    // that strncpy leaves out when it truncates.
    strncpy(g_strPose, pose, sizeof(g_strPose) - 1);
    g_strPose[sizeof(g_strPose) - 1] = '\0';
    std::ostringstream line;
    line << "--> User pose name: '" << g_strPose << "'" << "\n";
    printText(line.str());
  }

  // Applies the stored profile to the node again, now that the callbacks are in place.
  // setSkeletonProfile only passes it on when user tracking is on.
  setSkeletonProfile(XnSkeletonProfile(_skeletonProfile));
  // The calibration-in-progress callback is registered in every case, and its handler does
  // nothing.
  registered(this, "Register Calibration InProgress",
             xnRegisterToCalibrationInProgress(node, onCalibrationInProgress, this, &handle));
  return true;
}

// The profile is always stored, even when it cannot be applied yet, so that a later
// requestUserCalibration applies it. It reaches OpenNI only when user tracking is on and the
// skeleton capability is supported.
void OpenNIDevice::setSkeletonProfile(XnSkeletonProfile profile) {
  _skeletonProfile = profile;
  if (_isUserOn && _userGenerator && _userGenerator->IsCapabilitySupported(XN_CAPABILITY_SKELETON)) {
    xnSetSkeletonProfile(_userGenerator->GetHandle(), profile);
  }
}

// Unlike the profile, smoothing is not stored. A call made with no valid generator is simply
// dropped.
void OpenNIDevice::setSkeletonSmoothing(float smoothing) {
  if (_userGenerator && _userGenerator->IsValid()) {
    xnSetSkeletonSmoothing(_userGenerator->GetHandle(), smoothing);
  }
}

// The cookie is the device that registered in requestUserCalibration. The limit counts users
// across all devices through the shared manager. For example, with _maxUsers 20 and 20 users
// already held, a new id is queued and not admitted.
void XN_CALLBACK_TYPE OpenNIDevice::Callback_NewUser(xn::UserGenerator& /*generator*/,
                                                     XnUserID nId, void* pCookie) {
  OpenNIDevice* device = static_cast<OpenNIDevice*>(pCookie);
  OpenNIDeviceManager& manager = OpenNIDeviceManager::_singletonPointer;

  uint32_t count = manager.getNumOfUsers();
  if (count >= manager._maxUsers) {
    std::ostringstream line;
    line << "NO MORE USERS ALLOWED. MAX: '" << count << " of " << manager._maxUsers << "'"
         << "\n";
    printText(line.str());
    // Taken up once a place frees while the person is still there.
    device->_waitingUsers.push_back(nId);
    return;
  }
  device->admitUser(nId);
}

// Waiting ids are admitted first in, first out, until the queue empties or the manager is full.
// For example, with two ids waiting and one place free, the first is admitted and the second keeps
// waiting.
void OpenNIDevice::admitWaitingUsers() {
  OpenNIDeviceManager& manager = OpenNIDeviceManager::_singletonPointer;
  while (!_waitingUsers.empty() && manager.getNumOfUsers() < manager._maxUsers) {
    const XnUserID id = _waitingUsers.front();
    _waitingUsers.pop_front();
    admitUser(id);
  }
}

// The user is added to the manager before the log line, so the printed count includes this user.
// Listeners hear of the new user whether or not calibration is started automatically.
void OpenNIDevice::admitUser(XnUserID nId) {
  OpenNIDeviceManager& manager = OpenNIDeviceManager::_singletonPointer;
  manager.addUser(_userGenerator, nId);

  std::ostringstream line;
  line << epochTime() << " " << "New User '" << nId << "' / '" << manager.getNumOfUsers() << "'"
       << "\n";
  printText(line.str());

  XnNodeHandle node = _userGenerator->GetHandle();
  if (_autoCalibrate) {
    // When saved calibration is in use but slot 0 holds no data, neither tracking nor calibration
    // is started for this user. The pose and direct branches are not reached in that case.
    if (_useSavedCalibration && _isCalibrationSaved) {
      // Slot 0 is the only slot used, and every user loads the same saved data from it.
      if (xnIsSkeletonCalibrationData(node, 0)) {
        xnLoadSkeletonCalibrationData(node, nId, 0);
        xnStartSkeletonTracking(node, nId);
        std::ostringstream loaded;
        loaded << "Loaded Calibration Data For User: '" << nId << "'  Slot: " << 0 << "\n";
        printText(loaded.str());
      }
    } else if (g_bNeedPose) {
      xnStartPoseDetection(node, g_strPose, nId);
    } else {
      xnRequestSkeletonCalibration(node, nId, TRUE);
    }
  }

  for (UserListener* listener : _listeners) listener->onNewUser(eventFor(nId));
}

// The id is also taken off the waiting queue, so a person who leaves while queued is never
// admitted later. The total is printed after removal and after the listeners run.
void XN_CALLBACK_TYPE OpenNIDevice::Callback_LostUser(xn::UserGenerator& /*generator*/,
                                                      XnUserID nId, void* pCookie) {
  OpenNIDevice* device = static_cast<OpenNIDevice*>(pCookie);
  OpenNIDeviceManager& manager = OpenNIDeviceManager::_singletonPointer;
  device->_waitingUsers.remove(nId);
  manager.removeUser(nId);
  for (UserListener* listener : device->_listeners) listener->onLostUser(eventFor(nId));
  std::ostringstream line;
  line << epochTime() << " " << "Lost User '" << nId << "'.     Total: '"
       << manager.getNumOfUsers() << "'" << "\n";
  printText(line.str());
}

void XN_CALLBACK_TYPE OpenNIDevice::Callback_UserExit(xn::UserGenerator& /*generator*/,
                                                      XnUserID nId, void* pCookie) {
  OpenNIDevice* device = static_cast<OpenNIDevice*>(pCookie);
  for (UserListener* listener : device->_listeners) listener->onUserExit(eventFor(nId));
}

void XN_CALLBACK_TYPE OpenNIDevice::Callback_UserReEnter(xn::UserGenerator& /*generator*/,
                                                         XnUserID nId, void* pCookie) {
  OpenNIDevice* device = static_cast<OpenNIDevice*>(pCookie);
  for (UserListener* listener : device->_listeners) listener->onUserReEnter(eventFor(nId));
}

// The detected pose name is ignored. Pose detection is stopped for this user before calibration is
// requested, so the pose does not go on being watched during calibration.
void XN_CALLBACK_TYPE OpenNIDevice::Callback_PoseDetected(
    xn::PoseDetectionCapability& /*capability*/, const XnChar* /*strPose*/, XnUserID nId,
    void* pCookie) {
  OpenNIDevice* device = static_cast<OpenNIDevice*>(pCookie);
  XnNodeHandle node = device->_userGenerator->GetHandle();
  xnStopPoseDetection(node, nId);
  xnRequestSkeletonCalibration(node, nId, TRUE);
}

// The pose-progress, pose-end, calibration-start and calibration-progress handlers do nothing.
void XN_CALLBACK_TYPE OpenNIDevice::Callback_PoseInProgress(xn::PoseDetectionCapability&,
                                                            const XnChar*, XnUserID,
                                                            XnPoseDetectionStatus, void*) {}

void XN_CALLBACK_TYPE OpenNIDevice::Callback_PoseDetectionEnd(xn::PoseDetectionCapability&,
                                                              const XnChar*, XnUserID, void*) {}

void XN_CALLBACK_TYPE OpenNIDevice::Callback_CalibrationStart(xn::SkeletonCapability&, XnUserID,
                                                              void*) {}

void XN_CALLBACK_TYPE OpenNIDevice::Callback_CalibrationInProgress(xn::SkeletonCapability&,
                                                                   XnUserID,
                                                                   XnCalibrationStatus, void*) {}

// A failed calibration is retried with the same choice admitUser makes, either pose detection
// again or a new request. This repeats until a calibration succeeds or the user is lost. On
// success, data is saved to slot 0 only when that slot is empty, so the first user calibrated
// keeps it. Listeners hear before tracking starts.
void XN_CALLBACK_TYPE OpenNIDevice::Callback_CalibrationComplete(
    xn::SkeletonCapability& /*capability*/, XnUserID nId, XnCalibrationStatus calibrationError,
    void* pCookie) {
  OpenNIDevice* device = static_cast<OpenNIDevice*>(pCookie);
  XnNodeHandle node = device->_userGenerator->GetHandle();
  if (calibrationError != XN_CALIBRATION_STATUS_OK) {
    if (g_bNeedPose) {
      xnStartPoseDetection(node, g_strPose, nId);
    } else {
      xnRequestSkeletonCalibration(node, nId, TRUE);
    }
    return;
  }
  if (!xnIsSkeletonCalibrationData(node, 0) && device->_useSavedCalibration) {
    xnSaveSkeletonCalibrationData(node, nId, 0);
    device->_isCalibrationSaved = true;
  }
  for (UserListener* listener : device->_listeners) listener->onCalibrationComplete(eventFor(nId));
  xnStartSkeletonTracking(node, nId);
}

}  // namespace Sensa
