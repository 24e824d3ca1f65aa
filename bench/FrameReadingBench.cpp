// readFrame of a 640 x 480 depth and colour frame against a plain memcpy of the same
// bytes, with the heap allocations made per frame.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "tests/support/TrackingRig.h"

namespace {
// Counts every call of the replaced operator new in the whole process, including allocations made
// by the benchmark library itself; it is atomic so that allocations from other threads are counted
// too.
std::atomic<long> g_allocations(0);
}  // namespace

// Counts the allocation, then takes the memory from malloc. A zero-size request asks for 1 byte so
// that a unique non-null pointer comes back. If malloc fails, this throws bad_alloc as the
// standard requires.
void* operator new(std::size_t size) {
  ++g_allocations;
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
// The array form goes through the counting operator new so that it is counted once. Every delete
// form frees with free to match the malloc.
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

const XnUInt32 kWidth = 640, kHeight = 480;
const size_t kPixels = size_t(kWidth) * kHeight;
// Each pixel has one depth value plus 3 colour bytes. With a 2-byte XnDepthPixel this gives 307200
// * 5 = 1536000 bytes. Both benchmarks report throughput against this figure.
const size_t kFrameBytes = kPixels * (sizeof(XnDepthPixel) + 3);

trellan_test::TrackingRig& rig() {
  static trellan_test::TrackingRig* r = [] {
    auto* made = new trellan_test::TrackingRig(Sensa::NODE_TYPE_DEPTH | Sensa::NODE_TYPE_IMAGE);
    std::vector<XnDepthPixel> depth(kPixels);
    std::vector<XnUInt8> rgb(kPixels * 3);
    // Depth runs from 500 to 4499 and then repeats: pixel 0 is 500, pixel 3999 is 4499, and pixel
    // 4000 is 500 again.
    for (size_t k = 0; k < kPixels; ++k) depth[k] = XnDepthPixel(500 + k % 4000);
    for (size_t k = 0; k < rgb.size(); ++k) rgb[k] = XnUInt8(k);
    made->setDepth(depth, kWidth, kHeight);
    made->setImage(rgb, kWidth, kHeight);
    made->updateNodes();
    return made;
  }();
  return *r;
}

void BM_ReadFrame(benchmark::State& state) {
  Sensa::OpenNIDevice& device = rig().device();
  // This first read happens before the count starts, so allocations made only on the first frame
  // do not show up in allocs_per_frame.
  device.readFrame();
  const long before = g_allocations;
  for (auto _ : state) {
    device.readFrame();
    benchmark::DoNotOptimize(device.getDepthMap());
    benchmark::ClobberMemory();
  }
  // Example: 2000 allocations counted over 1000 iterations gives 2.0 per frame.
  state.counters["allocs_per_frame"] =
      benchmark::Counter(double(g_allocations - before) / double(state.iterations()));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFrameBytes));
}
BENCHMARK(BM_ReadFrame);

void BM_MemcpySameBytes(benchmark::State& state) {
  // The copy moves 2 depth bytes and 3 colour bytes per pixel. That matches kFrameBytes only when
  // XnDepthPixel is 2 bytes.
  std::vector<uint8_t> depthIn(kPixels * 2, 1), depthOut(kPixels * 2);
  std::vector<uint8_t> rgbIn(kPixels * 3, 2), rgbOut(kPixels * 3);
  for (auto _ : state) {
    std::memcpy(depthOut.data(), depthIn.data(), depthIn.size());
    std::memcpy(rgbOut.data(), rgbIn.data(), rgbIn.size());
    benchmark::DoNotOptimize(depthOut.data());
    benchmark::DoNotOptimize(rgbOut.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFrameBytes));
}
BENCHMARK(BM_MemcpySameBytes);

}  // namespace

BENCHMARK_MAIN();
