// A tracked user's joints (white squares) and bones (lines in the user's colour) in
// immediate-mode OpenGL.
#include <GL/gl.h>

#include <sstream>

#include "tracking/Console.h"
#include "tracking/OpenNIDevice.h"
#include "tracking/OpenNIUser.h"

namespace Sensa {

namespace {

// Must equal the tracking state number in OpenNIUser.cpp, or nothing is ever drawn.
const int kSkeletonTracking = 5;

// Projective coordinates are taken as lying in a 640 x 480 depth image.
const float kInvWidth = 0.0015625f;
// 1 / 480, paired with kInvWidth = 1 / 640; a projective x of 320 with width 1024 lands at 320 *
// 0.0015625 * 1024 = 512.
const float kInvHeight = 0.0020833334f;

// Each pair is two 1-based joint ids passed to renderBone, which indexes the bone list with id -
// 1, so every id must lie in 1..24.
const int kProjectiveBones[21][2] = {
    {1, 2},   {3, 6},   {6, 7},   {6, 2},   {12, 2},  {7, 9},   {3, 12},
    {12, 13}, {13, 15}, {6, 3},   {12, 3},  {3, 17},  {17, 18}, {18, 20},
    {3, 21},  {21, 22}, {22, 24}, {3, 21},  {3, 17},  {17, 21}, {3, 2}};

// The same list without the two shoulder-to-neck lines.
const int kRealWorldBones[19][2] = {
    {1, 2},   {3, 6},   {6, 7},   {7, 9},   {3, 12},  {12, 13}, {13, 15},
    {6, 3},   {12, 3},  {3, 17},  {17, 18}, {18, 20}, {3, 21},  {21, 22},
    {22, 24}, {3, 21},  {3, 17},  {17, 21}, {3, 2}};

bool hasDepth(const OpenNIDevice* device) {
  return device && device->_depthGenerator && device->_depthGenerator->IsValid();
}

void printUserLine(const char* text, uint32_t id) {
  std::ostringstream line;
  line << text << id << "'\n";
  printText(line.str());
}

// halfSize is applied on both sides, so a square is 2 * halfSize wide, centred on the joint.
void emitSquare(float x, float y, float z, float halfSize) {
  glVertex3f(x - halfSize, y - halfSize, z);
  glVertex3f(x + halfSize, y - halfSize, z);
  glVertex3f(x + halfSize, y + halfSize, z);
  glVertex3f(x - halfSize, y + halfSize, z);
}

}  // namespace

void OpenNIUser::renderJoints(float width, float height, float depthScale, float pointSize,
                              bool useDepth) {
  // Idle users draw nothing and print nothing; only a missing depth node is reported.
  if (_userState != kSkeletonTracking) return;
  if (!hasDepth(_device)) {
    printUserLine("(renderJoints)  Failed to get depth generator on user: '", _id);
    return;
  }

  // All 24 squares go into one GL_QUADS batch, four vertices per joint, including joints marked
  // inactive, which sit at their last positions.
  glBegin(GL_QUADS);
  for (const OpenNIBone* bone : _boneList) {
    glColor4f(1, 1, 1, 1);
    const float x = bone->positionProjective.x * kInvWidth * width;
    const float y = bone->positionProjective.y * kInvHeight * height;
    // With useDepth off every square lies in the z = 0 plane, whatever depthScale is.
    const float z = useDepth ? bone->positionProjective.z * depthScale : 0.0f;
    emitSquare(x, y, z, pointSize);
  }
  glEnd();

  // Each pair calls renderBone, which checks state and depth again and converts both ends anew:
  // two projections per line.
  for (const auto& pair : kProjectiveBones) {
    renderBone(pair[0], pair[1], width, height, depthScale, true, useDepth);
  }
}

void OpenNIUser::renderBone(int joint1, int joint2, float width, float height, float depthScale,
                            bool projective, bool useDepth) {
  if (_userState != kSkeletonTracking) return;

  // Real-world lines use raw millimetres with no scaling; width, height and depthScale are ignored
  // on this path.
  if (!projective) {
    const cinder::Vec3f& a = _boneList[joint1 - 1]->position;
    const cinder::Vec3f& b = _boneList[joint2 - 1]->position;
    glBegin(GL_LINES);
    glColor4f(_userColor[0], _userColor[1], _userColor[2], 1);
    glVertex3f(a.x, a.y, a.z);
    glVertex3f(b.x, b.y, b.z);
    glEnd();
    return;
  }

  if (!hasDepth(_device)) {
    printUserLine("(renderBone)  Failed to get depth generator on user: '", _id);
    return;
  }
  if (_boneList.empty()) {
    printUserLine("(renderBone)  Bone count is zero on user: '", _id);
    return;
  }

  // Converted afresh and not raised to 0: a line may reach past the image edge where
  // its joint square stops at 0.
  XnPoint3D ends[2];
  for (int e = 0; e < 2; ++e) {
    const cinder::Vec3f& p = _boneList[(e == 0 ? joint1 : joint2) - 1]->position;
    ends[e].X = p.x;
    ends[e].Y = p.y;
    ends[e].Z = p.z;
    // Uses the device's depth generator now, not the _depthGen pointer captured at init.
    _device->_depthGenerator->ConvertRealWorldToProjective(1, &ends[e], &ends[e]);
    ends[e].X = ends[e].X * kInvWidth * width;
    ends[e].Y = ends[e].Y * kInvHeight * height;
    ends[e].Z = ends[e].Z * depthScale;
  }
  glBegin(GL_LINES);
  glColor4f(_userColor[0], _userColor[1], _userColor[2], 1);
  for (const XnPoint3D& end : ends) glVertex3f(end.X, end.Y, useDepth ? end.Z : 0.0f);
  glEnd();
}

void OpenNIUser::renderJointsRealWorld(float pointSize, float zScale) {
  if (_userState != kSkeletonTracking) return;
  if (!hasDepth(_device)) {
    printUserLine("(renderJointsRealWorld)  Failed to get depth generator on user: '", _id);
    return;
  }
  // The whole skeleton is skipped when the average position confidence is below the device's
  // minimum; single low-confidence joints are still drawn when the average passes.
  if (_device->_minConfidence > _avgPosConfidence) return;

  glBegin(GL_QUADS);
  for (const OpenNIBone* bone : _boneList) {
    glColor4f(1, 1, 1, 1);
    // Only z is scaled, so zScale flattens or stretches depth while x and y stay in millimetres.
    emitSquare(bone->position.x, bone->position.y, bone->position.z * zScale, pointSize);
  }
  glEnd();

  for (const auto& pair : kRealWorldBones) {
    // Passes projective false, so each line is drawn from real-world positions and the zero sizes
    // are never used.
    renderBone(pair[0], pair[1], 0, 0, 1, false, false);
  }
}

}  // namespace Sensa
