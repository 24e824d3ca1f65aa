/*
 * Tracks a user's sideways motion from frame to frame. seen() blends each step of the centre, with
 * its part along up removed, into a velocity. It counts fast frames in a row and, through
 * noteFeet(), the frames since a foot last stood still; together these decide walking and its
 * heading. carry() shifts a skeleton by that velocity while the user stays unseen.
 */
#include "usertracker/core/UserMotion.h"

#include <algorithm>

namespace usertracker {

void UserMotion::seen(const Vec3& centre, const Vec3& up, int edge, bool seenWhole, const Skeleton* fitted,
                      const TrackerParameters& parameters) {
  const TrackerParameters::Users& p = parameters.users;
  if (_hasCentre) {
    Vec3 step = centre - _centre;
    // Only the part across up counts, so rising or crouching never reads as pace.
    step = step - up * step.dot(up);
    _velocity = lerp(step, _velocity, p.paceKept);
  } else {
    _velocity = Vec3();
  }
  _centre = centre;
  _hasCentre = true;
  _unseenFrames = 0;
  // Any frame under walkingMm restarts the count, so walking needs walkingFrames fast frames in a
  // row.
  _movingFrames = _velocity.length() < p.walkingMm ? 0 : _movingFrames + 1;
  noteFeet(fitted, up, parameters);
  _walking = _movingFrames >= p.walkingFrames && _sinceFootPlanted <= p.steppingFrames;
  if (_walking) {
    _heading = _velocity.normalized();
  } else if (edge && !seenWhole && _velocity.x * static_cast<float>(-edge) > p.enteringMm) {
    // Coming in at the side, not yet seen whole, the centre moving inwards: walking in,
    // before the pace is known.
    const Vec3 inwards(static_cast<float>(-edge), 0, 0);
    _heading = (inwards - up * inwards.dot(up)).normalized(inwards);
    _walking = true;
  }
}

void UserMotion::noteFeet(const Skeleton* fitted, const Vec3& up, const TrackerParameters& parameters) {
  // Counted on every call and reset only when a planted foot is found, so frames without a fitted
  // skeleton let walking lapse after steppingFrames.
  ++_sinceFootPlanted;
  if (!fitted) {
    _hasAnkles = false;
    _ankleVelocity[0] = _ankleVelocity[1] = Vec3();
    return;
  }
  const Vec3 ankles[2] = {(*fitted)[kLeftAnkle].position, (*fitted)[kRightAnkle].position};
  if (_hasAnkles) {
    float slowest = 1e30f;
    for (int k = 0; k < 2; ++k) {
      Vec3 step = ankles[k] - _ankles[k];
      step = step - up * step.dot(up);
      _ankleVelocity[k] = lerp(step, _ankleVelocity[k], parameters.users.paceKept);
      slowest = std::min(slowest, _ankleVelocity[k].length());
    }
    // Only a body on the move shows a foot standing still.
    const float pace = _velocity.length();
    // With a pace of 20 and a plantedShare of 0.3, an ankle slower than 6 counts as planted.
    if (pace >= parameters.users.walkingMm && slowest < parameters.users.plantedShare * pace) _sinceFootPlanted = 0;
  }
  _ankles[0] = ankles[0];
  _ankles[1] = ankles[1];
  _hasAnkles = true;
}

void UserMotion::carry(Skeleton& skeleton, const TrackerParameters& parameters) const {
  // Nothing moves on a frame the user was seen (count zero) or once the gap passes carriedFrames.
  if (_unseenFrames == 0 || _unseenFrames > parameters.users.carriedFrames) return;
  for (int j = 1; j <= kJointCount; ++j) skeleton[j].position += _velocity;
}

}  // namespace usertracker
