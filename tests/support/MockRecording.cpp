/*
 * Writes an OpenNI recording from mock depth, image and infrared nodes: the constructor makes the
 * chosen nodes and a file recorder over them, each recordFrame fills every chosen node with a
 * constant frame of its current size and records it, and close releases the recorder before the
 * nodes and the context. _sizes holds the frame size per kind, in the slots index() gives.
 */
#include "tests/support/MockRecording.h"

#include <XnPropNames.h>

#include <stdexcept>
#include <vector>

#include "tests/fixtures/scene/SceneRenderer.h"
#include "tracking/OpenNITypes.h"

namespace trellan_test {

namespace {

void check(XnStatus status, const char* step) {
  // Turns any OpenNI failure into an exception naming the step and OpenNI's status text.
  if (status != XN_STATUS_OK) throw std::runtime_error(std::string(step) + ": " + xnGetStatusString(status));
}

// A mock map node takes only a mode it lists as supported.
void setMode(xn::MapGenerator& node, XnUInt32 width, XnUInt32 height) {
  const XnMapOutputMode mode = {width, height, 30};
  // Declares the mode as the only supported one before selecting it.
  check(node.SetIntProperty(XN_PROP_SUPPORTED_MAP_OUTPUT_MODES_COUNT, 1), "supported modes count");
  check(node.SetGeneralProperty(XN_PROP_SUPPORTED_MAP_OUTPUT_MODES, sizeof mode, &mode), "supported modes");
  check(node.SetMapOutputMode(mode), "output mode");
}

}  // namespace

int MockRecording::index(unsigned kind) {
  switch (kind) {
    case Sensa::NODE_TYPE_DEPTH: return 0;
    case Sensa::NODE_TYPE_IMAGE: return 1;
    case Sensa::NODE_TYPE_IR: return 2;
  }
  // Any other value, two kind bits together included, throws.
  throw std::invalid_argument("not a map kind");
}

xn::MapGenerator& MockRecording::generator(unsigned kind) {
  switch (index(kind)) {
    case 0: return _depth;
    case 1: return _image;
    default: return _ir;
  }
}

MockRecording::MockRecording(const std::string& path, unsigned kinds) : _kinds(kinds) {
  check(_context.Init(), "OpenNI context");
  if (kinds & Sensa::NODE_TYPE_DEPTH) {
    check(_depth.Create(_context, "Depth1"), "mock depth node");
    setMode(_depth, 640, 480);
    const XnFieldOfView fov = {trellan::scene::Camera::kHorizontalFov, trellan::scene::Camera::kVerticalFov};
    check(_depth.SetGeneralProperty(XN_PROP_FIELD_OF_VIEW, sizeof fov, &fov), "field of view");
    check(_depth.SetIntProperty(XN_PROP_DEVICE_MAX_DEPTH, 10000), "maximum depth");
    check(_depth.SetIntProperty(XN_PROP_STATE_READY, 1), "depth ready");
  }
  if (kinds & Sensa::NODE_TYPE_IMAGE) {
    check(_image.Create(_context, "Image1"), "mock image node");
    setMode(_image, 640, 480);
    check(_image.SetPixelFormat(XN_PIXEL_FORMAT_RGB24), "pixel format");
    check(_image.SetIntProperty(XN_PROP_STATE_READY, 1), "image ready");
  }
  if (kinds & Sensa::NODE_TYPE_IR) {
    check(_ir.Create(_context, "IR1"), "mock IR node");
    setMode(_ir, 640, 480);
    check(_ir.SetIntProperty(XN_PROP_STATE_READY, 1), "IR ready");
  }
  // The recorder is made after the nodes it records; depth goes through the 16Z_EMB_TABLES codec,
  // image and IR uncompressed.
  check(_recorder.Create(_context), "recorder");
  check(_recorder.SetDestination(XN_RECORD_MEDIUM_FILE, path.c_str()), "recording file");
  if (kinds & Sensa::NODE_TYPE_DEPTH) check(_recorder.AddNodeToRecording(_depth, XN_CODEC_16Z_EMB_TABLES), "recording depth");
  if (kinds & Sensa::NODE_TYPE_IMAGE) check(_recorder.AddNodeToRecording(_image, XN_CODEC_UNCOMPRESSED), "recording image");
  if (kinds & Sensa::NODE_TYPE_IR) check(_recorder.AddNodeToRecording(_ir, XN_CODEC_UNCOMPRESSED), "recording IR");
}

MockRecording::~MockRecording() { close(); }

void MockRecording::close() {
  // The recorder goes first, while the nodes it records still exist, and the context last.
  _recorder.Release();
  _ir.Release();
  _image.Release();
  _depth.Release();
  _context.Release();
}

void MockRecording::resize(unsigned kind, XnUInt32 width, XnUInt32 height) {
  setMode(generator(kind), width, height);
  // Unlike announce, this also changes _sizes, so recordFrame builds frames of the new size.
  _sizes[index(kind)][0] = width;
  _sizes[index(kind)][1] = height;
}

void MockRecording::announce(unsigned kind, XnUInt32 width, XnUInt32 height) {
  // _sizes stays as it was, so the frames recordFrame builds no longer match the announced mode.
  setMode(generator(kind), width, height);
}

void MockRecording::recordFrame() {
  ++_frame;
  // Microseconds at 30 fps from 0: frame 1 at 0, frame 2 at 33333, frame 4 at 100000.
  const XnUInt64 timestamp = XnUInt64(_frame - 1) * 1000000 / 30;
  if (_kinds & Sensa::NODE_TYPE_DEPTH) {
    std::vector<XnDepthPixel> depth(size_t(_sizes[0][0]) * _sizes[0][1], 1500);
    check(_depth.SetData(_frame, timestamp, XnUInt32(depth.size() * sizeof(XnDepthPixel)), depth.data()), "depth frame");
  }
  if (_kinds & Sensa::NODE_TYPE_IMAGE) {
    // Three bytes per pixel for RGB24.
    std::vector<XnUInt8> rgb(size_t(_sizes[1][0]) * _sizes[1][1] * 3, 90);
    check(_image.SetData(_frame, timestamp, XnUInt32(rgb.size()), rgb.data()), "image frame");
  }
  if (_kinds & Sensa::NODE_TYPE_IR) {
    std::vector<XnIRPixel> ir(size_t(_sizes[2][0]) * _sizes[2][1], 400);
    check(_ir.SetData(_frame, timestamp, XnUInt32(ir.size() * sizeof(XnIRPixel)), ir.data()), "IR frame");
  }
  // One Record call writes the current frame of every node added to the recorder.
  check(_recorder.Record(), "recording a frame");
}

}  // namespace trellan_test
