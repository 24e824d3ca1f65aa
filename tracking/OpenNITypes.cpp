/*
 * Translates node-kind bits into OpenNI's node type numbers, makes and frees the plain image
 * records that devices fill, and defines two joint tables declared in the header.
 */
#include "tracking/OpenNITypes.h"

namespace Sensa {

// A single kind maps one to one, e.g. NODE_TYPE_DEPTH (8) gives OPENNI_TYPE_DEPTH (2); an OR-ed
// word such as IMAGE|DEPTH (10) matches no case and falls through to 0.
int openNINodeType(ProductionNodeType kind) {
  switch (kind) {
    case NODE_TYPE_IMAGE: return OPENNI_TYPE_IMAGE;
    case NODE_TYPE_IR: return OPENNI_TYPE_IR;
    case NODE_TYPE_DEPTH: return OPENNI_TYPE_DEPTH;
    case NODE_TYPE_SCENE: return OPENNI_TYPE_SCENE;
    case NODE_TYPE_USER: return OPENNI_TYPE_USER;
    case NODE_TYPE_HANDS: return OPENNI_TYPE_HANDS;
  }
  return 0;
}

OpenNISurfaceT<unsigned char>* makeSurface(uint32_t width, uint32_t height, int32_t bpp,
                                           ProductionNodeType type) {
  auto* surface = new OpenNISurfaceT<unsigned char>;
  surface->width = width;
  surface->height = height;
  surface->bpp = bpp;
  surface->type = type;
  // Widened before multiplying so large frames cannot wrap 32 bits, e.g. 640 x 480 x 3 bpp =
  // 921600 bytes.
  size_t bytes = size_t(width) * height * size_t(bpp);
  // calloc(0) may return null; a record of no pixels needs no block.
  surface->data = static_cast<unsigned char*>(calloc(bytes ? bytes : 1, 1));
  if (!surface->data) {
    delete surface;
    throw std::bad_alloc();
  }
  return surface;
}

// Takes the pointer by reference and nulls it, so a second call on the same variable returns at
// once instead of freeing twice.
void freeSurface(OpenNISurfaceT<unsigned char>*& surface) {
  if (!surface) return;
  free(surface->data);
  delete surface;
  surface = nullptr;
}

std::string ramJointName[23] = {
    "HIPS",       "ABDOMEN",      "CHEST",         "NECK",        "HEAD",
    "LEFT_HIP",   "LEFT_KNEE",    "LEFT_ANKLE",    "LEFT_TOE",    "RIGHT_HIP",
    "RIGHT_KNEE", "RIGHT_ANKLE",  "RIGHT_TOE",     "LEFT_COLLAR", "LEFT_SHOULDER",
    "LEFT_ELBOW", "LEFT_WRIST",   "LEFT_HAND",     "RIGHT_COLLAR", "RIGHT_SHOULDER",
    "RIGHT_ELBOW", "RIGHT_WRIST", "RIGHT_HAND"};

int32_t jointMapping[23] = {0, 0, 1, 1, 2, 9, 10, 11, 11, 12, 13, 14,
                            14, 3, 3, 4, 5, 5, 6, 6, 7, 8, 8};

}  // namespace Sensa
