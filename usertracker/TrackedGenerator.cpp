/*
 * StartGenerating and StopGenerating flip one flag and raise the generation-change handlers only
 * when it changes, so a repeated call raises nothing. announceNewData raises every live new-data
 * handler. Registrations go into CallbackList, whose handles the matching unregister calls take.
 */
#include "usertracker/TrackedGenerator.h"

namespace usertracker {

namespace {

template <typename List>
void raiseAll(List& list) {
  // Each handler gets only its cookie; registrations here leave the second handler null, so it is
  // never called.
  list.raise([](auto& e) { e.first(e.cookie); });
}

}  // namespace

XnStatus TrackedGenerator::StartGenerating() {
  if (!_generating) {
    _generating = true;
    raiseAll(_generationChanged);
  }
  return XN_STATUS_OK;
}

void TrackedGenerator::StopGenerating() {
  if (_generating) {
    _generating = false;
    raiseAll(_generationChanged);
  }
}

XnStatus TrackedGenerator::RegisterToGenerationRunningChange(XnModuleStateChangedHandler handler, void* cookie,
                                                             XnCallbackHandle& handle) {
  handle = _generationChanged.add(handler, nullptr, cookie);
  return XN_STATUS_OK;
}

void TrackedGenerator::UnregisterFromGenerationRunningChange(XnCallbackHandle handle) {
  _generationChanged.remove(handle);
}

XnStatus TrackedGenerator::RegisterToNewDataAvailable(XnModuleStateChangedHandler handler, void* cookie,
                                                      XnCallbackHandle& handle) {
  handle = _newData.add(handler, nullptr, cookie);
  return XN_STATUS_OK;
}

void TrackedGenerator::UnregisterFromNewDataAvailable(XnCallbackHandle handle) { _newData.remove(handle); }

// Called from the depth node's new-data callback (SceneAnalyzerNode::onDepthNewData).
void TrackedGenerator::announceNewData() { raiseAll(_newData); }

}  // namespace usertracker
