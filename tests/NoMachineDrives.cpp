// Installs the empty mount table of NoMachineDrives.h before any test runs.
#include "NoMachineDrives.h"

#include "platform/Drives.h"

#include <gtest/gtest.h>

namespace {

class NoMachineDrives : public ::testing::Environment {
public:
    void SetUp() override { platform::SetMountInfoSource(testing_support::kNoMachineDrives); }
};

const auto* const kInstalled = ::testing::AddGlobalTestEnvironment(new NoMachineDrives);

} // namespace
