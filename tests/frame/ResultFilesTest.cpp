// The frame's result files (fotom.txt, meteor.txt, the photometry log) are
// appended to whole records only.
#include "frame/analysis/ResultFiles.h"

#include "TestFiles.h"

#include "platform/ScriptedPrompter.h"
#include "platform/TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace {

using testing_support::Slurp;

// A full disc midway through a line leaves the file at its earlier length,
// with the file-error message.
TEST(ResultFiles, AFailedAppendLeavesNoTornLine)
{
    testing_support::TempFolder dir;
    const std::string path = dir / "fotom.txt";
    const std::string earlier = "m1.fit   12.345  0.012\r\n";
    std::ofstream(path, std::ios::binary) << earlier;
    platform::ScriptedPrompter script;
    script.AnswerMessage(platform::MessageAnswer::Ok, path);
    {
        platform::ScopedPrompter use(script);
        testing_support::ScopedFileSizeLimit full(earlier.size() + 5);
        EXPECT_FALSE(frame::AppendToResultFile(path, "m2.fit   13.456  0.020\r\n"));
    }
    EXPECT_TRUE(script.Done()) << script.Report();
    EXPECT_EQ(Slurp(path), earlier);
    EXPECT_TRUE(frame::AppendToResultFile(path, "m3.fit\r\n"));
    EXPECT_EQ(Slurp(path), earlier + "m3.fit\r\n");
}

} // namespace
