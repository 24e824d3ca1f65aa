/*
 * Creates, scales, checks and stores a body's measurements. forHeight fills them as fixed
 * fractions of the height, and scaled multiplies each by one factor. serialize writes a header
 * line followed by ten space-separated numbers, which parse reads back, accepting only records
 * that plausible passes.
 */
#include "usertracker/core/BodyProportions.h"

#include <cmath>
#include <sstream>

namespace usertracker {

namespace {
const char* kMagic = "trellan-body-proportions 1";
}

BodyProportions BodyProportions::forHeight(float height) {
  BodyProportions b;
  b.height = height;
  // At a height of 1750 mm this gives a thigh of 446.25 mm and a shin of 437.5 mm.
  b.headToNeck = 0.105f * height;
  b.neckToTorso = 0.165f * height;
  b.torsoToPelvis = 0.135f * height;
  b.shoulderWidth = 0.2f * height;
  b.hipWidth = 0.11f * height;
  b.upperArm = 0.172f * height;
  b.forearm = 0.155f * height;
  b.thigh = 0.255f * height;
  b.shin = 0.25f * height;
  return b;
}

BodyProportions BodyProportions::scaled(float factor) const {
  BodyProportions b = *this;
  for (float* v : {&b.height, &b.headToNeck, &b.neckToTorso, &b.torsoToPelvis, &b.shoulderWidth, &b.hipWidth,
                   &b.upperArm, &b.forearm, &b.thigh, &b.shin}) {
    *v *= factor;
  }
  return b;
}

bool BodyProportions::plausible() const {
  const float values[] = {headToNeck, neckToTorso, torsoToPelvis, shoulderWidth, hipWidth,
                          upperArm, forearm, thigh, shin};
  // Written as a negation so that NaN, for which every comparison is false, is rejected too.
  if (!(height >= 900 && height <= 2400)) return false;
  for (float v : values) {
    // Each measurement must lie strictly between 3% and 50% of the height: between 52.5 and 875 mm
    // at 1750.
    if (!(std::isfinite(v) && v > 0.03f * height && v < 0.5f * height)) return false;
  }
  return true;
}

std::string BodyProportions::serialize() const {
  std::ostringstream out;
  out << kMagic << "\n"
      << height << " " << headToNeck << " " << neckToTorso << " " << torsoToPelvis << " "
      << shoulderWidth << " " << hipWidth << " " << upperArm << " " << forearm << " "
      << thigh << " " << shin << "\n";
  return out.str();
}

bool BodyProportions::parse(const std::string& text) {
  std::istringstream in(text);
  std::string header;
  if (!std::getline(in, header) || header != kMagic) return false;
  BodyProportions b;
  in >> b.height >> b.headToNeck >> b.neckToTorso >> b.torsoToPelvis >> b.shoulderWidth >>
      b.hipWidth >> b.upperArm >> b.forearm >> b.thigh >> b.shin;
  // !in catches a missing or unreadable value among the ten. Reading into a local leaves *this
  // unchanged on failure, and any text after the tenth value is ignored.
  if (!in || !b.plausible()) return false;
  *this = b;
  return true;
}

}  // namespace usertracker
