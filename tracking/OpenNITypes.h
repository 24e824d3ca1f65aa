#pragma once
// Vocabulary shared by the tracking classes and their users: node kinds, resolutions,
// joint ids, the user listener interface and the plain image record.
#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "kit/Vector.h"

namespace Sensa {

class OpenNIDevice;
class OpenNIUser;

// Node kinds as single bits, OR-ed into node-flag words. Not OpenNI's node type
// numbers: see openNINodeType().
enum ProductionNodeType {
  NODE_TYPE_IMAGE = 2,
  NODE_TYPE_IR = 4,
  NODE_TYPE_DEPTH = 8,
  NODE_TYPE_SCENE = 16,
  NODE_TYPE_USER = 32,
  NODE_TYPE_HANDS = 128
};

// OpenNI's node type numbers for the kinds above and the two other types in use.
enum OpenNINodeTypeNumber {
  OPENNI_TYPE_DEVICE = 1,
  OPENNI_TYPE_DEPTH = 2,
  OPENNI_TYPE_IMAGE = 3,
  OPENNI_TYPE_IR = 5,
  OPENNI_TYPE_USER = 6,
  OPENNI_TYPE_PLAYER = 8,
  OPENNI_TYPE_SCENE = 10,
  OPENNI_TYPE_HANDS = 11
};

// The OpenNI node type number of a node kind; 0 for a value that is not one kind.
int openNINodeType(ProductionNodeType kind);

// OpenNI resolution codes the program uses.
enum {
  RESOLUTION_VGA = 4,   // 640 x 480
  RESOLUTION_SXGA = 8   // 1280 x 1024, the one colour resolution run at 15 fps
};

// OpenNI's skeleton joint numbers; 24 joints held in a sequence put joint k + 1 at entry k.
enum JointId {
  JOINT_HEAD = 1, JOINT_NECK, JOINT_TORSO, JOINT_WAIST,
  JOINT_LEFT_COLLAR, JOINT_LEFT_SHOULDER, JOINT_LEFT_ELBOW, JOINT_LEFT_WRIST,
  JOINT_LEFT_HAND, JOINT_LEFT_FINGERTIP,
  JOINT_RIGHT_COLLAR, JOINT_RIGHT_SHOULDER, JOINT_RIGHT_ELBOW, JOINT_RIGHT_WRIST,
  JOINT_RIGHT_HAND, JOINT_RIGHT_FINGERTIP,
  JOINT_LEFT_HIP, JOINT_LEFT_KNEE, JOINT_LEFT_ANKLE, JOINT_LEFT_FOOT,
  JOINT_RIGHT_HIP, JOINT_RIGHT_KNEE, JOINT_RIGHT_ANKLE, JOINT_RIGHT_FOOT
};
const int JOINT_COUNT = 24;

// The joint position map: user id -> 24 real-world joint positions (mm), entry k = joint k + 1.
typedef std::unordered_map<int, std::vector<cinder::Vec3<float>>> JointPositionMap;

// What a device tells its listeners about one user. The two handles are left empty.
struct UserEvent {
  uint32_t id = 0;
  boost::shared_ptr<OpenNIDevice> device;
  boost::shared_ptr<OpenNIUser> user;
};

// Listeners are held as plain pointers and never deleted through this interface, hence
// no virtual destructor.
class UserListener {
 public:
  virtual void onNewUser(UserEvent event) = 0;
  virtual void onLostUser(UserEvent event) = 0;
  virtual void onCalibrationStart(UserEvent) {}
  virtual void onCalibrationComplete(UserEvent) {}
  virtual void onUserExit(UserEvent) {}
  virtual void onUserReEnter(UserEvent) {}
};

// A plain picture: rows without gaps in one malloc'ed block owned by the record.
template <typename T>
struct OpenNISurfaceT {
  T* data = nullptr;
  uint32_t width = 0;
  uint32_t height = 0;
  int32_t bpp = 0;
  ProductionNodeType type = NODE_TYPE_IMAGE;

  // Resizes the block and clears it; earlier pixels are not kept. A record without
  // pixels stays as it is. A failed resize leaves the record without pixels.
  void remap(uint32_t newWidth, uint32_t newHeight) {
    if (!data) return;
    width = newWidth;
    height = newHeight;
    size_t bytes = size_t(newWidth) * newHeight * size_t(bpp) * sizeof(T);
    T* grown = static_cast<T*>(realloc(data, bytes));
    if (!grown) {
      // realloc(p, 0) may free p and return null as well; either way the old block is gone.
      if (bytes != 0) free(data);
      data = nullptr;
      return;
    }
    data = grown;
    memset(data, 0, bytes);
  }
};

// Makes a cleared record (the device's way of making surfaces); release with freeSurface.
OpenNISurfaceT<unsigned char>* makeSurface(uint32_t width, uint32_t height, int32_t bpp,
                                           ProductionNodeType type);
void freeSurface(OpenNISurfaceT<unsigned char>*& surface);

// Two tables kept beside the application's copies; nothing reads them.
extern std::string ramJointName[23];
extern int32_t jointMapping[23];

}  // namespace Sensa
