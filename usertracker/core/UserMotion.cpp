#include "usertracker/core/UserMotion.h"

namespace usertracker {

void UserMotion::seen(const Vec3& centre, const Vec3& up, int edge, bool seenWhole,
                      const TrackerParameters& parameters) {
  const TrackerParameters::Users& p = parameters.users;
  if (_hasCentre) {
    Vec3 step = centre - _centre;
    step = step - up * step.dot(up);
    _velocity = lerp(step, _velocity, p.paceKept);
  } else {
    _velocity = Vec3();
  }
  _centre = centre;
  _hasCentre = true;
  _unseenFrames = 0;
  _movingFrames = _velocity.length() < p.walkingMm ? 0 : _movingFrames + 1;
  _walking = _movingFrames >= p.walkingFrames;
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

void UserMotion::carry(Skeleton& skeleton, const TrackerParameters& parameters) const {
  if (_unseenFrames == 0 || _unseenFrames > parameters.users.carriedFrames) return;
  for (int j = 1; j <= kJointCount; ++j) skeleton[j].position += _velocity;
}

}  // namespace usertracker
