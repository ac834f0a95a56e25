// The tests link the driver's objects without the driver image, whose constructor attaches the
// library when it loads: attach once before the tests and detach after them, as a load would.
#include <gtest/gtest.h>

#include "odbc/core/driver_startup.h"

namespace {

class DriverLoaded : public ::testing::Environment {
public:
    void SetUp() override { ASSERT_EQ(ifx::odbc::DriverDllMain(nullptr, ifx::odbc::kProcessAttach), 1); }
    void TearDown() override { ifx::odbc::DriverDllMain(nullptr, ifx::odbc::kProcessDetach); }
};

[[maybe_unused]] ::testing::Environment *const g_loaded = ::testing::AddGlobalTestEnvironment(new DriverLoaded);

}  // namespace
