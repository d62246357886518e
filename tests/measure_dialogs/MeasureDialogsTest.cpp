// The designation and double-star dialogs driven offscreen by control id,
// with the bytes they leave in desd.prp and dlgrhoth.bin.
#include "measure/dialogs/DesignationDialog.h"
#include "measure/dialogs/MeasureDialogs.h"
#include "measure/dialogs/RhoThetaDialog.h"

#include "ScopedFolders.h"
#include "measure/DoubleStarSettings.h"
#include "measure/MeasurePrompts.h"
#include "platform/ByteOrder.h"
#include "platform/Folders.h"
#include "platform/ui/MessageBoxFace.h"
#include "platform_ui/DialogTestSupport.h"

#include <QCheckBox>
#include <QLineEdit>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

using measure::CDesD;
using measure::CVvodRhoTheta;
using dialogtest::Click;
using dialogtest::Control;
using dialogtest::Text;
using dialogtest::Type;
using platform::ui::IDCANCEL;
using platform::ui::IDOK;

namespace {

// The dialogs are created offscreen and judged by two outside effects: the bytes they leave under
// data/ and the messages they raise. The prompter collects those messages, so a test can count
// them and no message box waits for an answer.
class MeasureDialogsTest : public ::testing::Test {
protected:
    void SetUp() override { dialogtest::App(); }
    std::string DataFile(const std::string& name) const { return folders.Read("data/" + name); }
    bool HasDataFile(const std::string& name) const { return folders.Exists("data/" + name); }
    testing_support::ScopedFolders folders;
    dialogtest::RecordingPrompter prompter;
};

// Builds the exact contents expected in dlgrhoth.bin: a 4-byte count, then three separations and
// three angles as 8-byte doubles, all little-endian. Nothing pads the count, so the doubles start
// at offset 4 and tAB, at index 3, lies at 4 + 8 * 3 = 28.
std::string RhoThetaBytes(std::int32_t n, double rAB, double rAC, double rAD, double tAB, double tAC, double tAD)
{
    // 4 bytes for the count and 6 * 8 for the doubles make 52.
    std::string b(52, '\0');
    auto* p = reinterpret_cast<unsigned char*>(b.data());
    platform::WriteLE<std::int32_t>(p, n);
    const double v[6] = {rAB, rAC, rAD, tAB, tAC, tAD};
    for (int i = 0; i < 6; ++i)
        platform::WriteLE<double>(p + 4 + 8 * i, v[i]);
    return b;
}

} // namespace

// A designation typed into kTyped is packed into one of the two short fields and the other is
// emptied. A text that packs to nothing changes neither.
TEST_F(MeasureDialogsTest, DesignationPacksWhatIsTypedIntoItsField)
{
    CDesD dlg;
    dlg.Create();
    EXPECT_EQ(dlg.windowTitle().toStdString(), "Обозначение объекта");
    EXPECT_EQ(Text(dlg, CDesD::kNumber), "");
    EXPECT_EQ(Text(dlg, CDesD::kProvisional), "");
    EXPECT_EQ(Text(dlg, CDesD::kTyped), "");
    // The short fields take no more than 5 and 8 characters.
    Type(dlg, CDesD::kNumber, "1234567");
    EXPECT_EQ(Text(dlg, CDesD::kNumber), "12345");
    Type(dlg, CDesD::kProvisional, "K06Q12K999");
    EXPECT_EQ(Text(dlg, CDesD::kProvisional), "K06Q12K9");
    EXPECT_EQ(Control<QCheckBox>(dlg, CDesD::kDontShowAgain)->text().toStdString(),
              "Не показывать больше этот диалог");
    dialogtest::SavePng(dlg, "designation-dialog");

    // All steps run on one dialog, so their order matters: "xyz" expects the K06Q12K left by the
    // step before it. In that packing 2006 becomes K06, and the 12 moves between the two letters Q
    // and K. Numbers are filled with zeros to five characters, while the codes for names are
    // filled with blanks, as in "   -5".
    const struct {
        const char* typed;
        const char* number;
        const char* provisional;
    } steps[] = {
        {"433", "00433", ""},
        {"2006QK12", "", "K06Q12K"},
        // Typed a key at a time, every text that packs to nothing leaves
        // both fields.
        {"xyz", "", "K06Q12K"},
        {"Jup", "   -5", ""},
        {"C2006A1", "", "CK06A010"},
        {"Moon", "  -11", ""},
        {"73P", "0073P", ""},
    };
    for (const auto& s : steps) {
        Type(dlg, CDesD::kTyped, s.typed);
        EXPECT_EQ(Text(dlg, CDesD::kTyped), s.typed);
        EXPECT_EQ(Text(dlg, CDesD::kNumber), s.number) << s.typed;
        EXPECT_EQ(Text(dlg, CDesD::kProvisional), s.provisional) << s.typed;
    }
    // Cancel writes nothing.
    Click(dlg, IDCANCEL);
    // The file must be absent altogether, which shows that neither opening the dialog nor packing
    // while typing creates it.
    EXPECT_EQ(dlg.GetResult(), IDCANCEL);
    EXPECT_FALSE(HasDataFile("desd.prp"));
    EXPECT_TRUE(prompter.messages.empty());
}

