#pragma once
// An OpenNI recording written frame by frame from mock depth, image and infrared nodes
// through OpenNI's own recorder: recordings a camera would not make, whose frame size
// changes part-way, or whose nodes announce a size their frames do not have. Set up a
// registry with OpenNI's mock nodes first (any of the test registries).
#include <XnCppWrapper.h>

#include <string>

namespace trellan_test {

class MockRecording {
 public:
  // Nodes of the kinds in `kinds` (Sensa::NODE_TYPE_DEPTH, _IMAGE, _IR bits), each at
  // 640 x 480 until resized; writes `path`. Throws std::runtime_error when OpenNI fails.
  MockRecording(const std::string& path, unsigned kinds);
  ~MockRecording();
  MockRecording(const MockRecording&) = delete;
  MockRecording& operator=(const MockRecording&) = delete;

  // Frames of `kind` from now on are width x height (the node's output mode follows).
  void resize(unsigned kind, XnUInt32 width, XnUInt32 height);
  // The node of `kind` announces width x height, while its frames keep their size.
  void announce(unsigned kind, XnUInt32 width, XnUInt32 height);

  // Records the next frame of every node: depth 1500 mm everywhere (a wall), colour and
  // infrared a level grey.
  void recordFrame();
  // Finishes the file (also done when the object goes).
  void close();

 private:
  xn::MapGenerator& generator(unsigned kind);
  static int index(unsigned kind);

  xn::Context _context;
  xn::MockDepthGenerator _depth;
  xn::MockImageGenerator _image;
  xn::MockIRGenerator _ir;
  xn::Recorder _recorder;
  XnUInt32 _sizes[3][2] = {{640, 480}, {640, 480}, {640, 480}};  // depth, image, IR
  XnUInt32 _frame = 0;
  unsigned _kinds;
};

}  // namespace trellan_test
