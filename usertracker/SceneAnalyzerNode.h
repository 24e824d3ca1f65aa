/*
 * Declares the scene analyzer built on a shared TrackerHost. The constructor registers two C
 * callbacks with the host's depth node. New depth data is announced to this node's own clients,
 * and a mode change resizes the label map before reaching the handlers in _modeChanged. The
 * generating switch, new-data registrations, frame id and time stamp come from TrackedGenerator.
 */
#pragma once
// The scene analyzer OpenNI sees: the label map (user id per depth pixel) and the floor.
#include <XnModuleCppInterface.h>

#include <memory>
#include <vector>

#include "usertracker/CallbackList.h"
#include "usertracker/DepthNodeExporter.h"
#include "usertracker/TrackedGenerator.h"
#include "usertracker/TrackerHost.h"

namespace usertracker {

class SceneAnalyzerNode : public virtual xn::ModuleSceneAnalyzer, public TrackedGenerator {
 public:
  explicit SceneAnalyzerNode(std::shared_ptr<TrackerHost> host);
  ~SceneAnalyzerNode() override;

  // Reports every capability name as unsupported.
  XnBool IsCapabilitySupported(const XnChar*) override { return FALSE; }

  XnBool IsNewDataAvailable(XnUInt64& nTimestamp) override;
  XnStatus UpdateData() override;
  XnUInt32 GetDataSize() override;

  // The one mode is the depth node's own.
  XnUInt32 GetSupportedMapOutputModesCount() override { return 1; }
  XnStatus GetSupportedMapOutputModes(XnMapOutputMode aModes[], XnUInt32& nCount) override;
  XnStatus SetMapOutputMode(const XnMapOutputMode& Mode) override;
  XnStatus GetMapOutputMode(XnMapOutputMode& Mode) override;
  XnStatus RegisterToMapOutputModeChange(XnModuleStateChangedHandler handler, void* pCookie,
                                         XnCallbackHandle& hCallback) override;
  void UnregisterFromMapOutputModeChange(XnCallbackHandle hCallback) override;

  // Never null: fitLabels keeps at least one element from construction on.
  const XnLabel* GetLabelMap() override { return _labels.data(); }
  XnStatus GetFloor(XnPlane3D& pPlane) override;

 private:
  // OpenNI's C interface: its C++ wrapper allocates on every event.
  static void XN_CALLBACK_TYPE onDepthNewData(XnNodeHandle node, void* cookie);
  static void XN_CALLBACK_TYPE onDepthModeChange(XnNodeHandle node, void* cookie);
  void fitLabels();

  std::shared_ptr<TrackerHost> _host;
  std::vector<XnLabel> _labels;
  XnCallbackHandle _depthHandle = nullptr;
  // Filled by the constructor's registrations; the destructor unregisters only those that are
  // non-null.
  XnCallbackHandle _modeHandle = nullptr;
  CallbackList<XnModuleStateChangedHandler> _modeChanged;
};

class SceneAnalyzerExporter : public DepthNodeExporter<SceneAnalyzerNode> {
 public:
  // The type and name end up in GetDescription.
  SceneAnalyzerExporter() : DepthNodeExporter(XN_NODE_TYPE_SCENE, "SceneAnalyzer") {}
};

}  // namespace usertracker
