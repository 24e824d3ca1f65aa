// Recording playback: an OpenNI recording opened as one device.
#include <cstdio>
#include <iostream>
#include <new>

#include "tracking/Console.h"
#include "tracking/OpenNIDevice.h"
#include "tracking/OpenNIDeviceManager.h"
#include "tracking/RecordingFile.h"
#include "tracking/RecordingProbe.h"

namespace Sensa {

namespace {

template <typename Generator>
bool createFor(xn::Context& context, xn::Query* query, XnProductionNodeType type,
               std::vector<Generator>& list, uint32_t& count, const char* failureStep) {
  Generator generator;
  XnStatus status = context.CreateAnyProductionTree(type, query, generator);
  if (status != XN_STATUS_OK) {
    printStatus(failureStep, status);
    return false;
  }
  list.push_back(generator);
  count++;
  return true;
}

template <typename Generator>
bool findRecorded(xn::Context& context, XnProductionNodeType type, std::vector<Generator>& list,
                  uint32_t& count, const char* failureStep) {
  Generator generator;
  XnStatus status = context.FindExistingNode(type, generator);
  if (status != XN_STATUS_OK) {
    printStatus(failureStep, status);
    return false;
  }
  list.push_back(generator);
  count = 1;
  return true;
}

}  // namespace

bool OpenNIDeviceManager::createDevice(const char* path, int nodeTypeFlags, int deviceId) {
  // Devices bind to list entries by index: anything left from an earlier creation would
  // shift them, so the manager has to be released first.
  if (holdsNodes()) return false;
  ReleaseAtExitOnReturn releaseAtExit;

  // A context left open without devices (a failed open, say) is closed first.
  if (_context.GetUnderlyingObject() != nullptr) shutDownContext();
  if (!checkStatus("Init", _context.Init())) _modulesLoaded = true;

  // The file is opened once, here: the probe checks it and OpenNI then opens that same
  // file, whatever happens to its path meanwhile. It stays open with the player.
  _recordingFile.reset(new RecordingFile(path));
  XnNodeHandle playerNode = nullptr;
  XnStatus status = XN_STATUS_OS_FILE_OPEN_FAILED;
  if (_recordingFile->isOpen()) status = RecordingProbe::check(*_recordingFile);
  if (status == XN_STATUS_OK) {
    try {
      status = xnContextOpenFileRecordingEx(_context.GetUnderlyingObject(), _recordingFile->path().c_str(),
                                            &playerNode);
    } catch (const std::bad_alloc&) {
      // OpenNI sizes some of its buffers from the file: a damaged size fails here.
      status = XN_STATUS_CORRUPT_FILE;
    }
  }
  if (status != XN_STATUS_OK) {
    printf("Can't open recording %s: %s\n", path, xnGetStatusString(status));
    return false;
  }
  _player.TakeOwnership(playerNode);
  if (!_player.IsValid()) printStatus("Find player", XN_STATUS_NO_MATCH);

  _player.SetRepeat(false);

  xn::NodeInfoList recorded;
  if (_player.IsValid()) _player.EnumerateNodes(recorded);
  for (xn::NodeInfoList::Iterator it = recorded.Begin(); it != recorded.End(); it++) {
    XnProductionNodeType type = (*it).GetDescription().Type;
    if (type == XN_NODE_TYPE_IMAGE) {
      if (!findRecorded(_context, XN_NODE_TYPE_IMAGE, _imageGenerators, _numImageGenerators,
                        "Find image node")) {
        return false;
      }
    } else if (type == XN_NODE_TYPE_DEPTH) {
      if (!findRecorded(_context, XN_NODE_TYPE_DEPTH, _depthGenerators, _numDepthGenerators,
                        "Find depth node")) {
        return false;
      }
    }
  }

  const bool recordedDepth = !_depthGenerators.empty();
  const bool recordedImage = !_imageGenerators.empty();
  _numDevices = 1;
  _deviceList.push_back(boost::shared_ptr<OpenNIDevice>(new OpenNIDevice(deviceId, this)));

  if ((nodeTypeFlags & NODE_TYPE_DEPTH) &&
      !createFor(_context, _query, XN_NODE_TYPE_DEPTH, _depthGenerators, _numDepthGenerators,
                 "(createDevices)  DepthGenerator")) {
    return false;
  }
  if ((nodeTypeFlags & NODE_TYPE_IMAGE) &&
      !createFor(_context, _query, XN_NODE_TYPE_IMAGE, _imageGenerators, _numImageGenerators,
                 "(createDevices)  ImageGenerator")) {
    return false;
  }
  std::cout << "+++ User nodes: \t" << _numUserGenerators << std::endl;
  if ((nodeTypeFlags & NODE_TYPE_USER) &&
      !createFor(_context, _query, XN_NODE_TYPE_USER, _userGenerators, _numUserGenerators,
                 "(createDevices)  UserGenerator")) {
    return false;
  }
  std::cout << "+++ User nodes: \t" << _numUserGenerators << std::endl;
  if ((nodeTypeFlags & NODE_TYPE_SCENE) &&
      !createFor(_context, _query, XN_NODE_TYPE_SCENE, _sceneAnalyzers, _numSceneAnalyzers,
                 "(createDevices)  SceneAnalyzer")) {
    return false;
  }
  std::cout << "+++ Scene nodes: \t" << _numSceneAnalyzers << std::endl;

  unsigned long long flags = static_cast<unsigned long long>(static_cast<long long>(nodeTypeFlags));
  for (auto& device : _deviceList) {
    if (!device->init(flags, RESOLUTION_VGA, RESOLUTION_VGA)) {
      printText("(OpenNIDeviceManager)  Failed to initialize device\n");
      return false;
    }
  }
  _playback.follow(_context, _player, recordedDepth ? &_depthGenerators[0] : nullptr,
                   recordedImage ? &_imageGenerators[0] : nullptr);
  return true;
}

void OpenNIDeviceManager::playRecording() {
  const bool wasPlaying = _playback.stop() == RecordingPlayback::Stop::None;
  const XnStatus status = _playback.update();
  if (_playback.stop() == RecordingPlayback::Stop::None) {
    checkStatus("WaitAndUpdateAll", status);
    return;
  }
  if (wasPlaying) {
    if (_playback.stop() == RecordingPlayback::Stop::EndOfFile) {
      printStatus("WaitAndUpdateAll", _playback.stopStatus());
    } else {
      printStatus("Recording stopped at a damaged record", _playback.stopStatus());
    }
  }
  // Nothing more comes from the file, and OpenNI's update then updates no node: the
  // user generators on the recorded depth are updated here, so that they see it stop
  // and their people leave (at once at the end of the file, else once the tracker's
  // own time for a stalled stream has passed).
  for (xn::UserGenerator& users : _userGenerators) {
    if (users.IsValid() && users.IsNewDataAvailable()) users.WaitAndUpdateData();
  }
  for (xn::SceneAnalyzer& scene : _sceneAnalyzers) {
    if (scene.IsValid() && scene.IsNewDataAvailable()) scene.WaitAndUpdateData();
  }
}

boost::shared_ptr<OpenNIDevice> OpenNIDeviceManager::createDevice(int nodeTypeFlags,
                                                                  int colorResolution,
                                                                  int depthResolution) {
  createDevices(1, nodeTypeFlags, colorResolution, depthResolution);
  return getDevice(0);
}

void OpenNIDeviceManager::setFrame(unsigned long frame, unsigned int index) {
  if (!_player.IsValid()) return;
  // An index past a list, or an entry without a node, is skipped.
  if (index < _depthGenerators.size() && _depthGenerators[index].IsValid()) {
    xnSeekPlayerToFrame(_player.GetHandle(), xnGetNodeName(_depthGenerators[index].GetHandle()),
                        XnInt32(frame), XN_PLAYER_SEEK_SET);
  }
  if (index < _imageGenerators.size() && _imageGenerators[index].IsValid()) {
    xnSeekPlayerToFrame(_player.GetHandle(), xnGetNodeName(_imageGenerators[index].GetHandle()),
                        XnInt32(frame), XN_PLAYER_SEEK_SET);
  }
  if (_playback.following()) _playback.restart();
}

uint32_t OpenNIDeviceManager::getTotalNumFrames(unsigned int index) {
  if (!_player.IsValid()) return 0;
  if (index >= _depthGenerators.size() || !_depthGenerators[index].IsValid()) return 0;
  XnUInt32 frames = 0;
  xnGetPlayerNumFrames(_player.GetHandle(), xnGetNodeName(_depthGenerators[index].GetHandle()),
                       &frames);
  return frames;
}

}  // namespace Sensa
