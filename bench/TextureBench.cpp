// Building the 640 x 480 depth texture from its image source, against a plain
// glTexImage2D upload of the same buffer (both make, fill and delete one texture).
#include <benchmark/benchmark.h>

#include <GL/gl.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "BenchRatios.h"
#include "app/ImageSourceKinectColor.h"
#include "app/ImageSourceKinectDepth.h"
#include "kit/gl/Texture.h"
#include "tests/support/GLContext.h"

namespace {

// The context is made on the first call and kept for the whole run. Each benchmark calls this
// before its first GL call.
trellan_test::GLContext& context() {
  static trellan_test::GLContext gl(64, 64);
  return gl;
}

std::vector<uint16_t> depthFrame() {
  std::vector<uint16_t> d(640 * 480);
  // Values 800..3799 shifted left by 3. Pixel 0 becomes 6400 and pixel 2999 becomes 30392, which
  // still fits in 16 bits.
  for (size_t i = 0; i < d.size(); ++i) d[i] = uint16_t((800 + i % 3000) << 3);
  return d;
}

void BM_DepthTextureFromSource(benchmark::State& state) {
  context();
  const std::vector<uint16_t> depth = depthFrame();
  for (auto _ : state) {
    cinder::gl::Texture t(std::make_shared<ImageSourceKinectDepth>(640, 480, depth.data()),
                          cinder::gl::Texture::Format());
    // The texture is destroyed at the end of each iteration, so its creation, fill and deletion
    // are all timed, as in the plain upload.
    benchmark::DoNotOptimize(t.getId());
  }
  // Waits for queued GL work before the next benchmark starts, so that work is not charged to it.
  glFinish();
}
BENCHMARK(BM_DepthTextureFromSource);

void BM_DepthPlainTexImage(benchmark::State& state) {
  context();
  const std::vector<uint16_t> depth = depthFrame();
  for (auto _ : state) {
    GLuint id = 0;
    glGenTextures(1, &id);
    glBindTexture(GL_TEXTURE_2D, id);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // Uploads 640 * 480 * 2 = 614400 bytes per iteration as 16-bit luminance.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_LUMINANCE16, 640, 480, 0, GL_LUMINANCE, GL_UNSIGNED_SHORT, depth.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    glDeleteTextures(1, &id);
  }
  glFinish();
}
BENCHMARK(BM_DepthPlainTexImage);

// The colour texture, for the frame's whole picture.
void BM_ColourTextureFromSource(benchmark::State& state) {
  context();
  std::vector<uint8_t> rgb(640 * 480 * 3);
  // Bytes wrap at 256: for example, i = 37 gives 259, which is stored as 3.
  for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = uint8_t(i * 7);
  for (auto _ : state) {
    cinder::gl::Texture t(std::make_shared<ImageSourceKinectColor>(640, 480, rgb.data()),
                          cinder::gl::Texture::Format());
    benchmark::DoNotOptimize(t.getId());
  }
  glFinish();
}
BENCHMARK(BM_ColourTextureFromSource);

}  // namespace

int main(int argc, char** argv) {
  // Reports the source-built depth texture's time against the plain glTexImage2D upload.
  return trellan_bench::runWithRatios(argc, argv, {{"BM_DepthTextureFromSource", "BM_DepthPlainTexImage"}});
}
