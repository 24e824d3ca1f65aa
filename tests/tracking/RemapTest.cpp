// The plain picture record's resize.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>

#include "tracking/OpenNITypes.h"

using Sensa::OpenNISurfaceT;

namespace {

bool allZero(const OpenNISurfaceT<unsigned char>& s) {
  size_t n = size_t(s.width) * s.height * size_t(s.bpp);
  for (size_t i = 0; i < n; i++) {
    if (s.data[i] != 0) return false;
  }
  return true;
}

}  // namespace

TEST(Remap, RecordWithoutPixelsKeepsItsSize) {
  OpenNISurfaceT<unsigned char> s;
  s.width = 4;
  s.height = 3;
  s.bpp = 3;
  s.remap(640, 480);
  EXPECT_EQ(nullptr, s.data);
  EXPECT_EQ(4u, s.width);
  EXPECT_EQ(3u, s.height);
}

TEST(Remap, ClearsEveryPixelAtTheSameAndANewSize) {
  auto* s = Sensa::makeSurface(4, 4, 3, Sensa::NODE_TYPE_IMAGE);
  memset(s->data, 0xAB, 4 * 4 * 3);
  s->remap(4, 4);
  EXPECT_TRUE(allZero(*s));

  memset(s->data, 0xCD, 4 * 4 * 3);
  s->remap(8, 6);  // larger: the whole new block is cleared, not only the old part
  ASSERT_NE(nullptr, s->data);
  EXPECT_EQ(8u, s->width);
  EXPECT_EQ(6u, s->height);
  EXPECT_TRUE(allZero(*s));
  Sensa::freeSurface(s);
  EXPECT_EQ(nullptr, s);
}

TEST(Remap, FailedResizeLeavesNoPixelsAndLaterRemapsDoNothing) {
  auto* s = Sensa::makeSurface(2, 2, 3, Sensa::NODE_TYPE_IMAGE);
  // Far beyond any address space: realloc refuses, the old block must not leak.
  s->remap(0xFFFFFFFFu, 0xFFFFFFFFu);
  EXPECT_EQ(nullptr, s->data);
  EXPECT_EQ(0xFFFFFFFFu, s->width);
  EXPECT_EQ(0xFFFFFFFFu, s->height);
  s->remap(2, 2);
  EXPECT_EQ(nullptr, s->data);
  EXPECT_EQ(0xFFFFFFFFu, s->width);
  Sensa::freeSurface(s);
}
