/*
 * Adapts OpenNI's user generator, skeleton and pose-detection module interfaces onto a
 * TrackerHost. Queries and requests go to the host's Tracker, and the tracker's events arrive
 * through raise(), which calls the matching CallbackLists. The node keeps its own skeleton
 * profile, active-joint flags, calibration slots and user-pixel buffer, so two nodes on one host
 * share tracking but not these. UserGeneratorExporter makes the node available to OpenNI.
 */
#pragma once
// The user generator OpenNI sees: users, centre of mass and user pixels, with the
// skeleton and pose-detection capabilities. The tracking is the shared TrackerHost's.
#include <XnModuleCppInterface.h>

#include <memory>
#include <vector>

#include "usertracker/CallbackList.h"
#include "usertracker/DepthNodeExporter.h"
#include "usertracker/TrackedGenerator.h"
#include "usertracker/TrackerHost.h"
#include "usertracker/core/CalibrationStore.h"

namespace usertracker {

class UserGeneratorNode : public virtual xn::ModuleUserGenerator,
                          public virtual xn::ModuleSkeletonInterface,
                          public virtual xn::ModulePoseDetectionInteface,
                          public TrackedGenerator {
 public:
  // host must not be null. The constructor installs this node as the host's event sink and
  // registers for the depth node's new-data notices.
  UserGeneratorNode(std::shared_ptr<TrackerHost> host);
  ~UserGeneratorNode() override;

  // Production node.
  XnBool IsCapabilitySupported(const XnChar* strCapabilityName) override;

  // Generator (the rest is TrackedGenerator).
  XnBool IsNewDataAvailable(XnUInt64& nTimestamp) override;
  // Lets the host run the tracker, then records the frame id and timestamp it processed.
  XnStatus UpdateData() override;
  // The node has no data buffer of its own; its output is read through the query methods.
  XnUInt32 GetDataSize() override { return 0; }

  // User generator.
  XnUInt16 GetNumberOfUsers() override;
  XnStatus GetUsers(XnUserID* pUsers, XnUInt16& nUsers) override;
  XnStatus GetCoM(XnUserID user, XnPoint3D& com) override;
  XnStatus GetUserPixels(XnUserID user, XnSceneMetaData* pScene) override;
  XnStatus RegisterUserCallbacks(XnModuleUserHandler NewUserCB, XnModuleUserHandler LostUserCB,
                                 void* pCookie, XnCallbackHandle& hCallback) override;
  void UnregisterUserCallbacks(XnCallbackHandle hCallback) override;
  // The node itself implements the skeleton interface, so it returns itself.
  xn::ModuleSkeletonInterface* GetSkeletonInterface() override { return this; }
  // Likewise the node implements pose detection and returns itself.
  xn::ModulePoseDetectionInteface* GetPoseDetectionInteface() override { return this; }
  XnStatus RegisterToUserExit(XnModuleUserHandler UserExitCB, void* pCookie, XnCallbackHandle& hCallback) override;
  void UnregisterFromUserExit(XnCallbackHandle hCallback) override;
  XnStatus RegisterToUserReEnter(XnModuleUserHandler UserReEnterCB, void* pCookie,
                                 XnCallbackHandle& hCallback) override;
  void UnregisterFromUserReEnter(XnCallbackHandle hCallback) override;

  // Skeleton.
  XnBool IsJointAvailable(XnSkeletonJoint eJoint) override;
  XnBool IsProfileAvailable(XnSkeletonProfile eProfile) override;
  XnStatus SetSkeletonProfile(XnSkeletonProfile eProfile) override;
  XnStatus SetJointActive(XnSkeletonJoint eJoint, XnBool bState) override;
  XnBool IsJointActive(XnSkeletonJoint eJoint) override;
  XnStatus RegisterToJointConfigurationChange(XnModuleStateChangedHandler handler, void* pCookie,
                                              XnCallbackHandle& hCallback) override;
  void UnregisterFromJointConfigurationChange(XnCallbackHandle hCallback) override;
  XnStatus EnumerateActiveJoints(XnSkeletonJoint* pJoints, XnUInt16& nJoints) override;
  XnStatus GetSkeletonJoint(XnUserID user, XnSkeletonJoint eJoint, XnSkeletonJointTransformation& joint) override;
  XnStatus GetSkeletonJointPosition(XnUserID user, XnSkeletonJoint eJoint, XnSkeletonJointPosition& joint) override;
  XnStatus GetSkeletonJointOrientation(XnUserID user, XnSkeletonJoint eJoint,
                                       XnSkeletonJointOrientation& joint) override;
  XnBool IsTracking(XnUserID user) override;
  XnBool IsCalibrated(XnUserID user) override;
  XnBool IsCalibrating(XnUserID user) override;
  XnStatus RequestCalibration(XnUserID user, XnBool bForce) override;
  XnStatus AbortCalibration(XnUserID user) override;
  XnStatus SaveCalibrationDataToFile(XnUserID user, const XnChar* strFileName) override;
  XnStatus LoadCalibrationDataFromFile(XnUserID user, const XnChar* strFileName) override;
  XnStatus SaveCalibrationData(XnUserID user, XnUInt32 nSlot) override;
  XnStatus LoadCalibrationData(XnUserID user, XnUInt32 nSlot) override;
  XnStatus ClearCalibrationData(XnUInt32 nSlot) override;
  XnBool IsCalibrationData(XnUInt32 nSlot) override;
  XnStatus StartTracking(XnUserID user) override;
  XnStatus StopTracking(XnUserID user) override;
  XnStatus Reset(XnUserID user) override;
  XnBool NeedPoseForCalibration() override;
  XnStatus GetCalibrationPose(XnChar* strPose) override;
  XnStatus SetSmoothing(XnFloat fSmoothingFactor) override;
  XnStatus RegisterCalibrationCallbacks(XnModuleCalibrationStart CalibrationStartCB,
                                        XnModuleCalibrationEnd CalibrationEndCB, void* pCookie,
                                        XnCallbackHandle& hCallback) override;
  void UnregisterCalibrationCallbacks(XnCallbackHandle hCallback) override;
  XnStatus RegisterToCalibrationInProgress(XnModuleCalibrationInProgress CalibrationInProgressCB, void* pCookie,
                                           XnCallbackHandle& hCallback) override;
  void UnregisterFromCalibrationInProgress(XnCallbackHandle hCallback) override;
  XnStatus RegisterToCalibrationComplete(XnModuleCalibrationComplete CalibrationCompleteCB, void* pCookie,
                                         XnCallbackHandle& hCallback) override;
  void UnregisterFromCalibrationComplete(XnCallbackHandle hCallback) override;
  XnStatus RegisterToCalibrationStart(XnModuleCalibrationStart handler, void* pCookie,
                                      XnCallbackHandle& hCallback) override;
  void UnregisterFromCalibrationStart(XnCallbackHandle hCallback) override;

  // Pose detection.
  XnUInt32 GetNumberOfPoses() override { return 1; }
  XnStatus GetAvailablePoses(XnChar** pstrPoses, XnUInt32& nPoses) override;
  XnStatus GetAllAvailablePoses(XnChar** pstrPoses, XnUInt32 nNameLength, XnUInt32& nPoses) override;
  XnStatus StartPoseDetection(const XnChar* strPose, XnUserID user) override;
  XnStatus StopPoseDetection(XnUserID user) override;
  XnStatus StopSinglePoseDetection(XnUserID user, const XnChar* strPose) override;
  XnStatus RegisterToPoseDetectionCallbacks(XnModulePoseDetectionCallback StartPoseCB,
                                            XnModulePoseDetectionCallback EndPoseCB, void* pCookie,
                                            XnCallbackHandle& hCallback) override;
  void UnregisterFromPoseDetectionCallbacks(XnCallbackHandle hCallback) override;
  XnStatus RegisterToPoseDetectionInProgress(XnModulePoseDetectionInProgressCallback InProgressCB, void* pCookie,
                                             XnCallbackHandle& hCallback) override;
  void UnregisterFromPoseDetectionInProgress(XnCallbackHandle hCallback) override;
  XnStatus RegisterToPoseDetected(XnModulePoseDetectionCallback handler, void* pCookie,
                                  XnCallbackHandle& hCallback) override;
  XnStatus RegisterToOutOfPose(XnModulePoseDetectionCallback handler, void* pCookie,
                               XnCallbackHandle& hCallback) override;
  void UnregisterFromPoseDetected(XnCallbackHandle hCallback) override;
  void UnregisterFromOutOfPose(XnCallbackHandle hCallback) override;

 private:
  // OpenNI's C interface: its C++ wrapper allocates on every event.
  static void XN_CALLBACK_TYPE onDepthNewData(XnNodeHandle node, void* cookie);
  // Passes one tracker event to every callback list that listens for its type.
  void raise(const Event& e);
  // Shared by the three joint getters. Either output may be null, and both are given defaults
  // before any check.
  XnStatus readJoint(XnUserID user, XnSkeletonJoint joint, XnSkeletonJointPosition* position,
                     XnSkeletonJointOrientation* orientation);

  std::shared_ptr<TrackerHost> _host;
  // Replaced by SetSkeletonProfile only after the profile passes IsProfileAvailable.
  int _profile = 2;
  // Indexed by joint number from 1 to kJointCount. Entry 0 is not a joint and stays false.
  bool _active[25];
  // Numbered slots for SaveCalibrationData and LoadCalibrationData, kept per node.
  CalibrationStore _slots;
  // Backing store for GetUserPixels. Its data pointer goes out to callers, so resizing it can
  // leave an earlier pointer dangling.
  std::vector<XnLabel> _pixels;
  // Handle of the depth new-data registration; it stays null if registration produced none.
  XnCallbackHandle _depthHandle = nullptr;

  CallbackList<XnModuleStateChangedHandler> _jointConfiguration;
  // _users holds new/lost handler pairs. _exit and _reEnter use only the first handler of each
  // entry.
  CallbackList<XnModuleUserHandler> _users, _exit, _reEnter;
  CallbackList<XnModuleCalibrationStart> _calibrationStart;
  // Lets one RegisterCalibrationCallbacks call hold both handlers. raise calls start on
  // CalibrationStart and end on CalibrationComplete.
  struct StartEnd {
    XnModuleCalibrationStart start;
    XnModuleCalibrationEnd end;
  };
  CallbackList<StartEnd> _calibrationStartEnd;
  CallbackList<XnModuleCalibrationInProgress> _calibrationInProgress;
  CallbackList<XnModuleCalibrationComplete> _calibrationComplete;
  // _poseStartEnd holds start/end pairs. _poseDetected and _outOfPose use only the first handler.
  CallbackList<XnModulePoseDetectionCallback> _poseDetected, _outOfPose, _poseStartEnd;
  CallbackList<XnModulePoseDetectionInProgressCallback> _poseInProgress;
};

// Exports UserGeneratorNode to OpenNI through DepthNodeExporter as a user node named
// "UserTracker".
class UserGeneratorExporter : public DepthNodeExporter<UserGeneratorNode> {
 public:
  UserGeneratorExporter() : DepthNodeExporter(XN_NODE_TYPE_USER, "UserTracker") {}
};

}  // namespace usertracker
