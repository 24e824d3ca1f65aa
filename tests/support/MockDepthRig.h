#pragma once
// An OpenNI context with a mock depth generator that tests feed frame by frame; nodes
// that need depth (the user tracker's) are made on it. Set up a registry first
// (TrackerRegistry), then make the rig.
#include <XnCppWrapper.h>

#include <cstdint>
#include <vector>

namespace trellan_test {

class MockDepthRig {
 public:
  explicit MockDepthRig(int width = 640, int height = 480);
  ~MockDepthRig();

  xn::Context& context() { return _context; }
  xn::MockDepthGenerator& depth() { return _depth; }
  XnStatus initStatus() const { return _status; }

  // Hands the frame to the mock and updates every node (xnWaitNoneUpdateAll).
  XnStatus push(const std::vector<std::uint16_t>& frame);
  XnUInt32 frames() const { return _frame; }

 private:
  xn::Context _context;
  xn::MockDepthGenerator _depth;
  XnStatus _status = XN_STATUS_OK;
  XnUInt32 _frame = 0;
};

}  // namespace trellan_test
