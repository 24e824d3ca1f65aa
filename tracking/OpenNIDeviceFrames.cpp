// A device's frame reading: OpenNI's current frames copied into the device's own
// buffers, and the operations over the last depth frame.
#include <algorithm>
#include <cstring>

#include "tracking/Console.h"
#include "tracking/OpenNIDevice.h"

namespace Sensa {

namespace {

const int kHistogramBins = 10000;

bool hasNode(const xn::ProductionNode* node) { return node != nullptr && node->IsValid(); }

// Each depth value shifted left and cut to 16 bits; inverted, (65536 - d) shifted, which
// is the same as 65536 minus the shifted value, cut to 16 bits. Blocks of a fixed size in
// 16-bit arithmetic let the compiler vectorise the loops.
void shiftDepth(const XnDepthPixel* __restrict in, uint16_t* __restrict out, size_t n,
                unsigned shift, bool invert) {
  const size_t kBlock = 16;
  const size_t blocked = n - n % kBlock;
  if (invert) {
    for (size_t k = 0; k < blocked; k += kBlock) {
      for (size_t i = 0; i < kBlock; ++i) out[k + i] = uint16_t(-uint16_t(in[k + i] << shift));
    }
    for (size_t k = blocked; k < n; ++k) out[k] = uint16_t(-uint16_t(in[k] << shift));
  } else {
    for (size_t k = 0; k < blocked; k += kBlock) {
      for (size_t i = 0; i < kBlock; ++i) out[k + i] = uint16_t(in[k + i] << shift);
    }
    for (size_t k = blocked; k < n; ++k) out[k] = uint16_t(in[k] << shift);
  }
}

}  // namespace

void OpenNIDevice::readFrame() {
  if (_isDepthOn && hasNode(_depthGenerator) && _depthMap) {
    _depthGenerator->GetMetaData(_depthMetaData);
    _depthData = _depthMetaData.Data();
  }
  // A depth node that has not produced a frame yet has nothing to copy.
  if (_isDepthOn && hasNode(_depthGenerator) && _depthMap && _depthData) {
    const size_t n = size_t(_depthMetaData.XRes()) * _depthMetaData.YRes();
    if (_useHistogram) {
      calculateHistogram();
      if (_histogramMap) memset(_histogramMap, 0, 3 * n);
    }
    // Every pixel of _depthMap is written below, so only the raw map needs clearing.
    if (_rawDepthMap) memset(_rawDepthMap, 0, n * sizeof(uint16_t));
    shiftDepth(_depthData, _depthMap, n, static_cast<unsigned>(_depthShift), _depthInvert);
    if (_useHistogram && _histogramMap && _depthMap24) memcpy(_depthMap24, _histogramMap, 3 * n);
  }

  if (_isImageOn && hasNode(_imageGenerator)) {
    _imageGenerator->GetMetaData(_imageMetaData);
    _imageData = _imageMetaData.Data();
    if (_imageData == nullptr) {
      printText("Image bitmap is not valid\n");
      return;
    }
    if (_colorSurface && _colorSurface->data) {
      const size_t surfaceBytes =
          size_t(_colorSurface->width) * _colorSurface->height * size_t(_colorSurface->bpp);
      // Never read past the frame OpenNI holds, should it be smaller than the surface.
      memcpy(_colorSurface->data, _imageData, std::min<size_t>(surfaceBytes, _imageMetaData.DataSize()));
    }
  }

  if (_isIROn && hasNode(_irGenerator) && _irMap && _irMap8) {
    _irGenerator->GetMetaData(_irMetaData);
    _irData = _irMetaData.Data();
    const size_t bytes = _irData ? _irMetaData.DataSize() : 0;
    memcpy(_irMap, _irData, bytes);
    const size_t m = bytes / 2;
    uint8_t* grey = (_colorSurface && _colorSurface->data) ? _colorSurface->data : nullptr;
    for (size_t k = 0; k < m; ++k) {
      const uint16_t v = _irMap[k];
      const uint8_t b = static_cast<uint8_t>(v >> 2);
      _irMap[k] = static_cast<uint16_t>(v << 5);
      _irMap8[k] = b;
      if (grey) grey[3 * k] = grey[3 * k + 1] = grey[3 * k + 2] = b;
    }
  }
}

uint8_t* OpenNIDevice::getColorMap() { return _colorSurface ? _colorSurface->data : nullptr; }
uint16_t* OpenNIDevice::getDepthMap() { return _depthMap; }
uint16_t* OpenNIDevice::getRawDepthMap() { return _rawDepthMap; }
uint8_t* OpenNIDevice::getDepthMap24() { return _depthMap24; }
XnVector3D* OpenNIDevice::getDepthMapRealWorld() { return _depthMapRealWorld; }

void OpenNIDevice::getLabelMap(unsigned int id, unsigned short* labelMap) {
  if (!hasNode(_sceneAnalyzer)) return;
  _sceneAnalyzer->GetMetaData(_sceneMetaData);
  const XnLabel* labels = _sceneMetaData.Data();
  if (labels == nullptr) return;
  const size_t n = size_t(_sceneMetaData.XRes()) * _sceneMetaData.YRes();
  memset(labelMap, 0, n * sizeof(unsigned short));
  if (!_depthMap) return;
  // Only pixels that the last depth read wrote are copied.
  const size_t depthPixels =
      std::min(n, size_t(_depthMetaData.XRes()) * _depthMetaData.YRes());
  for (size_t k = 0; k < depthPixels; ++k) {
    const bool wanted = id != 0 ? labels[k] == id : labels[k] != 0;
    if (wanted) labelMap[k] = _depthMap[k];
  }
}

void OpenNIDevice::calculateHistogram() {
  if (!_isDepthOn || !_histogram || !hasNode(_depthGenerator)) return;
  std::fill(_histogram, _histogram + kHistogramBins, 0.0f);

  const XnDepthPixel* depth = _depthGenerator->GetDepthMap();
  const size_t values = _depthGenerator->GetDataSize() / 2;
  unsigned int count = 0;
  if (depth) {
    for (size_t k = 0; k < values; ++k) {
      const XnDepthPixel d = depth[k];
      // Depths beyond the last bin have no bin and are left out.
      if (d != 0 && d < kHistogramBins) {
        _histogram[d] += 1.0f;
        ++count;
      }
    }
  }
  for (int i = 1; i < kHistogramBins; ++i) _histogram[i] += _histogram[i - 1];
  if (count == 0) return;
  const float reciprocal = 1.0f / static_cast<float>(count);
  for (int i = 1; i < kHistogramBins; ++i) {
    if (_histogram[i] > 0) {
      _histogram[i] = (static_cast<float>(count) - _histogram[i]) * reciprocal * 256.0f;
    }
  }
}

namespace {

// Fills `projective` with (column, row, depth) for every pixel of a width x height map.
void projectivePoints(const XnDepthPixel* depth, XnUInt32 width, XnUInt32 height,
                      XnVector3D* projective) {
  for (XnUInt32 row = 0; row < height; ++row) {
    for (XnUInt32 column = 0; column < width; ++column) {
      const size_t k = size_t(row) * width + column;
      projective[k].X = static_cast<float>(column);
      projective[k].Y = static_cast<float>(row);
      projective[k].Z = static_cast<float>(depth[k]);
    }
  }
}

}  // namespace

void OpenNIDevice::calcDepthImageRealWorld() {
  if (!_depthMapRealWorld) return;
  calcDepthImageRealWorld(const_cast<unsigned short*>(_depthMetaData.Data()), _depthMapRealWorld);
}

void OpenNIDevice::calcDepthImageRealWorld(XnVector3D* worldData) {
  if (!_depthMapRealWorld) return;
  calcDepthImageRealWorld(const_cast<unsigned short*>(_depthMetaData.Data()), worldData);
}

void OpenNIDevice::calcDepthImageRealWorld(unsigned short* pixelData, XnVector3D* worldData) {
  // Without a depth generator, a depth frame or the point buffer there is nothing to convert.
  if (!hasNode(_depthGenerator) || !_depthMapProjective || !pixelData) return;
  const XnUInt32 width = _depthMetaData.XRes();
  const XnUInt32 height = _depthMetaData.YRes();
  projectivePoints(pixelData, width, height, _depthMapProjective);
  _status = _depthGenerator->ConvertProjectiveToRealWorld(width * height, _depthMapProjective,
                                                          worldData);
}

void OpenNIDevice::remapDepthMap(unsigned short* outPixels, unsigned short factor, bool invert) {
  const XnDepthPixel* depth = _depthMetaData.Data();
  if (_depthMetaData.YRes() == 0 || depth == nullptr) return;
  const uint32_t nearLimit = static_cast<uint32_t>(_nearLimit);
  const uint32_t farLimit = static_cast<uint32_t>(_farLimit);
  const uint32_t range = farLimit - nearLimit;
  const size_t n = size_t(_depthMetaData.XRes()) * _depthMetaData.YRes();
  for (size_t k = 0; k < n; ++k) {
    const uint32_t d = depth[k];
    double t;
    if (farLimit <= nearLimit) {
      // No range to spread over: a hard threshold at the far limit.
      t = d >= farLimit ? 1.0 : 0.0;
    } else {
      const double clamped = static_cast<double>(std::min(std::max(d, nearLimit), farLimit));
      t = (clamped - nearLimit) / static_cast<double>(range);
      t = t * t;
    }
    t = t * factor;
    t = std::min(t, 1.0);
    if (invert) t = 1.0 - t;
    const double v = t * 65536.0;
    outPixels[k] = v >= 65536.0 ? 65535 : static_cast<unsigned short>(v);
  }
}

void OpenNIDevice::setLimits(int nearLimit, int farLimit) {
  _nearLimit = nearLimit;
  _farLimit = farLimit;
}

void OpenNIDevice::setDepthInvert(bool invert) { _depthInvert = invert; }

void OpenNIDevice::setAlignWithDepthGenerator() {
  if (!hasNode(_depthGenerator)) return;
  if (!_depthGenerator->IsCapabilitySupported(XN_CAPABILITY_ALTERNATIVE_VIEW_POINT)) return;
  xn::AlternativeViewPointCapability viewPoint = _depthGenerator->GetAlternativeViewPointCap();
  viewPoint.ResetViewPoint();
  if (hasNode(_imageGenerator)) viewPoint.SetViewPoint(*_imageGenerator);
}

void OpenNIDevice::resetUser(int id) {
  if (!hasNode(_userGenerator)) return;
  _status = _userGenerator->GetSkeletonCap().Reset(static_cast<XnUserID>(id));
  checkStatus("Resetting user", _status);
}

}  // namespace Sensa
