// A device's frame reading: OpenNI's current frames copied into the device's own
// buffers, and the operations over the last depth frame.
#include <algorithm>
#include <cstring>
#include <sstream>

#include "tracking/Console.h"
#include "tracking/OpenNIDevice.h"

namespace Sensa {

namespace {

const int kHistogramBins = 10000;

bool hasNode(const xn::ProductionNode* node) { return node != nullptr && node->IsValid(); }

bool sized(const OpenNISurfaceT<unsigned char>* surface, uint32_t width, uint32_t height) {
  return surface && surface->width == width && surface->height == height;
}

std::string frameSize(uint32_t width, uint32_t height) {
  std::ostringstream text;
  text << width << " x " << height;
  return text.str();
}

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
  // Every frame is read at its own size: the buffers of its kind take that size when it
  // differs (a recording whose resolution changes part-way, another mode set after
  // init), and a frame they cannot take is skipped, said once per run of such frames.
  if (_isDepthOn && hasNode(_depthGenerator)) {
    _depthGenerator->GetMetaData(_depthMetaData);
    _depthData = _depthMetaData.Data();
  }
  // A depth node that has not produced a frame yet has nothing to copy.
  if (_isDepthOn && hasNode(_depthGenerator) && _depthData) {
    const uint32_t width = _depthMetaData.XRes(), height = _depthMetaData.YRes();
    if (fitDepthBuffers(width, height)) {
      frameRead(NODE_TYPE_DEPTH);
      const size_t n = size_t(width) * height;
      // Never read past the frame OpenNI holds, should it be cut short.
      const size_t read = std::min(n, size_t(_depthMetaData.DataSize()) / sizeof(XnDepthPixel));
      if (_useHistogram) {
        calculateHistogram();
        memset(_histogramMap, 0, 3 * n);
      }
      memset(_rawDepthMap, 0, n * sizeof(uint16_t));
      if (read < n) memset(_depthMap + read, 0, (n - read) * sizeof(uint16_t));
      shiftDepth(_depthData, _depthMap, read, static_cast<unsigned>(_depthShift), _depthInvert);
      if (_useHistogram) memcpy(_depthMap24, _histogramMap, 3 * n);
    } else {
      skipFrame(NODE_TYPE_DEPTH, "Skipping depth frames of " + frameSize(width, height) + ": no buffers of that size");
    }
  }

  if (_isImageOn && hasNode(_imageGenerator)) {
    _imageGenerator->GetMetaData(_imageMetaData);
    _imageData = _imageMetaData.Data();
    if (_imageData == nullptr) {
      printText("Image bitmap is not valid\n");
      return;
    }
    const uint32_t width = _imageMetaData.XRes(), height = _imageMetaData.YRes();
    if (fitColorSurface(width, height)) {
      frameRead(NODE_TYPE_IMAGE);
      const size_t surfaceBytes = size_t(width) * height * size_t(_colorSurface->bpp);
      memcpy(_colorSurface->data, _imageData, std::min<size_t>(surfaceBytes, _imageMetaData.DataSize()));
    } else {
      skipFrame(NODE_TYPE_IMAGE, "Skipping colour frames of " + frameSize(width, height) + ": no buffers of that size");
    }
  }

