#include "app/JointTables.h"

namespace trel {

const std::string ramJointName[kRamJointCount] = {
    "HIPS",          "ABDOMEN",        "CHEST",       "NECK",       "HEAD",       "LEFT_HIP",
    "LEFT_KNEE",     "LEFT_ANKLE",     "LEFT_TOE",    "RIGHT_HIP",  "RIGHT_KNEE", "RIGHT_ANKLE",
    "RIGHT_TOE",     "LEFT_COLLAR",    "LEFT_SHOULDER", "LEFT_ELBOW", "LEFT_WRIST", "LEFT_HAND",
    "RIGHT_COLLAR",  "RIGHT_SHOULDER", "RIGHT_ELBOW", "RIGHT_WRIST", "RIGHT_HAND",
};

// "RIGHT_ANKLE" takes the right foot (24), not the right ankle (23), while
// "LEFT_ANKLE" takes the left ankle (19): receivers are tuned to these values.
const int32_t jointMappingNew[kRamJointCount] = {
    3, 3, 2, 2, 1, 17, 18, 19, 20, 21, 22, 24, 24, 6, 6, 7, 9, 9, 12, 12, 13, 15, 15,
};

const int32_t jointMapping[kRamJointCount] = {
    0, 0, 1, 1, 2, 9, 10, 11, 11, 12, 13, 14, 14, 3, 3, 4, 5, 5, 6, 6, 7, 8, 8,
};

}  // namespace trel