// OK writes the number and the provisional designation back to back, with no separator or line
// end. The number always takes five characters, so the second part starts at offset 5 and may be
// seven or eight long: "00000" and "PK06A010" give 13 bytes. An empty field is stored as zeros,
// and a field of zeros is shown empty on reopening.
TEST_F(MeasureDialogsTest, DesignationOkStoresThePaddedFieldsAndReopensWithThem)
{
    const struct {
        const char* number;      // typed into 1004
        const char* provisional; // typed into 1005
        const char* bytes;
        const char* numberAfter;
        const char* provisionalAfter;
        const char* shownNumber; // on reopening
        const char* shownProvisional;
    } cases[] = {
        {"433", "", "004330000000", "00433", "0000000", "00433", ""},
        {"", "K06Q12K", "00000K06Q12K", "00000", "K06Q12K", "", "K06Q12K"},
        {"", "PK06A01", "00000PK06A010", "00000", "PK06A010", "", "PK06A010"},
        {"", "", "000000000000", "00000", "0000000", "", ""},
    };
    // Each case opens on the file the case before it stored, so the empty strings matter too: the
    // second case has to clear the 00433 that the first one left in the number field.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.number) + "/" + c.provisional);
        CDesD dlg;
        dlg.Create();
        Type(dlg, CDesD::kNumber, c.number);
        Type(dlg, CDesD::kProvisional, c.provisional);
        Click(dlg, IDOK);
        ASSERT_EQ(dlg.GetResult(), IDOK);
        EXPECT_EQ(DataFile("desd.prp"), c.bytes);
        EXPECT_EQ(dlg.m_strNumber, c.numberAfter);
        EXPECT_EQ(dlg.m_strProvisional, c.provisionalAfter);
        EXPECT_EQ(Text(dlg, CDesD::kNumber), c.numberAfter);

        // A second dialog object shares no members with the first, so what it shows can only come
        // from the file. The typed text is not part of the file and starts empty.
        CDesD again;
        again.Create();
        EXPECT_EQ(Text(again, CDesD::kNumber), c.shownNumber);
        EXPECT_EQ(Text(again, CDesD::kProvisional), c.shownProvisional);
        EXPECT_EQ(Text(again, CDesD::kTyped), "");
    }
    EXPECT_TRUE(prompter.messages.empty());
}

TEST_F(MeasureDialogsTest, DesignationThatCannotBeStoredKeepsTheDialogOpen)
{
    // A folder at the file's own path makes the write fail without any change of permissions.
    std::filesystem::create_directories(platform::DataFolder() + "desd.prp");
    CDesD dlg;
    dlg.Create();
    Type(dlg, CDesD::kTyped, "433");
    Click(dlg, IDOK);
    // A failed write must not close the dialog, or the typed designation would be lost; Cancel
    // still works afterwards.
    EXPECT_TRUE(dlg.isVisible());
    ASSERT_EQ(prompter.messages.size(), 1u);
    EXPECT_NE(prompter.messages[0].text.find("desd.prp"), std::string::npos);
    Click(dlg, IDCANCEL);
    EXPECT_EQ(dlg.GetResult(), IDCANCEL);
}

