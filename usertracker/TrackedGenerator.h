#pragma once
// What every node of this module does as an OpenNI generator: the generating switch, the
// new-data and generation-change registrations, and the frame id and time stamp of the
// depth frame it last took up. The user generator and the scene analyzer share it.
#include <XnModuleCppInterface.h>

#include "usertracker/CallbackList.h"

namespace usertracker {

class TrackedGenerator : public virtual xn::ModuleGenerator {
 public:
  XnStatus StartGenerating() override;
  XnBool IsGenerating() override { return _generating; }
  void StopGenerating() override;
  XnStatus RegisterToGenerationRunningChange(XnModuleStateChangedHandler handler, void* pCookie,
                                             XnCallbackHandle& hCallback) override;
  void UnregisterFromGenerationRunningChange(XnCallbackHandle hCallback) override;
  XnStatus RegisterToNewDataAvailable(XnModuleStateChangedHandler handler, void* pCookie,
                                      XnCallbackHandle& hCallback) override;
  void UnregisterFromNewDataAvailable(XnCallbackHandle hCallback) override;
  XnUInt64 GetTimestamp() override { return _timestamp; }
  XnUInt32 GetFrameID() override { return _frameId; }

 protected:
  // Tells OpenNI's clients that the depth node has a new frame for this node to take up.
  void announceNewData();

  XnUInt32 _frameId = 0;
  XnUInt64 _timestamp = 0;

 private:
  bool _generating = false;
  CallbackList<XnModuleStateChangedHandler> _generationChanged, _newData;
};

}  // namespace usertracker
