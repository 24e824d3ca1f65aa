#pragma once
// The program's one OpenNI context: devices, generators, users and the frame update.
#include <XnCppWrapper.h>
#include <boost/shared_ptr.hpp>
#include <boost/thread/mutex.hpp>
#include <boost/thread/thread.hpp>

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <vector>

#include "tracking/OpenNITypes.h"
#include "tracking/RecordingFile.h"
#include "tracking/RecordingPlayback.h"

namespace Sensa {

class OpenNIDevice;
class OpenNIUser;

// The global error-state handler handed to OpenNI; prints one line per change.
void XN_CALLBACK_TYPE onErrorStateChanged(XnStatus errorState, void* cookie);

class OpenNIDeviceManager {
 public:
  OpenNIDeviceManager();
  ~OpenNIDeviceManager();
  OpenNIDeviceManager(const OpenNIDeviceManager&) = delete;
  OpenNIDeviceManager& operator=(const OpenNIDeviceManager&) = delete;

  // Context, live cameras and teardown.
  void Init();
  bool createDevices(uint32_t deviceCount, int nodeTypeFlags, int colorResolution,
                     int depthResolution);
  boost::shared_ptr<OpenNIDevice> getDevice(uint32_t deviceIdx);
  void Release();
  void AllocateMem(uint32_t width, uint32_t height);

  // Recording playback and the one-camera shorthand.
  bool createDevice(const char* path, int nodeTypeFlags, int deviceId);
  boost::shared_ptr<OpenNIDevice> createDevice(int nodeTypeFlags, int colorResolution,
                                               int depthResolution);
  void setFrame(unsigned long frame, unsigned int index);
  uint32_t getTotalNumFrames(unsigned int index);

  // Frame cycle.
  void update();
  void start();
  void run();
  void UpdateFrame(unsigned int deviceIdx);
  void UpdateUsers(unsigned int deviceIdx);

  // Users.
  boost::shared_ptr<OpenNIUser> addUser(xn::UserGenerator* userGen, unsigned int id);
  void removeUser(unsigned int id);
  boost::shared_ptr<OpenNIUser> getFirstUser();
  boost::shared_ptr<OpenNIUser> getSecondUser();
  boost::shared_ptr<OpenNIUser> getLastUser();
  boost::shared_ptr<OpenNIUser> getUser(int id);
  bool hasUser(int id);
  bool hasUsers();
  uint32_t getNumOfUsers();
  std::list<boost::shared_ptr<OpenNIUser>> getUserList();
  void updatePositions(JointPositionMap& positions);
  void renderJoints(float width, float height, float depthScale, float pointSize,
                    bool useDepth);
  void renderJointsWS(float pointSize, float zScale);

  // Per-device services, addressed by device index (unchecked).
  uint16_t* getDepthMap(unsigned int deviceIdx);
  uint16_t* getDepthMapShift(unsigned int deviceIdx, unsigned int shiftMul);
  uint8_t* getColorMap(unsigned int deviceIdx);
  void GetUserMap(unsigned int deviceIdx, unsigned int userId, unsigned short* labelMap);
  void SetPrimaryBuffer(unsigned int deviceIdx, unsigned int type);
  void CalcDepthImageRealWorld(unsigned int deviceIdx, unsigned short* pixelData,
                               XnVector3D* worldData);
  void SetFrameSync(unsigned int deviceIdx1, unsigned int deviceIdx2);
  void AlignRGBAndDepth(unsigned int deviceIdx);
  void CalcFieldOfView(unsigned int deviceIdx);
  float GetFieldOfViewH(unsigned int deviceIdx);
  float GetFieldOfViewV(unsigned int deviceIdx);

  // Members, in the order the tracking layer documents them.
  bool _contextInitialized;
  boost::shared_ptr<boost::thread> _thread;
  boost::mutex _mutex;
  std::atomic<bool> _isRunning;
  bool _isGenerating;
  xn::Context _context;
  xn::Player _player;
  uint32_t _maxUsers;
  std::list<boost::shared_ptr<OpenNIDevice>> _deviceList;
  std::list<boost::shared_ptr<OpenNIUser>> _userList;
  xn::Query* _query;
  xn::Generator* _primaryGenerator;
  std::vector<xn::DepthGenerator> _depthGenerators;
  std::vector<xn::ImageGenerator> _imageGenerators;
  std::vector<xn::IRGenerator> _irGenerators;
  std::vector<xn::SceneAnalyzer> _sceneAnalyzers;
  std::vector<xn::UserGenerator> _userGenerators;
  std::vector<xn::HandsGenerator> _handsGenerators;
  xn::DepthMetaData _depthMetaData;
  xn::ImageMetaData _imageMetaData;
  xn::IRMetaData _irMetaData;
  xn::SceneMetaData _sceneMetaData;
  uint32_t _numDevices;
  uint32_t _numDepthGenerators;
  uint32_t _numImageGenerators;
  uint32_t _numIRGenerators;
  uint32_t _numSceneAnalyzers;
  uint32_t _numUserGenerators;
  uint16_t* _depthShiftBuffer;
  uint8_t* _colorBuffer;
  float _fovH, _fovV;
  float _fovSpanH, _fovSpanV;
  // The error-state registration of the open context, dropped before the context goes.
  XnCallbackHandle _errorStateCallback;

  // A context has started, so OpenNI has loaded its modules (it keeps them loaded).
  bool _modulesLoaded;
  // What _depthShiftBuffer and _colorBuffer hold (values, bytes): they grow with frames.
  size_t _depthShiftBufferValues;
  size_t _colorBufferBytes;
  // Has the singleton released at exit before OpenNI modules tear down the statics
  // that their nodes still use: called whenever a creation returns; registers once,
  // after the modules were first loaded.
  static void releaseBeforeModulesAtExit();
  struct ReleaseAtExitOnReturn {
    ~ReleaseAtExitOnReturn() { releaseBeforeModulesAtExit(); }
  };
  // How the frame loop reads the open recording, and what it does where it stops.
  RecordingPlayback _playback;
  // The open recording's file, which the probe checked and OpenNI plays.
  std::unique_ptr<RecordingFile> _recordingFile;
  // One frame of the recording: the next depth frame with what was recorded beside it.
  // Where playback stops, says so once, and lets the people in it leave.
  void playRecording();
  // Unregisters the error-state handler and shuts the context down.
  void shutDownContext();
  // Devices, generators or a player are left from an earlier creation (then only a
  // Release lets a new creation line devices up with their list entries again).
  bool holdsNodes() const;

  // Threaded mode switch; set before any device is created.
  static bool USE_THREAD;
  // The one instance (an object, despite its name).
  static OpenNIDeviceManager _singletonPointer;
};

}  // namespace Sensa
