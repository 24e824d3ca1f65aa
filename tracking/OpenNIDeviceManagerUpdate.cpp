// The manager's frame cycle, its user list and the optional update thread.
//
// Locking in threaded mode: the update thread holds _mutex while devices read their
// frames and users read their skeletons, and addUser/removeUser (run by OpenNI's
// callbacks inside the wait) hold it while they change the user list. The queries and
// fan-out operations take no lock: a reader on another thread holds _mutex around them.
#include <cstdio>
#include <cstdlib>

#include <boost/thread/locks.hpp>

#include "tracking/Console.h"
#include "tracking/OpenNIDevice.h"
#include "tracking/OpenNIDeviceManager.h"
#include "tracking/OpenNIUser.h"

namespace Sensa {

namespace {

// Holds the manager's mutex only in threaded mode.
boost::unique_lock<boost::mutex> lockInThreadedMode(boost::mutex& mutex) {
  boost::unique_lock<boost::mutex> lock(mutex, boost::defer_lock);
  if (OpenNIDeviceManager::USE_THREAD) lock.lock();
  return lock;
}

}  // namespace

void OpenNIDeviceManager::update() {
  if (!USE_THREAD && !_isGenerating) start();

  if (_primaryGenerator != nullptr) {
    // A primary generator without a node makes OpenNI refuse the wait; the refusal is
    // printed and the frame is still brought forward, without waiting, so that the
    // stream does not stop on a wrong choice of primary generator.
    const bool noNode = !_primaryGenerator->IsValid();
    checkStatus("WaitAndUpdateAll",
                xnWaitOneUpdateAll(_context.GetUnderlyingObject(), _primaryGenerator->GetHandle()));
    if (noNode) xnWaitNoneUpdateAll(_context.GetUnderlyingObject());
  } else if (_playback.following()) {
    playRecording();
  } else {
    checkStatus("WaitAndUpdateAll", xnWaitNoneUpdateAll(_context.GetUnderlyingObject()));
  }

  // A place freed by a lost user or a higher limit goes to someone refused earlier.
  for (const boost::shared_ptr<OpenNIDevice>& device : _deviceList) device->admitWaitingUsers();

  boost::unique_lock<boost::mutex> lock = lockInThreadedMode(_mutex);
  for (const boost::shared_ptr<OpenNIDevice>& device : _deviceList) device->readFrame();
  for (const boost::shared_ptr<OpenNIUser>& user : _userList) user->update();
}

void OpenNIDeviceManager::start() {
  _isRunning = false;
  if (USE_THREAD) {
    printText("Starting thread on device manager\n");
    // A second update thread is a caller's error that stops the process, in every build.
    if (_thread) {
      fprintf(stderr, "SensaOpenNIDeviceManager:%d: %s: Assertion `!_thread' failed.\n", __LINE__,
              __func__);
      abort();
    }
    _isRunning = true;
    _thread.reset(new boost::thread(&OpenNIDeviceManager::run, this));
  }
  _context.StartGeneratingAll();
  _isGenerating = true;
}

void OpenNIDeviceManager::run() {
  while (_isRunning) {
    update();
    // Without a primary generator the update does not wait; let other threads in.
    boost::this_thread::yield();
  }
}

void OpenNIDeviceManager::UpdateFrame(unsigned int) {}

void OpenNIDeviceManager::UpdateUsers(unsigned int) {}

boost::shared_ptr<OpenNIUser> OpenNIDeviceManager::addUser(xn::UserGenerator*, unsigned int id) {
  boost::unique_lock<boost::mutex> lock = lockInThreadedMode(_mutex);
  // Callbacks only come from an existing device; without one there is nothing to read from.
  if (_deviceList.empty()) return boost::shared_ptr<OpenNIUser>();
  boost::shared_ptr<OpenNIUser> user(new OpenNIUser(static_cast<int>(id), _deviceList.front().get()));
  _userList.push_back(user);
  return user;
}

void OpenNIDeviceManager::removeUser(unsigned int id) {
  boost::shared_ptr<OpenNIUser> removed;  // destroyed after the lock is released
  boost::unique_lock<boost::mutex> lock = lockInThreadedMode(_mutex);
  for (auto it = _userList.begin(); it != _userList.end(); ++it) {
    if ((*it)->getId() == id) {
      removed = *it;
      _userList.erase(it);
      break;
    }
  }
  if (lock.owns_lock()) lock.unlock();
}

boost::shared_ptr<OpenNIUser> OpenNIDeviceManager::getFirstUser() {
  return _userList.empty() ? boost::shared_ptr<OpenNIUser>() : _userList.front();
}

boost::shared_ptr<OpenNIUser> OpenNIDeviceManager::getSecondUser() {
  if (_userList.size() < 2) return boost::shared_ptr<OpenNIUser>();
  return *std::next(_userList.begin());
}

boost::shared_ptr<OpenNIUser> OpenNIDeviceManager::getLastUser() {
  return _userList.empty() ? boost::shared_ptr<OpenNIUser>() : _userList.back();
}

boost::shared_ptr<OpenNIUser> OpenNIDeviceManager::getUser(int id) {
  for (const boost::shared_ptr<OpenNIUser>& user : _userList) {
    if (user->getId() == static_cast<uint32_t>(id)) return user;
  }
  return boost::shared_ptr<OpenNIUser>();
}

bool OpenNIDeviceManager::hasUser(int id) { return getUser(id) != nullptr; }

bool OpenNIDeviceManager::hasUsers() { return !_userList.empty(); }

uint32_t OpenNIDeviceManager::getNumOfUsers() {
  uint32_t count = 0;
  for (auto it = _userList.begin(); it != _userList.end(); ++it) ++count;
  return count;
}

std::list<boost::shared_ptr<OpenNIUser>> OpenNIDeviceManager::getUserList() { return _userList; }

void OpenNIDeviceManager::updatePositions(JointPositionMap& positions) {
  for (const boost::shared_ptr<OpenNIUser>& user : _userList) {
    if (user->isTracking()) user->updatePositions(positions);
  }
}

void OpenNIDeviceManager::renderJoints(float width, float height, float depthScale,
                                       float pointSize, bool useDepth) {
  for (const boost::shared_ptr<OpenNIUser>& user : _userList) {
    user->renderJoints(width, height, depthScale, pointSize, useDepth);
  }
}

void OpenNIDeviceManager::renderJointsWS(float pointSize, float zScale) {
  for (const boost::shared_ptr<OpenNIUser>& user : _userList) {
    user->renderJointsRealWorld(pointSize, zScale);
  }
}

}  // namespace Sensa
