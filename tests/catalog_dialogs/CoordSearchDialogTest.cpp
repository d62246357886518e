/*
 * Checks the dialog that asks for an object number, a designation and a position, and how
 * data/SCoor.prp remembers them. Tests type into the controls, accept or cancel, and read the
 * result from the dialog's members, the file or the data passed through the prompter. Positions
 * here are decimal hours and signed decimal degrees, so much of the checking concerns the way from
 * the sexagesimal text to those numbers and back. Stored settings must be in place before Create()
 * or the modal run, because the dialog fills its fields from them on opening.
 */
#include "catalog/dialogs/CoordSearchDialog.h"

#include "CatalogDialogsTestSupport.h"
#include "catalog/CatalogPrompts.h"
#include "catalog/dialogs/CatalogDialogs.h"
#include "platform/ui/MessageBoxFace.h"

#include <QLineEdit>

#include <gtest/gtest.h>

using namespace catalog;
using catalogtest::Folders;
using dialogtest::Click;
using dialogtest::Control;
using dialogtest::Text;
using dialogtest::Type;
using platform::ui::IDCANCEL;
using platform::ui::IDOK;

namespace {

using Dlg = CCoordSearchDialog;

// Encodes the expected settings with the program's encoder, for comparison with a whole stored
// file or, cut short, as a damaged one.
std::string FileBytes(const CoordSearchSettings& s)
{
    const auto bytes = EncodeCoordSearchSettings(s);
    return catalogtest::Bytes(bytes.data(), bytes.size());
}

class CoordSearchDialogTest : public ::testing::Test {
protected:
    void SetUp() override { dialogtest::App(); }
    Folders folders;
    dialogtest::RecordingPrompter prompter;
};

} // namespace

TEST_F(CoordSearchDialogTest, WithoutTheFileStartsEmptyAtZero)
{
    Dlg dlg;
    const int result = dialogtest::RunModal(dlg, [&] {
        EXPECT_EQ(dlg.windowTitle().toStdString(), "Поиск по координатам");
        EXPECT_EQ(Text(dlg, Dlg::kNumber), "");
        EXPECT_EQ(Text(dlg, Dlg::kDesignation), "");
        EXPECT_EQ(Text(dlg, Dlg::kCentre), "00 00 00.000 +00 00 00.000");
        EXPECT_EQ(Text(dlg, Dlg::kEcho), "00 00 00.000 +00 00 00.000");
        // The sign control is hidden and disabled like the unused ones, but it is not idle: its
        // text follows the sign of the centre.
        for (int id : {Dlg::kDecSign, Dlg::kUnused1008, Dlg::kUnused1016, Dlg::kUnused1017}) {
            EXPECT_FALSE(Control<QWidget>(dlg, id)->isVisible()) << id;
            EXPECT_FALSE(Control<QWidget>(dlg, id)->isEnabled()) << id;
        }
        EXPECT_TRUE(Control<QLineEdit>(dlg, Dlg::kEcho)->isReadOnly());
        Type(dlg, Dlg::kCentre, "12 00 00 +10 00 00");
        Click(dlg, IDCANCEL);
    });
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_FALSE(folders.Exists("data/SCoor.prp"));
}

TEST_F(CoordSearchDialogTest, OpensWithTheRememberedInputKeepingASouthSignBelowOneDegree)
{
    // The order is number, designation, right ascension in hours and declination in degrees. -0.5
    // is the critical case: its whole degrees are 0, so the minus has to be carried separately for
    // the text to read -00 30 00.
    SaveCoordSearchSettings({"00433", "0000000", 5.5, -0.5});
    Dlg dlg;
    dlg.Create();
    EXPECT_EQ(Text(dlg, Dlg::kNumber), "00433");
    EXPECT_EQ(Text(dlg, Dlg::kDesignation), "");
    EXPECT_EQ(Text(dlg, Dlg::kCentre), "05 30 00.000 -00 30 00.000");
    EXPECT_EQ(Text(dlg, Dlg::kEcho), "05 30 00.000 -00 30 00.000");
    EXPECT_EQ(Text(dlg, Dlg::kDecSign), "-");
    dialogtest::SavePng(dlg, "coord-search-dialog");

    // Accepted unchanged: the same south position comes back.
    Click(dlg, IDOK);
    ASSERT_EQ(dlg.GetResult(), IDOK);
    EXPECT_DOUBLE_EQ(dlg.m_dRa, 5.5);
    EXPECT_DOUBLE_EQ(dlg.m_dDec, -0.5);
    EXPECT_EQ(dlg.m_strNumber, "00433");
    EXPECT_EQ(dlg.m_strDesignation, "0000000");
}

