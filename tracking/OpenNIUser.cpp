/*
 * Keeps one OpenNI user id in step with the device's user and depth generators. The constructor
 * runs init, which builds the 24 bones the user owns and picks its colour; per frame, update reads
 * every skeleton joint into those bones and sets the user's state to tracking or idle. That state
 * gates updatePositions here and all drawing in OpenNIUserDrawing.cpp, so update must run before
 * them in a frame. The query methods read the device's generators directly on each call rather
 * than the bones.
 */
#include "tracking/OpenNIUser.h"

#include <cmath>
#include <sstream>

#include "tracking/Console.h"
#include "tracking/OpenNIDevice.h"

namespace Sensa {

// The colour of user id n is entry (n - 1) % 10, so ids 1 and 11 share {0, 1, 1}.
float g_Colors[11][3] = {
    {0, 1, 1},   {0, 1, 0},   {1, 1, 0}, {1, 0, 0},   {1, 0.5f, 0}, {0.5f, 1, 0},
    {0, 0.5f, 1}, {0.5f, 0, 1}, {1, 1, 0.5f}, {1, 1, 1}, {0, 0, 1}};
// The colour rule cycles through the first ten entries only.
int nColors = 10;
// Bone k carries joint id k + 1, the JointId numbering, which is why getBone subtracts one.
int g_BoneIndexArray[24] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12,
                            13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24};
int g_UsedBoneIndexArray[15] = {1, 2, 3, 6, 7, 9, 12, 13, 15, 17, 18, 20, 21, 22, 24};

namespace {

// The drawing code repeats 5 as its own tracking constant, so the two must stay equal.
const int kSkeletonTracking = 5;
const int kSkeletonIdle = 0;

bool hasNode(const xn::ProductionNode* node) { return node != nullptr && node->IsValid(); }

// Projective components below 0 (or not a number) are kept at 0.
float atLeastZero(float v) { return v > 0.0f ? v : 0.0f; }

}  // namespace

// init runs here, so a constructed user always holds 24 bones and a depth generator pointer taken
// at this moment.
OpenNIUser::OpenNIUser(int id, OpenNIDevice* device)
    : _device(device),
      _depthGen(nullptr),
      _id(static_cast<uint32_t>(id)),
      _userColor{0, 0, 0},
      _avgPosConfidence(0),
      _userPosition(),
      _userState(kSkeletonIdle) {
  init();
}

// Bone pointers handed out by getBone or getBoneList dangle once this runs.
OpenNIUser::~OpenNIUser() {
  std::ostringstream line;
  line << "DESTRUCTOR USER ID: " << _id << "\n";
  printText(line.str());
  for (OpenNIBone* bone : _boneList) delete bone;
  _boneList.clear();
}

void OpenNIUser::init() {
  // Unsigned arithmetic keeps id 0 in range: 0 - 1u wraps to 4294967295, and % 10 gives 5, the
  // colour {0.5, 1, 0}.
  const uint32_t colorIndex = (_id - 1u) % static_cast<uint32_t>(nColors);
  for (int c = 0; c < 3; ++c) _userColor[c] = g_Colors[colorIndex][c];

  _boneList.reserve(JOINT_COUNT);
  for (int k = 0; k < JOINT_COUNT; ++k) {
    OpenNIBone* bone = new OpenNIBone();
    bone->id = g_BoneIndexArray[k];
    bone->active = true;
    _boneList.push_back(bone);
  }
  _avgPosConfidence = 0;
  // Read once here: a depth generator the device creates later is not seen by updateBody's
  // projection.
  _depthGen = _device ? _device->_depthGenerator : nullptr;
}

void OpenNIUser::update() { updateBody(); }

