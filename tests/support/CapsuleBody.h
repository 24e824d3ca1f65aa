#pragma once
// A tiny synthetic person for tracker tests: a body of capsules posed from joint
// positions, rendered into a depth map (OpenNI's projection, millimetres) in a room with a
// floor and a back wall. The joints are the ground truth.
#include <array>
#include <cstdint>
#include <vector>

namespace trellan_test {

struct Point3 {
  float x = 0, y = 0, z = 0;
};

// Joint positions by OpenNI joint id (1 head .. 24 right foot); entry 0 unused.
using BodyJoints = std::array<Point3, 25>;

enum class Arms { Down, Psi, Forward };

// A person standing on the floor at (x, z), facing the camera (yaw 0) or turned by
// `yawDegrees` about the vertical axis.
BodyJoints standingBody(float x, float z, float floorY = -1000, float height = 1750, Arms arms = Arms::Down,
                        float yawDegrees = 0);

// The same person in a deep squat facing the camera: thighs near level, the pelvis back,
// the trunk leaning forward and the arms held forward for balance.
BodyJoints squattingBody(float x, float z, float floorY = -1000, float height = 1750);

struct Room {
  float floorY = -1000;  // mm; the camera looks level
  float wallZ = 4500;    // mm; 0 for no back wall
  int width = 640;
  int height = 480;
  double hFov = 1.0144686707507438;
  double vFov = 0.78980943449644714;
};

// Renders the room and bodies into `depth` (resized to width * height).
void renderDepth(const Room& room, const std::vector<BodyJoints>& bodies, std::vector<std::uint16_t>& depth);

}  // namespace trellan_test
