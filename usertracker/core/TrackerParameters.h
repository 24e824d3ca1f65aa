#pragma once
// Every tuning number of the body fit in one place, each with the reason for its value.
// Millimetres, radians and frames (30 a second) unless a name says otherwise.

namespace usertracker {

struct TrackerParameters {
  // --- The user's depth points the fit reads ---
  int targetPoints = 800;         // points sampled per user: enough for every limb, cheap to fit
  float huberMm = 25;             // a point this far off the body still counts fully (depth noise at 3-4 m)
  float outlierMm = 150;          // farther than this from every part: not this body (a chair, the floor)

  // --- Free space: the body may not stand where the camera sees past it ---
  float freeSpaceToleranceMm = 60;  // depth noise and mixed pixels at silhouettes
  float freeSpaceWeight = 2.0f;     // per sample, against one depth point
  int freeSpaceSearchCells = 40;    // how far round the user the silhouette distance is kept

  // --- Prior: the last pose (or its prediction) holds what the depth does not show ---
  float priorRootMm = 0.02f;        // per mm of the pelvis's move: weak, the trunk is always seen
  float priorRootRad = 20;          // per radian of the pelvis's turn
  float priorJointRad = 40;         // per radian of a joint's turn: a limb unseen stays put
  float restJointRad = 8;           // per radian from hanging at rest: a limb unseen for long relaxes
  float velocityKept = 0.5f;        // of last frame's motion carried into the prediction
  float walkingFacingRad = 150;     // per radian between a walker's front and the way walked
  float uprightRad = 30;            // per radian the pelvis leans from upright: people mostly stand

  // --- Joint limits and self-intersection ---
  float limitWeight = 400;           // per radian beyond a joint's range
  float intersectionWeight = 3;      // per mm of a forearm inside the trunk or legs inside each other
  float intersectionSlack = 0.75f;   // capsules overlap this much at rest (they are rounder than a body)

  // --- The solver ---
  int firstFitIterations = 20;       // a body seen for the first time starts far from its pose
  int iterations = 8;                // per hypothesis and frame: the pose moves little in 1/30 s
  int alternativeIterations = 5;     // for the hypotheses that are not the prediction
  int pullIterations = 3;            // to pull a pose onto detected joints before fitting it
  float damping = 0.02f;             // Levenberg-Marquardt, relative to the diagonal
  float dampingFloor = 1e-2f;        // absolute, for freedoms nothing constrains
  float maxStepRad = 0.35f;          // per iteration and joint: keeps linearisation honest
  float maxStepMm = 150;             // per iteration, the pelvis

  // --- Limb proposals: a limb's end tried on each far end of the body ---
  float proposalReach = 1.15f;       // of the limb's length: ends farther than this are another limb's
  float proposalNearMm = 100;        // a limb already this near an end needs no new try
  float proposalUnexplainedMm = 60;  // nor an end the body's surface already reaches
  int proposalIterations = 4;        // to bring the limb there (the rest of the body stays)

  // --- Facing: front and back look alike in depth ---
  int facingCheckFrames = 3;         // the other way round is tried every few frames: it seldom is
  float facingMemory = 0.73f;        // per try, of the evidence gathered so far
  float facingEvidence = 45;         // per depth point: many tries clearly better the other way round
  float backwardsCosine = 0.5f;      // facing more than 60 degrees away from the way walked
  float backwardsCostRatio = 1.3f;   // the other way round may fit this much worse and still be taken

  // --- Seen or estimated ---
  int seenPointsPerPart = 6;         // depth points on a limb for it to count as seen (confidence 1)
};

}  // namespace usertracker
