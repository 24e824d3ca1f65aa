// The one place that registers this module's node classes with OpenNI.
#include <XnModuleCppRegistratration.h>

XN_EXPORT_MODULE(xn::Module)
