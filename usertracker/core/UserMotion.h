#pragma once
// How a user moves as a whole: the pace of the centre of mass, the way the user walks (people
// walk forwards, which tells their front from their back), and, once out of view, where the
// user has most likely gone.
#include "usertracker/core/Geometry.h"
#include "usertracker/core/Skeleton.h"
#include "usertracker/core/TrackerParameters.h"

namespace usertracker {

class UserMotion {
 public:
  void reset() { *this = UserMotion(); }
  // A frame in which the user is seen with this centre of mass; `edge` -1 or 1 while cut off
  // by that side of the picture, else 0; `seenWhole` once the whole body has been seen;
  // `fitted` the skeleton fitted last frame, or null.
  void seen(const Vec3& centre, const Vec3& up, int edge, bool seenWhole, const Skeleton* fitted,
            const TrackerParameters& parameters);
  // A frame in which the user is not seen.
  void unseen() {
    _hasCentre = false;
    ++_unseenFrames;
  }
  // The way the user walks (level, of unit length), or null when not walking.
  const Vec3* heading() const { return _walking ? &_heading : nullptr; }
  // Moves the skeleton of a user gone out of view on at the pace the user left with, for a while.
  void carry(Skeleton& skeleton, const TrackerParameters& parameters) const;

 private:
  void noteFeet(const Skeleton* fitted, const Vec3& up, const TrackerParameters& parameters);

  bool _hasCentre = false;
  Vec3 _centre;
  Vec3 _velocity;  // level, mm per frame
  int _movingFrames = 0;
  // A walker stands on one foot while the other swings; a body that moves with both feet
  // moving along is carried or sliding, and tells nothing of its front.
  bool _hasAnkles = false;
  Vec3 _ankles[2];
  Vec3 _ankleVelocity[2];
  int _sinceFootPlanted = 1 << 20;
  bool _walking = false;
  Vec3 _heading;
  int _unseenFrames = 0;
};

}  // namespace usertracker
