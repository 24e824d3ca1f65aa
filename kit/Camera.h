#pragma once
// A perspective camera that yields OpenGL projection and model-view matrices.
#include "kit/Matrix.h"
#include "kit/Vector.h"

namespace cinder {

class CameraPersp {
 public:
  // Looks straight at the plane z = 0 from the distance at which one unit there is one
  // pixel of a pixelWidth x pixelHeight view: eye (w/2, h/2, d) with
  // d = (h/2) / tan(fovDegrees/2), near plane 0.1 d, far plane 10 d.
  CameraPersp(int pixelWidth, int pixelHeight, float fovDegrees);

  void setPerspective(float verticalFovDegrees, float aspectRatio, float nearPlane, float farPlane);
  void lookAt(const Vec3f& eye, const Vec3f& target, const Vec3f& up);

  const Matrix44f& getProjectionMatrix() const { return mProjection; }
  const Matrix44f& getModelViewMatrix() const { return mModelView; }
  Vec3f getEyePoint() const { return mEye; }
  float getFov() const { return mFov; }
  float getAspectRatio() const { return mAspect; }
  float getNearClip() const { return mNear; }
  float getFarClip() const { return mFar; }

 private:
  Vec3f mEye;
  float mFov = 60, mAspect = 1, mNear = 0.1f, mFar = 1000;
  Matrix44f mProjection, mModelView;
};

}  // namespace cinder
