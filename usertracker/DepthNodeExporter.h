#pragma once
// Exports one of this module's node classes to OpenNI: a node that needs one depth
// generator and tracks through the TrackerHost of that depth node, with the module's
// settings read from its configuration folder.
#include <XnModuleCppInterface.h>

#include <cstdio>
#include <new>

#include "usertracker/TrackerHost.h"

namespace usertracker {

// The depth generator among a node's needed trees.
XnStatus neededDepth(xn::NodeInfoList* needed, xn::DepthGenerator& depth);

template <typename Node>
class DepthNodeExporter : public xn::ModuleExportedProductionNode {
 public:
  DepthNodeExporter(XnProductionNodeType type, const char* name) : _type(type), _name(name) {}

  void GetDescription(XnProductionNodeDescription* description) override {
    description->Type = _type;
    std::snprintf(description->strVendor, XN_MAX_NAME_LENGTH, "%s", "Trellan");
    std::snprintf(description->strName, XN_MAX_NAME_LENGTH, "%s", _name);
    description->Version = XnVersion{1, 0, 0, 0};
  }

  XnStatus EnumerateProductionTrees(xn::Context& context, xn::NodeInfoList& trees,
                                    xn::EnumerationErrors* errors) override {
    XnProductionNodeDescription description;
    GetDescription(&description);
    return context.AutoEnumerateOverSingleInput(trees, description, nullptr, XN_NODE_TYPE_DEPTH, errors, nullptr);
  }

  // A depth node whose maps the tracker cannot hold is refused. Nothing is thrown back
  // through OpenNI's C interface.
  XnStatus Create(xn::Context&, const XnChar*, const XnChar*, xn::NodeInfoList* needed,
                  const XnChar* configurationDir, xn::ModuleProductionNode** instance) override {
    try {
      xn::DepthGenerator depth;
      XnStatus status = neededDepth(needed, depth);
      if (status != XN_STATUS_OK) return status;
      XnMapOutputMode mode{0, 0, 0};
      depth.GetMapOutputMode(mode);
      if (!TrackerHost::holds(mode)) return XN_STATUS_BAD_PARAM;
      const Settings settings = Settings::load(configurationDir ? configurationDir : "");
      *instance = new Node(TrackerHost::forDepth(depth, settings));
      return XN_STATUS_OK;
    } catch (const std::bad_alloc&) {
      return XN_STATUS_ALLOC_FAILED;
    } catch (...) {
      return XN_STATUS_ERROR;
    }
  }

  void Destroy(xn::ModuleProductionNode* instance) override { delete instance; }

 private:
  XnProductionNodeType _type;
  const char* _name;
};

}  // namespace usertracker
