#pragma once
// One camera or one opened recording: its generators (owned by the manager), its frame
// buffers, its user listeners and the OpenNI user callbacks.
#include <XnCppWrapper.h>
#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "tracking/OpenNITypes.h"

namespace Sensa {

class OpenNIDeviceManager;
class OpenNIUser;

// Shared by all devices for the life of the process: whether calibration needs the
// pose, and the pose's name as OpenNI reports it.
extern bool g_bNeedPose;
extern char g_strPose[128];

class OpenNIDevice {
 public:
  OpenNIDevice(int id, OpenNIDeviceManager* manager);
  OpenNIDevice(int id, OpenNIDeviceManager* manager, xn::Device* device);
  ~OpenNIDevice();
  OpenNIDevice(const OpenNIDevice&) = delete;
  OpenNIDevice& operator=(const OpenNIDevice&) = delete;

  // Construction, initialisation and buffers.
  void privateInit();
  void release();
  bool init(unsigned long long nodeTypeFlags, int colorResolution, int depthResolution);
  void setResolution(ProductionNodeType type, int resolution, int fps);
  void allocate(unsigned long long nodeTypeFlags);
  void setPrimaryBuffer(int types);
  void setMirrorMode(int types, bool mirror);

  // Frame reading and depth maps.
  void readFrame();
  uint8_t* getColorMap();
  uint16_t* getDepthMap();
  uint16_t* getRawDepthMap();
  uint8_t* getDepthMap24();
  XnVector3D* getDepthMapRealWorld();
  void getLabelMap(unsigned int id, unsigned short* labelMap);
  void calculateHistogram();
  void calcDepthImageRealWorld();
  void calcDepthImageRealWorld(XnVector3D* worldData);
  void calcDepthImageRealWorld(unsigned short* pixelData, XnVector3D* worldData);
  void remapDepthMap(unsigned short* outPixels, unsigned short factor, bool invert);
  void setLimits(int nearLimit, int farLimit);
  void setDepthInvert(bool invert);
  void setAlignWithDepthGenerator();
  void resetUser(int id);

  // User detection and calibration.
  bool requestUserCalibration();
  void setSkeletonProfile(XnSkeletonProfile profile);
  void setSkeletonSmoothing(float smoothing);
  // Takes up people refused at the user limit, in the order they came, while the
  // manager has room for them: the same lines, calibration request and announcements
  // as on arrival. The manager's update calls it every frame.
  void admitWaitingUsers();

  static void XN_CALLBACK_TYPE Callback_NewUser(xn::UserGenerator& generator, XnUserID nId,
                                                void* pCookie);
  static void XN_CALLBACK_TYPE Callback_LostUser(xn::UserGenerator& generator, XnUserID nId,
                                                 void* pCookie);
  static void XN_CALLBACK_TYPE Callback_UserExit(xn::UserGenerator& generator, XnUserID nId,
                                                 void* pCookie);
  static void XN_CALLBACK_TYPE Callback_UserReEnter(xn::UserGenerator& generator,
                                                    XnUserID nId, void* pCookie);
  static void XN_CALLBACK_TYPE Callback_PoseDetected(xn::PoseDetectionCapability& capability,
                                                     const XnChar* strPose, XnUserID nId,
                                                     void* pCookie);
  static void XN_CALLBACK_TYPE Callback_PoseInProgress(
      xn::PoseDetectionCapability& capability, const XnChar* strPose, XnUserID nId,
      XnPoseDetectionStatus poseError, void* pCookie);
  static void XN_CALLBACK_TYPE Callback_PoseDetectionEnd(
      xn::PoseDetectionCapability& capability, const XnChar* strPose, XnUserID nId,
      void* pCookie);
  static void XN_CALLBACK_TYPE Callback_CalibrationStart(xn::SkeletonCapability& capability,
                                                         XnUserID nId, void* pCookie);
  static void XN_CALLBACK_TYPE Callback_CalibrationInProgress(
      xn::SkeletonCapability& capability, XnUserID nId, XnCalibrationStatus calibrationError,
      void* pCookie);
  static void XN_CALLBACK_TYPE Callback_CalibrationComplete(
      xn::SkeletonCapability& capability, XnUserID nId, XnCalibrationStatus calibrationError,
      void* pCookie);

  // Members, in the order the tracking layer documents them.
  int32_t _id;
  OpenNIDeviceManager* _manager;
  bool _depthInvert;
  bool _useHistogram;
  bool _autoCalibrate;
  xn::Context* _context;
  XnStatus _status;
  std::vector<UserListener*> _listeners;
  OpenNISurfaceT<unsigned char>* _colorSurface;
  OpenNISurfaceT<unsigned char>* _irSurface;
  OpenNISurfaceT<unsigned char>* _depthSurface;
  int32_t _depth24BytesPerPixel;
  uint16_t* _irMap;
  uint8_t* _irMap8;
  uint16_t* _depthMap;
  uint16_t* _rawDepthMap;
  uint8_t* _depthMap24;
  XnVector3D* _depthMapRealWorld;
  XnVector3D* _depthMapProjective;
  uint8_t* _histogramMap;
  int32_t _histogramSize;
  float* _histogram;
  int32_t _depthShift;
  int32_t _skeletonProfile;
  const XnUInt8* _imageData;
  const XnDepthPixel* _depthData;
  const XnIRPixel* _irData;
  bool _isImageOn;
  bool _isIROn;
  bool _isDepthOn;
  bool _isSceneOn;
  bool _isUserOn;
  bool _useSavedCalibration;
  bool _isCalibrationSaved;
  float _minConfidence;
  xn::Generator* _primaryGenerator;
  xn::DepthGenerator* _depthGenerator;
  xn::ImageGenerator* _imageGenerator;
  xn::IRGenerator* _irGenerator;
  xn::UserGenerator* _userGenerator;
  xn::SceneAnalyzer* _sceneAnalyzer;
  xn::ImageMetaData _imageMetaData;
  xn::IRMetaData _irMetaData;
  xn::DepthMetaData _depthMetaData;
  xn::SceneMetaData _sceneMetaData;
  int32_t _nearLimit;
  int32_t _farLimit;

  // Frames whose size the buffers could not take, by kind (ProductionNodeType bits):
  // each run of them is reported once.
  int _skippedKinds;

  // Kept for completeness; nothing sets, reads or passes these on.
  std::string _name;
  xn::ProductionNode _device;
  xn::EnumerationErrors* _errors;
  bool _isAudioOn;
  bool _isHandsOn;
  xn::HandsGenerator* _handsGenerator;
  xn::AudioMetaData _audioMetaData;
  std::list<boost::shared_ptr<OpenNIUser>> _userList;

  // People refused at the user limit and not lost since, oldest first.
  std::list<XnUserID> _waitingUsers;

 private:
  // Adds the user to the manager, prints its line, starts its calibration and tells the
  // listeners.
  void admitUser(XnUserID id);

  // The buffers of a kind, made (again) for frames of width x height when they are of
  // another size; every one of them or none: false when they cannot be had. The depth
  // and infrared sizes are those of _depthSurface and _irSurface.
  bool fitDepthBuffers(uint32_t width, uint32_t height);
  bool fitIRBuffers(uint32_t width, uint32_t height);
  bool fitColorSurface(uint32_t width, uint32_t height);
  void freeDepthBuffers();
  void freeIRBuffers();
  // A frame of `kind` could not be read whole: says `what` when a run of them begins.
  void skipFrame(ProductionNodeType kind, const std::string& what);
  void frameRead(ProductionNodeType kind) { _skippedKinds &= ~int(kind); }
};

}  // namespace Sensa
