#pragma once
// A body's measurements: what calibration finds and what calibration data hold.
#include <string>

namespace usertracker {

struct BodyProportions {
  float height = 1750;         // floor to the top of the head, mm
  float headToNeck = 0;        // head centre to neck
  float neckToTorso = 0;
  float torsoToPelvis = 0;     // torso to the midpoint of the hips
  float shoulderWidth = 0;     // shoulder joint to shoulder joint
  float hipWidth = 0;
  float upperArm = 0;
  float forearm = 0;
  float thigh = 0;
  float shin = 0;

  // Typical proportions of an adult of the given height.
  static BodyProportions forHeight(float height);
  // The same body, every measurement `factor` times as long.
  BodyProportions scaled(float factor) const;
  bool plausible() const;
  bool operator==(const BodyProportions& o) const {
    return height == o.height && headToNeck == o.headToNeck && neckToTorso == o.neckToTorso &&
           torsoToPelvis == o.torsoToPelvis && shoulderWidth == o.shoulderWidth && hipWidth == o.hipWidth &&
           upperArm == o.upperArm && forearm == o.forearm && thigh == o.thigh && shin == o.shin;
  }
  bool operator!=(const BodyProportions& o) const { return !(*this == o); }

  std::string serialize() const;
  // False (and no change) unless the text holds a complete, plausible record.
  bool parse(const std::string& text);
};

}  // namespace usertracker
