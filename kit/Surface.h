#pragma once
// A bitmap of channel values of type T, held by shared ownership; the default one is
// empty (no pixels).
#include <cstdint>
#include <memory>
#include <vector>

namespace cinder {

template <typename T>
class SurfaceT {
 public:
  SurfaceT() = default;
  // Allocates width x height pixels of `channels` values each, zeroed.
  SurfaceT(int32_t width, int32_t height, int32_t channels = 1)
      : _obj(std::make_shared<Obj>(width, height, channels)) {}

  explicit operator bool() const { return static_cast<bool>(_obj); }
  int32_t getWidth() const { return _obj ? _obj->width : 0; }
  int32_t getHeight() const { return _obj ? _obj->height : 0; }
  int32_t getChannels() const { return _obj ? _obj->channels : 0; }
  T* getData() { return _obj ? _obj->data.data() : nullptr; }
  const T* getData() const { return _obj ? _obj->data.data() : nullptr; }

 private:
  struct Obj {
    Obj(int32_t w, int32_t h, int32_t c)
        : width(w), height(h), channels(c), data(static_cast<size_t>(w) * h * c, T(0)) {}
    int32_t width, height, channels;
    std::vector<T> data;
  };
  std::shared_ptr<Obj> _obj;
};

typedef SurfaceT<uint8_t> Surface8u;
typedef SurfaceT<uint16_t> Surface16u;

}  // namespace cinder
