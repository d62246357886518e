// Macro files as the view runs them: command 32905, one line per tick of the
// job machine, " avt=stop" at the end, a restart from the top, and a click
// that marks the same image pixel whatever the zoom and scroll position.
#include "platform_ui/DialogTestSupport.h"
#include "app/AppTestSupport.h"

#include "app/OrvelaDoc.h"
#include "app/OrvelaView.h"
#include "app/ViewCommands.h"
#include "frame/ImageFrame.h"
#include "ops/SyntheticImages.h"
#include "platform/Cp1251.h"
#include "platform/Folders.h"
#include "platform/Random.h"
#include "platform/ScriptedPrompter.h"
#include "platform/ui/CommandTable.h"
#include "platform/ui/Timers.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;
using namespace apptest;

class ViewMacro : public ViewFixture {
protected:
    ViewMacro() : ViewFixture("macro") {}
    void SetUp() override
    {
        ViewFixture::SetUp();
        platform::ui::SetManualTimers(true);
        previous = fs::current_path();
        fs::current_path(folder.path);
        router.SetChain({&view->Commands()});
    }
    void TearDown() override
    {
        fs::current_path(previous);
        platform::ui::SetManualTimers(false);
        ViewFixture::TearDown();
    }
    // A macro line: text padded to column 40, then the arguments (UTF-8,
    // written as code page 1251).
    static std::string Line(const std::string& text, const std::string& arguments = {})
    {
        std::string line = text;
        if (!arguments.empty())
            line += std::string(text.size() < 40 ? 40 - platform::Cp1251Length(text) : 0, ' ') + arguments;
        return platform::Utf8ToCp1251(line) + "\r\n";
    }
    bool JobTimerRuns() const { return platform::ui::IsTimerActive(view.get(), ID_TIMER_JOB); }
    int RunJob()
    {
        int ticks = 0;
        while (JobTimerRuns() && ticks < 100) {
            view->OnTimer(ID_TIMER_JOB);
            ++ticks;
        }
        return ticks;
    }
    CImageFrame& Frame() { return *doc.m_pCurrentFrame; }

    fs::path previous;
    platform::ui::CommandRouter router;
};

TEST_F(ViewMacro, RunsOneLinePerTickAndRestartsFromTheTop)
{
    // Without def.isc nothing happens.
    ASSERT_TRUE(router.Execute(ID_RUN_MACRO));
    EXPECT_FALSE(JobTimerRuns());
    EXPECT_EQ(view->m_nJobState, 0);

    Frame().AddMarkedObject(10, 10, 5);
    folder.Write("def.isc", Line("РА", "1") + Line("РА", "1") + Line("РА", "1"));
    platform::ScriptedPrompter script;
    script.AnswerMessage(platform::MessageAnswer::Ok, " avt=stop");
    platform::ScopedPrompter use(script);
    ASSERT_TRUE(router.Execute(ID_RUN_MACRO));
    EXPECT_EQ(view->m_nJobState, ops::kJobMacro);
    view->OnTimer(ID_TIMER_JOB);
    EXPECT_EQ(Frame().m_MarkedObjects.radius[0], 6);
    // Again while it runs: closed and started from the top.
    ASSERT_TRUE(router.Execute(ID_RUN_MACRO));
    EXPECT_EQ(RunJob(), 4) << "three lines, then the end";
    EXPECT_EQ(Frame().m_MarkedObjects.radius[0], 9);
    EXPECT_TRUE(script.Done()) << script.Report();
    EXPECT_FALSE(view->m_macroFile.IsOpen());
    EXPECT_EQ(view->m_nJobState, 0);
}

// A failed open ends the macro in its own tick, " avt=stop" included, and
// shows no format message while the job runs.
TEST_F(ViewMacro, FailedOpenEndsTheMacro)
{
    folder.Write("def.isc", Line("ФО Открыть снимок", "none 1.fit") + Line("ФЧ"));
    platform::ScriptedPrompter script;
    script.AnswerMessage(platform::MessageAnswer::Ok, " avt=stop");
    platform::ScopedPrompter use(script);
    ASSERT_TRUE(router.Execute(ID_RUN_MACRO));
    EXPECT_EQ(RunJob(), 1);
    EXPECT_TRUE(script.Done()) << script.Report();
    EXPECT_TRUE(shown.empty());
    EXPECT_FALSE(view->m_macroFile.IsOpen());
}

// The click of a macro is an image point: at zoom 2 with the view scrolled
// it marks the same pixel as at zoom 1.
TEST_F(ViewMacro, ClickMarksTheSameImagePixelAtAnyZoom)
{
    folder.Write("gen.bin", TestTrackFile());
    platform::ResetRand();
    view->GenerateTestImages();
    const std::string image = platform::ResultsFolder() + "1146_3.fit";
    ASSERT_TRUE(fs::exists(image));
    folder.Write("def.isc", Line("ФО", image) + Line("РЗ звезда") + Line("ЛЩ", "500.7 600.2"));
    view->resize(400, 300);

    auto markAfterMacro = [this] {
        platform::ScriptedPrompter script;
        script.AnswerMessage(platform::MessageAnswer::Ok, " avt=stop");
        platform::ScopedPrompter use(script);
        view->ResetClickTools();
        EXPECT_TRUE(router.Execute(ID_RUN_MACRO));
        RunJob();
        EXPECT_TRUE(script.Done()) << script.Report();
        EXPECT_EQ(Frame().m_nMarkedObjects, 1);
        return std::make_pair(Frame().m_MarkedObjects.x[0], Frame().m_MarkedObjects.y[0]);
    };
    const auto atZoom1 = markAfterMacro();
    EXPECT_NEAR(atZoom1.first, 500, view->m_properties.m_nAperture + 1.0);
    EXPECT_NEAR(atZoom1.second, 600, view->m_properties.m_nAperture + 1.0);

    Frame().ClearLists();
    view->m_dZoomX = view->m_dZoomY = 2.0;
    view->SetScrollSizes(QSize(2 * Frame().m_nCols, 2 * Frame().m_nRows));
    view->ScrollToPosition(QPoint(300, 250));
    ASSERT_NE(view->GetScrollPosition(), QPoint(0, 0));
    EXPECT_EQ(markAfterMacro(), atZoom1);
}

} // namespace
