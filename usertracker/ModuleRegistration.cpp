// The one place that registers this module's node classes with OpenNI.
#include <XnModuleCppRegistratration.h>

#include "usertracker/SceneAnalyzerNode.h"
#include "usertracker/UserGeneratorNode.h"

XN_EXPORT_MODULE(xn::Module)

using usertracker::SceneAnalyzerExporter;
using usertracker::UserGeneratorExporter;
XN_EXPORT_USER(UserGeneratorExporter)
XN_EXPORT_SCENE(SceneAnalyzerExporter)
