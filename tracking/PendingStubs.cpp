// Temporary do-nothing bodies so the library links while the real ones are written.
// Each block moves out into its own file as that file lands; delete this file when empty.
#include "tracking/OpenNIDevice.h"
#include "tracking/OpenNIDeviceManager.h"
#include "tracking/OpenNIUser.h"

namespace Sensa {

// --- frame loop and users (OpenNIDeviceManagerUpdate.cpp) ---
void OpenNIDeviceManager::update() {}
// Returns at once; no thread or loop is started.
void OpenNIDeviceManager::start() {}
void OpenNIDeviceManager::run() {}
// Frame and user updates leave every device and user as they are.
void OpenNIDeviceManager::UpdateFrame(unsigned int) {}
void OpenNIDeviceManager::UpdateUsers(unsigned int) {}
// Returns an empty pointer, so callers of addUser and the getters below must test the result
// before use.
boost::shared_ptr<OpenNIUser> OpenNIDeviceManager::addUser(xn::UserGenerator*, unsigned int) { return {}; }
void OpenNIDeviceManager::removeUser(unsigned int) {}
boost::shared_ptr<OpenNIUser> OpenNIDeviceManager::getFirstUser() { return {}; }
boost::shared_ptr<OpenNIUser> OpenNIDeviceManager::getSecondUser() { return {}; }
boost::shared_ptr<OpenNIUser> OpenNIDeviceManager::getLastUser() { return {}; }
boost::shared_ptr<OpenNIUser> OpenNIDeviceManager::getUser(int) { return {}; }
bool OpenNIDeviceManager::hasUser(int) { return false; }
bool OpenNIDeviceManager::hasUsers() { return false; }
// Zero users, in line with hasUsers returning false and getUserList returning an empty list.
uint32_t OpenNIDeviceManager::getNumOfUsers() { return 0; }
std::list<boost::shared_ptr<OpenNIUser>> OpenNIDeviceManager::getUserList() { return {}; }
// The caller's map is left unchanged.
void OpenNIDeviceManager::updatePositions(JointPositionMap&) {}
void OpenNIDeviceManager::renderJoints(float, float, float, float, bool) {}
void OpenNIDeviceManager::renderJointsWS(float, float) {}

// --- per-device services (OpenNIDeviceManagerServices.cpp) ---
uint16_t* OpenNIDeviceManager::getDepthMap(unsigned int) { return nullptr; }
// Every map getter here returns null, so callers must check before reading pixels.
uint16_t* OpenNIDeviceManager::getDepthMapShift(unsigned int, unsigned int) { return nullptr; }
uint8_t* OpenNIDeviceManager::getColorMap(unsigned int) { return nullptr; }
void OpenNIDeviceManager::GetUserMap(unsigned int, unsigned int, unsigned short*) {}
void OpenNIDeviceManager::SetPrimaryBuffer(unsigned int, unsigned int) {}
void OpenNIDeviceManager::CalcDepthImageRealWorld(unsigned int, unsigned short*, XnVector3D*) {}
void OpenNIDeviceManager::SetFrameSync(unsigned int, unsigned int) {}
void OpenNIDeviceManager::AlignRGBAndDepth(unsigned int) {}
void OpenNIDeviceManager::CalcFieldOfView(unsigned int) {}
// Both field-of-view getters return 0, so a caller dividing by them must guard against zero.
float OpenNIDeviceManager::GetFieldOfViewH(unsigned int) { return 0; }
float OpenNIDeviceManager::GetFieldOfViewV(unsigned int) { return 0; }

// --- device frame reading (OpenNIDeviceFrames.cpp) ---
void OpenNIDevice::readFrame() {}
// The colour surface's own block, not a copy; null when the device holds no surface.
uint8_t* OpenNIDevice::getColorMap() { return _colorSurface ? _colorSurface->data : nullptr; }
// Returns the stored pointer as is, which may be null; the caller does not own the buffer.
uint16_t* OpenNIDevice::getDepthMap() { return _depthMap; }
uint16_t* OpenNIDevice::getRawDepthMap() { return _rawDepthMap; }
uint8_t* OpenNIDevice::getDepthMap24() { return _depthMap24; }
XnVector3D* OpenNIDevice::getDepthMapRealWorld() { return _depthMapRealWorld; }
void OpenNIDevice::getLabelMap(unsigned int, unsigned short*) {}
void OpenNIDevice::calculateHistogram() {}
void OpenNIDevice::calcDepthImageRealWorld() {}
void OpenNIDevice::calcDepthImageRealWorld(XnVector3D*) {}
void OpenNIDevice::calcDepthImageRealWorld(unsigned short*, XnVector3D*) {}
void OpenNIDevice::remapDepthMap(unsigned short*, unsigned short, bool) {}
// Stored as given, with no check that the near limit is below the far one.
void OpenNIDevice::setLimits(int nearLimit, int farLimit) { _nearLimit = nearLimit; _farLimit = farLimit; }
// Only records the flag; nothing here applies it to a depth map.
void OpenNIDevice::setDepthInvert(bool invert) { _depthInvert = invert; }
void OpenNIDevice::setAlignWithDepthGenerator() {}
void OpenNIDevice::resetUser(int) {}

// --- users (OpenNIUser.cpp) ---
float g_Colors[11][3] = {{0, 1, 1}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}, {1, 0.5f, 0}, {0.5f, 1, 0},
                         {0, 0.5f, 1}, {0.5f, 0, 1}, {1, 1, 0.5f}, {1, 1, 1}, {0, 0, 1}};
