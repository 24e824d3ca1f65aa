/*
 * Drives the tracker, the OSC stream and the window for the application object. setup creates the
 * manager's single device and registers this object as its user listener; it also allocates the
 * label buffer and connects the OSC sender. reset and fileDrop close device 0 and the manager,
 * then create a new device from the camera or a recording. Each update first collects any finished
 * host lookup, then advances the manager, rebuilds the textures from borrowed buffers and sends
 * one skeleton message per tracked user. The status line shows the OSC error while one stands, and
 * the device's text otherwise.
 */
#include "app/Trellan.h"

#include <GL/gl.h>

#include <algorithm>
#include <iostream>
#include <stdexcept>

#include "app/ImageSourceKinectColor.h"
#include "app/ImageSourceKinectDepth.h"
#include "app/SkeletonMessage.h"
#include "kit/Color.h"
#include "kit/Rect.h"
#include "kit/gl/gl.h"
#include "tracking/OpenNIDevice.h"
#include "tracking/OpenNIDeviceManager.h"

namespace {

const unsigned long long kNodeFlags = 0x3a;  // image, depth, scene and user
const int kResolutionVGA = 4;
const int kDefaultWidth = 640;
const int kDefaultHeight = 480;
const int kOscPort = 10000;

// Blanks are cut from both ends; an empty or all-blank text gives "". For example, "  ab\n" has
// first = 2 and last = 3, so the result is "ab".
std::string trimmed(const std::string& text) {
  const char* blanks = " \t\r\n\f\v";
  const std::size_t first = text.find_first_not_of(blanks);
  if (first == std::string::npos) return std::string();
  return text.substr(first, text.find_last_not_of(blanks) + 1 - first);
}

}  // namespace

const char* const Trellan::kStatusConnected = "Kinect connected";
const char* const Trellan::kStatusPrompt = "Plug in camera and Reset or drop *.oni file here.";
const char* const Trellan::kStatusPlayingFile = "Playing file ";
const char* const Trellan::kStatusCannotUpdate = "Cannot update device";
const char* const Trellan::kStatusOscUnreachable = "Cannot reach OSC host ";

// The 10 is the unordered_map's initial bucket count, not a number of users.
Trellan::Trellan()
    : userPositions(10),
      isDisplayInput(false),
      isSendOsc(false),
      isDevice(false),
      _manager(nullptr),
      pixels(nullptr),
      numUsers(0),
      openniCenter(0, 0, 0),
      port(0),
      _pixelCount(0),
      _oscBroadcast(false) {}

Trellan::~Trellan() {
  // `pixels` comes from new[] in setup or getUserImage.
  delete[] pixels;
  pixels = nullptr;
  // Device 0 outlives this object in the manager: leave its listener list, so that a
  // later update (of another application object) never calls into a dead one.
  if (_device0) {
    auto& listeners = _device0->_listeners;
    listeners.erase(std::remove(listeners.begin(), listeners.end(), static_cast<Sensa::UserListener*>(this)),
                    listeners.end());
  }
}

void Trellan::setup() {
  // A non-null _manager marks setup as done; reset and fileDrop test the same pointer.
  if (_manager) return;
  // This centre is subtracted from every joint, so a person 2000 mm from the camera is sent with z
  // near 0.
  openniCenter = cinder::Vec3<float>(0, 0, 2000);
  try {
    // The font itself falls back to a serif face, then any face.
    mFont = cinder::Font("Times New Roman", 12);
  } catch (const std::exception&) {
    // The default-constructed font is used when the named one throws.
    mFont = cinder::Font();
  }
  // With USE_THREAD false, the manager does not update on its own; update calls _manager->update()
  // every frame.
  Sensa::OpenNIDeviceManager::USE_THREAD = false;
  // _manager points at the manager's singleton object rather than owning one, and closeDevice
  // points it there again.
  _manager = &Sensa::OpenNIDeviceManager::_singletonPointer;
  isDevice = _manager->createDevices(1, static_cast<int>(kNodeFlags), kResolutionVGA, kResolutionVGA);
  numUsers = 1;
  setStatus(setDevice() ? kStatusConnected : kStatusPrompt);
  _pixelCount = static_cast<std::size_t>(kDefaultWidth) * kDefaultHeight;
  // The buffer is zero-filled and holds 640 × 480 = 307200 values; getUserImage grows it when
  // needed.
  pixels = new unsigned short[_pixelCount]();
  host = "localhost";
  port = kOscPort;
  // The program's own host name, served from the hosts file: connected at once, so the
  // stream is ready when the set-up ends.
  oscHostLookup.cancel();
  // Broadcast is allowed only for this first connection; setOscAddress turns it off for hosts the
  // user sets.
  _oscBroadcast = true;
  connectSender(host);
  isDisplayInput = true;
  isSendOsc = true;
}

void Trellan::shutdown() {}

