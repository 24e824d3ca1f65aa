#pragma once
// The 23 joints of the "/ram/skeleton" message and where each one's data comes from.
#include <cstdint>
#include <string>

namespace trel {

const int kRamJointCount = 23;

// Joint names in message order.
extern const std::string ramJointName[kRamJointCount];
// Per name, the OpenNI joint id (1..24) whose position is sent; "HIPS" sends the
// midpoint of the two hips instead.
extern const int32_t jointMappingNew[kRamJointCount];
// Per name, the index into the message's list of 15 bone rotations.
extern const int32_t jointMapping[kRamJointCount];

}  // namespace trel
