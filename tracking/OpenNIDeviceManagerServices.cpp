// Per-device services of the manager, addressed by device index. An index past a
// generator list is treated like a generator without a node.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "tracking/Console.h"
#include "tracking/OpenNIDeviceManager.h"

namespace Sensa {

namespace {

// Gives a pointer into the list only when the index lies inside it and that entry holds a node,
// otherwise null; the pointer lasts only until the vector reallocates.
template <typename Generator>
Generator* nodeAt(std::vector<Generator>& list, unsigned int index) {
  if (index >= list.size() || !list[index].IsValid()) return nullptr;
  return &list[index];
}

}  // namespace

// Refills the shared _depthMetaData, so the returned pointer is OpenNI's current depth frame; null
// without a node at that index.
uint16_t* OpenNIDeviceManager::getDepthMap(unsigned int deviceIdx) {
  xn::DepthGenerator* depth = nodeAt(_depthGenerators, deviceIdx);
  if (!depth) return nullptr;
  depth->GetMetaData(_depthMetaData);
  return const_cast<uint16_t*>(_depthMetaData.Data());
}

uint16_t* OpenNIDeviceManager::getDepthMapShift(unsigned int deviceIdx, unsigned int shiftMul) {
  xn::DepthGenerator* depth = nodeAt(_depthGenerators, deviceIdx);
  if (!depth) return nullptr;
  depth->GetMetaData(_depthMetaData);
  const XnDepthPixel* src = _depthMetaData.Data();
  if (!src) return nullptr;  // no frame yet: nothing to shift
  // The count is capped by the bytes OpenNI reports, so a frame shorter than its resolution is not
  // read past; a 640x480 frame gives at most 307200 values.
  const size_t n = std::min(size_t(_depthMetaData.XRes()) * _depthMetaData.YRes(),
                            size_t(_depthMetaData.DataSize()) / sizeof(XnDepthPixel));
  // The buffer grows with the frames (from the size AllocateMem or the first frame gave).
  if (!_depthShiftBuffer || _depthShiftBufferValues < n) {
    // The buffer is replaced only when it is too small; a smaller later frame reuses the larger
    // buffer.
    delete[] _depthShiftBuffer;
    _depthShiftBuffer = new uint16_t[n];
    _depthShiftBufferValues = n;
  }
  for (size_t k = 0; k < n; ++k) {
    // The shift is done in 32 bits and then truncated to 16: with shiftMul 3, depth 1500 becomes
    // 12000, but 10000 becomes 80000, which keeps only 14464.
    _depthShiftBuffer[k] = static_cast<uint16_t>(uint32_t(src[k]) << shiftMul);
  }
  return _depthShiftBuffer;
}

uint8_t* OpenNIDeviceManager::getColorMap(unsigned int deviceIdx) {
  // Image data is returned as OpenNI holds it; only an IR frame is converted into the manager's
  // own buffer.
  if (!_imageGenerators.empty()) {
    if (xn::ImageGenerator* image = nodeAt(_imageGenerators, deviceIdx)) {
      image->GetMetaData(_imageMetaData);
      return const_cast<uint8_t*>(_imageMetaData.Data());
    }
  }
  if (!_irGenerators.empty()) {
    if (xn::IRGenerator* ir = nodeAt(_irGenerators, deviceIdx)) {
      ir->GetMetaData(_irMetaData);
      const XnIRPixel* src = _irMetaData.Data();
      if (!src) return nullptr;  // no frame yet
      const size_t n = std::min(size_t(_irMetaData.XRes()) * _irMetaData.YRes(),
                                size_t(_irMetaData.DataSize()) / sizeof(XnIRPixel));
      if (!_colorBuffer || _colorBufferBytes < 3 * n) {
        delete[] _colorBuffer;
        _colorBuffer = new uint8_t[3 * n];
        _colorBufferBytes = 3 * n;
      }
      for (size_t k = 0; k < n; ++k) {
        // Each IR value is halved and cast to one byte, then copied to all three channels: 300
        // gives gray 150, while 600 gives 300, which keeps only 44.
        const uint8_t b = static_cast<uint8_t>(src[k] >> 1);
        _colorBuffer[3 * k] = _colorBuffer[3 * k + 1] = _colorBuffer[3 * k + 2] = b;
      }
      return _colorBuffer;
    }
  }
  return nullptr;
}

void OpenNIDeviceManager::GetUserMap(unsigned int deviceIdx, unsigned int userId,
                                     unsigned short* labelMap) {
  xn::SceneAnalyzer* scene = nodeAt(_sceneAnalyzers, deviceIdx);
  if (!scene) return;
  scene->GetMetaData(_sceneMetaData);
  const XnLabel* labels = _sceneMetaData.Data();
  if (labels == nullptr) return;
  const size_t n = size_t(_sceneMetaData.XRes()) * _sceneMetaData.YRes();
  // The caller's labelMap must hold XRes*YRes values of the scene frame, since that many are
  // cleared whether or not a depth frame follows.
  memset(labelMap, 0, n * sizeof(unsigned short));

  // Without a depth frame the map stays cleared; neither map is read past what it holds.
  xn::DepthGenerator* depth = nodeAt(_depthGenerators, deviceIdx);
  if (!depth) return;
  depth->GetMetaData(_depthMetaData);
  const XnDepthPixel* depthData = _depthMetaData.Data();
  if (depthData == nullptr) return;
  const size_t pixels = std::min({n, size_t(_sceneMetaData.DataSize()) / sizeof(XnLabel),
                                  size_t(_depthMetaData.DataSize()) / sizeof(XnDepthPixel)});
  for (size_t k = 0; k < pixels; ++k) {
    // The result is the depth map masked to one user: that user's pixels carry their depth, and
    // every other pixel stays 0.
    if (labels[k] == userId) labelMap[k] = depthData[k];
  }
}

// The first flag that matches wins, in the order image, IR, depth, user, hands. Unlike nodeAt,
// this lambda does not check for a node, and update then handles a primary generator without one.
void OpenNIDeviceManager::SetPrimaryBuffer(unsigned int deviceIdx, unsigned int type) {
  auto element = [deviceIdx](auto& list) -> xn::Generator* {
    return deviceIdx < list.size() ? &list[deviceIdx] : nullptr;
  };
  if (type & NODE_TYPE_IMAGE) {
    _primaryGenerator = element(_imageGenerators);
  } else if (type & NODE_TYPE_IR) {
    _primaryGenerator = element(_irGenerators);
  } else if (type & NODE_TYPE_DEPTH) {
    _primaryGenerator = element(_depthGenerators);
  } else if (type & NODE_TYPE_USER) {
    _primaryGenerator = element(_userGenerators);
  } else if (type & NODE_TYPE_HANDS) {
    _primaryGenerator = element(_handsGenerators);
  } else {
    _primaryGenerator = nullptr;
  }
}

// pixelData must hold as many values as the generator's current resolution gives; the point for
// index k is column k % width and row k / width.
void OpenNIDeviceManager::CalcDepthImageRealWorld(unsigned int deviceIdx,
                                                  unsigned short* pixelData,
                                                  XnVector3D* worldData) {
  xn::DepthGenerator* depth = nodeAt(_depthGenerators, deviceIdx);
  if (!depth) return;
  depth->GetMetaData(_depthMetaData);
  const XnUInt32 width = _depthMetaData.XRes();
  const XnUInt32 n = width * _depthMetaData.YRes();
  for (XnUInt32 k = 0; k < n; ++k) {
    const unsigned short d = pixelData[k];
    if (d == 0) {
      worldData[k].X = 0;
      worldData[k].Y = 0;
      // A zero depth is entered as (0, 0, -9999) and then goes through the same conversion as
      // every other point.
      worldData[k].Z = -9999;
    } else {
      // With width 640, index 1300 becomes X = 20, Y = 2.
      worldData[k].X = static_cast<float>(k % width);
      worldData[k].Y = static_cast<float>(k / width);
      worldData[k].Z = static_cast<float>(d);
    }
  }
  // The conversion reads and writes the same array, in place.
  depth->ConvertProjectiveToRealWorld(n, worldData, worldData);
}

void OpenNIDeviceManager::SetFrameSync(unsigned int deviceIdx1, unsigned int deviceIdx2) {
  xn::DepthGenerator* first = nodeAt(_depthGenerators, deviceIdx1);
  if (!first || !first->IsCapabilitySupported(XN_CAPABILITY_FRAME_SYNC)) return;
  // A missing second node is OpenNI's to refuse, and its refusal is printed.
  xn::DepthGenerator* second = nodeAt(_depthGenerators, deviceIdx2);
  checkStatus("FrameSync", xnFrameSyncWith(first->GetHandle(), second ? second->GetHandle() : nullptr));
}

void OpenNIDeviceManager::AlignRGBAndDepth(unsigned int deviceIdx) {
  if (_imageGenerators.empty()) return;
  xn::DepthGenerator* depth = nodeAt(_depthGenerators, deviceIdx);
  if (!depth || !depth->IsCapabilitySupported(XN_CAPABILITY_ALTERNATIVE_VIEW_POINT)) return;
  xn::AlternativeViewPointCapability viewPoint = depth->GetAlternativeViewPointCap();
  // The viewpoint is reset first, so without an image node at this index the depth keeps its own
  // viewpoint.
  viewPoint.ResetViewPoint();
  if (xn::ImageGenerator* image = nodeAt(_imageGenerators, deviceIdx)) viewPoint.SetViewPoint(*image);
}

void OpenNIDeviceManager::CalcFieldOfView(unsigned int deviceIdx) {
  xn::DepthGenerator* depth = nodeAt(_depthGenerators, deviceIdx);
  XnFieldOfView fov;
  // Without an answer from OpenNI the fields keep their values.
  if (!depth || depth->GetFieldOfView(fov) != XN_STATUS_OK) return;
  _fovH = static_cast<float>(fov.fHFOV);
  _fovV = static_cast<float>(fov.fVFOV);
  // The span is the width of the view plane at distance 1: 2 * tan(fov / 2). An fov of 1.0 rad
  // gives 2 * tan(0.5) ≈ 1.093.
  _fovSpanH = static_cast<float>(2.0 * std::tan(static_cast<double>(_fovH * 0.5f)));
  _fovSpanV = static_cast<float>(2.0 * std::tan(static_cast<double>(0.5f * _fovV)));
}

float OpenNIDeviceManager::GetFieldOfViewH(unsigned int deviceIdx) {
  xn::DepthGenerator* depth = nodeAt(_depthGenerators, deviceIdx);
  XnFieldOfView fov;
  // This reads OpenNI afresh on each call rather than using the cached _fovH, and returns 0 when
  // there is no node or no answer.
  if (!depth || depth->GetFieldOfView(fov) != XN_STATUS_OK) return 0;
  return static_cast<float>(fov.fHFOV);
}

float OpenNIDeviceManager::GetFieldOfViewV(unsigned int deviceIdx) {
  xn::DepthGenerator* depth = nodeAt(_depthGenerators, deviceIdx);
  XnFieldOfView fov;
  // Like the horizontal getter, it returns 0 when there is no node or OpenNI gives no answer.
  if (!depth || depth->GetFieldOfView(fov) != XN_STATUS_OK) return 0;
  return static_cast<float>(fov.fVFOV);
}

}  // namespace Sensa
