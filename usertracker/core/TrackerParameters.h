#pragma once
// Every tuning number of the user tracker in one place, each with the reason for its value.
// Millimetres, radians and frames (30 a second) unless a name says otherwise. A number named
// a divisor takes that part of a count (a fifth for 5), in whole cells or rows.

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
  float nearFloorMm = 150;          // a foot's height: the floor seen past a foot there tells nothing of where it is
  float freeSpaceLongMm = 250;      // a capsule longer is checked at five places along it, a shorter one at three
  float freeSpaceInset = 0.8f;      // of the radius: its edges checked a little inside, where the depth is clean

  // --- Prior: the last pose (or its prediction) holds what the depth does not show ---
  float priorRootMm = 0.02f;        // per mm of the pelvis's move: weak, the trunk is always seen
  float priorRootRad = 20;          // per radian of the pelvis's turn
  float priorJointRad = 40;         // per radian of a joint's turn: a limb unseen stays put
  float restJointRad = 8;           // per radian from hanging at rest: a limb unseen for long relaxes
  float restElbow = 0.2f;           // radians: hanging at rest, an arm is a little bent
  float velocityKept = 0.5f;        // of last frame's motion carried into the prediction
  float walkingFacingRad = 150;     // per radian between a walker's front and the way walked
  float walkingLeastFront = 0.3f;   // of the front, level: less (bent far over, lying) faces no way to walk
  float uprightRad = 30;            // per radian the pelvis leans from upright: people mostly stand

  // --- Joint limits and self-intersection ---
  float limitWeight = 400;           // per radian beyond a joint's range
  float intersectionWeight = 3;      // per mm of a forearm inside the trunk or legs inside each other
  float intersectionSlack = 0.75f;   // capsules overlap this much at rest (they are rounder than a body)
  float flankSlack = 0.3f;           // of an arm and a flank: a hanging arm lies against the trunk's side
  float armBehind = 0.8f;            // sine of how far the upper arm reaches behind the back
  float armAcross = 0.75f;           // and across the chest
  // The joints' ranges. A ball joint's turn is a rotation vector in its parent's frame (x bends
  // forward and back, y twists, z bends sideways), given for the left limbs: the right ones
  // mirror y and z.
  struct Range {
    float low, high;
  };
  struct JointRanges {
    Range spine[3] = {{-1.3f, 0.45f}, {-0.6f, 0.6f}, {-0.6f, 0.6f}};  // bows far forward, leans back a little
    Range neck[3] = {{-0.9f, 0.7f}, {-1.2f, 1.2f}, {-0.7f, 0.7f}};    // the head turns farther than it tilts
    Range hip[3] = {{-0.5f, 2.4f}, {-0.8f, 0.8f}, {-0.5f, 1.4f}};     // the thigh lifts far forward and out
    Range elbow = {0.0f, 2.6f};                                       // straight to fully bent, never backwards
    Range knee = {0.0f, 2.6f};                                        // the same
    Range ankle = {-0.8f, 0.5f};                                      // the toes point down farther than they lift
  } ranges;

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
  float startBehindMm = 100;         // nothing detected, the pelvis starts this far behind the depth points' middle
  float firstPullDepthWeight = 0.1f; // of the depth, pulling a body seen the first time onto detected joints: they lead
  float pullDepthWeight = 0.2f;      // the same on later frames, the pose near already: the depth holds the limbs more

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

  // --- The body model ---
  float averageHeightMm = 1750;      // the capsules' thicknesses are an adult's of this height, scaled with the body's
  float toeOut = 0.17f;              // radians the feet turn out, as people stand and walk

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
    float plantedShare = 0.5f;          // of the pace: a foot slower than this stands on the floor
    int steppingFrames = 15;            // half a second: a walker plants a foot at every step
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

    // Cut at a side of the picture
    int sideBandDivisor = 8;            // a band at a side that never reads is at most an eighth of the width
    int readingColumnDivisor = 4;       // a column reads when a quarter of its cells do
    int sideCutRowsDivisor = 5;         // cut by a side on a fifth of the rows: a slice of the body, not a raised hand
    int hiddenRowsDivisor = 10;         // a nearer user beside it on a tenth of the rows is in front of it

    // The calibration pose
    int poseFrames = 5;                 // held this long it is a pose, not an arm passing through it
    float poseHandsAbove = 0.5f;        // of the shoulder width, the hands above the shoulders...
    float poseHandsOut = 0.3f;          // ...and out beyond them: arms up and bent, not stretched straight up

    // The skeleton reported
    float mostSmoothing = 0.95f;        // of the last position kept at the strongest smoothing: the skeleton follows
  } users;

  // --- The floor: a plane through many points of the lower view (random sample consensus) ---
  struct Floor {
    int topRowsDivisor = 3;             // the top third of the view is left out: the floor shows below it
    int samples = 600;                  // points drawn per search: plenty for a plane, cheap to test
    int drawsPerSample = 3;             // draws per point kept, at most: a view mostly without readings gives up
    int leastSamples = 50;              // fewer points with a reading show no floor
    int tries = 60;                     // planes through three points tried per search
    float inlierMm = 40;                // a point this near a plane lies on it: depth noise at 3-4 m
    float leastUpCosine = 0.85f;        // the normal within about 30 degrees of up: a floor, not a wall or a ramp
    float leastInlierShare = 0.12f;     // of the points on the best plane, at least: more than a patch of floor...
    int leastInliers = 30;              // ...and at least this many
    int searchFrames = 30;              // searched again once a second: the camera seldom moves, the plane found holds
  } floor;

  // --- The depth cut into regions, and which of them a person could be ---
  struct Regions {
    float nearestMm = 400;              // nearer, the camera reads nothing sound
    float farthestMm = 7000;            // readings beyond are too coarse to use
    float continuityMm = 40;            // neighbours this far apart in depth are one surface...
    float continuityGrowthMm2 = 150000; // ...plus the depth squared over this: the camera's steps grow with distance
    float floorMarginMm = 40;           // points this near the floor belong to it...
    float floorMarginGrowthMm2 = 250000;  // ...plus the depth squared over this: noise and steps (45 mm apart at 4 m)
    float roughestSurface = 0.3f;       // mean step of joined neighbours, of the continuity limit: rougher is speckle

    // A person
    int personLeastCells = 80;          // fewer cells are a scrap of something, or someone far away
    float personShortestMm = 900;       // from its lowest point to its top: a small child; lower is furniture
    float personTallestMm = 2500;       // taller is a wall or a door frame
    float personWidestMm = 2200;        // wider is a wall (two arms spread are less)
    float personDeepestMm = 2200;       // from front to back: deeper is a wall seen aslant or the floor
    float personLeastAreaMm2 = 0.10e6f; // facing the camera: a child side-on covers more
    float personMostAreaMm2 = 1.6e6f;   // more is a wall or a sofa
    float personMostOfBox = 0.85f;      // of the box around it: a person never fills it, a wall or a flat frame does
    float personHighestBottomMm = 500;  // the lowest point above the floor: higher stands on a table, not the floor...
    int personCutRows = 2;              // ...unless within this many rows of the bottom: cut off by the view
  } regions;

  // --- Which region is which user, frame to frame ---
  struct Roster {
    int ownerLeastCells = 8;            // cells a region shares with a user's last ones, to carry the user on...
    float ownerShareOfRegion = 0.3f;    // ...and this share of the region...
    float ownerShareOfUser = 0.15f;     // ...or, a region a person could be, this share of the user's cells
    float ownDepthMm = 500;             // a hand held out in front stays within this of the user's depth
    int leastVisibleCells = 30;         // fewer cells and the user is out of view
    int pieceLeastCells = 20;           // a piece of a user (cut off by someone passing, or by holes) has more cells...
    float pieceTallestMm = 2300;        // ...is smaller than a person...
    float pieceWidestMm = 1500;         // ...and narrower than the wall behind
    float pieceMm = 450;                // it lies this near a user seen, level...
    float pieceDepthMm = 400;           // ...and this near in depth
    float returnMm = 800;               // a returning user shows up near where it left
    float newcomerHeightMm = 1100;      // a newcomer stands taller: furniture joined to a wall reaches a crouch's height
    float candidateMm = 400;            // a candidate moves less than this per frame
    int admitFrames = 2;                // seen this long, a candidate is a user
    int exitFrames = 3;                 // out of view this long, a user has left
  } roster;
};

}  // namespace usertracker