TEST_F(CoordSearchDialogTest, AcceptedInputIsPaddedReturnedAndStored)
{
    Dlg dlg;
    const int result = dialogtest::RunModal(dlg, [&] {
        Type(dlg, Dlg::kNumber, "433");
        Type(dlg, Dlg::kDesignation, "2019KT");
        // The space after the minus changes the meaning. The lone sign takes the place of the
        // degrees, so 22 is read as minutes and 30 as seconds, and the last 00 is left over. The
        // echo shows -00 22 30, that is -0.375 degrees.
        Type(dlg, Dlg::kCentre, "05 30 36 - 22 30 00");
        EXPECT_EQ(Text(dlg, Dlg::kCentre), "05 30 36 - 22 30 00");
        EXPECT_EQ(Text(dlg, Dlg::kEcho), "05 30 36.000 -00 22 30.000");
        EXPECT_EQ(Text(dlg, Dlg::kDecSign), "-");
        Click(dlg, IDOK);
    });
    ASSERT_EQ(result, IDOK);
    // 5 + 30 / 60 + 36 / 3600 hours.
    EXPECT_DOUBLE_EQ(dlg.m_dRa, 5.51);
    EXPECT_DOUBLE_EQ(dlg.m_dDec, -(22 / 60.0 + 30 / 3600.0));
    // The number is filled with zeros on the left to five characters and the designation to seven.
    // The file holds these padded forms, not the text as typed.
    EXPECT_EQ(dlg.m_strNumber, "00433");
    EXPECT_EQ(dlg.m_strDesignation, "02019KT");
    EXPECT_EQ(folders.Read("data/SCoor.prp"), FileBytes({"00433", "02019KT", 5.51, -(22 / 60.0 + 30 / 3600.0)}));
}

TEST_F(CoordSearchDialogTest, NumberZeroIsStoredAsNoneAndShownEmptyNextTime)
{
    for (const char* number : {"0", "00000", ""}) {
        SCOPED_TRACE(number);
        {
            Dlg dlg;
            dlg.Create();
            Type(dlg, Dlg::kNumber, number);
            Type(dlg, Dlg::kDesignation, "");
            // Close to the upper end on both axes. Stored as decimal hours and degrees, the
            // position must come back as 59.900 seconds and not roll over to the next minute.
            Type(dlg, Dlg::kCentre, "23 59 59.9 +89 59 59.9");
            Click(dlg, IDOK);
            ASSERT_EQ(dlg.GetResult(), IDOK);
            EXPECT_EQ(dlg.m_strNumber, "00000");
            EXPECT_EQ(dlg.m_strDesignation, "0000000");
        }
        // A second dialog, opened after the first is destroyed, can know the input only from the
        // file.
        Dlg again;
        again.Create();
        EXPECT_EQ(Text(again, Dlg::kNumber), "");
        EXPECT_EQ(Text(again, Dlg::kDesignation), "");
        EXPECT_EQ(Text(again, Dlg::kCentre), "23 59 59.900 +89 59 59.900");
    }
}

