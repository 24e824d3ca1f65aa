#pragma once
// The application object: opens the depth camera (or a dropped recording), tracks its
// users, streams each tracked skeleton as OSC and draws the camera images with the
// joints into a 560 x 240 area. A host view owns it by value and calls setup once,
// update and draw every frame, fileDrop on drops and the control operations.
#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "kit/Font.h"
#include "kit/ImageIo.h"
#include "kit/Surface.h"
#include "kit/Vector.h"
#include "kit/app/AppBasic.h"
#include "kit/gl/Texture.h"
#include "app/HostLookup.h"
#include "kit/osc/OscSender.h"
#include "tracking/OpenNITypes.h"

namespace Sensa {
class OpenNIDevice;
class OpenNIDeviceManager;
}  // namespace Sensa

class Trellan : public cinder::app::AppBasic, private Sensa::UserListener {
 public:
  // Status line texts.
  static const char* const kStatusConnected;    // "Kinect connected"
  static const char* const kStatusPrompt;       // "Plug in camera and Reset or drop *.oni file here."
  static const char* const kStatusPlayingFile;  // "Playing file " + path
  static const char* const kStatusCannotUpdate; // "Cannot update device"
  static const char* const kStatusOscUnreachable;  // "Cannot reach OSC host " + host

  Trellan();
  ~Trellan() override;

  // Host lifecycle. setup runs once; later calls do nothing.
  void setup() override;
  void shutdown() override;
  void update() override;
  void draw() override;
  void mouseDown(cinder::app::MouseEvent event) override;
  void keyDown(cinder::app::KeyEvent event) override;
  // Opens the first dropped path as a recording in place of the camera; a drop with no
  // path changes nothing.
  void fileDrop(cinder::app::FileDropEvent event) override;
  void prepareSettings(cinder::app::AppBasic::Settings* settings) override;

  // Window controls. reset and fileDrop run setup first if it has not run yet.
  void reset();
  void toggleDisplayInput();
  void toggleSendOsc();
  void setNumUsers(unsigned int count);
  // Leading and trailing blanks are not part of the host. A name is looked up off the
  // frame thread: sending pauses until it is found, and the latest host set wins.
  void setOscAddress(std::string host);

  // Called by device 0 inside the manager's update.
  void onNewUser(Sensa::UserEvent event) override;
  void onLostUser(Sensa::UserEvent event) override;

  // Internal steps, public for the tests.
  bool setDevice();
  void serializeSkeleton(int id, std::vector<cinder::Vec3<float>> positions);
  // Images over device 0's colour map, depth map and one user's label image (written
  // into `pixels`). Each is sized from the device's own map, so a recording of another
  // resolution is neither over-read nor over-written.
  cinder::ImageSourceRef getColorImage();
  cinder::ImageSourceRef getDepthImage();
  cinder::ImageSourceRef getUserImage(int id);
  // The OSC host's name is still being looked up.
  bool isLookingUpOscHost() const { return oscHostLookup.pending(); }

  cinder::SurfaceT<unsigned short> originalDepthSurface;
  cinder::SurfaceT<unsigned short> resizedSurface;
  std::unordered_map<int, std::vector<cinder::Vec3<float>>> userPositions;
  bool isDisplayInput;
  bool isSendOsc;
  bool isDevice;
  Sensa::OpenNIDeviceManager* _manager;
  boost::shared_ptr<Sensa::OpenNIDevice> _device0;
  cinder::gl::Texture mColorTex;
  cinder::gl::Texture mDepthTex;
  std::map<int, cinder::gl::Texture> mUsersTexMap;
  unsigned short* pixels;
  unsigned int numUsers;
  cinder::Font mFont;
  std::string pixStr, pixStrZ, skelStrZ;
  cinder::Vec3<float> openniCenter;
  cinder::osc::Sender sender;
  std::string host;
  std::string status;
  int port;
  HostLookup oscHostLookup;

 private:
  // Sets the status line for the device's state; while the OSC host cannot be reached
  // the line keeps saying so, and the device's text shows again once it can.
  void setStatus(const std::string& text);
  // Connects the sender once the lookup has answered; reports a host that cannot be
  // reached.
  void takeOscLookup();
  // Connects the sender to a numeric address or a name (looked up here and now).
  void connectSender(const std::string& destination);
  void reportOscUnreachable();
  // Closes device 0 and the manager so that a new device can be created.
  void closeDevice();

  std::size_t _pixelCount;     // values allocated at `pixels`
  std::string _deviceStatus;   // the device's status text, shown when OSC is fine
  std::string _oscError;       // non-empty while the OSC host cannot be reached
  bool _oscBroadcast;          // the sender's socket may broadcast
};
