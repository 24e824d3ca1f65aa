#pragma once
// A person's body as the tracker fits it: a kinematic tree of rigid parts (pelvis, chest,
// head, upper arms, forearms, thighs, shins, feet) joined at the body's joints, each part
// made of capsules. The shape (bone lengths and thicknesses) comes from calibration and
// stays fixed; the pose (where the pelvis is, how each joint is turned) is what the
// tracker fits every frame.
//
// Each part has its own frame: x the body's left, y up, z its back when the person stands
// straight facing the camera with the arms hanging (the rest pose, every rotation the
// identity), so that at rest the part frames are the camera's frame.
#include <array>

#include "usertracker/core/BodyProportions.h"
#include "usertracker/core/Geometry.h"
#include "usertracker/core/Skeleton.h"
#include "usertracker/core/TrackerParameters.h"

namespace usertracker {

enum BodyPart {
  kPelvisPart, kChestPart, kHeadPart,
  kLeftUpperArm, kLeftForearm, kRightUpperArm, kRightForearm,
  kLeftThigh, kLeftShin, kLeftFootPart, kRightThigh, kRightShin, kRightFootPart,
  kBodyPartCount
};

// The pose's degrees of freedom, in the order the solver numbers them. Ball joints take
// three (a rotation about the parent part's axes), hinges one (radians).
enum PoseDof {
  kRootPosition = 0,   // 3: the pelvis centre, mm
  kRootRotation = 3,   // 3: the pelvis's turn, about the camera's axes
  kSpineDof = 6,       // 3: chest on pelvis
  kNeckDof = 9,        // 3: head on chest
  kLeftShoulderDof = 12, kLeftElbowDof = 15,
  kRightShoulderDof = 16, kRightElbowDof = 19,
  kLeftHipDof = 20, kLeftKneeDof = 23, kLeftAnkleDof = 24,
  kRightHipDof = 25, kRightKneeDof = 28, kRightAnkleDof = 29,
  kPoseDofCount = 30
};

// Left (0) and right (1) limbs.
constexpr int kShoulderDofOf[2] = {kLeftShoulderDof, kRightShoulderDof};
constexpr int kElbowDofOf[2] = {kLeftElbowDof, kRightElbowDof};
constexpr int kHipDofOf[2] = {kLeftHipDof, kRightHipDof};
constexpr int kKneeDofOf[2] = {kLeftKneeDof, kRightKneeDof};
constexpr int kAnkleDofOf[2] = {kLeftAnkleDof, kRightAnkleDof};
constexpr BodyPart kUpperArmOf[2] = {kLeftUpperArm, kRightUpperArm};
constexpr BodyPart kForearmOf[2] = {kLeftForearm, kRightForearm};
constexpr BodyPart kThighOf[2] = {kLeftThigh, kRightThigh};
constexpr BodyPart kShinOf[2] = {kLeftShin, kRightShin};
constexpr BodyPart kFootOf[2] = {kLeftFootPart, kRightFootPart};

// Bone lengths and thicknesses, millimetres.
struct BodyShape {
  float height = 1750;
  float hipHalfWidth = 0;     // pelvis centre to each hip joint, sideways
  float spineRise = 0;        // pelvis centre up to the spine's bend (the waist)
  float chestLength = 0;      // spine bend up to the neck
  float neckToHead = 0;       // neck to the centre of the head
  float shoulderHalfWidth = 0;  // neck to each shoulder joint, sideways
  float shoulderDrop = 0;     // and down
  float upperArm = 0;         // shoulder to elbow
  float forearm = 0;          // elbow to the middle of the hand
  float handReach = 0;        // the middle of the hand to the fingertips, and back to the wrist
  float thigh = 0;            // hip to knee
  float shin = 0;             // knee to ankle
  float footLength = 0;       // ankle to the ball of the foot, along the sole
  float footDrop = 0;         // the ball of the foot below the ankle
  float ballAhead = 0, ballOut = 0;  // and ahead of it and out to the side: the toes turn out a little
  float thickness = 1;        // of the capsules, against an average adult's: the height over the average height
  // Capsule radii.
  float headRadius = 0, neckRadius = 0, chestRadius = 0, flankRadius = 0, shoulderRadius = 0, hipRadius = 0;
  float upperArmRadius = 0, forearmRadius = 0, handRadius = 0;
  float thighRadius = 0, shinRadius = 0, footRadius = 0;

  static BodyShape fromProportions(const BodyProportions& body, const TrackerParameters& parameters);
};

struct BodyPose {
  Vec3 root;           // the pelvis centre: the midpoint of the hip joints
  Mat3 rootRotation;   // the pelvis's frame in the camera's
  Mat3 spine, neck;    // each relative to its parent part
  std::array<Mat3, 2> shoulder, hip;
  std::array<float, 2> elbow{}, knee{}, ankle{};  // bend, radians (0 straight)

  // Moves the pose by a solver step: `delta` by PoseDof.
  void apply(const float* delta);
  // The same body turned half round about `up` with its left and right limbs exchanged:
  // what depth alone may confuse with this one.
  BodyPose mirrored(const Vec3& up) const;
};

// The turn of a two-bone limb about its root joint (in its parent part's frame `parent`) and
// the bend of its middle joint that point its first bone from `root` to `middle` and its
// second towards `end`: an elbow bends forward (`elbow`), a knee back. A straight limb keeps
// the twist `turn` had.
void aimLimb(const Mat3& parent, const Vec3& root, const Vec3& middle, const Vec3& end, bool elbow, Mat3& turn,
             float& bend);

struct Capsule {
  Vec3 a, b;
  float radius = 0;
  BodyPart part = kPelvisPart;
  bool trunkMiddle = false;  // the trunk's core along the spine, which no arm passes through
  bool flank = false;        // a side of the trunk, which an arm at rest touches
};

// The shape's capsules, in their parts' own frames; posed by PosedBody.
struct BodyCapsules {
  static constexpr int kMax = 24;
  std::array<Capsule, kMax> local{};
  int count = 0;
  void build(const BodyShape& shape);
};

// A pose's joints, part frames, capsules and the world axes of its degrees of freedom.
struct PosedBody {
  std::array<Mat3, kBodyPartCount> rotation;
  std::array<Vec3, kBodyPartCount> origin{};  // the joint each part turns about
  std::array<Vec3, kPoseDofCount> axis{};     // world axis of each rotational freedom
  std::array<Capsule, BodyCapsules::kMax> capsules{};
  int capsuleCount = 0;
  // Joints.
  Vec3 pelvis, spine, neck, head;
  std::array<Vec3, 2> shoulder{}, elbow{}, hand{}, hip{}, knee{}, ankle{}, ball{};

  void pose(const BodyShape& shape, const BodyCapsules& shapeCapsules, const BodyPose& pose);
  // The degrees of freedom that move `part`, root first; returns how many.
  static int dofsMoving(BodyPart part, std::array<int, kPoseDofCount>& dofs);
  // Writes d(g . p)/d(dof) for a point `p` carried by `part` into `row` (kPoseDofCount
  // entries, added to): how the point's displacement along `g` follows each freedom.
  void addJacobian(BodyPart part, const Vec3& p, const Vec3& g, float* row) const;
  // The OpenNI joints, by the conventions the stream follows (HEAD the centre of the head,
  // SHOULDER and HIP the joints themselves, HAND the middle of the hand, FOOT the ball of
  // the foot; TORSO half way from the neck to the hips' midpoint).
  void writeJoints(const BodyShape& shape, Skeleton& skeleton) const;
};

}  // namespace usertracker
