#include "tracking/OpenNIRecorder.h"

#include "tracking/Console.h"
#include "tracking/OpenNIDevice.h"
#include "tracking/OpenNITypes.h"

namespace Sensa {

namespace {

// The device's node of one kind, or null when the device has none of that kind.
XnNodeHandle nodeOf(xn::Generator* generator) {
  return (generator && generator->IsValid()) ? generator->GetHandle() : nullptr;
}

}  // namespace

OpenNIRecorder::OpenNIRecorder(boost::shared_ptr<OpenNIDevice> device)
    : _device(device), _isRecording(false) {}

OpenNIRecorder::~OpenNIRecorder() {
  stop();
  _recorder.Release();
}

void OpenNIRecorder::addNodes(uint64_t nodeTypeFlags, const std::string& fileName) {
  if (!_device) return;
  XnNodeHandle created = nullptr;
  XnStatus status = xnCreateRecorder(_device->_context->GetUnderlyingObject(), nullptr, &created);
  if (status == XN_STATUS_OK) {
    _recorder.TakeOwnership(created);  // releases the node of an earlier call
  } else {
    printStatus("[Recorder]  Create recorder", status);
  }
  // Without a node OpenNI refuses the destination too, and says so.
  checkStatus("[Recorder]  Set destination",
              xnSetRecorderDestination(_recorder.GetHandle(), XN_RECORD_MEDIUM_FILE, fileName.c_str()));
  if (!_recorder.IsValid()) return;

  // A kind the device was not opened with is skipped.
  XnNodeHandle node;
  if ((nodeTypeFlags & NODE_TYPE_IMAGE) && (node = nodeOf(_device->_imageGenerator))) {
    xnAddNodeToRecording(_recorder.GetHandle(), node, XN_CODEC_JPEG);
  }
  // IR is 16-bit grey: the JPEG codec (for 8-bit RGB) writes files that OpenNI then
  // reports as corrupted or cannot open at all, so OpenNI chooses the IR codec itself.
  if ((nodeTypeFlags & NODE_TYPE_IR) && (node = nodeOf(_device->_irGenerator))) {
    xnAddNodeToRecording(_recorder.GetHandle(), node, XN_CODEC_NULL);
  }
  if ((nodeTypeFlags & NODE_TYPE_DEPTH) && (node = nodeOf(_device->_depthGenerator))) {
    xnAddNodeToRecording(_recorder.GetHandle(), node, XN_CODEC_16Z_EMB_TABLES);
  }
}

void OpenNIRecorder::start() {
  if (!_recorder.IsValid()) return;
  _isRecording = true;
  _recorder.Record();
}

void OpenNIRecorder::update() {
  if (_isRecording) _recorder.Record();
}

// OpenNI also makes every recorder node write at each context-wide update
// (xnWait...UpdateAll, as the manager's update runs), whatever this object's state: the
// states here decide only the recorder's own writes.
void OpenNIRecorder::pause() { _isRecording = false; }

void OpenNIRecorder::stop() {
  if (!_isRecording) return;
  _recorder.Release();
  _isRecording = false;
}

void OpenNIRecorder::removeNode(uint64_t nodeTypeFlags) {
  if (!_device || !_recorder.IsValid()) return;
  XnNodeHandle node;
  if ((nodeTypeFlags & NODE_TYPE_IMAGE) && (node = nodeOf(_device->_imageGenerator))) {
    xnRemoveNodeFromRecording(_recorder.GetHandle(), node);
  }
  if ((nodeTypeFlags & NODE_TYPE_IR) && (node = nodeOf(_device->_irGenerator))) {
    xnRemoveNodeFromRecording(_recorder.GetHandle(), node);
  }
  if ((nodeTypeFlags & NODE_TYPE_DEPTH) && (node = nodeOf(_device->_depthGenerator))) {
    xnRemoveNodeFromRecording(_recorder.GetHandle(), node);
  }
}

}  // namespace Sensa
