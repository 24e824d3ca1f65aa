/*
 * Finds, among a node's needed trees, the depth generator it will track.
 */
#include "usertracker/DepthNodeExporter.h"

namespace usertracker {

XnStatus neededDepth(xn::NodeInfoList* needed, xn::DepthGenerator& depth) {
  if (!needed) return XN_STATUS_BAD_PARAM;
  for (xn::NodeInfoList::Iterator it = needed->Begin(); it != needed->End(); it++) {
    xn::NodeInfo info = *it;
    if (info.GetDescription().Type != XN_NODE_TYPE_DEPTH) continue;
    // The first depth entry wins; a null list, or one without depth, gives XN_STATUS_BAD_PARAM.
    return info.GetInstance(depth);
  }
  return XN_STATUS_BAD_PARAM;
}

}  // namespace usertracker
