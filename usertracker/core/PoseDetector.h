#pragma once
// Recognises the calibration pose "Psi": both upper arms out to the side, both forearms up.
#include "usertracker/core/Skeleton.h"
#include "usertracker/core/TrackerParameters.h"

namespace usertracker {

constexpr const char* kCalibrationPose = "Psi";

bool inCalibrationPose(const Skeleton& s, const Vec3& up, const TrackerParameters& parameters);

}  // namespace usertracker
