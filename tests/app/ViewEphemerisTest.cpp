// The view's ephemeris commands: the O-C report opened through the desktop
// opener, its update rule, and the silent self-test.
#include "platform_ui/DialogTestSupport.h"
#include "tests/app/ViewTestFolder.h"

#include "app/OrvelaDoc.h"
#include "app/OrvelaView.h"
#include "app/ViewCommands.h"
#include "platform/Folders.h"
#include "platform/Processes.h"
#include "platform/ScriptedPrompter.h"
#include "platform/ui/CommandTable.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace {

std::string Slurp(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class ViewEphemerisTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dialogtest::App();
        folder = MakeViewFolder("ephemeris-commands");
        view = std::make_unique<CorvelaView>(doc);
        view->SetMessageShower([](const std::string&) {});
        router.SetChain({&view->Commands()});
    }
    void TearDown() override
    {
        platform::SetDesktopOpener("");
        for (int i = 0; i < 1000 && platform::ReapChildren() > 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        view.reset();
        fs::remove_all(folder);
    }
    bool Enabled(void (CorvelaView::*rule)(platform::ui::CmdUI&))
    {
        platform::ui::CmdUI ui(0);
        ((*view).*rule)(ui);
        return ui.EnableChanged() ? ui.Enabled() : true;
    }
    void Write(const std::string& name, const std::string& bytes)
    {
        std::ofstream(folder / name, std::ios::binary) << bytes;
    }
    fs::path folder;
    CorvelaDoc doc;
    std::unique_ptr<CorvelaView> view;
    platform::ui::CommandRouter router;
};

TEST_F(ViewEphemerisTest, OcReportIsWrittenAndOpened)
{
    const std::string log = (folder / "opened.txt").string();
    Write("opener", "#!/bin/sh\nprintf '%s|%s\\n' \"$#\" \"$1\" >> '" + log + "'\n");
    fs::permissions(folder / "opener", fs::perms::owner_all);
    platform::SetDesktopOpener((folder / "opener").string());

    view->m_properties.m_bEphemerisAvailable = 1;
    EXPECT_FALSE(Enabled(&CorvelaView::OnUpdateOcReport));  // no MpcReport.txt
    Write("MpcReport.txt", "COD 500\r\n");
    EXPECT_TRUE(Enabled(&CorvelaView::OnUpdateOcReport));
    view->m_properties.m_bEphemerisAvailable = 0;
    EXPECT_FALSE(Enabled(&CorvelaView::OnUpdateOcReport));
    view->m_properties.m_bEphemerisAvailable = 1;

    platform::ScriptedPrompter script;
    script.AnswerMessage(platform::MessageAnswer::Ok, "", 10);
    platform::ScopedPrompter use(script);
    ASSERT_TRUE(router.Execute(ID_OC_REPORT));
    for (int i = 0; i < 1000 && Slurp(log).find('|') == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(Slurp(log), "1|" + platform::DataFolder() + "O-C.txt\n");
    EXPECT_EQ(Slurp(folder / "O-C.txt").substr(0, 16), "--------------- ");
    EXPECT_EQ(view->m_ephemeris.m_bUseReportObservatory, 0);
}

TEST_F(ViewEphemerisTest, SelfTestIsSilent)
{
    platform::ScriptedPrompter script;
    platform::ScopedPrompter use(script);
    ASSERT_TRUE(router.Execute(ID_EPHEMERIS_SELF_TEST));
    EXPECT_TRUE(script.Asked().empty());
    EXPECT_TRUE(view->m_ephemeris.m_strObjectName.empty());  // no catalogue here: nothing found
}

} // namespace
