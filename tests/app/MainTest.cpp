// The orvela program itself, started where Qt would find no display.
#include "ProgramRunner.h"
#include "platform/TempFolder.h"

#include <gtest/gtest.h>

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
