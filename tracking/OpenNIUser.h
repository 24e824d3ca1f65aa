#pragma once
// One person that OpenNI reports: id, skeleton state, colour and 24 bones.
#include <XnCppWrapper.h>

#include <cstdint>
#include <string>
#include <vector>

#include "kit/Vector.h"
#include "tracking/OpenNITypes.h"

namespace Sensa {

class OpenNIDevice;

// One skeleton joint of a user; created, filled and deleted by the user.
struct OpenNIBone {
  int id = 0;
  bool active = true;
  cinder::Vec3f position;            // real world, mm
  cinder::Vec3f positionProjective;  // depth-map pixels and mm, each component >= 0
  float orientation[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
  float positionConfidence = 0;
  float orientationConfidence = 0;
};

// Global tables of the tracking layer.
extern float g_Colors[11][3];
extern int nColors;
extern int g_BoneIndexArray[24];
extern int g_UsedBoneIndexArray[15];

class OpenNIUser {
 public:
  OpenNIUser(int id, OpenNIDevice* device);
  ~OpenNIUser();
  OpenNIUser(const OpenNIUser&) = delete;
  OpenNIUser& operator=(const OpenNIUser&) = delete;

  void init();

  // Per frame and the joint position map.
  void update();
  void updateBody();
  void updatePixels();
  bool isTracking();
  void updatePositions(JointPositionMap& positions);
  void updatePosition(int index, JointPositionMap& positions);

  // Queries.
  OpenNIBone* getBone(int jointId);
  std::vector<OpenNIBone*> getBoneList();
  cinder::Vec3f& getCenterOfMass(bool projective);
  bool getUserPosition();
  cinder::Vec3f GetUpVector();
  cinder::Vec3f GetForwardVector();
  uint32_t getId() const { return _id; }

  // Calibration files.
  void saveCalibrationDataToFile(const std::string& fileName);
  void loadCalibrationDataToFile(const std::string& fileName);

  // Drawing.
  void renderJoints(float width, float height, float depthScale, float pointSize,
                    bool useDepth);
  void renderBone(int joint1, int joint2, float width, float height, float depthScale,
                  bool projective, bool useDepth);
  void renderJointsRealWorld(float pointSize, float zScale);

  // Members, in the order the tracking layer documents them.
  OpenNIDevice* _device;
  xn::DepthGenerator* _depthGen;
  uint32_t _id;
  cinder::Vec3f _centerOfMass;
  float _userColor[3];
  float _avgPosConfidence;
  std::vector<OpenNIBone*> _boneList;
  XnBoundingBox3D _userPosition;
  int _userState;
};

}  // namespace Sensa