bool Trellan::setDevice() {
  _device0 = _manager->getDevice(0);
  if (!_device0) return false;
  _device0->_depthShift = 3;
  // Each successful call adds this object to the list again; the destructor's erase removes every
  // copy.
  _device0->_listeners.push_back(this);
  _manager->start();
  _manager->_maxUsers = numUsers;
  return true;
}

void Trellan::closeDevice() {
  if (_device0) {
    _device0->release();
    _device0.reset();
  }
  // The manager is released after device 0, so a following createDevices or createDevice starts
  // from nothing.
  _manager->Release();
  _manager = &Sensa::OpenNIDeviceManager::_singletonPointer;
}

void Trellan::reset() {
  // Before setup has run, reset only runs setup.
  if (!_manager) {
    setup();
    return;
  }
  closeDevice();
  isDevice = _manager->createDevices(1, static_cast<int>(kNodeFlags), kResolutionVGA, kResolutionVGA);
  setStatus(setDevice() ? kStatusConnected : kStatusPrompt);
}

void Trellan::fileDrop(cinder::app::FileDropEvent event) {
  // Nothing dropped: keep what is open rather than closing the camera for nothing.
  if (event.getFiles().empty()) return;
  // setup may open the camera, which is closed again at once by the next line.
  if (!_manager) setup();
  closeDevice();
  // The device is closed: whatever stops the new one from opening leaves the prompt.
  isDevice = false;
  setStatus(kStatusPrompt);
  const std::string path = event.getFile(0).string();
  isDevice = _manager->createDevice(path.c_str(), static_cast<int>(kNodeFlags), 0);
  // setDevice runs only when the device was created, so a failed file never registers a listener.
  if (isDevice && setDevice())
    setStatus(kStatusPlayingFile + path);
  else
    setStatus(kStatusPrompt);
}

void Trellan::update() {
  // This runs before the device check, so a finished host lookup connects even while no device is
  // open.
  takeOscLookup();
  if (!_device0 || !isDevice) return;
  // Any exception from the manager or from texture creation sets the "Cannot update device" status
  // and the frame goes on; an OSC error already shown stays shown.
  try {
    if (!Sensa::OpenNIDeviceManager::USE_THREAD) _manager->update();
    mColorTex = cinder::gl::Texture(getColorImage(), cinder::gl::Texture::Format());
    mDepthTex = cinder::gl::Texture(getDepthImage(), cinder::gl::Texture::Format());
    // Only users added by onNewUser get their texture refreshed.
    for (auto& entry : mUsersTexMap)
      entry.second = cinder::gl::Texture(getUserImage(entry.first), cinder::gl::Texture::Format());
    if (_manager->hasUsers()) {
      _manager->updatePositions(userPositions);
      // isSendOsc gates only the sending; positions are still updated.
      if (isSendOsc)
        for (const auto& entry : userPositions) serializeSkeleton(entry.first, entry.second);
    }
  } catch (...) {
    setStatus(kStatusCannotUpdate);
  }
}

void Trellan::draw() {
  cinder::gl::clear(cinder::ColorA(0, 0, 0, 1), true);
  // The matrices match the 560 × 240 window set in prepareSettings.
  cinder::gl::setMatricesWindow(560, 240, true);
  if (isDisplayInput) {
    cinder::gl::disableDepthWrite();
    cinder::gl::disableDepthRead();
    glColor4f(1, 1, 1, 1);
    if (mColorTex) cinder::gl::draw(mColorTex, cinder::Rectf(2, 34, 272, 214));
    if (mDepthTex) cinder::gl::draw(mDepthTex, cinder::Rectf(274, 34, 542, 214));
  }
  cinder::gl::drawString(status, cinder::Vec2f(5, 224), cinder::ColorA(1, 1, 1, 1), mFont);
  if (isDisplayInput && _manager && _manager->hasUsers()) {
    glDisable(GL_TEXTURE_2D);
    // The origin moves to the depth image's corner, so joints are drawn over the 270 × 180 depth
    // view.
    cinder::gl::translate(cinder::Vec2f(274, 34));
    _manager->renderJoints(270, 180, 1, 3, false);
  }
}

void Trellan::mouseDown(cinder::app::MouseEvent) {}

void Trellan::keyDown(cinder::app::KeyEvent event) {
  // Escape calls quit, then shutdown, which does nothing.
  if (event.getCode() == cinder::app::KeyEvent::KEY_ESCAPE) {
    quit();
    shutdown();
  }
}

void Trellan::prepareSettings(cinder::app::AppBasic::Settings* settings) {
  settings->setFrameRate(30.0f);
  settings->setWindowSize(560, 240);
}

