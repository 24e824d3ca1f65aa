/*
 * Holds the process-wide OpenNI context and the generator nodes of every device, through a single
 * static instance, _singletonPointer. createDevices opens the context if needed, enumerates the
 * attached devices and caps their number at the request. It then creates up to one generator per
 * device of each requested kind and initialises each OpenNIDevice in turn. Release stops the
 * thread, frees nodes and buffers, shuts the context down and zeroes the counts, after which
 * createDevices can run again. holdsNodes refuses any second creation until then.
 * releaseBeforeModulesAtExit orders that release ahead of OpenNI's module teardown.
 */
#include "tracking/OpenNIDeviceManager.h"

#include <boost/assert.hpp>

#include <malloc.h>

#include <cstdlib>
#include <sstream>

#include "tracking/Console.h"
#include "tracking/OpenNIDevice.h"
#include "tracking/OpenNIUser.h"

namespace Sensa {

// Release joins and drops _thread only when this is true.
bool OpenNIDeviceManager::USE_THREAD = false;
OpenNIDeviceManager OpenNIDeviceManager::_singletonPointer;

// Prints a "+" line with OpenNI's status text when the context enters an error state, and a "-"
// line when it returns to OK.
void XN_CALLBACK_TYPE onErrorStateChanged(XnStatus errorState, void* /*cookie*/) {
  std::ostringstream line;
  if (errorState != XN_STATUS_OK) {
    line << " + " << xnGetStatusString(errorState) << "\n";
  } else {
    line << " - " << "Everything is ok" << "\n";
  }
  printText(line.str());
}

// _maxUsers is the limit Callback_NewUser checks. _query is allocated here and deleted only by the
// destructor, so it outlives every Release.
OpenNIDeviceManager::OpenNIDeviceManager()
    : _contextInitialized(false),
      _isRunning(false),
      _isGenerating(false),
      _maxUsers(20),
      _query(new xn::Query),
      _primaryGenerator(nullptr),
      _numDevices(0),
      _numDepthGenerators(0),
      _numImageGenerators(0),
      _numIRGenerators(0),
      _numSceneAnalyzers(0),
      _numUserGenerators(0),
      _depthShiftBuffer(nullptr),
      _colorBuffer(nullptr),
      _fovH(0),
      _fovV(0),
      _fovSpanH(0),
      _fovSpanV(0),
      _errorStateCallback(nullptr),
      _modulesLoaded(false),
      _depthShiftBufferValues(0),
      _colorBufferBytes(0) {}

OpenNIDeviceManager::~OpenNIDeviceManager() {
  Release();
  delete _query;
  _query = nullptr;
}

// Any existing context is shut down first. _modulesLoaded is set only when checkStatus returns
// false for the Init status. A failed error-state registration leaves the handle null, so
// shutDownContext never unregisters it. _contextInitialized becomes true even if Init failed,
// which is why createDevices also checks the underlying object.
void OpenNIDeviceManager::Init() {
  if (_context.GetUnderlyingObject() != nullptr) shutDownContext();
  if (!checkStatus("Cant init context", _context.Init())) _modulesLoaded = true;
  _errorStateCallback = nullptr;
  if (_context.GetUnderlyingObject() != nullptr &&
      _context.RegisterToErrorStateChange(onErrorStateChanged, nullptr, _errorStateCallback) !=
          XN_STATUS_OK) {
    _errorStateCallback = nullptr;
  }
  _contextInitialized = true;
  _isGenerating = false;
}

namespace {

// One kind's block of generator creation: how many to make, how to report it.
template <typename Generator>
bool createKind(xn::Context& context, xn::Query* query, XnProductionNodeType type,
                xn::NodeInfoList& trees, uint32_t numDevices, std::vector<Generator>& list,
                uint32_t& count, const char* failureStep, bool keepFailed) {
  // Makes one generator per enumerated tree, stopping once count reaches numDevices. For example,
  // with 3 depth trees and 2 devices, 2 are made. With keepFailed, a generator whose creation
  // failed is still stored and counted. Without it, the first failure returns false, leaving
  // earlier generators in the list.
  for (xn::NodeInfoList::Iterator it = trees.Begin(); it != trees.End(); it++) {
    if (count >= numDevices) break;
    Generator generator;
    XnStatus status = context.CreateAnyProductionTree(type, query, generator);
    if (status != XN_STATUS_OK) {
      printStatus(failureStep, status);
      if (!keepFailed) return false;
    }
    list.push_back(generator);
    count++;
  }
  return true;
}

void printCount(const char* label, uint32_t count) {
  std::ostringstream line;
  line << label << "\t" << count << "\n";
  printText(line.str());
}

}  // namespace

bool OpenNIDeviceManager::createDevices(uint32_t deviceCount, int nodeTypeFlags,
                                        int colorResolution, int depthResolution) {
  // Refuses a zero count, and any call while nodes from an earlier creation, even a failed one,
  // are still held.
  if (deviceCount == 0 || holdsNodes()) return false;
  ReleaseAtExitOnReturn releaseAtExit;
  // A context shut down by an earlier no-camera return is opened again as well.
  if (!_contextInitialized || _context.GetUnderlyingObject() == nullptr) Init();

  xn::NodeInfoList deviceTrees;
  checkStatus("Production Tree",
              _context.EnumerateProductionTrees(XN_NODE_TYPE_DEVICE, nullptr, deviceTrees));
  for (xn::NodeInfoList::Iterator it = deviceTrees.Begin(); it != deviceTrees.End(); it++) {
    xn::NodeInfo info = *it;
    // Each device found becomes a needed node of _query, which every later CreateAnyProductionTree
    // call is given.
    checkStatus("Add needed node", _query->AddNeededNode(info.GetInstanceName()));
    const XnProductionNodeDescription& description = info.GetDescription();
    std::ostringstream line;
    line << "Device Name: " << description.strName << "  Vendor: " << description.strVendor
         << info.GetInstanceName() << "\n";
    printText(line.str());
    _numDevices++;
  }

  // Returns false with no device objects made.
  if (_numDevices == 0) {
    shutDownContext();
    printText("No device is present");
    return false;
  }

  // For example, with 3 devices attached and deviceCount 2, devices 0 and 1 are made, and each
  // kind gets at most 2 generators.
  if (_numDevices > deviceCount) _numDevices = deviceCount;
  for (uint32_t id = 0; id < _numDevices; id++) {
    _deviceList.push_back(boost::shared_ptr<OpenNIDevice>(new OpenNIDevice(int(id), this)));
  }

  xn::NodeInfoList imageTrees, irTrees, depthTrees, userTrees, sceneTrees, handsTrees;
  checkStatus("Enumeration Tree",
              _context.EnumerateProductionTrees(XN_NODE_TYPE_IMAGE, nullptr, imageTrees));
  checkStatus("Enumeration Tree",
              _context.EnumerateProductionTrees(XN_NODE_TYPE_IR, nullptr, irTrees));
  checkStatus("Enumeration Tree",
              _context.EnumerateProductionTrees(XN_NODE_TYPE_DEPTH, nullptr, depthTrees));
  checkStatus("Enumeration Tree",
              _context.EnumerateProductionTrees(XN_NODE_TYPE_USER, nullptr, userTrees));
  checkStatus("Enumeration Tree",
              _context.EnumerateProductionTrees(XN_NODE_TYPE_SCENE, nullptr, sceneTrees));
  checkStatus("Enumeration Tree",
              _context.EnumerateProductionTrees(XN_NODE_TYPE_HANDS, nullptr, handsTrees));

  // Failures of depth and IR generators are tolerated. A failure of image, user or scene
  // generators makes createDevices return false, with the nodes made so far still held until
  // Release.
  if (nodeTypeFlags & NODE_TYPE_DEPTH) {
    createKind(_context, _query, XN_NODE_TYPE_DEPTH, depthTrees, _numDevices, _depthGenerators,
               _numDepthGenerators, "(createDevices)  DepthGenerator", true);
  }
  printCount("+++ Depth nodes: ", _numDepthGenerators);

  if (nodeTypeFlags & NODE_TYPE_IR) {
    createKind(_context, _query, XN_NODE_TYPE_IR, irTrees, _numDevices, _irGenerators,
               _numIRGenerators, "(createDevices) IRGenerator", true);
  }
  printCount("+++ IR nodes: ", _numIRGenerators);

  if (nodeTypeFlags & NODE_TYPE_IMAGE) {
    if (!createKind(_context, _query, XN_NODE_TYPE_IMAGE, imageTrees, _numDevices,
                    _imageGenerators, _numImageGenerators, "(createDevices)  ImageGenerator",
                    false)) {
      return false;
    }
  }
  printCount("+++ Image nodes: ", _numImageGenerators);

  if (nodeTypeFlags & NODE_TYPE_USER) {
    if (!createKind(_context, _query, XN_NODE_TYPE_USER, userTrees, _numDevices,
                    _userGenerators, _numUserGenerators, "(createDevices)  UserGenerator",
                    false)) {
      return false;
    }
  }
  printCount("+++ User nodes: ", _numUserGenerators);

  if (nodeTypeFlags & NODE_TYPE_SCENE) {
    if (!createKind(_context, _query, XN_NODE_TYPE_SCENE, sceneTrees, _numDevices,
                    _sceneAnalyzers, _numSceneAnalyzers, "(createDevices)  SceneAnalyzer",
                    false)) {
      return false;
    }
  }
  printCount("+++ Scene nodes: ", _numSceneAnalyzers);

  // Sign-extended, as every 32-bit flag word handed to a 64-bit one.
  unsigned long long flags = static_cast<unsigned long long>(static_cast<long long>(nodeTypeFlags));
  // Flags wider than 32 bits carry the sign of nodeTypeFlags. The first device whose init fails
  // ends the call with false, and later devices are left uninitialised.
  for (auto& device : _deviceList) {
    if (!device->init(flags, colorResolution, depthResolution)) {
      printText("(OpenNIDeviceManager)  Failed to initialize device\n");
      return false;
    }
  }
  return true;
}

// Walks the list to the index. An index out of range is reported and gives an empty pointer.
boost::shared_ptr<OpenNIDevice> OpenNIDeviceManager::getDevice(uint32_t deviceIdx) {
  if (!_deviceList.empty() && deviceIdx < _deviceList.size()) {
    auto it = _deviceList.begin();
    std::advance(it, deviceIdx);
    return *it;
  }
  std::ostringstream line;
  line << "[OpenNIDeviceManager]  Device '" << deviceIdx << "' is not available" << "\n";
  printText(line.str());
  return boost::shared_ptr<OpenNIDevice>();
}

// Sizes follow the arguments. For example, 640 x 480 gives 307200 depth values and 921600 colour
// bytes, at 3 per pixel. Pointers and sizes are cleared before the new allocations, so if one
// throws they show null and zero.
void OpenNIDeviceManager::AllocateMem(uint32_t width, uint32_t height) {
  // A second call replaces the buffers instead of leaking the first ones.
  delete[] _depthShiftBuffer;
  delete[] _colorBuffer;
  _depthShiftBuffer = nullptr;
  _colorBuffer = nullptr;
  _depthShiftBufferValues = _colorBufferBytes = 0;
  _depthShiftBuffer = new uint16_t[size_t(width) * height];
  _depthShiftBufferValues = size_t(width) * height;
  _colorBuffer = new uint8_t[size_t(width) * height * 3];
  _colorBufferBytes = size_t(width) * height * 3;
  std::ostringstream line;
  line << width << "x" << height << "\n";
  printText(line.str());
}

// The thread is stopped first so it no longer touches the nodes being freed. Image generators stop
// generating before release. The context is shut down after all nodes and lists go. Zeroing the
// counts and _contextInitialized makes the next createDevices call Init again.
void OpenNIDeviceManager::Release() {
  _isRunning = false;

  if (USE_THREAD && _thread) {
    printText("Stop running thread on device manager\n");
    BOOST_ASSERT_MSG(_thread, "_thread (SensaOpenNIDeviceManager, Release)");
    printText("Wait for thread to be done\n");
    _thread->join();
    printText("Delete thread's memory\n");
    _thread.reset();
  }

  _playback.forget();
  _player.Release();

  for (auto& generator : _depthGenerators) generator.Release();
  _depthGenerators.clear();
  for (auto& generator : _imageGenerators) {
    if (generator.IsValid()) generator.StopGenerating();
    generator.Release();
  }
  _imageGenerators.clear();
  for (auto& generator : _irGenerators) generator.Release();
  _irGenerators.clear();
  for (auto& generator : _sceneAnalyzers) generator.Release();
  _sceneAnalyzers.clear();
  for (auto& generator : _userGenerators) generator.Release();
  _userGenerators.clear();
  for (auto& generator : _handsGenerators) generator.Release();
  _handsGenerators.clear();
  // The lists it pointed into are gone.
  _primaryGenerator = nullptr;

  delete[] _depthShiftBuffer;
  _depthShiftBuffer = nullptr;
  delete[] _colorBuffer;
  _colorBuffer = nullptr;
  _depthShiftBufferValues = _colorBufferBytes = 0;

  _deviceList.clear();
  _userList.clear();

  shutDownContext();
  _recordingFile.reset();
  // Returns freed heap memory to the operating system.
  malloc_trim(0);

  _numDevices = 0;
  _numDepthGenerators = 0;
  _numImageGenerators = 0;
  _numIRGenerators = 0;
  _numSceneAnalyzers = 0;
  _numUserGenerators = 0;
  _contextInitialized = false;
}

namespace {
// A plain function, as std::atexit requires.
void releaseSingleton() { OpenNIDeviceManager::_singletonPointer.Release(); }
}  // namespace

void OpenNIDeviceManager::releaseBeforeModulesAtExit() {
  // Exit handlers run in reverse order of registration, and OpenNI's modules register
  // their static destructors when OpenNI first loads them, which a context's start does
  // once per process: registering after that puts this release ahead of them. The
  // destructor's own Release then finds nothing left to do.
  static bool registered = false;
  // Registers once per process, and not until a context Init has succeeded.
  if (registered || !_singletonPointer._modulesLoaded) return;
  registered = true;
  std::atexit(releaseSingleton);
}

// Used by createDevices to refuse a second creation. Any device, any of these generator lists, or
// a valid player counts as held.
bool OpenNIDeviceManager::holdsNodes() const {
  return !_deviceList.empty() || !_depthGenerators.empty() || !_imageGenerators.empty() ||
         !_irGenerators.empty() || !_userGenerators.empty() || !_sceneAnalyzers.empty() ||
         _player.IsValid();
}

// Clearing the handle afterwards keeps a second shutdown from unregistering again.
void OpenNIDeviceManager::shutDownContext() {
  // OpenNI keeps the registration beyond the context: drop it first.
  if (_errorStateCallback && _context.GetUnderlyingObject() != nullptr) {
    _context.UnregisterFromErrorStateChange(_errorStateCallback);
  }
  _errorStateCallback = nullptr;
  _context.Release();
}

}  // namespace Sensa
