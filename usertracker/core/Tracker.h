#pragma once
// The whole tracker for one depth stream: people, their ids, calibration, pose detection
// and skeletons. Knows nothing of OpenNI; the module's nodes drive it and pass its
// events on.
#include <array>
#include <cstdint>
#include <vector>

#include "usertracker/core/BodyProportions.h"
#include "usertracker/core/BodyTracker.h"
#include "usertracker/core/DepthView.h"
#include "usertracker/core/FloorFinder.h"
#include "usertracker/core/Segmenter.h"
#include "usertracker/core/Settings.h"
#include "usertracker/core/SkeletonFitter.h"
#include "usertracker/core/TrackerParameters.h"
#include "usertracker/core/UserEvidence.h"
#include "usertracker/core/UserMotion.h"
#include "usertracker/core/UserRoster.h"
#include "usertracker/core/WorkerPool.h"

namespace usertracker {

enum class EventType {
  NewUser, LostUser, UserExit, UserReEnter,
  CalibrationStart, CalibrationInProgress, CalibrationComplete,
  PoseDetected, OutOfPose
};

// Calibration statuses, numbered as OpenNI numbers them.
enum CalibrationStatus {
  kCalibrationOk = 0, kCalibrationNoUser = 1, kCalibrationHead = 4, kCalibrationManualAbort = 9,
  kCalibrationManualReset = 10, kCalibrationTimeout = 11
};

struct Event {
  EventType type;
  std::uint16_t user;
  int status = 0;
};

class Tracker {
 public:
  static constexpr int kMaxUsers = UserRoster::kMaxUsers;

  explicit Tracker(const Settings& settings);

  // One depth frame: segmentation, identities, fits, calibration and pose progress.
  void processFrame(const DepthView& depth);
  // The depth stream stopped: everybody leaves and is lost.
  void dropUsers();
  // Hands over the events raised since the last call (in order), keeping capacity.
  void takeEvents(std::vector<Event>& out);

  int width() const { return _width; }
  int height() const { return _height; }
  const std::vector<std::uint16_t>& labelMap() const { return _labelMap; }
  bool floor(Plane& plane) const;

  const std::vector<RosterUser>& users() const { return _roster.users(); }
  bool hasUser(std::uint16_t id) const;
  bool centreOfMass(std::uint16_t id, Vec3& com) const;

  // Skeleton.
  bool requestCalibration(std::uint16_t id, bool force);
  bool abortCalibration(std::uint16_t id);
  bool isCalibrating(std::uint16_t id) const;
  bool isCalibrated(std::uint16_t id) const;
  bool isTracking(std::uint16_t id) const;
  bool startTracking(std::uint16_t id);
  bool stopTracking(std::uint16_t id);
  bool reset(std::uint16_t id);
  bool calibration(std::uint16_t id, BodyProportions& body) const;
  bool setCalibration(std::uint16_t id, const BodyProportions& body);
  // Null unless the user is being tracked.
  const Skeleton* skeleton(std::uint16_t id) const;
  // The body model fitted to the user, or null before any fit.
  const BodyTracker* bodyModel(std::uint16_t id) const;
  void setSmoothing(float smoothing);
  float smoothing() const { return _smoothing; }

  // Pose detection.
  bool startPoseDetection(std::uint16_t id);
  bool stopPoseDetection(std::uint16_t id);

 private:
  enum class Calibration { Idle, Requested, Running };
  struct UserState {
    bool present = false;
    Calibration calibration = Calibration::Idle;
    bool reuse = false;  // requested without force while calibrated
    int calibrationFrames = 0;
    int plausibleFrames = 0;
    BodyProportions measuredSum;
    bool calibrated = false;
    BodyProportions body;
    // Calibrated on a body partly cut off or hidden: its height is measured again over
    // the first frames that see it whole.
    bool bodyProvisional = false;
    bool bodyWhole = false;  // every calibration frame so far saw the whole body
    float heightSum = 0;
    int heightFrames = 0;
    float heightLeast = 0;  // the least whole height read since heightFrames was 0
    float tallestRead = 0;  // the tallest height read of the body since it came, whole or not
    bool tracking = false;
    bool watchPose = false;
    bool inPose = false;
    int poseFrames = 0;
    bool hasFit = false;
    bool seenWhole = false;      // this frame saw the whole body, nobody in front
    bool everSeenWhole = false;
    float wholeArea = 0;  // cells seen whole, at a metre away: what a body in view covers
    UserMotion motion;
    Fit fit;
    BodyTracker model;
    Skeleton smoothed;
    bool hasSmoothed = false;
  };

  // What fitting one user in a frame takes: the users in view are fitted side by side,
  // each on a lane of its own.
  struct Lane {
    explicit Lane(const TrackerParameters& parameters) : fitter(parameters), solver(parameters), beside(parameters) {}
    SkeletonFitter fitter;
    UserEvidence evidence;
    PoseSolver solver, beside;
    // The body model's fit, kept to run it again: its cues and the model before it.
    bool fitted = false;
    Skeleton detected;
    BodyTracker::Cues cues;
    BodyTracker modelBefore;
  };

  UserState* state(std::uint16_t id);
  const UserState* state(std::uint16_t id) const;
  // The users in view, each on its lane, and the label map beside them.
  void trackSeenUsers(const DepthView& depth, const Plane* floor);
  // One frame of a user in view: detection, then the body model's fit.
  void trackSeenUser(const RosterUser& r, UserState& u, Lane& lane, const DepthView& depth, const Plane* floor);
  void fitModel(UserState& u, Lane& lane);
  // -1 or 1 when the user is cut off by the left or right side of the picture (at least
  // `enough` cells of the side column theirs), else 0.
  int sideCut(std::uint16_t id, int enough) const;
  // The outermost grid columns with depth: a camera's picture often has a band at one side
  // that never reads, and a body cut there is cut as much as at the picture's side.
  void findSidesOfView();
  // Rows of the grid in which the user borders on another, nearer user.
  int occludedRows(std::uint16_t id) const;
  void advanceCalibration(std::uint16_t id, UserState& u, bool visible);
  void remeasureHeight(UserState& u, bool visible);
  void advancePose(std::uint16_t id, UserState& u, bool visible);
  void advanceSkeleton(UserState& u, bool visible);
  void buildLabelMap(const DepthView& depth);

  Settings _settings;
  float _smoothing;
  int _width = 0, _height = 0;
  TrackerParameters _parameters;  // before the parts given it
  Segmenter _segmenter{_parameters};
  int _firstColumn = 0, _lastColumn = 0;  // the sides of the view, grid columns
  FloorFinder _floor{_parameters};
  UserRoster _roster{_parameters};
  // What the fits remember between them (see PoseSolver): as if one solver ran them all,
  // user after user, frame after frame.
  PoseSolver _solver{_parameters};
  WorkerPool _pool;
  std::vector<Lane> _lanes;
  std::array<const RosterUser*, kMaxUsers> _seen{};
  std::vector<std::uint16_t> _labelMap;
  std::vector<RosterChange> _changes;
  std::vector<Event> _events;
  std::array<UserState, kMaxUsers + 1> _states;
};

}  // namespace usertracker