// Without a user generator the state is left as it was; when OpenNI is not tracking the id, the
// state goes idle and every bone keeps its last values.
void OpenNIUser::updateBody() {
  if (!_device || !hasNode(_device->_userGenerator)) return;
  xn::SkeletonCapability skeleton = _device->_userGenerator->GetSkeletonCap();
  if (!skeleton.IsTracking(_id)) {
    _userState = kSkeletonIdle;
    return;
  }

  // Without a depth node, positionProjective keeps whatever it last held while the real-world
  // position still updates.
  const bool canProject = hasNode(_depthGen);
  float confidenceSum = 0;
  for (int k = 0; k < JOINT_COUNT; ++k) {
    OpenNIBone* bone = _boneList[k];
    const XnSkeletonJoint joint = static_cast<XnSkeletonJoint>(g_BoneIndexArray[k]);

    // Fresh records per joint: a joint that OpenNI does not deliver must not take over
    // the values of the joint read before it. Such a joint keeps its last values, is
    // marked inactive and counts with confidence 0.
    XnSkeletonJointPosition jointPosition = {};
    XnSkeletonJointOrientation jointOrientation = {};
    // Position and orientation are read independently, so a bone may have a fresh position and a
    // stale orientation, or the reverse.
    const XnStatus positionStatus = skeleton.GetSkeletonJointPosition(_id, joint, jointPosition);
    const XnStatus orientationStatus =
        skeleton.GetSkeletonJointOrientation(_id, joint, jointOrientation);

    if (positionStatus == XN_STATUS_OK) {
      bone->active = true;
      bone->position = cinder::Vec3f(jointPosition.position.X, jointPosition.position.Y,
                                     jointPosition.position.Z);
      if (canProject) {
        XnPoint3D projective = jointPosition.position;
        // One point, converted in place: the same array is both input and output.
        _depthGen->ConvertRealWorldToProjective(1, &projective, &projective);
        bone->positionProjective = cinder::Vec3f(
            atLeastZero(projective.X), atLeastZero(projective.Y), atLeastZero(projective.Z));
      }
      bone->positionConfidence = jointPosition.fConfidence;
    } else {
      bone->active = false;
      bone->positionConfidence = 0;
    }
    if (orientationStatus == XN_STATUS_OK) {
      // The nine elements of OpenNI's 3 x 3 orientation matrix, copied in their stored order.
      for (int e = 0; e < 9; ++e) bone->orientation[e] = jointOrientation.orientation.elements[e];
      bone->orientationConfidence = jointOrientation.fConfidence;
    } else {
      bone->orientationConfidence = 0;
    }
    confidenceSum += bone->positionConfidence;
  }
  // Divides by all 24 bones, so undelivered joints pull the mean down: 20 joints at 1.0 and 4
  // missing give 20 / 24, about 0.83.
  _avgPosConfidence = confidenceSum / static_cast<float>(_boneList.size());
  _userState = kSkeletonTracking;
}

void OpenNIUser::updatePixels() {}

bool OpenNIUser::isTracking() { return _userState == kSkeletonTracking; }

// An idle user leaves the map untouched, including any entry from an earlier frame; a new entry
// starts as 24 default vectors.
void OpenNIUser::updatePositions(JointPositionMap& positions) {
  if (_userState != kSkeletonTracking) return;
  const int key = static_cast<int>(_id);
  auto entry = positions.find(key);
  if (entry == positions.end()) {
    entry = positions.emplace(key, std::vector<cinder::Vec3f>(_boneList.size())).first;
  }
  std::vector<cinder::Vec3f>& joints = entry->second;
  // The map is the caller's: an entry it made shorter than the bone list is grown
  // rather than written past its end.
  if (joints.size() < _boneList.size()) joints.resize(_boneList.size());
  for (size_t k = 0; k < _boneList.size(); ++k) joints[k] = _boneList[k]->position;
}

void OpenNIUser::updatePosition(int index, JointPositionMap& positions) {
  // Only an existing entry of full length is written; a bad index changes nothing.
  auto entry = positions.find(static_cast<int>(_id));
  if (entry == positions.end() || index < 0 || size_t(index) >= _boneList.size() ||
      size_t(index) >= entry->second.size()) {
    return;
  }
  entry->second[index] = _boneList[index]->position;
}

// Takes a 1-based joint id: 1 (JOINT_HEAD) returns entry 0, while 0 or 25 return null.
OpenNIBone* OpenNIUser::getBone(int jointId) {
  if (jointId < 1 || size_t(jointId) > _boneList.size()) return nullptr;
  return _boneList[jointId - 1];
}

// A copy of the pointer vector; the bones stay owned by the user.
std::vector<OpenNIBone*> OpenNIUser::getBoneList() { return _boneList; }