  if (_isIROn && hasNode(_irGenerator)) {
    _irGenerator->GetMetaData(_irMetaData);
    _irData = _irMetaData.Data();
    const uint32_t width = _irMetaData.XRes(), height = _irMetaData.YRes();
    if (!_irData) {
      // Nothing to copy yet.
    } else if (!fitIRBuffers(width, height)) {
      skipFrame(NODE_TYPE_IR, "Skipping infrared frames of " + frameSize(width, height) + ": no buffers of that size");
    } else {
      const size_t n = size_t(width) * height;
      const size_t bytes = std::min(n * sizeof(XnIRPixel), size_t(_irMetaData.DataSize()));
      memcpy(_irMap, _irData, bytes);
      const size_t m = bytes / 2;
      // The grey picture replaces the colour one: the colour surface follows the infrared
      // frames unless it holds colour frames of another size, which go first.
      bool grey = _isImageOn ? (_colorSurface && _colorSurface->width == width && _colorSurface->height == height)
                             : fitColorSurface(width, height);
      if (grey) {
        frameRead(NODE_TYPE_IR);
      } else {
        skipFrame(NODE_TYPE_IR, "Infrared frames of " + frameSize(width, height) + " do not fit the colour picture of " +
                                    frameSize(_colorSurface ? _colorSurface->width : 0,
                                              _colorSurface ? _colorSurface->height : 0) +
                                    ": no grey picture");
      }
      uint8_t* picture = grey ? _colorSurface->data : nullptr;
      for (size_t k = 0; k < m; ++k) {
        const uint16_t v = _irMap[k];
        const uint8_t b = static_cast<uint8_t>(v >> 2);
        _irMap[k] = static_cast<uint16_t>(v << 5);
        _irMap8[k] = b;
        if (picture) picture[3 * k] = picture[3 * k + 1] = picture[3 * k + 2] = b;
      }
    }
  }
}

void OpenNIDevice::skipFrame(ProductionNodeType kind, const std::string& what) {
  if (_skippedKinds & int(kind)) return;
  _skippedKinds |= int(kind);
  printText("(readFrame)  " + what + "\n");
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
  // Labels and depth pixels match one to one only between maps of one size; neither is
  // read past what it holds.
  if (!_depthMap || !sized(_depthSurface, _sceneMetaData.XRes(), _sceneMetaData.YRes())) return;
  const size_t pixels = std::min(n, size_t(_sceneMetaData.DataSize()) / sizeof(XnLabel));
  for (size_t k = 0; k < pixels; ++k) {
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

namespace {

// OpenNI's last depth frame, when it holds all of its width x height values.
unsigned short* wholeFrame(const xn::DepthMetaData& frame) {
  if (frame.DataSize() < size_t(frame.XRes()) * frame.YRes() * sizeof(XnDepthPixel)) return nullptr;
  return const_cast<unsigned short*>(frame.Data());
}

}  // namespace

void OpenNIDevice::calcDepthImageRealWorld() {
  if (!_depthMapRealWorld) return;
  calcDepthImageRealWorld(wholeFrame(_depthMetaData), _depthMapRealWorld);
}

void OpenNIDevice::calcDepthImageRealWorld(XnVector3D* worldData) {
  if (!_depthMapRealWorld) return;
  calcDepthImageRealWorld(wholeFrame(_depthMetaData), worldData);
}

void OpenNIDevice::calcDepthImageRealWorld(unsigned short* pixelData, XnVector3D* worldData) {
  // Without a depth generator, a depth frame or the point buffer there is nothing to
  // convert; nor for a frame the buffers were not made for (one skipped by the reading).
  if (!hasNode(_depthGenerator) || !_depthMapProjective || !pixelData) return;
  const XnUInt32 width = _depthMetaData.XRes();
  const XnUInt32 height = _depthMetaData.YRes();
  if (!sized(_depthSurface, width, height)) return;
  projectivePoints(pixelData, width, height, _depthMapProjective);
  _status = _depthGenerator->ConvertProjectiveToRealWorld(width * height, _depthMapProjective,
                                                          worldData);
}

void OpenNIDevice::remapDepthMap(unsigned short* outPixels, unsigned short factor, bool invert) {
  const XnDepthPixel* depth = _depthMetaData.Data();
  if (_depthMetaData.YRes() == 0 || depth == nullptr) return;
  // The caller's buffer holds the frame's width x height; the frame is read no further
  // than it reaches.
  const uint32_t nearLimit = static_cast<uint32_t>(_nearLimit);
  const uint32_t farLimit = static_cast<uint32_t>(_farLimit);
  const uint32_t range = farLimit - nearLimit;
  const size_t n = size_t(_depthMetaData.XRes()) * _depthMetaData.YRes();
  const size_t held = size_t(_depthMetaData.DataSize()) / sizeof(XnDepthPixel);
  for (size_t k = 0; k < n; ++k) {
    const uint32_t d = k < held ? depth[k] : 0;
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
