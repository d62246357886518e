/*
 * Drives the file and folder dialogs without a person by scripting a chooser beforehand, then
 * checks what the dialogs return and which requests reached the chooser. Answers are taken in the
 * order they were given, one for each dialog run, so the script and the DoModal calls have to stay
 * in step. The last test covers the filter text itself, both split into pairs and turned into Qt's
 * name filters.
 */
#include "DialogTestSupport.h"

#include "platform/ScriptedFileChooser.h"
#include "platform/ui/FileDialogs.h"

#include <gtest/gtest.h>

using namespace platform::ui;

namespace {

TEST(FileDialogs, OpenSeveralSaveAndFolderThroughTheScriptedFace)
{
    dialogtest::App();
    platform::ScriptedFileChooser chooser;
    // Nothing hands the chooser to the dialogs, so it has to stay alive while they run.
    chooser.Answer(std::vector<std::string>{"/data/a.fit", "/data/b.fit"});
    chooser.Answer("/results/report.txt");
    chooser.Cancel();
    chooser.Answer("/mnt/cat/ucac4/");

    CFileDialog open(true, "", "*.*", OFN_HIDEREADONLY | OFN_ALLOWMULTISELECT, "All Files (*.*)|*.*||");
    ASSERT_EQ(open.DoModal(), IDOK);
    EXPECT_EQ(open.GetPathNames(), (std::vector<std::string>{"/data/a.fit", "/data/b.fit"}));
    EXPECT_EQ(open.GetPathName(), "/data/a.fit");
    EXPECT_EQ(open.GetFileName(), "a.fit");
    EXPECT_EQ(open.GetFileExt(), "fit");
    EXPECT_EQ(open.GetFileTitle(), "a");
    EXPECT_EQ(open.GetFolderPath(), "/data/");

    CFileDialog save(false, "txt", "report");
    ASSERT_EQ(save.DoModal(), IDOK);
    EXPECT_EQ(save.GetPathName(), "/results/report.txt");

    CFileDialog cancelled(true);
    EXPECT_EQ(cancelled.DoModal(), IDCANCEL);
    EXPECT_EQ(cancelled.GetPathName(), "");

    // The scripted answer ends in a slash and the result does not, unlike GetFolderPath above,
    // which keeps it.
    EXPECT_EQ(BrowseForFolder(nullptr), std::optional<std::string>("/mnt/cat/ucac4"));
    EXPECT_EQ(BrowseForFolder(nullptr), std::nullopt) << "nothing scripted: cancelled";

    const auto& requests = chooser.Requests();
    ASSERT_EQ(requests.size(), 5u);
    EXPECT_EQ(requests[0].kind, platform::FileChoiceKind::OpenMultiple);
    EXPECT_EQ(requests[0].fileName, "*.*");
    EXPECT_EQ(requests[0].filter, "All Files (*.*)|*.*||");
    EXPECT_EQ(requests[1].kind, platform::FileChoiceKind::Save);
    EXPECT_EQ(requests[1].defaultExtension, "txt");
    EXPECT_TRUE(requests[1].overwritePrompt);
    EXPECT_EQ(requests[2].kind, platform::FileChoiceKind::Open);
    EXPECT_EQ(requests[3].kind, platform::FileChoiceKind::Folder);
    EXPECT_EQ(requests[3].title, "Choose Folder");
    // Four answers met five requests, so the second folder request is the one left over.
    ASSERT_EQ(chooser.Unscripted().size(), 1u);
    EXPECT_EQ(chooser.Unscripted()[0].kind, platform::FileChoiceKind::Folder);
}

TEST(FileDialogs, SingleFileDialogsKeepOneAnswer)
{
    platform::ScriptedFileChooser chooser;
    chooser.Answer(std::vector<std::string>{"/a", "/b"});
    CFileDialog open(true);
    ASSERT_EQ(open.DoModal(), IDOK);
    // Two paths were answered, but without OFN_ALLOWMULTISELECT the first alone is kept.
    EXPECT_EQ(open.GetPathNames(), std::vector<std::string>{"/a"});
}

TEST(FileDialogs, FilterTextsBecomeQtNameFilters)
{
    using Pairs = std::vector<std::pair<std::string, std::vector<std::string>>>;
    EXPECT_EQ(platform::ParseFileFilter("All Files (*.*)|*.*||"), (Pairs{{"All Files (*.*)", {"*.*"}}}));
    // The blank after the semicolon is dropped, so "*.fit; *.fts" gives two clean patterns.
    EXPECT_EQ(platform::ParseFileFilter("FITS (*.fit;*.fts)|*.fit; *.fts|Text|*.txt||"),
              (Pairs{{"FITS (*.fit;*.fts)", {"*.fit", "*.fts"}}, {"Text", {"*.txt"}}}));
    EXPECT_TRUE(platform::ParseFileFilter("").empty());
    EXPECT_EQ(platform::ParseFileFilter("Broken|*.x"), (Pairs{{"Broken", {"*.x"}}})) << "a missing end is tolerated";

    // "*.*" turns into "*", since Qt would otherwise ask for a dot in the name. Patterns already
    // in the caption's brackets are replaced, not repeated.
    EXPECT_EQ(QtNameFilters("All Files (*.*)|*.*||"), std::vector<std::string>{"All Files (*)"});
    EXPECT_EQ(QtNameFilters("FITS (*.fit;*.fts)|*.fit;*.fts|Text|*.txt||"),
              (std::vector<std::string>{"FITS (*.fit *.fts)", "Text (*.txt)"}));
}

} // namespace
