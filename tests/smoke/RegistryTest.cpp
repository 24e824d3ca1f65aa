// The build's private registries load in OpenNI: a context initialises on each.
#include <XnCppWrapper.h>
#include <gtest/gtest.h>

#include "tests/support/OpenNIRegistry.h"

TEST(Registry, PlainRegistryInitialisesAContext) {
  trellan_test::usePlainRegistry();
  xn::Context context;
  ASSERT_EQ(XN_STATUS_OK, context.Init());
  context.Release();
}

TEST(Registry, TestRegistryInitialisesAContext) {
  trellan_test::useVirtualCameraRegistry();
  xn::Context context;
  ASSERT_EQ(XN_STATUS_OK, context.Init());
  context.Release();
}
