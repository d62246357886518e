#include "TestData.h"

#include <gtest/gtest.h>

#include <filesystem>

// The test-data step has run for this build: tests that need its fixtures
// fail loudly rather than skip.
TEST(TestData, FixtureFolderOfTheBuildExists)
{
    const std::string folder = testing_support::TestDataFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_TRUE(std::filesystem::is_directory(folder)) << folder << " (run tools/testdata.sh)";
}
