// A log move killed once its aside stands, beside another window's live
// step with its line in the log, and the user's editor saving the log by
// rename before the next start: the live step's line, which the editor's
// file holds too, must not stand twice untold once that step dies and its
// work is run again.
#include "platform/steps/ResultsStep.h"
#include "platform/steps/StepLook.h"
#include "platform/steps/OtherSteps.h"

#include "LiveStepChild.h"
#include "ScopedFolders.h"
#include "StepFiles.h"
#include "TestFiles.h"
#include "platform/Folders.h"
#include "platform/Prompter.h"
#include "platform/ScriptedPrompter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace testing_support;

} // namespace

// The window's line stays at the path through the move; the user's editor
// saves the log by rename (what it shows, a line typed at its end) before
// the next start's look finishes the move, or after; then the window dies
// and its work is run again.
TEST(DeadMoveBeside, ALiveStepsLineInAnEditorsSaveOfAMovedLogIsNotLeftTwiceUntold)
{
    for (const bool savedFirst : {true, false}) {
        SCOPED_TRACE(savedFirst ? "saved before the look" : "saved after the look");
        ScopedFolders folders;
        const std::string log = platform::ResultsFolder() + "orvela.log";
        const std::string result = platform::DataFolder() + "pxkQ0001.res";
        const std::string live = StepRecordLine("live", 1);
        WriteBytes(log, "mine 1\r\n");
        LiveStepChild window({{log, live}});
        ASSERT_TRUE(window.Ready());
        const int status = RunKilledChild([&] {
            platform::ResultsStep step;
            platform::File held(log, platform::File::Mode::ReadWrite);
            platform::AppendLock lock(held);
            const std::vector<platform::StepRange> ranges = platform::StepRangesOf(held);
            AppendNoted(result, "mine 1\r\n");
            platform::steps::g_keptComingHook = [] { DieAsKilled(); };
            platform::SetAsideHeld(held, step, log + "." + step.Id() + ".moved", {}, ranges);
        });
        ASSERT_TRUE(WIFSIGNALED(status)) << status;
        auto save = [&] {
            WriteBytes(log + ".new", Slurp(log) + "COM typed\r\n");
            fs::rename(log + ".new", log);
        };
        OkPrompter prompter;
        platform::ScopedPrompter scoped(prompter);
        if (savedFirst)
            save();
        platform::RecoverCutSteps(platform::LookFor::Start);
        if (!savedFirst)
            save();
        window.EndStep(LiveStepChild::End::Kill);
        platform::RecoverCutSteps(platform::LookFor::Start);
        platform::AppendWholeNoted(log, live);
        const std::string after = Slurp(log);
        const bool told = std::any_of(prompter.shown.begin(), prompter.shown.end(), [&](const std::string& text) {
            return text.find(log + " строк") != std::string::npos;
        });
        std::string messages;
        for (const std::string& text : prompter.shown)
            messages += "\n  told: " + text;
        EXPECT_LE(CountOf(after, live), told ? 2 : 1) << after << messages;
        EXPECT_EQ(CountOf(after, "COM typed\r\n"), 1) << after;
    }
}
