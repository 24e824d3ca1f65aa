/*
 * Builds a test device on the manager singleton from OpenNI mock nodes for depth, image and IR,
 * plus user and scene nodes from the module that reports the scripted vendor, then feeds them. The
 * constructor adds each created node to the manager's list and count for its kind, puts one device
 * over them and can initialise it. The setters push frames or scripted state into those nodes, and
 * the device sees them only after the manager, or updateNodes, updates the context. Depth, image
 * and IR frames share one frame counter.
 */
#include "tests/support/TrackingRig.h"

#include <XnPropNames.h>

#include <stdexcept>
#include <string>

#include "tests/fixtures/scene/SceneRenderer.h"

namespace trellan_test {

namespace {

// Turns any status other than OK into an exception whose text is the step name followed by the
// OpenNI status string.
void check(XnStatus status, const char* step) {
  if (status != XN_STATUS_OK) {
    throw std::runtime_error(std::string(step) + ": " + xnGetStatusString(status));
  }
}

// Field of view given to the mock depth node, so its projective and real-world conversions use the
// scene renderer's camera.
const XnFieldOfView kKinectFov = {trellan::scene::Camera::kHorizontalFov, trellan::scene::Camera::kVerticalFov};

void setMode(xn::MapGenerator& node, XnUInt32 width, XnUInt32 height) {
  // Every mode set here runs at 30 frames per second; only the resolution varies.
  XnMapOutputMode mode = {width, height, 30};
  check(node.SetMapOutputMode(mode), "SetMapOutputMode");
}

}  // namespace

TrackingRig::TrackingRig(unsigned int flags, bool initDevice) {
  useScriptedRegistry();
  Sensa::OpenNIDeviceManager& m = manager();
  m.Init();
  xn::Context& context = m._context;

  // Each kind follows one pattern: create the node under a fixed name, give it a 640x480 mode,
  // append it to the manager's list and raise the matching count, so the device with id 0 finds it
  // at index 0.
  if (flags & Sensa::NODE_TYPE_DEPTH) {
    check(depth.Create(context, "rigDepth"), "mock depth");
    setMode(depth, 640, 480);
    check(depth.SetGeneralProperty(XN_PROP_FIELD_OF_VIEW, sizeof(kKinectFov), &kKinectFov), "fov");
    m._depthGenerators.push_back(depth);
    ++m._numDepthGenerators;
  }
  if (flags & Sensa::NODE_TYPE_IMAGE) {
    check(image.Create(context, "rigImage"), "mock image");
    check(image.SetPixelFormat(XN_PIXEL_FORMAT_RGB24), "pixel format");
    setMode(image, 640, 480);
    m._imageGenerators.push_back(image);
    ++m._numImageGenerators;
  }
  if (flags & Sensa::NODE_TYPE_IR) {
    check(ir.Create(context, "rigIR"), "mock IR");
    setMode(ir, 640, 480);
    m._irGenerators.push_back(ir);
    ++m._numIRGenerators;
  }
  // User and scene nodes are not mocks; the query limits the production tree to nodes of the
  // scripted vendor.
  xn::Query scripted;
  scripted.SetVendor(trellan_scripted::kVendor);
  if (flags & Sensa::NODE_TYPE_USER) {
    check(context.CreateAnyProductionTree(XN_NODE_TYPE_USER, &scripted, users), "scripted users");
    m._userGenerators.push_back(users);
    ++m._numUserGenerators;
  }
  if (flags & Sensa::NODE_TYPE_SCENE) {
    check(context.CreateAnyProductionTree(XN_NODE_TYPE_SCENE, &scripted, scene), "scripted scene");
    m._sceneAnalyzers.push_back(scene);
    ++m._numSceneAnalyzers;
  }

  // The manager's device list shares ownership of the device with the rig.
  _device.reset(new Sensa::OpenNIDevice(0, &m));
  m._deviceList.push_back(_device);
  m._numDevices = 1;
  if (initDevice && !_device->init(flags, Sensa::RESOLUTION_VGA, Sensa::RESOLUTION_VGA)) {
    throw std::runtime_error("device init failed");
  }
}

TrackingRig::~TrackingRig() {
  // The device goes first, then the rig's node handles, and only then does the manager release the
  // context.
  _device.reset();
  depth.Release();
  image.Release();
  ir.Release();
  users.Release();
  scene.Release();
  manager().Release();
}

void TrackingRig::setDepth(const std::vector<XnDepthPixel>& pixels, XnUInt32 width, XnUInt32 height) {
  setMode(depth, width, height);
  // One counter stamps depth, image and IR frames 33333 microseconds apart: the third frame set
  // gets id 3 and timestamp 99999.
  ++_frame;
  // The size is in bytes: a 640x480 depth frame is 307200 pixels, or 614400 bytes.
  check(depth.SetData(_frame, _frame * 33333ULL, XnUInt32(pixels.size() * sizeof(XnDepthPixel)),
                      pixels.data()),
        "depth SetData");
}

void TrackingRig::setImage(const std::vector<XnUInt8>& rgb, XnUInt32 width, XnUInt32 height) {
  setMode(image, width, height);
  ++_frame;
  check(image.SetData(_frame, _frame * 33333ULL, XnUInt32(rgb.size()), rgb.data()), "image SetData");
}

void TrackingRig::setIR(const std::vector<XnIRPixel>& pixels, XnUInt32 width, XnUInt32 height) {
  setMode(ir, width, height);
  ++_frame;
  check(ir.SetData(_frame, _frame * 33333ULL, XnUInt32(pixels.size() * sizeof(XnIRPixel)), pixels.data()),
        "IR SetData");
}

void TrackingRig::setLabels(const std::vector<XnLabel>& labels, XnUInt32 width, XnUInt32 height) {
  // Labels take no frame number; the scene analyzer receives them as a raw property.
  setMode(scene, width, height);
  check(scene.SetGeneralProperty(trellan_scripted::kPropLabels, XnUInt32(labels.size() * sizeof(XnLabel)),
                                 labels.data()),
        "labels");
}

void TrackingRig::setUser(const trellan_scripted::ScriptedUser& user) {
  // The struct's bytes are handed over whole.
  check(users.SetGeneralProperty(trellan_scripted::kPropUser, sizeof(user), &user), "user");
}

void TrackingRig::loseUser(XnUInt32 id) {
  check(users.SetGeneralProperty(trellan_scripted::kPropLose, sizeof(id), &id), "lose user");
}

void TrackingRig::setCalibrationResult(XnCalibrationStatus status) {
  // Widened so that the property has the size of an XnUInt32, whatever the size of the enum.
  XnUInt32 value = status;
  check(users.SetGeneralProperty(trellan_scripted::kPropCalibrationResult, sizeof(value), &value),
        "calibration result");
}

// Does not wait for new data.
void TrackingRig::updateNodes() { check(manager()._context.WaitNoneUpdateAll(), "WaitNoneUpdateAll"); }

XnPoint3D TrackingRig::realWorldOf(float x, float y, float z) {
  XnPoint3D p = {x, y, z};
  // Converts in place using the depth node's resolution and field of view, so the rig needs a
  // depth node.
  check(depth.ConvertProjectiveToRealWorld(1, &p, &p), "ConvertProjectiveToRealWorld");
  return p;
}

trellan_scripted::ScriptedUser TrackingRig::userAtProjective(XnUInt32 id, const XnPoint3D projective[24]) {
  trellan_scripted::ScriptedUser user;
  user.id = id;
  user.tracking = 1;
  // Joint k takes projective[k], converted to real-world coordinates.
  for (int k = 0; k < trellan_scripted::kJointCount; ++k) {
    user.position[k].position = realWorldOf(projective[k].X, projective[k].Y, projective[k].Z);
    user.position[k].fConfidence = 1;
    XnFloat* m = user.orientation[k].orientation.elements;
    // Elements 0, 4 and 8 are the diagonal of the row-major 3x3 matrix; the constructor sets no
    // other element.
    m[0] = m[4] = m[8] = 1;
    user.orientation[k].fConfidence = 1;
  }
  return user;
}

}  // namespace trellan_test