// Runs the dialog modally through the prompter, as the program does, and checks what comes back in
// the data structure for every combination of OK or Cancel and the check box.
TEST_F(MeasureDialogsTest, DesignationFaceAnswersThePrompter)
{
    measure::RegisterMeasureDialogs();
    // An OK writes these same 13 bytes back, so every case starts from the same file whatever the
    // earlier ones did.
    folders.Write("data/desd.prp", "00000CK06A010");
    const struct {
        bool ok;
        bool tick;
    } cases[] = {{true, false}, {false, true}, {true, true}, {false, false}};
    for (const auto& c : cases) {
        // RunDialog does not return until the dialog closes, so the clicks are queued beforehand
        // and run inside its event loop. The lambda may hold c by reference because it runs before
        // this pass of the loop ends.
        QTimer::singleShot(0, [&] {
            auto* dlg = qobject_cast<CDesD*>(QApplication::activeModalWidget());
            ASSERT_NE(dlg, nullptr);
            EXPECT_EQ(Text(*dlg, CDesD::kProvisional), "CK06A010");
            if (c.tick)
                Control<QCheckBox>(*dlg, CDesD::kDontShowAgain)->setChecked(true);
            Click(*dlg, c.ok ? IDOK : IDCANCEL);
        });
        // The marks "x" and "y" can't come from the file, so finding them after Cancel proves that
        // the two fields were not touched.
        measure::DesignationPromptData data;
        data.number = "x";
        data.provisional = "y";
        EXPECT_EQ(platform::ui::QtPrompter::Instance().RunDialog(measure::kDesignationDialog, data), c.ok);
        // The check box counts however the dialog closed.
        EXPECT_EQ(data.dontShowAgain, c.tick ? 1 : 0);
        EXPECT_EQ(data.number, c.ok ? "00000" : "x");
        EXPECT_EQ(data.provisional, c.ok ? "CK06A010" : "y");
    }
}

// With no file, Create itself writes the defaults and shows them, before any button is pressed.
TEST_F(MeasureDialogsTest, RhoThetaFirstUseShowsAndStoresTheDefaults)
{
    CVvodRhoTheta dlg;
    EXPECT_EQ(dlg.m_nComponents, 0);
    dlg.Create();
    EXPECT_EQ(dlg.windowTitle().toStdString(), "Rho Theta");
    // Read before OK is clicked: one component, separations of 10 and angles of 180.
    EXPECT_EQ(DataFile("dlgrhoth.bin"), RhoThetaBytes(1, 10, 10, 10, 180, 180, 180));
    const struct {
        int id;
        const char* text;
    } shown[] = {{CVvodRhoTheta::kComponents, "1"}, {CVvodRhoTheta::kRhoAB, "10"},   {CVvodRhoTheta::kRhoAC, "10"},
                 {CVvodRhoTheta::kRhoAD, "10"},     {CVvodRhoTheta::kThetaAB, "180"}, {CVvodRhoTheta::kThetaAC, "180"},
                 {CVvodRhoTheta::kThetaAD, "180"}};
    for (const auto& s : shown)
        EXPECT_EQ(Text(dlg, s.id), s.text) << s.id;
    dialogtest::SavePng(dlg, "rho-theta-dialog");

    // Cancel writes nothing.
    Type(dlg, CVvodRhoTheta::kRhoAB, "3.5");
    Click(dlg, IDCANCEL);
    EXPECT_EQ(DataFile("dlgrhoth.bin"), RhoThetaBytes(1, 10, 10, 10, 180, 180, 180));
}

// The component count is brought into 1 to 4 on OK, so 7 is stored as 4 and 0 as 1. The angle -45
// is stored as typed, not turned into 315.
TEST_F(MeasureDialogsTest, RhoThetaOkStoresTheComponentsWithinOneToFour)
{
    const struct {
        const char* components;
        int stored;
    } cases[] = {{"7", 4}, {"0", 1}, {"3", 3}};
    for (const auto& c : cases) {
        CVvodRhoTheta dlg;
        dlg.Create();
        Type(dlg, CVvodRhoTheta::kComponents, c.components);
        Type(dlg, CVvodRhoTheta::kRhoAB, "2.5");
        Type(dlg, CVvodRhoTheta::kRhoAC, "11.75");
        Type(dlg, CVvodRhoTheta::kThetaAD, "-45");
        Click(dlg, IDOK);
        EXPECT_EQ(dlg.GetResult(), IDOK) << c.components;
        // The member holds the limited count as well, not only the file.
        EXPECT_EQ(dlg.m_nComponents, c.stored);
        EXPECT_EQ(DataFile("dlgrhoth.bin"), RhoThetaBytes(c.stored, 2.5, 11.75, 10, 180, 180, -45)) << c.components;
    }
    // A short file is taken as missing: the defaults again.
    folders.Write("data/dlgrhoth.bin", RhoThetaBytes(3, 1, 2, 3, 4, 5, 6).substr(0, 40));
    // The 40 bytes end in the middle of the fifth double, which starts at 36. The count 3 and the
    // separations before it are complete, yet none of them is used, and Create replaces the file
    // with a full one of defaults.
    CVvodRhoTheta dlg;
    dlg.Create();
    EXPECT_EQ(Text(dlg, CVvodRhoTheta::kComponents), "1");
    EXPECT_EQ(Text(dlg, CVvodRhoTheta::kThetaAD), "180");
    EXPECT_EQ(DataFile("dlgrhoth.bin"), RhoThetaBytes(1, 10, 10, 10, 180, 180, 180));
}

