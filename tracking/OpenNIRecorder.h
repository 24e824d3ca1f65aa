#pragma once
// Writes the image, IR and depth streams of one device into an OpenNI recording file.
#include <XnCppWrapper.h>
#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <string>

namespace Sensa {

class OpenNIDevice;

class OpenNIRecorder {
 public:
  explicit OpenNIRecorder(boost::shared_ptr<OpenNIDevice> device);
  ~OpenNIRecorder();
  OpenNIRecorder(const OpenNIRecorder&) = delete;
  OpenNIRecorder& operator=(const OpenNIRecorder&) = delete;

  void addNodes(uint64_t nodeTypeFlags, const std::string& fileName);
  void start();
  void update();
  void pause();
  void stop();
  void removeNode(uint64_t nodeTypeFlags);

  boost::shared_ptr<OpenNIDevice> _device;
  xn::Recorder _recorder;
  bool _isRecording;
};

}  // namespace Sensa
