/*
 * Binds one device's generators, picked by its id from the manager's per-kind lists, sets their
 * output modes and keeps the device's frame buffers sized to match. The constructor resets every
 * member through privateInit. init binds each requested kind, sets resolutions (each successful
 * change resizes that kind's buffers), asks for user calibration, and then allocate makes whatever
 * buffers are still missing from the sizes OpenNI reports. The device owns the buffers and frees
 * them in release; it only points at the generators, which the manager keeps. setPrimaryBuffer and
 * setMirrorMode each choose one generator by a fixed priority.
 */
#include "tracking/OpenNIDevice.h"

#include <new>
#include <sstream>

#include "tracking/Console.h"
#include "tracking/OpenNIDeviceManager.h"

namespace Sensa {

// _context points into the manager's own context, so the manager must outlive the device. _errors
// is the one member allocated here, and the destructor deletes it.
OpenNIDevice::OpenNIDevice(int id, OpenNIDeviceManager* manager)
    : _id(id),
      _manager(manager),
      _context(&manager->_context),
      _status(XN_STATUS_OK),
      _depth24BytesPerPixel(3),
      _histogramSize(0),
      _imageData(nullptr),
      _depthData(nullptr),
      _irData(nullptr),
      _skippedKinds(0),
      _errors(new xn::EnumerationErrors),
      _isAudioOn(false),
      _isHandsOn(false),
      _handsGenerator(nullptr) {
  privateInit();
}

// The device argument is ignored; this constructor just delegates to the two-argument one.
OpenNIDevice::OpenNIDevice(int id, OpenNIDeviceManager* manager, xn::Device* /*device*/)
    : OpenNIDevice(id, manager) {}

// release frees only the frame buffers; _errors is deleted separately, and the generators are left
// to the manager.
OpenNIDevice::~OpenNIDevice() {
  release();
  delete _errors;
}

// Pointers are set to null without being freed, so this is only safe to call before any buffer
// exists, as the constructor does.
void OpenNIDevice::privateInit() {
  _depthInvert = false;
  _useHistogram = false;
  _autoCalibrate = true;
  _listeners.clear();
  _colorSurface = nullptr;
  _irSurface = nullptr;
  _depthSurface = nullptr;
  _irMap = nullptr;
  _irMap8 = nullptr;
  _depthMap = nullptr;
  _rawDepthMap = nullptr;
  _depthMap24 = nullptr;
  _depthMapRealWorld = nullptr;
  _depthMapProjective = nullptr;
  _histogramMap = nullptr;
  _histogram = nullptr;
  _depthShift = 3;
  _skeletonProfile = XN_SKEL_PROFILE_ALL;
  _isImageOn = false;
  _isIROn = false;
  _isDepthOn = false;
  _isSceneOn = false;
  _isUserOn = false;
  _useSavedCalibration = false;
  _isCalibrationSaved = false;
  _minConfidence = 0.5f;
  _primaryGenerator = nullptr;
  _depthGenerator = nullptr;
  _imageGenerator = nullptr;
  _irGenerator = nullptr;
  _userGenerator = nullptr;
  _sceneAnalyzer = nullptr;
  _nearLimit = 0;
  _farLimit = 6000;
}

namespace {

// The pointer is nulled after delete[], so a later release or free does no harm, and the fit
// checks see the buffer as missing.
template <typename T>
void freeArray(T*& array) {
  delete[] array;
  array = nullptr;
}

// Binds one kind: the element at the device's id, null when the list is shorter.
template <typename Generator>
bool bindGenerator(std::vector<Generator>& list, int id, Generator*& pointer, bool& on,
                   const char* message) {
  // An id outside the list gives null. For example, id 2 with a two-element list prints the
  // message and makes init fail.
  pointer = (id >= 0 && size_t(id) < list.size()) ? &list[size_t(id)] : nullptr;
  if (!pointer || !pointer->IsValid()) {
    printText(message);
    return false;
  }
  // The on flag is set only on success. When a later kind fails, init returns false, but the kinds
  // bound before it stay bound and on.
  on = true;
  return true;
}

}  // namespace

void OpenNIDevice::release() {
  _listeners.clear();
  freeSurface(_colorSurface);
  freeSurface(_irSurface);
  freeSurface(_depthSurface);
  freeArray(_irMap);
  freeArray(_irMap8);
  freeArray(_depthMap);
  freeArray(_depthMap24);
  freeArray(_depthMapRealWorld);
  freeArray(_depthMapProjective);
  freeArray(_rawDepthMap);
  freeArray(_histogramMap);
  freeArray(_histogram);
}

// Kinds are bound in the order image, IR, depth, scene, user, and the first failure ends init.
// Resolutions are set only after every requested kind is bound.
bool OpenNIDevice::init(unsigned long long flags, int colorResolution, int depthResolution) {
  if ((flags & NODE_TYPE_IMAGE) &&
      !bindGenerator(_manager->_imageGenerators, _id, _imageGenerator, _isImageOn,
                     "*** (OpenNIDevice)  Image generator is not valid\n")) {
    return false;
  }
  if ((flags & NODE_TYPE_IR) &&
      !bindGenerator(_manager->_irGenerators, _id, _irGenerator, _isIROn,
                     "*** (OpenNIDevice)  IR generator is not valid")) {
    return false;
  }
  if ((flags & NODE_TYPE_DEPTH) &&
      !bindGenerator(_manager->_depthGenerators, _id, _depthGenerator, _isDepthOn,
                     "*** (OpenNIDevice)  Depth generator is not valid")) {
    return false;
  }
  if ((flags & NODE_TYPE_SCENE) &&
      !bindGenerator(_manager->_sceneAnalyzers, _id, _sceneAnalyzer, _isSceneOn,
                     "*** (OpenNIDevice)  Scene generator is not valid")) {
    return false;
  }
  if ((flags & NODE_TYPE_USER) &&
      !bindGenerator(_manager->_userGenerators, _id, _userGenerator, _isUserOn,
                     "*** (OpenNIDevice)  User generator is not valid")) {
    return false;
  }

  // One rate for all three modes: SXGA colour runs at 15 fps, and depth follows it.
  int fps = (colorResolution == RESOLUTION_SXGA) ? 15 : 30;
  if (_isImageOn) setResolution(NODE_TYPE_IMAGE, colorResolution, fps);
  if (_isIROn) setResolution(NODE_TYPE_IR, colorResolution, fps);
  if (_isDepthOn) setResolution(NODE_TYPE_DEPTH, depthResolution, fps);
  if (_isUserOn) requestUserCalibration();
  // allocate runs last, so it only fills in buffers that setResolution could not make, or made at
  // no size, using the frame sizes OpenNI now reports.
  allocate(flags);
  return true;
}

void OpenNIDevice::setResolution(ProductionNodeType type, int resolution, int fps) {
  xn::MapGenerator* generator = nullptr;
  // Scene and user kinds have no map output mode here, so they fall to the default case and change
  // nothing.
  switch (type) {
    case NODE_TYPE_DEPTH: generator = _depthGenerator; break;
    case NODE_TYPE_IR: generator = _irGenerator; break;
    case NODE_TYPE_IMAGE: generator = _imageGenerator; break;
    default:
      printText("(setResolution)  Can't change resolution. Not a valid generator\n");
      return;
  }
  if (!generator || !generator->IsValid()) {
    printText("(setResolution)  Generator is not valid\n");
    return;
  }

  XnMapOutputMode mode;
  // resolution must be an OpenNI XnResolution value, since it is cast straight to one.
  mode.nXRes = xnResolutionGetXRes(XnResolution(resolution));
  mode.nYRes = xnResolutionGetYRes(XnResolution(resolution));
  mode.nFPS = XnUInt32(fps);
  XnStatus status = generator->SetMapOutputMode(mode);
  // On failure no buffer is resized, so they keep their earlier size. The status line is followed
  // by a second line naming the step.
  if (status != XN_STATUS_OK) {
    printStatus("setResolution", status);
    std::ostringstream line;
    line << "(setResolution)   Failed to set resolution: " << xnGetStatusString(status) << "\n";
    printText(line.str());
    return;
  }

  // Every buffer of the kind takes the new size (the surfaces too, which give the sizes
  // the frame reading checks each frame against), so that the delivered frames fit.
  if (type == NODE_TYPE_DEPTH) {
    fitDepthBuffers(mode.nXRes, mode.nYRes);
    return;
  }
  // An IR mode change also resizes the colour surface, because image and IR frames share it.
  fitColorSurface(mode.nXRes, mode.nYRes);
  if (type == NODE_TYPE_IR) fitIRBuffers(mode.nXRes, mode.nYRes);
}

// The early return needs the matching size and every array present; otherwise the whole set is
// freed and made again, so a partial set never survives.
bool OpenNIDevice::fitDepthBuffers(uint32_t width, uint32_t height) {
  if (_depthSurface && _depthSurface->width == width && _depthSurface->height == height && _depthMap &&
      _rawDepthMap && _depthMap24 && _depthMapRealWorld && _depthMapProjective && _histogramMap) {
    return true;
  }
  freeDepthBuffers();
  try {
    // The pixel count is computed in size_t. For example, 640x480 gives n = 307200, so _depthMap24
    // takes 307200 x 3 bytes and _histogramMap takes 3 x n x 3 = 2764800 bytes.
    const size_t n = size_t(width) * height;
    _rawDepthMap = new uint16_t[n];
    _depthMap = new uint16_t[n];
    _depthMap24 = new uint8_t[n * size_t(_depth24BytesPerPixel)];
    _depthMapRealWorld = new XnVector3D[n];
    _depthMapProjective = new XnVector3D[n];
    _depthSurface = makeSurface(width, height, 1, NODE_TYPE_DEPTH);
    _histogramMap = new uint8_t[3 * n * size_t(_depth24BytesPerPixel)];
    return true;
  } catch (const std::bad_alloc&) {
    // A std::bad_alloc at any step frees what was made so far, keeping the every-one-or-none rule.
    freeDepthBuffers();
    return false;
  }
}

void OpenNIDevice::freeDepthBuffers() {
  freeSurface(_depthSurface);
  freeArray(_depthMap);
  freeArray(_depthMap24);
  freeArray(_depthMapRealWorld);
  freeArray(_depthMapProjective);
  freeArray(_rawDepthMap);
  freeArray(_histogramMap);
}

bool OpenNIDevice::fitIRBuffers(uint32_t width, uint32_t height) {
  // The same all-or-none rule as for depth: a 16-bit map, an 8-bit map and a three-channel surface
  // of the same size.
  if (_irSurface && _irSurface->width == width && _irSurface->height == height && _irMap && _irMap8) {
    return true;
  }
  freeIRBuffers();
  try {
    const size_t n = size_t(width) * height;
    _irMap = new uint16_t[n];
    _irMap8 = new uint8_t[n];
    _irSurface = makeSurface(width, height, 3, NODE_TYPE_IR);
    return true;
  } catch (const std::bad_alloc&) {
    freeIRBuffers();
    return false;
  }
}

void OpenNIDevice::freeIRBuffers() {
  freeSurface(_irSurface);
  freeArray(_irMap);
  freeArray(_irMap8);
}

bool OpenNIDevice::fitColorSurface(uint32_t width, uint32_t height) {
  if (_colorSurface && _colorSurface->data && _colorSurface->width == width &&
      _colorSurface->height == height) {
    return true;
  }
  // The existing surface is first remapped in place; any non-null data afterwards counts as
  // success, and only otherwise is it freed and made anew.
  if (_colorSurface) {
    _colorSurface->remap(width, height);
    if (_colorSurface->data) return true;
    freeSurface(_colorSurface);
  }
  try {
    _colorSurface = makeSurface(width, height, 3, NODE_TYPE_IMAGE);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

void OpenNIDevice::allocate(unsigned long long flags) {
  // What a kind is missing is made from the frame description OpenNI reports; buffers
  // that cannot be had are left to the frame reading, which skips frames without them.
  if ((flags & NODE_TYPE_IMAGE) && !_colorSurface && _imageGenerator) {
    _imageGenerator->GetMetaData(_imageMetaData);
    fitColorSurface(_imageMetaData.XRes(), _imageMetaData.YRes());
  }
  if ((flags & NODE_TYPE_IR) && _irGenerator) {
    _irGenerator->GetMetaData(_irMetaData);
    uint32_t width = _irMetaData.XRes(), height = _irMetaData.YRes();
    if (!_irMap || !_irMap8 || !_irSurface) fitIRBuffers(width, height);
    // With no colour surface yet, the IR frame size gives it one, because IR frames are shown
    // through it.
    if (!_colorSurface) fitColorSurface(width, height);
  }
  if ((flags & NODE_TYPE_DEPTH) && _depthGenerator) {
    _depthGenerator->GetMetaData(_depthMetaData);
    // This size must stay equal to the float[10000] below. The histogram does not depend on frame
    // size, so it is made once and never resized.
    _histogramSize = 10000;
    if (!_depthSurface || !_depthMap || !_rawDepthMap || !_depthMap24 || !_depthMapRealWorld ||
        !_depthMapProjective || !_histogramMap) {
      fitDepthBuffers(_depthMetaData.XRes(), _depthMetaData.YRes());
    }
    if (!_histogram) _histogram = new float[10000];
  }
}

// Priority is image, IR, depth, then user, and the first kind both requested and present wins. For
// example, IR|DEPTH with IR bound picks IR. Image and depth need their on flag, while IR and user
// need only a non-null pointer; with no match the primary becomes null.
void OpenNIDevice::setPrimaryBuffer(int types) {
  if (_isImageOn && (types & NODE_TYPE_IMAGE)) {
    _primaryGenerator = _imageGenerator;
  } else if (_irGenerator && (types & NODE_TYPE_IR)) {
    _primaryGenerator = _irGenerator;
  } else if (_isDepthOn && (types & NODE_TYPE_DEPTH)) {
    _primaryGenerator = _depthGenerator;
  } else if (_userGenerator && (types & NODE_TYPE_USER)) {
    _primaryGenerator = _userGenerator;
  } else {
    _primaryGenerator = nullptr;
  }
}

// The same priority as setPrimaryBuffer but without user; when no generator matches, the mirror
// setting is left as it was.
void OpenNIDevice::setMirrorMode(int types, bool mirror) {
  xn::Generator* generator = nullptr;
  if (_isImageOn && (types & NODE_TYPE_IMAGE)) {
    generator = _imageGenerator;
  } else if (_irGenerator && (types & NODE_TYPE_IR)) {
    generator = _irGenerator;
  } else if (_isDepthOn && (types & NODE_TYPE_DEPTH)) {
    generator = _depthGenerator;
  }
  if (generator) generator->GetMirrorCap().SetMirror(mirror);
}

}  // namespace Sensa