// The colour rule cycles over this many entries of g_Colors.
int nColors = 10;
int g_BoneIndexArray[24] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12,
                            13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24};
int g_UsedBoneIndexArray[15] = {1, 2, 3, 6, 7, 9, 12, 13, 15, 17, 18, 20, 21, 22, 24};
// Here init is not called, so the bone list stays empty and the state starts at 0 (idle).
OpenNIUser::OpenNIUser(int id, OpenNIDevice* device)
    : _device(device), _depthGen(nullptr), _id(uint32_t(id)), _userColor{0, 0, 0},
      _avgPosConfidence(0), _userPosition(), _userState(0) {}
OpenNIUser::~OpenNIUser() {}
void OpenNIUser::init() {}
void OpenNIUser::update() {}
void OpenNIUser::updateBody() {}
void OpenNIUser::updatePixels() {}
// 5 is the tracking state number that the drawing code also tests.
bool OpenNIUser::isTracking() { return _userState == 5; }
void OpenNIUser::updatePositions(JointPositionMap&) {}
void OpenNIUser::updatePosition(int, JointPositionMap&) {}
// Always null, so getBone results must be checked.
OpenNIBone* OpenNIUser::getBone(int) { return nullptr; }
// A copy of the bone pointers, empty as the constructor here creates none.
std::vector<OpenNIBone*> OpenNIUser::getBoneList() { return _boneList; }
// Returns the stored member by reference, never updated here.
cinder::Vec3f& OpenNIUser::getCenterOfMass(bool) { return _centerOfMass; }
// false tells the caller that no position was read.
bool OpenNIUser::getUserPosition() { return false; }
cinder::Vec3f OpenNIUser::GetUpVector() { return {}; }
cinder::Vec3f OpenNIUser::GetForwardVector() { return {}; }
void OpenNIUser::saveCalibrationDataToFile(const std::string&) {}
void OpenNIUser::loadCalibrationDataToFile(const std::string&) {}

// --- user drawing (OpenNIUserDrawing.cpp) ---
void OpenNIUser::renderJoints(float, float, float, float, bool) {}
// None of the three drawing calls emits any OpenGL commands.
void OpenNIUser::renderBone(int, int, float, float, float, bool, bool) {}
void OpenNIUser::renderJointsRealWorld(float, float) {}

}  // namespace Sensa