void Trellan::onNewUser(Sensa::UserEvent event) {
  console() << "New User Added With ID: " << event.id << std::endl;
  // insert keeps an existing texture when the same id is reported twice; update replaces this 640
  // × 480 placeholder.
  mUsersTexMap.insert(std::make_pair(static_cast<int>(event.id),
                                     cinder::gl::Texture(kDefaultWidth, kDefaultHeight, cinder::gl::Texture::Format())));
}

void Trellan::onLostUser(Sensa::UserEvent event) {
  console() << "User Lost With ID: " << event.id << std::endl;
  // Erasing an id that was never added changes nothing.
  mUsersTexMap.erase(static_cast<int>(event.id));
}

void Trellan::setNumUsers(unsigned int count) {
  // With no device 0 the count is ignored and numUsers is left unchanged.
  if (!_device0) return;
  _manager->_maxUsers = count;
  numUsers = count;
}

void Trellan::setOscAddress(std::string newHost) {
  host = trimmed(newHost);
  // Nothing more goes to the previous host, whatever the new one turns out to be; its
  // trouble, if any, is no longer news.
  sender.close();
  _oscError.clear();
  status = _deviceStatus;
  _oscBroadcast = false;
  // Numeric text is answered inside start and connected by the next line; a name is answered by
  // its thread and connected in a later update.
  oscHostLookup.start(host);
  takeOscLookup();  // a numeric address is answered at once
}

void Trellan::toggleDisplayInput() { isDisplayInput = !isDisplayInput; }

void Trellan::toggleSendOsc() { isSendOsc = !isSendOsc; }

void Trellan::serializeSkeleton(int id, std::vector<cinder::Vec3<float>> positions) {
  // The time sent is cinder's elapsed seconds since the application started.
  trel::sendSkeleton(id, positions, openniCenter, getElapsedSeconds(), sender);
}

cinder::ImageSourceRef Trellan::getColorImage() {
  const auto* surface = _device0->_colorSurface;
  const uint8_t* data = _device0->getColorMap();
  // A missing surface or map gives a 0 × 0 image instead of reading through a null pointer.
  if (!surface || !data) return std::make_shared<ImageSourceKinectColor>(0, 0, nullptr);
  return std::make_shared<ImageSourceKinectColor>(surface->width, surface->height, data);
}

cinder::ImageSourceRef Trellan::getDepthImage() {
  const auto* surface = _device0->_depthSurface;
  const uint16_t* data = _device0->getDepthMap();
  if (!surface || !data) return std::make_shared<ImageSourceKinectDepth>(0, 0, nullptr);
  return std::make_shared<ImageSourceKinectDepth>(surface->width, surface->height, data);
}

cinder::ImageSourceRef Trellan::getUserImage(int id) {
  // The label image takes the scene analyzer's size; grow the buffer if a recording's
  // map is larger than the usual 640 x 480.
  uint32_t width = kDefaultWidth, height = kDefaultHeight;
  xn::SceneAnalyzer* scene = _device0->_sceneAnalyzer;
  if (scene && scene->IsValid()) {
    xn::SceneMetaData meta;
    scene->GetMetaData(meta);
    if (meta.XRes() > 0 && meta.YRes() > 0) {
      width = meta.XRes();
      height = meta.YRes();
    }
  }
  const std::size_t needed = static_cast<std::size_t>(width) * height;
  // The buffer only grows. A 320 × 240 map (76800 values) reuses the 307200-value buffer, while a
  // 1280 × 1024 map reallocates to 1310720 values.
  if (needed > _pixelCount || !pixels) {
    delete[] pixels;
    _pixelCount = std::max(needed, _pixelCount);
    pixels = new unsigned short[_pixelCount]();
  }
  _device0->getLabelMap(static_cast<unsigned int>(id), pixels);
  // The image borrows `pixels`, which the next call overwrites; update turns each image into a
  // texture right away.
  return std::make_shared<ImageSourceKinectDepth>(width, height, pixels);
}

void Trellan::setStatus(const std::string& text) {
  _deviceStatus = text;
  // While _oscError is non-empty, the device's new text is kept in _deviceStatus but not shown.
  status = _oscError.empty() ? text : _oscError;
}

void Trellan::takeOscLookup() {
  // take hands each answer out once, so each lookup connects or reports exactly once.
  const std::optional<HostLookup::Answer> answer = oscHostLookup.take();
  if (!answer) return;
  if (answer->found)
    connectSender(answer->address);
  else
    reportOscUnreachable();
}

void Trellan::connectSender(const std::string& destination) {
  try {
    // The destination's port is always kOscPort, whatever the host.
    sender.setup(destination, kOscPort, _oscBroadcast);
    _oscError.clear();
    status = _deviceStatus;
  } catch (const std::runtime_error&) {
    reportOscUnreachable();
  }
}

void Trellan::reportOscUnreachable() {
  // The sender is left without a socket: nothing is sent until a host connects.
  _oscError = kStatusOscUnreachable + host;
  console() << _oscError << "; OSC sending paused" << std::endl;
  status = _oscError;
}
