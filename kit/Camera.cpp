/*
 * Builds the matrices of a perspective camera. setPerspective fills an OpenGL-style projection
 * from the field of view, aspect ratio and clip planes, and lookAt fills the model-view from eye,
 * target and up. The pixel-size constructor calls setPerspective first and then lookAt.
 */
#include "kit/Camera.h"

#include <cmath>

namespace cinder {

namespace {
constexpr double kPi = 3.14159265358979323846;
}

CameraPersp::CameraPersp(int pixelWidth, int pixelHeight, float fovDegrees) {
  float halfW = pixelWidth / 2.0f;
  float halfH = pixelHeight / 2.0f;
  // Example: a 480-pixel-high view at 60 degrees gives halfH = 240 and tan(30°) ≈ 0.577, so the
  // distance is about 415.7.
  float distance = halfH / static_cast<float>(std::tan(fovDegrees * kPi / 360.0));
  setPerspective(fovDegrees, pixelWidth / static_cast<float>(pixelHeight), distance * 0.1f, distance * 10.0f);
  lookAt(Vec3f(halfW, halfH, distance), Vec3f(halfW, halfH, 0), Vec3f(0, 1, 0));
}

void CameraPersp::setPerspective(float verticalFovDegrees, float aspectRatio, float nearPlane, float farPlane) {
  mFov = verticalFovDegrees;
  mAspect = aspectRatio;
  mNear = nearPlane;
  mFar = farPlane;
  // f is the cotangent of half the vertical field of view. Degrees times pi/360 gives that half
  // angle in radians.
  float f = static_cast<float>(1.0 / std::tan(verticalFovDegrees * kPi / 360.0));
  Matrix44f p;
  for (float& v : p.m) v = 0;
  p.at(0, 0) = f / aspectRatio;
  p.at(1, 1) = f;
  // Rows 2 and 3 map eye-space depth so that z = -near lands at -1 and z = -far at +1 after the
  // divide by w = -z.
  p.at(2, 2) = (farPlane + nearPlane) / (nearPlane - farPlane);
  p.at(2, 3) = 2 * farPlane * nearPlane / (nearPlane - farPlane);
  p.at(3, 2) = -1;
  mProjection = p;
}

void CameraPersp::lookAt(const Vec3f& eye, const Vec3f& target, const Vec3f& up) {
  mEye = eye;
  Vec3f forward = (target - eye).normalized();
  Vec3f side = forward.cross(up).normalized();
  Vec3f trueUp = side.cross(forward);
  Matrix44f v;
  v.at(0, 0) = side.x;
  v.at(0, 1) = side.y;
  v.at(0, 2) = side.z;
  v.at(1, 0) = trueUp.x;
  v.at(1, 1) = trueUp.y;
  v.at(1, 2) = trueUp.z;
  // The third row is the negated view direction because eye space looks down -z.
  v.at(2, 0) = -forward.x;
  v.at(2, 1) = -forward.y;
  v.at(2, 2) = -forward.z;
  v.at(0, 3) = -side.dot(eye);
  v.at(1, 3) = -trueUp.dot(eye);
  // The sign is positive here because this row holds -forward, so the translation is still the
  // rotated eye negated.
  v.at(2, 3) = forward.dot(eye);
  mModelView = v;
}

}  // namespace cinder
