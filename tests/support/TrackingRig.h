#pragma once
// A device on the manager singleton fed with exact frames and users: OpenNI mock nodes
// for depth, image and IR, and the scripted user module for users, skeletons and label
// maps. Frames and users set here reach the device at the manager's next update.
#include <XnCppWrapper.h>
#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <vector>

#include "tests/fixtures/scripteduser/ScriptedUserProtocol.h"
#include "tests/support/OpenNIRegistry.h"
#include "tracking/OpenNIDevice.h"
#include "tracking/OpenNIDeviceManager.h"

namespace trellan_test {

class TrackingRig {
 public:
  // Makes the nodes of the kinds in `flags` (Sensa::ProductionNodeType bits) in the
  // manager's lists, one device (id 0) on them, and initialises it with
  // init(flags, VGA, VGA). Without `initDevice` the device is made but not initialised.
  explicit TrackingRig(unsigned int flags, bool initDevice = true);
  ~TrackingRig();
  TrackingRig(const TrackingRig&) = delete;
  TrackingRig& operator=(const TrackingRig&) = delete;

  Sensa::OpenNIDeviceManager& manager() { return Sensa::OpenNIDeviceManager::_singletonPointer; }
  Sensa::OpenNIDevice& device() { return *_device; }

  // Next frames of the mock nodes, width x height each (the node's output mode follows).
  void setDepth(const std::vector<XnDepthPixel>& pixels, XnUInt32 width, XnUInt32 height);
  void setImage(const std::vector<XnUInt8>& rgb, XnUInt32 width, XnUInt32 height);
  void setIR(const std::vector<XnIRPixel>& pixels, XnUInt32 width, XnUInt32 height);
  // The scene analyzer's labels, width x height.
  void setLabels(const std::vector<XnLabel>& labels, XnUInt32 width, XnUInt32 height);

  // Scripted users.
  void setUser(const trellan_scripted::ScriptedUser& user);
  void loseUser(XnUInt32 id);
  void setCalibrationResult(XnCalibrationStatus status);

  // Brings the context's nodes to their newest data without reading into the device.
  void updateNodes();

  // The real-world point that the depth node converts to projective (x, y, z).
  XnPoint3D realWorldOf(float x, float y, float z);

  // A tracking user whose joint j sits at projective (x, y, z) of `projective[j-1]`,
  // confidence 1, identity orientation.
  trellan_scripted::ScriptedUser userAtProjective(XnUInt32 id, const XnPoint3D projective[24]);

  xn::MockDepthGenerator depth;
  xn::MockImageGenerator image;
  xn::MockIRGenerator ir;
  xn::UserGenerator users;
  xn::SceneAnalyzer scene;

 private:
  boost::shared_ptr<Sensa::OpenNIDevice> _device;
  XnUInt32 _frame = 0;
};

}  // namespace trellan_test