// Returns a reference to a member that the next call overwrites; asking for projective without a
// depth node silently yields real-world values.
cinder::Vec3f& OpenNIUser::getCenterOfMass(bool projective) {
  if (!_device || !hasNode(_device->_userGenerator)) return _centerOfMass;
  XnPoint3D com = {0, 0, 0};
  // Without OpenNI's answer the last centre of mass stays.
  if (_device->_userGenerator->GetCoM(_id, com) != XN_STATUS_OK) return _centerOfMass;
  if (projective && hasNode(_device->_depthGenerator)) {
    _device->_depthGenerator->ConvertRealWorldToProjective(1, &com, &com);
  }
  _centerOfMass = cinder::Vec3f(com.X, com.Y, com.Z);
  return _centerOfMass;
}

// Returns true whenever the capability exists, even if the read failed and _userPosition kept its
// old box.
bool OpenNIUser::getUserPosition() {
  if (!_device || !hasNode(_device->_depthGenerator)) return false;
  if (!_device->_depthGenerator->IsCapabilitySupported(XN_CAPABILITY_USER_POSITION)) return false;
  XnBoundingBox3D box;
  // A failed read leaves the last position in place.
  if (_device->_depthGenerator->GetUserPositionCap().GetUserPosition(_id, box) == XN_STATUS_OK) {
    _userPosition = box;
  }
  return true;
}

// The unit vector from torso to neck. Read statuses are ignored, so missing joints stay zeroed and
// give the zero vector. Example: torso (0, 0, 2000), neck (0, 300, 2000) give d = (0, 300, 0),
// length 300, result (0, 1, 0).
cinder::Vec3f OpenNIUser::GetUpVector() {
  if (_id == 0 || !_device || !hasNode(_device->_userGenerator)) return cinder::Vec3f();
  xn::SkeletonCapability skeleton = _device->_userGenerator->GetSkeletonCap();
  XnSkeletonJointPosition torso = {};
  XnSkeletonJointPosition neck = {};
  skeleton.GetSkeletonJointPosition(_id, XN_SKEL_TORSO, torso);
  skeleton.GetSkeletonJointPosition(_id, XN_SKEL_NECK, neck);
  cinder::Vec3f d(neck.position.X - torso.position.X, neck.position.Y - torso.position.Y,
                  neck.position.Z - torso.position.Z);
  const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
  if (length < 1e-5f) return cinder::Vec3f();
  return d * (1.0f / length);
}

// No facing direction is derived from the shoulders and torso.
cinder::Vec3f OpenNIUser::GetForwardVector() { return cinder::Vec3f(); }

// A user OpenNI does not report as calibrated writes no file and reports nothing.
void OpenNIUser::saveCalibrationDataToFile(const std::string& fileName) {
  if (!_device || !hasNode(_device->_userGenerator)) return;
  xn::SkeletonCapability skeleton = _device->_userGenerator->GetSkeletonCap();
  if (!skeleton.IsCalibrated(_id)) return;
  checkStatus("OpenNIUser::saveCalibrationDataToFile()",
              skeleton.SaveCalibrationDataToFile(_id, fileName.c_str()));
}

void OpenNIUser::loadCalibrationDataToFile(const std::string& fileName) {
  if (!_device || !hasNode(_device->_userGenerator)) return;
  // Loading is what a user without calibration needs, so it is tried whatever OpenNI
  // says about the current calibration.
  xn::SkeletonCapability skeleton = _device->_userGenerator->GetSkeletonCap();
  const XnStatus status = skeleton.LoadCalibrationDataFromFile(_id, fileName.c_str());
  // The state and tracking below are changed only when checkStatus returns false for this status.
  if (checkStatus("OpenNIUser::loadCalibrationDataToFile()", status)) return;
  // Set before OpenNI confirms tracking; the next updateBody puts it back to idle if IsTracking is
  // still false.
  _userState = kSkeletonTracking;
  if (_device->_userGenerator->IsCapabilitySupported(XN_CAPABILITY_POSE_DETECTION)) {
    // Pose detection is stopped only where the generator supports it, since calibration now comes
    // from the file.
    _device->_userGenerator->GetPoseDetectionCap().StopPoseDetection(_id);
  }
  skeleton.StartTracking(_id);
}

}  // namespace Sensa