TEST_F(CoordSearchDialogTest, OutOfRangePartsAreReportedOneAtATime)
{
    SaveCoordSearchSettings({"00001", "0000000", 1, 1});
    const std::string before = folders.Read("data/SCoor.prp");
    struct Row {
        const char* line;
        const char* message;
    };
    // The second row is wrong in three parts, minutes, seconds and degrees, but only the first is
    // reported. Unlike the catalogue query, this dialog also names an hour that is out of range.
    const Row rows[] = {
        {"25 00 00 +10 00 00", "Invalid R. a. hour"},
        {"10 61 61 +91 00 00", "Invalid R. a. minutes"},
        {"10 00 60.5 +10 00 00", "Invalid R. a. seconds"},
        {"10 00 00 -91 00 00", "Invalid Dec. deg."},
        {"10 00 00 +10 61 00", "Invalid Dec. minutes"},
        {"10 00 00 +10 00 61", "Invalid Dec. seconds"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.line);
        Dlg dlg;
        dlg.Create();
        catalogtest::MessageCatcher catcher;
        Type(dlg, Dlg::kCentre, r.line);
        Click(dlg, IDOK);
        EXPECT_EQ(catcher.texts, std::vector<std::string>{r.message});
        EXPECT_TRUE(dlg.isVisible());
        EXPECT_EQ(dlg.GetResult(), 0);
        EXPECT_EQ(folders.Read("data/SCoor.prp"), before);
    }

    // The edges are accepted.
    Dlg dlg;
    dlg.Create();
    catalogtest::MessageCatcher catcher;
    // 60 minutes and 60 seconds are allowed even on top of the largest hour or degree, and they
    // are simply added: 24 + 1 + 1 / 60 hours, and 91 degrees and 1 minute south.
    Type(dlg, Dlg::kCentre, "24 60 60 -90 60 60");
    Click(dlg, IDOK);
    EXPECT_TRUE(catcher.texts.empty());
    ASSERT_EQ(dlg.GetResult(), IDOK);
    EXPECT_DOUBLE_EQ(dlg.m_dRa, 24 + 1 + 1 / 60.0);
    EXPECT_DOUBLE_EQ(dlg.m_dDec, -(90 + 1 + 1 / 60.0));
}

TEST_F(CoordSearchDialogTest, ShortFileCountsAsMissing)
{
    // Only the first 20 bytes of a valid record are written. The dialog must not use the part that
    // is there: the position starts from zero, just as without a file.
    folders.Write("data/SCoor.prp", FileBytes({"00433", "02019KT", 5.5, -10}).substr(0, 20));
    Dlg dlg;
    dlg.Create();
    EXPECT_EQ(Text(dlg, Dlg::kNumber), "");
    EXPECT_EQ(Text(dlg, Dlg::kDesignation), "");
    EXPECT_EQ(Text(dlg, Dlg::kCentre), "00 00 00.000 +00 00 00.000");
}

TEST_F(CoordSearchDialogTest, OpensThroughThePrompter)
{
    catalog::RegisterCatalogDialogs();
    SaveCoordSearchSettings({"01566", "0000000", 12.25, 33.5});
    // Queued before RunDialog, which does not return until the dialog has been closed.
    QTimer::singleShot(0, [] {
        auto* dlg = qobject_cast<Dlg*>(QApplication::activeModalWidget());
        ASSERT_NE(dlg, nullptr);
        Click(*dlg, IDOK);
    });
    CoordSearchPrompt data;
    ASSERT_TRUE(platform::ui::QtPrompter::Instance().RunDialog(CoordSearchPrompt::kDialogName, data));
    EXPECT_DOUBLE_EQ(data.ra, 12.25);
    EXPECT_DOUBLE_EQ(data.dec, 33.5);
    EXPECT_EQ(data.number, "01566");
    EXPECT_EQ(data.designation, "0000000");
}

TEST_F(CoordSearchDialogTest, PositionStandsWhenItCannotBeRemembered)
{
    // A folder under the file's name makes the save fail. The user is told once, with the name of
    // the file, and the position is still accepted: 12 15 00 as 12.25 hours and -33 30 00 as -33.5
    // degrees.
    std::filesystem::create_directories(platform::DataFolder() + "SCoor.prp");
    Dlg dlg;
    dlg.Create();
    Type(dlg, Dlg::kNumber, "1566");
    Type(dlg, Dlg::kCentre, "12 15 00 -33 30 00");
    Click(dlg, IDOK);
    ASSERT_EQ(dlg.GetResult(), IDOK);
    ASSERT_EQ(prompter.messages.size(), 1u);
    EXPECT_NE(prompter.messages[0].text.find("SCoor.prp"), std::string::npos);
    EXPECT_DOUBLE_EQ(dlg.m_dRa, 12.25);
    EXPECT_DOUBLE_EQ(dlg.m_dDec, -33.5);
    EXPECT_EQ(dlg.m_strNumber, "01566");
}
