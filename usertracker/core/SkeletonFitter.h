#pragma once
// Fits the 24 joints to one user's cells: the body's extremes (head, hands, feet) are the
// far ends of geodesic paths over the body's surface from the chest; the other joints
// follow from those paths and the body's proportions.
#include <cstdint>
#include <vector>

#include "usertracker/core/BodyProportions.h"
#include "usertracker/core/Segmenter.h"
#include "usertracker/core/Skeleton.h"
#include "usertracker/core/TrackerParameters.h"

namespace usertracker {

struct Fit {
  Skeleton skeleton;     // positions and confidences; orientations filled too
  bool plausible = false;  // a whole, upright body of human proportions
  BodyProportions measured;
  float seenHeight = 0;    // the top of the head above the floor, whatever the proportions given (0: no head)
  Vec3 lateral{1, 0, 0};   // the body's left, as fitted
  float yaw = 0;           // the same as an angle about the vertical: 0 faces the camera
  float turnRate = 0;      // radians per frame
  float turnTrend = 0;     // the turn rate over the last several frames
  bool sideOn = false;     // too far side-on to read the facing from the chest
  int turnSense = 0;       // while side-on: which way the body was turning (+1, -1), or 0
};

class SkeletonFitter {
 public:
  // `parameters` must outlive the fitter.
  explicit SkeletonFitter(const TrackerParameters& parameters) : _detector(parameters.detector) {}
  void configure(int gridWidth, int gridHeight);
  // `body`: calibrated proportions or null; `previous`: last frame's fit of this user or
  // null; `heading`: the horizontal direction the user walks in, or null when standing.
  bool fit(const Segmenter& segments, const std::vector<std::uint16_t>& labels, std::uint16_t user,
           const Plane* floor, const BodyProportions* body, const Fit* previous, const Vec3* heading, Fit& out);
  // The far ends of the body found by the last fit (head, hands, feet and the like), in the
  // order found: the farthest from the chest first.
  const std::vector<Vec3>& extremes() const { return _extremePoints; }

 private:
  struct Node {
    Vec3 p;
    float up;
    int cell;  // node grid index
  };
  struct Extreme {
    int node;
    float geodesic;
    bool used;
  };
  // What one fit has made out of the user so far, stage by stage.
  struct Reading {
    int count = 0;            // nodes of the user
    float top = 0, low = 0;   // the highest and lowest node, up from the floor
    float bottom = 0;         // the floor, or the lowest node without one
    Vec3 up;
    float height = 0;         // standing upright; measured again once the head is found
    float stance = 0;         // as the body stands now: lower crouching or squatting
    Vec3 chestSurface;
    float measuredYaw = 0;    // from the chest's surface alone: up to a half turn
    bool readable = false;    // the chest not too far side-on to read the facing from
    float yaw = 0, turnRate = 0, turnTrend = 0;
    int turnSense = 0;
    Vec3 lateral, forward;
    Vec3 chest;               // the joint, inside the body
    int headNode = -1;        // the top of the head, or -1 when not seen
    float coreConfidence = 0;
    BodyProportions proportions;
    Vec3 neck, torso, pelvis;
    Vec3 oldShoulders[2];     // last frame's, kept before `out` (which may be `previous`) is written
    int feet[2] = {-1, -1}, hands[2] = {-1, -1};  // extremes, left and right after sortLeftAndRight
  };

  // The stages of a fit, in order.
  bool buildGraph(const Segmenter& segments, const std::vector<std::uint16_t>& labels, std::uint16_t user,
                  Reading& r);
  void measureStance(const Plane* floor, const BodyProportions* body, Reading& r) const;
  bool readChest(Reading& r);
  void followFacing(const Fit* previous, const Vec3* heading, Reading& r) const;
  void placeChest(Reading& r) const;
  void findExtremes(const Reading& r);
  void pickHead(const Segmenter& segments, Reading& r);
  void measureProportions(const Segmenter& segments, const BodyProportions* body, Reading& r, Fit& out) const;
  void buildTrunk(const Segmenter& segments, const Fit* previous, Reading& r, Skeleton& s) const;
  void pickHandsAndFeet(const Skeleton& s, Reading& r);
  void sortLeftAndRight(const Fit* previous, Reading& r) const;
  void placeLegs(const Segmenter& segments, const Plane* floor, const Vec3* heading, const Reading& r,
                 Skeleton& s) const;
  void placeArms(const Fit* previous, const Vec3* heading, const Reading& r, Skeleton& s) const;
  void placeJointsBetween(const Reading& r, Skeleton& s) const;
  void judge(const Vec3* heading, const Reading& r, Fit& out) const;

  // Helpers of the stages.
  int takeFoot(const Reading& r);
  int takeHand(const Skeleton& s, const Reading& r);
  void sortPair(int pair[2], int leftJoint, int rightJoint, const Fit* previous, const Reading& r) const;
  Vec3 axisAt(const Segmenter& segments, const Reading& r, float height) const;
  float jumpMm(float z) const;
  void dijkstra(bool fromScratch);
  int pathPoint(int node, const Vec3& from, float length) const;
  Vec3 tipCentre(int node, float radius) const;
  Vec3 behind(const Vec3& surface, float depth) const;

  const TrackerParameters::Detector& _detector;
  int _gw = 0, _gh = 0;  // the segmenter's grid
  int _nw = 0, _nh = 0;  // the node grid (every few cells)
  std::vector<std::int32_t> _nodeOf;
  std::vector<Node> _nodes;
  std::vector<float> _root;      // geodesic distance from the chest
  std::vector<std::int32_t> _parent;
  std::vector<float> _dist;      // distance from the chest or any extreme found so far
  std::vector<std::pair<float, std::int32_t>> _heap;
  std::vector<float> _band;
  std::vector<Extreme> _extremes;
  std::vector<Vec3> _extremePoints;
};

// Fills joint orientations from positions: a torso frame from the shoulders, hips and
// up, each limb's frame with one axis along its bone.
void computeOrientations(Skeleton& s, float confidence);

}  // namespace usertracker
