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
  float flankSlack = 0.3f;           // of an arm and a flank: a hanging arm lies against the trunk's side

  // --- The solver ---
  int firstFitIterations = 20;       // a body seen for the first time starts far from its pose
  int iterations = 8;                // per hypothesis and frame: the pose moves little in 1/30 s
  int alternativeIterations = 5;     // for the hypotheses that are not the prediction
  int pullIterations = 3;            // to pull a pose onto detected joints before fitting it
  float damping = 0.02f;             // Levenberg-Marquardt, relative to the diagonal
  float dampingFloor = 1e-2f;        // absolute, for freedoms nothing constrains
  float dampingRaised = 4;           // after a step that raised the cost: shorter, steeper steps
  float dampingEased = 0.3f;         // after one that lowered it, back towards plain Gauss-Newton
  float maxStepRad = 0.35f;          // per iteration and joint: keeps linearisation honest
  float maxStepMm = 150;             // per iteration, the pelvis

  // --- Limb proposals: a limb's end tried on each far end of the body ---
  float proposalReach = 1.15f;       // of the limb's length: ends farther than this are another limb's
  float proposalNearMm = 100;        // a limb already this near an end needs no new try
  float proposalUnexplainedMm = 60;  // nor an end the body's surface already reaches
  int proposalIterations = 4;        // to bring the limb there (the rest of the body stays)
  float strayMm = 100;               // depth points this far from every part are a limb the fit lost...
  int strayPoints = 3;               // ...when a few gather within its reach (only a try: the depth decides)

  // --- Facing: front and back look alike in depth ---
  int facingCheckFrames = 3;         // the other way round is tried every few frames: it seldom is
  float facingMemory = 0.73f;        // per try, of the evidence gathered so far
  float facingEvidence = 45;         // per depth point: many tries clearly better the other way round
  float facingTryMost = 0.75f;       // of that, the most one try adds: a fast move can favour any start once
  float turnUprightCosine = 0.87f;   // within 30 degrees of upright a body turns about its own up
  float backwardsCosine = 0.5f;      // facing more than 60 degrees away from the way walked
  float backwardsCostRatio = 1.3f;   // the other way round may fit this much worse and still be taken

  // --- Size: a body measured crouching or half hidden reads short ---
  int sizeCheckFrames = 4;           // a bigger and a smaller body are tried in turn every few frames
  float sizeStep = 0.06f;            // of the body's size, per try and per change
  float sizeEvidence = 35;           // per depth point, gathered as for the facing: many tries clearly better

  // --- Seen or estimated ---
  int seenPointsPerPart = 6;         // depth points on a limb for it to count as seen (confidence 1)

  // --- The detector: a rough skeleton on the far ends of the body's surface ---
  // Lengths without a unit are shares of the body's height.
  struct Detector {
    // The graph of the body's surface, its paths from the chest and their far ends
    int nodeSpacing = 2;                // grid cells between nodes: fine enough for a forearm, a quarter of the work
    int minNodes = 30;                  // fewer nodes are a scrap of someone, not a body
    float jumpMm = 40;                  // a depth step between neighbours beyond this is an edge, not surface...
    float jumpGrowthMm2 = 100000;       // ...plus the depth squared over this: the camera's steps grow with distance
    float jumpCostFactor = 2;           // a path across an edge counts this many times its length...
    float jumpCostMm = 50;              // ...plus this: paths keep to one limb, not hop onto one touching it
    int extremes = 6;                   // head, hands, feet and one more for a knee or a fold of the clothes
    float extremeNearest = 0.12f;       // along the body from the chest: a far end nearer is no limb's
    float tipSpread = 1.5f;             // of a tip's radius along the paths: nodes farther belong to the limb behind it

    // Height and stance
    float shortestMm = 900;             // no height is taken shorter: a small child
    float tallestMm = 2400;             // nor taller: taller than anyone
    float lowestStance = 0.5f;          // squatting on the heels: a body stands no lower than this

    // The chest: a band across the trunk between belly and shoulders
    float chestBandLow = 0.55f;         // of the stance: above the belly
    float chestBandHigh = 0.75f;        // of the stance: below the shoulders
    float chestHalfWidth = 0.14f;       // from the band's middle: the chest's half width, arms beside it left out
    int minChestNodes = 5;              // fewer nodes are too few to read a slope from
    float steepestChest = 1.7f;         // slope (about 60 degrees): steeper is depth noise on a side-on chest
    float chestDepth = 0.055f;          // the chest joint behind its surface: half the chest's depth...
    float chestDepthSideOn = 0.06f;     // ...and this much more seen side-on (then half its width)

    // Facing, followed over time
    float sideOnSpread = 0.05f;         // the chest band's spread across the view: narrower is side-on
    float fastestTurn = 0.2f;           // radians per frame: a fast spin; more is a misreading
    float turning = 0.01f;              // radians per frame: slower is standing still
    float turnedFar = 0.75f;            // cosine of the turn from facing or back: less is well round towards side-on
    float sideOnPull = 0.3f;            // per frame, of the way to side-on once the chest reads so
    float turnRateKept = 0.5f;          // of last frame's turn rate (with turnRateStep adding up to 1)...
    float turnRateStep = 0.5f;          // ...and of this frame's turn: the rate follows a spin within a few frames
    float turnTrendKept = 0.85f;        // of the trend so far (with turnTrendStep adding up to 1)...
    float turnTrendStep = 0.15f;        // ...and of this frame's turn: the trend spans some seven frames
    float sideOnTurnKept = 0.9f;        // of the turn rate, per frame side-on: a turn unseen slows down

    // The head
    float headAboveChest = 0.12f;       // at least this high over the chest joint: lower ends are hands or folds
    float headOffAxis = 0.12f;          // at most this far sideways from the chest: farther is a hand raised
    float headSidePenalty = 2;          // per mm sideways against a mm up: the head is the top on the trunk's axis
    float headRadius = 0.07f;           // the tip's nodes averaged for the head's centre: the head's half width
    float headDepth = 0.04f;            // the head joint behind its surface: half the head's depth
    float headBelowTop = 0.06f;         // the head joint below the top of the head: the head's centre
    float unseenHead = 0.935f;          // above the floor, for a head nowhere to be seen: an adult's head centre

    // The trunk
    float neckOnAxis = 0.5f;            // of the way from under the head to the trunk's axis: neither guess is better
    float shouldersBelowNeck = 0.018f;  // the shoulder joints sit a little below the neck
    float squatLean = 2.0f;             // radians of forward lean per share of the height crouched
    float uprightSag = 0.05f;           // this much lower than its height is still standing (a step's bob)

    // Which far end is which
    float footHighest = 0.25f;          // above the floor: higher ends are knees, hands or the head
    float footHeightPenalty = 2;        // per mm up against a mm along the body: the back of a knee is far too
    float handReach = 1.3f;             // of the arm's length from a shoulder: the far end is the fingertips
    float handFromShoulder = 0.9f;      // of the forearm, at least, from a shoulder: nearer is an elbow or a fold
    float handFromChest = 0.2f;         // at least, along the body from the chest: nearer ends are no hand's
    float foldNearAxis = 0.08f;         // from the torso's axis below the neck: a fold of the clothes, no hand
    float pairApart = 0.06f;            // a pair of ends this far apart sideways: which is left is plain
    float singleOffCentre = 0.1f;       // a single end this far to one side: that is its side

    // The legs
    float toesToFoot = 0.05f;           // a walker's foot seen from the side: the joint back from its far end
    float toesRadius = 0.04f;           // the tip's nodes averaged for the toes' centre
    float heelBehindToes = 0.07f;       // the toes face the camera; the foot joint lies over the heel
    float footDepth = 0.02f;            // the foot joint behind the surface seen
    float footAboveFloor = 0.025f;      // the foot joint over the floor: the ankle's height
    float kneeDepth = 0.03f;            // the knee joint behind the surface seen
    float longestThigh = 1.4f;          // of the thigh's length: a knee farther from the hip is on another path

    // The arms
    float fingersRadius = 0.045f;       // the tip's nodes averaged for the fingertips' centre
    float fingersDepth = 0.02f;         // the fingertips' centre behind the surface seen
    float forearmDepth = 0.025f;        // the forearm's axis behind the surface seen
    float handLength = 0.05f;           // the hand joint back from the fingertips
    float armSwing = 0.8f;              // of the leg's swing, the other way: a walker's arm unseen
    float swingElbowBend = 0.35f;       // radians a swinging forearm is ahead of its upper arm
    float swingElbowOut = 0.02f;        // sideways from the shoulder: the elbow clears the hip
    float hangingUpperArm = 0.98f;      // of the upper arm, downwards: hanging at rest, nearly straight
    float hangingElbowOut = 0.025f;     // sideways from the shoulder: the elbow clears the ribs
    float hangingElbowForward = 0.03f;  // in front of the shoulder
    float hangingForearm = 0.88f;       // of the forearm, downwards: relaxed, a little bent
    float hangingHandOut = 0.03f;       // further sideways from the elbow: the hand clears the hip
    float hangingHandForward = 0.065f;  // further forward from the elbow

    // Joints between those placed, along their bones
    float wristAlongForearm = 0.85f;    // from the elbow towards the hand joint: a hand's width short of it
    float fingertipAlongForearm = 1.3f; // beyond the hand joint by a hand's length
    float ankleAlongShin = 0.92f;       // from the knee towards the foot joint: just above it

    // A whole, upright body of human proportions, fit to calibrate on
    float plausibleShortestMm = 1000;   // shorter is a child crouching or a part of someone
    float plausibleTallestMm = 2300;    // taller is two people merged or a wrong floor
    int plausibleMinNodes = 60;         // fewer nodes are too little of a body to measure
  } detector;

  // --- Following each user from frame to frame ---
  struct Users {
    // How a user moves as a whole
    float paceKept = 0.7f;              // of the last pace, per frame: a step's sway evens out
    float walkingMm = 13;               // per frame: about 0.4 m/s
    int walkingFrames = 4;              // a turn or a squat moves the centre briefly too
    float enteringMm = 5;               // per frame inwards, of a body cut at the side
    int carriedFrames = 30;             // how long an unseen user is carried on

    // Someone in front
    float occluderGapMm = 250;          // how much nearer someone in front is
    int occluderSearchCells = 8;        // grid cells across to look for them
    float hiddenShare = 0.6f;           // of the body seen whole: less left in view is no body to fit
    float wholeAreaKept = 0.9f;         // per whole view, of the area seen so far: bodies turn and bend

    // A provisional height
    int remeasureFrames = 3;            // whole views that measure a provisional height again
    float remeasureSpread = 0.15f;      // of the height: how far a second look may move it
    float growMargin = 0.05f;           // of the height: a whole view this much taller was measured crouching
    int growFrames = 15;                // taller all that time: standing up, not a jump or a raised arm

    // The calibration pose
    int poseFrames = 5;                 // held this long it is a pose, not an arm passing through it
  } users;
};

}  // namespace usertracker
