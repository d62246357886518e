/*
 * Checks that the folder setters add a missing trailing separator and that the executable's folder
 * exists on disk.
 */
#include "platform/Folders.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace platform;

TEST(Folders, SettersKeepOneTrailingSeparatorAndExecutableFolderIsReal)
{
    const std::string program = ProgramFolder(), data = DataFolder(), results = ResultsFolder();
    SetProgramFolder("/opt/orvela");
    SetDataFolder("/home/obs/data/");
    SetResultsFolder("");
    EXPECT_EQ(ProgramFolder(), "/opt/orvela/");
    EXPECT_EQ(DataFolder(), "/home/obs/data/");
    EXPECT_EQ(ResultsFolder(), "");
    // A failed EXPECT does not leave the test, so the saved folders are put back either way.
    SetProgramFolder(program);
    SetDataFolder(data);
    SetResultsFolder(results);

    const std::string exe = ExecutableFolder();
    ASSERT_FALSE(exe.empty());
    EXPECT_EQ(exe.back(), '/');
    EXPECT_TRUE(std::filesystem::exists(exe + "test_platform")) << exe;
}
