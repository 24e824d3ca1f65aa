/*
 * Builds and poses the tracker's body model. fromProportions turns measurements into bone lengths
 * and capsule radii, and build lays the capsules out in each part's own frame. pose walks the part
 * tree from the pelvis outward, placing every joint, part frame, freedom axis and capsule in the
 * camera's frame. apply moves a pose by one solver step indexed by PoseDof, while dofsMoving and
 * addJacobian read the kLinks tree to find which freedoms move a part. A PosedBody must be posed
 * before addJacobian or writeJoints read its origins and axes.
 */
#include "usertracker/core/BodyModel.h"

#include <algorithm>
#include <cmath>

namespace usertracker {

namespace {

constexpr float kPi = 3.14159265f;

// A turn about x alone: the hinge joints (elbow, knee, ankle) all bend about their part's sideways
// x.
Mat3 aboutX(float angle) { return Mat3::rotation(Vec3(angle, 0, 0)); }

// The ball of the foot in the foot's frame: ahead and a little below the ankle, the toes
// turned out a little.
Vec3 ballOffset(const BodyShape& s, int side) {
  // Side 0 (left) has its outside at +x, so ballOut turns the toes outward on both feet; -z is
  // ahead, since the rest frame's z points back.
  return Vec3((side == 0 ? 1.0f : -1.0f) * s.ballOut, -s.footDrop, -s.ballAhead);
}

// The part whose joint each freedom turns about (translations: the pelvis).
constexpr BodyPart kPivotOf[kPoseDofCount] = {
    kPelvisPart, kPelvisPart, kPelvisPart, kPelvisPart, kPelvisPart, kPelvisPart,
    kChestPart, kChestPart, kChestPart, kHeadPart, kHeadPart, kHeadPart,
    kLeftUpperArm, kLeftUpperArm, kLeftUpperArm, kLeftForearm,
    kRightUpperArm, kRightUpperArm, kRightUpperArm, kRightForearm,
    kLeftThigh, kLeftThigh, kLeftThigh, kLeftShin, kLeftFootPart,
    kRightThigh, kRightThigh, kRightThigh, kRightShin, kRightFootPart};

// Each part's parent and the first of the freedoms that turn it against its parent.
struct PartLink {
  // -1 marks the root; every other parent has a lower index than its child, so following parent
  // links always ends at the pelvis.
  int parent;
  int firstDof;
  // 6 for the pelvis (three moves, three turns), 3 for a ball joint, 1 for a hinge.
  int dofCount;
};
constexpr PartLink kLinks[kBodyPartCount] = {
    {-1, kRootPosition, 6},          {kPelvisPart, kSpineDof, 3},     {kChestPart, kNeckDof, 3},
    {kChestPart, kLeftShoulderDof, 3}, {kLeftUpperArm, kLeftElbowDof, 1},
    {kChestPart, kRightShoulderDof, 3}, {kRightUpperArm, kRightElbowDof, 1},
    {kPelvisPart, kLeftHipDof, 3},   {kLeftThigh, kLeftKneeDof, 1},   {kLeftShin, kLeftAnkleDof, 1},
    {kPelvisPart, kRightHipDof, 3},  {kRightThigh, kRightKneeDof, 1}, {kRightShin, kRightAnkleDof, 1}};

}  // namespace

BodyShape BodyShape::fromProportions(const BodyProportions& b, const TrackerParameters& parameters) {
  BodyShape s;
  const float h = b.height;
  // r scales every radius below: with a 1400 mm body against a 1750 mm average, r = 0.8 and the
  // head radius is 95 * 0.8 = 76 mm.
  const float r = h / parameters.averageHeightMm;
  s.height = h;
  s.thickness = r;
  s.hipHalfWidth = 0.5f * b.hipWidth;
  const float neckToPelvis = b.neckToTorso + b.torsoToPelvis;
  // Pelvis-to-neck splits 35/65: a 500 mm span gives spineRise 175 and chestLength 325, so the two
  // always add up to the whole.
  s.spineRise = 0.35f * neckToPelvis;
  s.chestLength = neckToPelvis - s.spineRise;
  s.neckToHead = b.headToNeck;
  s.shoulderHalfWidth = 0.5f * b.shoulderWidth;
  s.shoulderDrop = 0.01f * h;
  s.upperArm = b.upperArm;
  s.forearm = b.forearm;
  s.handReach = 0.035f * h;
  s.thigh = b.thigh;
  s.shin = b.shin;
  s.footLength = 0.075f * h;
  s.footDrop = 0.02f * h;
  // The foot length is turned out by toeOut radians; a toeOut of 0 puts the ball straight ahead,
  // with ballOut 0.
  s.ballAhead = std::cos(parameters.toeOut) * s.footLength;
  s.ballOut = std::sin(parameters.toeOut) * s.footLength;
  s.headRadius = 95 * r;
  s.neckRadius = 50 * r;
  s.chestRadius = 110 * r;
  s.flankRadius = 85 * r;
  s.shoulderRadius = 55 * r;
  s.hipRadius = 90 * r;
  s.upperArmRadius = 48 * r;
  s.forearmRadius = 38 * r;
  s.handRadius = 34 * r;
  s.thighRadius = 72 * r;
  s.shinRadius = 50 * r;
  s.footRadius = 38 * r;
  return s;
}

// The first three entries move the root in mm. Each ball joint's three entries form a rotation
// vector multiplied on the left, so it turns about the parent's axes, as pose sets them. The
// result is re-orthonormalized so many small steps do not let the matrix drift from a rotation.
// Hinges add their angle directly. delta must hold kPoseDofCount entries.
void BodyPose::apply(const float* d) {
  root += Vec3(d[0], d[1], d[2]);
  auto turn = [&](Mat3& m, int first) {
    m = (Mat3::rotation(Vec3(d[first], d[first + 1], d[first + 2])) * m).orthonormalized();
  };
  turn(rootRotation, kRootRotation);
  turn(spine, kSpineDof);
  turn(neck, kNeckDof);
  for (int k = 0; k < 2; ++k) {
    turn(shoulder[k], kShoulderDofOf[k]);
    turn(hip[k], kHipDofOf[k]);
    elbow[k] += d[kElbowDofOf[k]];
    knee[k] += d[kKneeDofOf[k]];
    ankle[k] += d[kAnkleDofOf[k]];
  }
}

void aimLimb(const Mat3& parent, const Vec3& root, const Vec3& middle, const Vec3& end, bool elbow, Mat3& turn,
             float& bend) {
  const Mat3 toParent = parent.transposed();
  // Bones are taken into the parent's frame. If middle coincides with root, the bone keeps turn's
  // current direction; if end coincides with middle, the second bone falls back to the first,
  // which reads as straight.
  const Vec3 first = (toParent * (middle - root)).normalized(turn * Vec3(0, -1, 0));
  const Vec3 second = (toParent * (end - middle)).normalized(first);
  // The second bone's part across the first has length sin(bend); below 1e-3 the limb counts as
  // straight and keeps its old twist.
  const Vec3 across = second - first * second.dot(first);
  // Rounding can push the dot product just past ±1, outside acos's domain.
  const float cosine = std::clamp(first.dot(second), -1.0f, 1.0f);
  // The limb's frame: y up its first bone, z the way the second one leaves the line of the
  // first (back for an elbow's forearm, which goes forward; forward for a knee's shin).
  Vec3 z;
  if (across.length() > 1e-3f) {
    z = across.normalized() * (elbow ? -1.0f : 1.0f);
    bend = std::acos(cosine);
  } else {
    z = turn * Vec3(0, 0, 1);
    bend = 0;
  }
  // The bone runs along the part's -y, as pose places the middle joint at root + turn * (0,
  // -length, 0).
  const Vec3 y = first * -1.0f;
  // The fallback z taken from turn need not be perpendicular to the new y, so it is projected off
  // y; x = y × z then completes a right-handed frame.
  z = (z - y * z.dot(y)).normalized(Vec3(0, 0, 1));
  turn = Mat3::fromAxes(y.cross(z), y, z);
}

BodyPose BodyPose::mirrored(const Vec3& up) const {
  BodyPose m = *this;
  m.rootRotation = Mat3::rotation(up * kPi) * rootRotation;
  // Each limb takes the other's place in the picture: the same bone directions in the
  // world, seen from the other side of the body.
  const Vec3 chestUp = (rootRotation * spine).transposed() * up;
  const Vec3 pelvisUp = rootRotation.transposed() * up;
  const Mat3 chestTurn = Mat3::rotation(chestUp * kPi), pelvisTurn = Mat3::rotation(pelvisUp * kPi);
  for (int k = 0; k < 2; ++k) {
    m.shoulder[k] = chestTurn * shoulder[1 - k];
    m.hip[k] = pelvisTurn * hip[1 - k];
    m.elbow[k] = elbow[1 - k];
    m.knee[k] = knee[1 - k];
    m.ankle[k] = ankle[1 - k];
  }
  return m;
}

void BodyCapsules::build(const BodyShape& s) {
  // The layout adds 22 capsules, within kMax of 24; add drops any past kMax without notice.
  count = 0;
  auto add = [&](BodyPart part, const Vec3& a, const Vec3& b, float radius, bool trunkMiddle = false,
                 bool flank = false) {
    if (count < kMax) local[count++] = Capsule{a, b, radius, part, trunkMiddle, flank};
  };
  const float r = s.thickness;
  // The trunk: wider than deep, a middle and two flanks from the shoulders to the hips,
  // split at the spine's bend.
  const Vec3 flankTop(0.7f * s.shoulderHalfWidth, s.spineRise + s.chestLength - 0.7f * s.shoulderDrop - 70 * r, 0);
  const Vec3 flankBottom(s.hipHalfWidth, 60 * r, 0);
  // t places the spine bend between the flank's ends. Ends at y 60 and 460 with spineRise 175 give
  // t = 115 / 400 ≈ 0.29. The max guards against ends at one height, and the clamp keeps t in [0,
  // 1].
  const float t = std::clamp((s.spineRise - flankBottom.y) / std::max(1.0f, flankTop.y - flankBottom.y), 0.0f, 1.0f);
  const float flankX = flankBottom.x + t * (flankTop.x - flankBottom.x);
  add(kPelvisPart, Vec3(-s.hipHalfWidth, 0, 0), Vec3(s.hipHalfWidth, 0, 0), s.hipRadius);
  add(kPelvisPart, Vec3(0, 30 * r, 0), Vec3(0, s.spineRise, 0), s.chestRadius, true);
  for (float side : {1.0f, -1.0f}) {
    add(kPelvisPart, Vec3(side * flankX, s.spineRise, 0), Vec3(side * flankBottom.x, flankBottom.y, 0), s.flankRadius,
        false, true);
    // The chest's frame starts at the spine bend, so chest heights subtract spineRise.
    add(kChestPart, Vec3(side * flankX, 0, 0), Vec3(side * flankTop.x, flankTop.y - s.spineRise, 0), s.flankRadius,
        false, true);
  }
  add(kChestPart, Vec3(0, 0, 0), Vec3(0, s.chestLength - 40 * r, 0), s.chestRadius, true);
  add(kChestPart, Vec3(s.shoulderHalfWidth, s.chestLength - s.shoulderDrop, 0),
      Vec3(-s.shoulderHalfWidth, s.chestLength - s.shoulderDrop, 0), s.shoulderRadius);
  add(kHeadPart, Vec3(0, 0, 0), Vec3(0, s.neckToHead, 0), s.neckRadius);
  add(kHeadPart, Vec3(0, s.neckToHead - 15 * r, 0), Vec3(0, s.neckToHead + 15 * r, 0), s.headRadius);
  for (int k = 0; k < 2; ++k) {
    add(kUpperArmOf[k], Vec3(0, 0, 0), Vec3(0, -s.upperArm, 0), s.upperArmRadius);
    // The forearm capsule stops handReach short of the hand's middle, and the hand capsule spans
    // handReach either side of it, matching the wrist and fingertip written by writeJoints.
    add(kForearmOf[k], Vec3(0, 0, 0), Vec3(0, -(s.forearm - s.handReach), 0), s.forearmRadius);
    add(kForearmOf[k], Vec3(0, -(s.forearm - s.handReach), 0), Vec3(0, -(s.forearm + s.handReach), 0), s.handRadius);
    add(kThighOf[k], Vec3(0, 0, 0), Vec3(0, -s.thigh, 0), s.thighRadius);
    add(kShinOf[k], Vec3(0, 0, 0), Vec3(0, -s.shin, 0), s.shinRadius);
    // The shoe: from the heel, under and behind the ankle, forward to past the ball.
    const Vec3 toes = ballOffset(s, k);
    // The horizontal way from ankle to ball; straight ahead (-z) if the ball had no horizontal
    // offset.
    const Vec3 along = Vec3(toes.x, 0, toes.z).normalized(Vec3(0, 0, -1));
    // The heel sits 40r below the ankle and 25r behind it; the toe end is 35r past the ball.
    add(kFootOf[k], Vec3(0, -40 * r, 0) - along * (25 * r), toes + along * (35 * r), s.footRadius);
  }
}

// Order matters: each part's origin and rotation come from its parent's, already set, from pelvis
// to chest to head, then arm and leg per side. Ball-joint axes are the parent's columns, matching
// apply's left multiplication; the root's turns use the camera axes.
void PosedBody::pose(const BodyShape& s, const BodyCapsules& shapeCapsules, const BodyPose& p) {
  rotation[kPelvisPart] = p.rootRotation;
  origin[kPelvisPart] = p.root;
  pelvis = p.root;
  axis[kRootRotation] = Vec3(1, 0, 0);
  axis[kRootRotation + 1] = Vec3(0, 1, 0);
  axis[kRootRotation + 2] = Vec3(0, 0, 1);
  auto ballAxes = [&](int first, const Mat3& parent) {
    for (int k = 0; k < 3; ++k) axis[first + k] = parent.column(k);
  };
  const Mat3& rp = rotation[kPelvisPart];
  spine = pelvis + rp * Vec3(0, s.spineRise, 0);
  origin[kChestPart] = spine;
  rotation[kChestPart] = rp * p.spine;
  ballAxes(kSpineDof, rp);
  const Mat3& rc = rotation[kChestPart];
  neck = spine + rc * Vec3(0, s.chestLength, 0);
  origin[kHeadPart] = neck;
  rotation[kHeadPart] = rc * p.neck;
  ballAxes(kNeckDof, rc);
  head = neck + rotation[kHeadPart] * Vec3(0, s.neckToHead, 0);
  for (int k = 0; k < 2; ++k) {
    const float side = k == 0 ? 1.0f : -1.0f;
    const BodyPart upper = kUpperArmOf[k], fore = kForearmOf[k];
    shoulder[k] = neck + rc * Vec3(side * s.shoulderHalfWidth, -s.shoulderDrop, 0);
    origin[upper] = shoulder[k];
    rotation[upper] = rc * p.shoulder[k];
    ballAxes(kShoulderDofOf[k], rc);
    elbow[k] = shoulder[k] + rotation[upper] * Vec3(0, -s.upperArm, 0);
    origin[fore] = elbow[k];
    rotation[fore] = rotation[upper] * aboutX(p.elbow[k]);
    axis[kElbowDofOf[k]] = rotation[upper].column(0);
    hand[k] = elbow[k] + rotation[fore] * Vec3(0, -s.forearm, 0);

    const BodyPart thighPart = kThighOf[k], shinPart = kShinOf[k], footPart = kFootOf[k];
    hip[k] = pelvis + rp * Vec3(side * s.hipHalfWidth, 0, 0);
    origin[thighPart] = hip[k];
    rotation[thighPart] = rp * p.hip[k];
    ballAxes(kHipDofOf[k], rp);
    knee[k] = hip[k] + rotation[thighPart] * Vec3(0, -s.thigh, 0);
    origin[shinPart] = knee[k];
    // The knee bends by -knee, so its axis on the next line is the thigh's -x, keeping a positive
    // knee step a turn about that axis.
    rotation[shinPart] = rotation[thighPart] * aboutX(-p.knee[k]);
    axis[kKneeDofOf[k]] = rotation[thighPart].column(0) * -1.0f;
    ankle[k] = knee[k] + rotation[shinPart] * Vec3(0, -s.shin, 0);
    origin[footPart] = ankle[k];
    rotation[footPart] = rotation[shinPart] * aboutX(p.ankle[k]);
    axis[kAnkleDofOf[k]] = rotation[shinPart].column(0);
    ball[k] = ankle[k] + rotation[footPart] * ballOffset(s, k);
  }
  // shapeCapsules must be built, and every part's frame set above, before the local capsules are
  // carried into the camera's frame.
  capsuleCount = shapeCapsules.count;
  for (int c = 0; c < shapeCapsules.count; ++c) {
    const Capsule& l = shapeCapsules.local[c];
    const Mat3& r = rotation[l.part];
    const Vec3& o = origin[l.part];
    capsules[c] = Capsule{o + r * l.a, o + r * l.b, l.radius, l.part, l.trunkMiddle, l.flank};
  }
}

// Walks from part to the root, writing each link's freedoms in descending order, then reverses the
// whole list. For kLeftForearm that gives 0–5, 6–8, 12–14, 15, so n = 13. A chain never repeats a
// freedom, so kPoseDofCount slots always suffice.
int PosedBody::dofsMoving(BodyPart part, std::array<int, kPoseDofCount>& dofs) {
  int n = 0;
  for (int p = part; p >= 0; p = kLinks[p].parent) {
    for (int k = kLinks[p].dofCount - 1; k >= 0; --k) dofs[n++] = kLinks[p].firstDof + k;
  }
  std::reverse(dofs.begin(), dofs.begin() + n);
  return n;
}

// A translation changes g·p by g's component. A turn about axis a through pivot o moves p by a ×
// (p − o), so g·dp = a·((p − o) × g), which is the lever. The row is added to, so the caller
// zeroes it first.
void PosedBody::addJacobian(BodyPart part, const Vec3& p, const Vec3& g, float* row) const {
  for (int q = part; q >= 0; q = kLinks[q].parent) {
    const PartLink& link = kLinks[q];
    // Every turning freedom of a link turns about the same joint: one lever for them all.
    const Vec3 lever = (p - origin[kPivotOf[link.firstDof + link.dofCount - 1]]).cross(g);
    for (int k = 0; k < link.dofCount; ++k) {
      const int dof = link.firstDof + k;
      if (dof < kRootRotation) {
        row[dof] += k == 0 ? g.x : k == 1 ? g.y : g.z;
      } else {
        row[dof] += axis[dof].dot(lever);
      }
    }
  }
}

void PosedBody::writeJoints(const BodyShape& s, Skeleton& out) const {
  auto set = [&](int joint, const Vec3& p) { out[joint].position = p; };
  set(kHead, head);
  set(kNeck, neck);
  // The torso is halfway from neck to pelvis, and the waist is three quarters of the way down.
  const Vec3 torso = lerp(neck, pelvis, 0.5f);
  set(kTorso, torso);
  set(kWaist, lerp(torso, pelvis, 0.5f));
  const int collar[2] = {kLeftCollar, kRightCollar}, shoulderJoint[2] = {kLeftShoulder, kRightShoulder};
  const int elbowJoint[2] = {kLeftElbow, kRightElbow}, wrist[2] = {kLeftWrist, kRightWrist};
  const int handJoint[2] = {kLeftHand, kRightHand}, fingertip[2] = {kLeftFingertip, kRightFingertip};
  const int hipJoint[2] = {kLeftHip, kRightHip}, kneeJoint[2] = {kLeftKnee, kRightKnee};
  const int ankleJoint[2] = {kLeftAnkle, kRightAnkle}, foot[2] = {kLeftFoot, kRightFoot};
  for (int k = 0; k < 2; ++k) {
    set(collar[k], lerp(neck, shoulder[k], 0.5f));
    set(shoulderJoint[k], shoulder[k]);
    set(elbowJoint[k], elbow[k]);
    // Wrist and fingertip lie handReach either side of the hand along the forearm, straight down
    // if hand and elbow coincide.
    const Vec3 along = (hand[k] - elbow[k]).normalized(Vec3(0, -1, 0));
    set(wrist[k], hand[k] - along * s.handReach);
    set(handJoint[k], hand[k]);
    set(fingertip[k], hand[k] + along * s.handReach);
    set(hipJoint[k], hip[k]);
    set(kneeJoint[k], knee[k]);
    set(ankleJoint[k], ankle[k]);
    set(foot[k], ball[k]);
  }
}

}  // namespace usertracker
