#include "platform/ui/CommandTable.h"

#include "UiTestSupport.h"
#include "platform/FileError.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace platform::ui;

namespace {

// A view and an application table with the rules of a few commands.
struct Targets {
    CommandTable view;
    CommandTable frame;
    CommandTable app;
    CommandRouter router;
    std::vector<std::string> ran;
    bool loaded = false;
    bool scanner = false;

    Targets()
    {
        router.SetChain({&view, &frame, &app});
        // Enabled only with a loaded frame.
        view.On(32821, [this] { ran.push_back("view close"); });
        view.OnUpdate(32821, [this](CmdUI& ui) { ui.Enable(loaded); });
        // An update handler that does nothing: always enabled.
        view.On(32786, [this] { ran.push_back("view open newest"); });
        view.OnUpdate(32786, [](CmdUI&) {});
        // Check mark from state.
        view.On(32927, [this] { scanner = !scanner; });
        view.OnUpdate(32927, [this](CmdUI& ui) { ui.SetCheck(scanner); });
        // Handled by the view first, also present at the frame.
        view.On(32797, [this] { ran.push_back("view numbers"); });
        frame.On(32797, [this] { ran.push_back("frame numbers"); });
        frame.OnUpdate(32797, [](CmdUI&) {});
        // Only the application knows it.
        app.On(57664, [this] { ran.push_back("app about"); });
        // An update handler without any command handler.
        frame.OnUpdate(32807, [](CmdUI&) {});
    }
};

} // namespace

TEST(CommandTable, UpdateRulesDecideWhatIsEnabled)
{
    Targets t;
    struct Case {
        unsigned id;
        bool loaded;
        bool enabled;
    } cases[] = {
        {32821, false, false}, {32821, true, true},  // update handler decides
        {32786, false, true},                        // update handler silent, handler exists
        {32797, false, true},                        // the view's handler counts
        {57664, false, true},                        // no update handler, a handler at the end of the chain
        {32807, false, false},                       // no handler anywhere
        {40000, false, false},                       // unknown id
    };
    for (const auto& c : cases) {
        t.loaded = c.loaded;
        EXPECT_EQ(t.router.Query(c.id).enabled, c.enabled) << "command " << c.id << " loaded " << c.loaded;
    }
}

TEST(CommandTable, ADisabledCommandIsNotExecutedAndTheFirstTargetWins)
{
    Targets t;
    EXPECT_FALSE(t.router.Execute(32821));
    t.loaded = true;
    EXPECT_TRUE(t.router.Execute(32821));
    EXPECT_TRUE(t.router.Execute(32797));
    EXPECT_TRUE(t.router.Execute(57664));
    EXPECT_FALSE(t.router.Execute(32807));
    EXPECT_EQ(t.ran, (std::vector<std::string>{"view close", "view numbers", "app about"}));
}

TEST(CommandTable, CheckMarksFollowTheUpdateHandler)
{
    Targets t;
    EXPECT_TRUE(t.router.Query(32927).checkChanged);
    EXPECT_FALSE(t.router.Query(32927).checked);
    t.router.Execute(32927);
    EXPECT_TRUE(t.router.Query(32927).checked);
    // A handler that does not touch the mark leaves it as it was.
    EXPECT_FALSE(t.router.Query(32786).checkChanged);
}

TEST(CommandTable, AFileErrorEndsTheCommandWithTheFileErrorMessage)
{
    uitest::RecordingPrompter prompter;
    Targets t;
    bool after = false;
    t.view.On(32865, [&] {
        throw platform::FileError("/images/m31.fit", "Permission denied");
        after = true;
    });
    EXPECT_TRUE(t.router.Execute(32865));
    EXPECT_FALSE(after);
    ASSERT_EQ(prompter.shown.size(), 1u);
    EXPECT_EQ(prompter.shown[0].text, "/images/m31.fit: Permission denied");
    EXPECT_EQ(prompter.shown[0].caption, "orvela");
    EXPECT_EQ(prompter.shown[0].icon, platform::MessageIcon::Stop);
    EXPECT_EQ(prompter.shown[0].buttons, platform::MessageButtons::Ok);
    // The program goes on: the next command runs normally.
    t.loaded = true;
    EXPECT_TRUE(t.router.Execute(32821));
}