// The fields are taken in order and the first invalid one ends the taking. What was taken up to
// there is still saved, but the dialog stays open.
TEST_F(MeasureDialogsTest, RhoThetaSavesTheValuesTakenBeforeAnInvalidEdit)
{
    CVvodRhoTheta dlg;
    dlg.Create();
    Type(dlg, CVvodRhoTheta::kComponents, "2");
    Type(dlg, CVvodRhoTheta::kRhoAB, "4.25");
    Type(dlg, CVvodRhoTheta::kRhoAC, "x");
    // This 7 is valid but comes after the bad field, so the first OK stores the earlier 10 for it.
    Type(dlg, CVvodRhoTheta::kRhoAD, "7");
    Click(dlg, IDOK);
    // One message, the dialog open, the values before the bad edit stored.
    EXPECT_TRUE(dlg.isVisible());
    ASSERT_EQ(prompter.messages.size(), 1u);
    EXPECT_EQ(prompter.messages[0].text, "Please enter a number.");
    EXPECT_EQ(DataFile("dlgrhoth.bin"), RhoThetaBytes(2, 4.25, 10, 10, 180, 180, 180));

    // Only the bad field is corrected. The 7 still stands in its edit and is stored by the second
    // OK.
    Type(dlg, CVvodRhoTheta::kRhoAC, "5");
    Click(dlg, IDOK);
    EXPECT_EQ(dlg.GetResult(), IDOK);
    EXPECT_EQ(DataFile("dlgrhoth.bin"), RhoThetaBytes(2, 4.25, 5, 7, 180, 180, 180));
}

// A dlgrhoth.bin that cannot be written (a folder stands at its path) keeps
// the dialog open with a message: closed, it would leave the double-star
// keys the earlier values. Once the file can be written, OK stores what
// was typed and the keys read it.
TEST_F(MeasureDialogsTest, RhoThetaThatCannotBeSavedStaysOpen)
{
    CVvodRhoTheta dlg;
    dlg.Create();
    const std::filesystem::path file = folders.Root() / "data" / "dlgrhoth.bin";
    // Create has already written the default file, and a folder can't be made while a file holds
    // the name.
    std::filesystem::remove(file);
    std::filesystem::create_directory(file);
    const struct {
        int id;
        const char* text;
    } typed[] = {{CVvodRhoTheta::kComponents, "2"}, {CVvodRhoTheta::kRhoAB, "42"}, {CVvodRhoTheta::kThetaAB, "270"}};
    for (const auto& t : typed)
        Type(dlg, t.id, t.text);
    Click(dlg, IDOK);
    EXPECT_TRUE(dlg.isVisible()) << "closed with the values unsaved";
    ASSERT_EQ(prompter.messages.size(), 1u) << "nothing said";
    EXPECT_NE(prompter.messages[0].text.find(file.string()), std::string::npos) << prompter.messages[0].text;

    // The folder is empty, so remove() deletes it and frees the path for the file.
    std::filesystem::remove(file);
    Click(dlg, IDOK);
    EXPECT_EQ(dlg.GetResult(), IDOK);
    EXPECT_EQ(prompter.messages.size(), 1u);
    // Reads the values back through the function the double-star keys use; index 0 is the AB pair
    // in both arrays.
    measure::DoubleStarValues keys;
    measure::LoadDoubleStarValues(keys);
    EXPECT_EQ(keys.components, 2);
    EXPECT_EQ(keys.rho[0], 42.0);
    EXPECT_EQ(keys.theta[0], 270.0);
}
