// The orvela program itself, started where Qt would find no display.
#include "ProgramRunner.h"
#include "platform/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

TEST(Main, WithoutADisplayEndsInTheProgramsWords)
{
    testing_support::TempFolder output("orvela-start");
    // None named, or only platforms that need one.
    for (const char* platform : {"", "xcb", "wayland"}) {
        std::vector<std::string> environment =
            testing_support::EnvironmentWithout({"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"});
        if (*platform)
            environment.push_back(std::string("QT_QPA_PLATFORM=") + platform);
        testing_support::RunningProgram orvela(testing_support::BuiltProgramPath("orvela"), {}, output.Folder(),
                                               environment);
        ASSERT_TRUE(orvela.Started());
        EXPECT_EQ(orvela.Wait(), 1) << platform << "\n" << orvela.Err();
        EXPECT_NE(orvela.Err().find("orvela: Нет дисплея"), std::string::npos) << orvela.Err();
    }
}

// A display that is named but does not open (no server, no compositor, no
// plug-in of the platform's name) ends orvela in its own words, naming the
// display, instead of Qt's abort.
TEST(Main, ADisplayThatDoesNotOpenEndsInTheProgramsWords)
{
    testing_support::TempFolder output("orvela-start");
    for (const auto& start : testing_support::DisplaysThatDoNotOpen(output.Folder())) {
        SCOPED_TRACE(start.named);
        testing_support::RunningProgram orvela(testing_support::BuiltProgramPath("orvela"), {}, output.Folder(),
                                               start.environment);
        ASSERT_TRUE(orvela.Started());
        EXPECT_EQ(orvela.Wait(), 1) << orvela.Err();
        const std::string err = orvela.Err();
        EXPECT_EQ(err.find("orvela: Не удаётся открыть дисплей"), 0u) << err;
        EXPECT_NE(err.find(start.named), std::string::npos) << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << "only the program's line:\n" << err;
    }
}
