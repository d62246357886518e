// The settings sheet and its pages, driven offscreen by control id.
#include "TestFiles.h"
#include "astro/AstroConstants.h"
#include "platform_ui/DialogTestSupport.h"

#include "app/SettingsSheet.h"
#include "settings/Properties.h"
#include "platform/Folders.h"
#include "platform/ScriptedFileChooser.h"
#include "platform/ui/MessageBoxFace.h"
#include "tests/app/FacePrompter.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <unistd.h>
#include <utility>
#include <vector>

using dialogtest::Control;
using dialogtest::Text;
using dialogtest::Type;
namespace fs = std::filesystem;

namespace {

using testing_support::FacePrompter;
using testing_support::Slurp;

// Binary mode keeps the bytes as given, and an existing file is replaced. The stream is a
// temporary, so it is flushed and closed when the statement ends; a Load() or Slurp() right after
// sees the whole file.
void Spit(const fs::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}


// Finds the modal sheet from outside, since DoModal() hands out no pointer while it runs. The cast
// drops other top-level windows and isVisible() drops a sheet that has been closed. The pointer is
// borrowed and null when no sheet is open, so callers test it.
CIPropertySheet* OpenSheet()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* sheet = dynamic_cast<CIPropertySheet*>(w); sheet && sheet->isVisible())
            return sheet;
    return nullptr;
}

// Runs run() (which opens the sheet) with script driving the open sheet; a
// sheet still open after 10 s is ended so a test cannot hang.
int Drive(const std::function<int()>& run, const std::function<void(CIPropertySheet&)>& script)
{
    dialogtest::App();
    bool scripted = false;
    // Queued before run() starts, because run() blocks in the sheet's modal loop. The zero timer
    // fires from inside that loop, when the sheet is already up, and the script then works on it
    // from within DoModal().
    QTimer::singleShot(0, [&] {
        if (CIPropertySheet* sheet = OpenSheet()) {
            // Set before the script runs, so a failed check inside the script is not reported as a
            // sheet that did not open.
            scripted = true;
            script(*sheet);
        }
    });
    // The timer is a local object: leaving Drive() destroys it and so stops it, and it cannot end
    // a sheet opened by a later Drive() call.
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [] {
        if (CIPropertySheet* sheet = OpenSheet())
            sheet->EndDialog(-1);
    });
    watchdog.start(10000);
    // Returns when the sheet closes, so a script has to end with a press that closes it; otherwise
    // the watchdog does it after 10000 ms.
    const int result = run();
    EXPECT_TRUE(scripted) << "the sheet did not open";
    return result;
}

// The id is looked up inside the given dialog, so 1039 on one page is not confused with 1039 on
// another. A missing button is a non-fatal failure: the script goes on and still reaches the press
// that closes the sheet.
void Press(QWidget& dialog, int id)
{
    if (auto* button = Control<QAbstractButton>(dialog, id))
        button->click();
    else
        ADD_FAILURE() << "no button " << id;
}

// The tab of page on the sheet, chosen as the user would.
void ShowTab(CIPropertySheet& sheet, int tab) { sheet.TabBar()->setCurrentIndex(tab); }

// Gives each test an empty data folder of its own and makes it the program's data folder, which is
// process-wide state. The settings files, orvela.dpr and corrfld.bin are looked for there, so a
// test sets up a case by writing a file with Spit() or by leaving it out.
class SettingsSheetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dialogtest::App();
        // The process id keeps test programs running at the same time out of each other's folder.
        // The folder is removed first because an aborted run may have left one under the same id.
        folder = fs::temp_directory_path() / ("orvela-sheet-" + std::to_string(::getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder);
        previousData = platform::DataFolder();
        // The folder is passed with its trailing slash. The default catalog folders are expected
        // as this folder, one slash and a name, as the last check of the folders test shows.
        platform::SetDataFolder(folder.string() + "/");
        RegisterSettingsSheetFace();
    }
    void TearDown() override
    {
        // The old folder goes back first, so the process-wide setting does not point to a folder
        // that has just been deleted.
        platform::SetDataFolder(previousData);
        fs::remove_all(folder);
    }

    // A settings block with values that survive their texts unchanged.
    static void FillSettings(CProperties& p)
    {
        // The sign is held twice: in the number and in the flag. The flag is needed because an
        // integer 0 has no sign, as the longitude below shows: 0 degrees with the flag at 0 is
        // shown as "-0". Minutes and seconds carry no sign.
        p.m_nLatDeg = -12;
        p.m_bLatPositive = 0;
        p.m_nLatMin = 30;
        p.m_nLatSec = 15;
        p.m_nLonDeg = 0;
        p.m_bLonPositive = 0;
        p.m_nLonMin = 45;
        p.m_nLonSec = 2;
        p.m_strObservatoryName = "Обсерватория";
        p.m_dHeight = 123.5;
        p.m_dTimeCorrection = -1.25;
        p.m_strMpcCode = "A12";
        p.m_bMpcExtraInfo = 1;
        p.m_strTelescopeName = "Zeiss";
        p.m_dFocalLength = 1234.5;
        p.m_dPixelSizeX = 0.009;
        p.m_dPixelSizeY = 0.012;
        // Has more decimals than its edit shows: the telescope page displays 1.50375 as "1.504".
        // The tests that press OK without typing here therefore also prove that the page returns
        // its stored double and not the rounded text.
        p.m_dScaleX = 1.50375;
        p.m_dScaleY = 2.005;
        // Off at the start, so that the telescope test can see typing switch it on.
        p.m_bNewScale = 0;
        p.m_nAperture = 7;
        p.m_dExponent = 2.5;
        p.m_bMoffatProfile = 1;
        p.m_nFrameStars = 40;
        p.m_nCatalogStars = 120;
        p.m_dIdentMaxResidual = 1.5;
        p.m_nIdentMinStars = 8;
        p.m_bUseOrientation = true;
        p.m_dTheta = 12.5;
        p.m_dThetaTolerance = 2.0;
        p.m_dMinMotion = 3.5;
        p.m_nBlinkFrequency = 77;
        p.m_nSolutionOrder = 2;
        p.m_nResidualUnit = 2;
        p.m_dCoordMaxResidual = 2.5;
        p.m_nLocalMinStars = 12;
        p.m_dLocalMaxEmptySector = 60;
        p.m_dPressure = 1013.25;
        p.m_dTemperature = -5.5;
        p.m_strWatchFolder = "/watch";
    }

    // Writes orvela.prp (and cat.prp) from a filled block and loads a fresh
    // block from them, as the view does at start-up.
    std::unique_ptr<CProperties> Start(const std::function<void(CProperties&)>& adjust = {})
    {
        // The block goes through the files on purpose: what a test compares later has already been
        // through encoding and loading, including padding of texts. Values set through adjust must
        // pass the checks of Load(); one out of range has to be put into the returned block
        // instead.
        CProperties seed;
        FillSettings(seed);
        // Needs the data folder set in SetUp(), since the defaults are built from it. The USNO
        // folder is then moved away from its default, which lets the folders test see that a reset
        // changes something.
        seed.SetDefaultCatalogFolders();
        seed.m_strUsnoFolder = "/discs/usno";
        // Runs last so that a test's values win over the filled ones. The check is needed because
        // calling an empty std::function throws.
        if (adjust)
            adjust(seed);
        Spit(folder / "orvela.prp", seed.EncodeFileImage());
        Spit(folder / "cat.prp", seed.EncodeCatalogFolders());
        auto p = std::make_unique<CProperties>();
        p->Load();
        return p;
    }

    // Types text into the edit id of the observatory page and confirms the
    // sheet, cancelling it when it stays open; the sheet's result.
    static int TypeOnTheSitePageAndConfirm(CProperties& p, int id, const char* text)
    {
        // The site page is the one shown when the sheet opens, so no tab is chosen first.
        return Drive([&] { return p.DoModal(); }, [&](CIPropertySheet& sheet) {
            Type(sheet.m_page1, id, text);
            Press(sheet, platform::ui::IDOK);
            // A refused value leaves the sheet up, and without this press the modal loop would
            // last until the watchdog. The result therefore tells the two outcomes apart: IDOK for
            // a value that was taken, IDCANCEL for one that was refused.
            if (sheet.isVisible())
                Press(sheet, platform::ui::IDCANCEL);
        });
    }

    fs::path folder;
    // The data folder in force before the test, put back in TearDown().
    std::string previousData;
};

// Covers the two conversions between a signed degree text and the pair of number and sign flag.
// The pair exists for places within one degree of the equator or of the zero meridian, where "-0"
// and "0" differ although the number is 0 in both.
TEST(DegreeText, BothWaysAsTheSheetConvertsThem)
{
    // The flag alone decides the sign and the number gives the magnitude: -7 with the flag at 1
    // reads "7". INT32_MIN is the edge case, because its magnitude does not fit in 32 bits and
    // plain negation would overflow.
    struct Out {
        std::int32_t degrees, positive;
        const char* text;
    } out[] = {{12, 1, "12"}, {-12, 0, "-12"}, {0, 0, "-0"}, {0, 1, "0"}, {-7, 1, "7"}, {INT32_MIN, 0, "-2147483648"}};
    for (const auto& row : out)
        EXPECT_EQ(FormatDegreeText(row.degrees, row.positive), row.text) << row.degrees << " " << row.positive;

    // The number is read from the start of the text, but a minus counts wherever it stands: "5-"
    // is -5, and "x-3" is 0 with the negative flag. Too large a number stops at 2147483647 in
    // magnitude, so the negative end is -2147483647 and not INT32_MIN.
    struct In {
        const char* text;
        std::int32_t degrees, positive;
    } in[] = {{"12", 12, 1}, {"-12", -12, 0}, {"-0", 0, 0}, {"abc", 0, 1}, {"", 0, 1}, {" 44", 44, 1},
              {"5-", -5, 0},  {"x-3", 0, 0},  {"+8", 8, 1}, {"99999999999", 2147483647, 1},
              {"-99999999999", -2147483647, 0}};
    for (const auto& row : in) {
        // No row expects 99, so a parser that leaves an output unwritten fails here.
        std::int32_t degrees = 99, positive = 99;
        ParseDegreeText(row.text, degrees, positive);
        EXPECT_EQ(degrees, row.degrees) << '"' << row.text << '"';
        EXPECT_EQ(positive, row.positive) << '"' << row.text << '"';
    }
}

TEST(LeadingNumberOfText, ReadsTheLeadingDecimalNumberOnly)
{
    // Leading blanks are skipped and reading stops at the first character that does not continue a
    // decimal number: "5,1" gives 5, "1e" gives 1 and "0x10" gives 0. The words "inf" and "nan"
    // are no numbers and give 0.
    struct Row {
        const char* text;
        double value;
    } rows[] = {{"3500", 3500}, {" 0.015mm", 0.015}, {"", 0}, {"abc", 0}, {"-2.5", -2.5}, {".5", 0.5},
                {"1e3", 1000}, {"1e", 1}, {"inf", 0}, {"nan", 0}, {"0x10", 0}, {"5,1", 5}, {"+7", 7}};
    for (const auto& row : rows)
        EXPECT_EQ(LeadingNumber(row.text), row.value) << '"' << row.text << '"';
    // Overflow is the one way shown here to get a value that is not finite out of a text. The test
    // of non-finite numbers on the telescope page relies on it.
    EXPECT_TRUE(std::isinf(LeadingNumber("1e999")));
}

TEST(OrderRadios, FromTheOrderAndBack)
{
    dialogtest::App();
    // With eight constants on, no order radio is set and the way back gives order 1, so 3 with
    // eight constants comes back as 1. An order without a radio, such as 7, sets none either, but
    // with eight constants off it is kept.
    struct Row {
        std::int32_t order, eight;
        int linear, order2, order3, order4;
        std::int32_t backOrder;
    } rows[] = {
        {1, 0, 1, 0, 0, 0, 1}, {2, 0, 0, 1, 0, 0, 2}, {3, 0, 0, 0, 1, 0, 3}, {4, 0, 0, 0, 0, 1, 4},
        {3, 1, 0, 0, 0, 0, 1}, {2, 1, 0, 0, 0, 0, 1}, {7, 0, 0, 0, 0, 0, 7},  // no radio: the order stays
    };
    for (const auto& row : rows) {
        // A new page for each row, so no radio is left on from the row before.
        CMyPropertyPage6 page;
        page.SetOrderRadios(row.order, row.eight);
        EXPECT_EQ(page.m_bLinear, row.linear) << row.order << "/" << row.eight;
        EXPECT_EQ(page.m_bOrder2, row.order2) << row.order << "/" << row.eight;
        EXPECT_EQ(page.m_bOrder3, row.order3) << row.order << "/" << row.eight;
        EXPECT_EQ(page.m_bOrder4, row.order4) << row.order << "/" << row.eight;
        EXPECT_EQ(page.m_bEightConstants, row.eight);
        // The order goes in preset because GetOrder() leaves it alone when no radio is on and
        // eight constants are off. The -1 shows that the other output is written in each case.
        std::int32_t order = row.order, eight = -1;
        page.GetOrder(order, eight);
        EXPECT_EQ(order, row.backOrder) << row.order << "/" << row.eight;
        EXPECT_EQ(eight, row.eight);
    }
    // A later radio overrides an earlier one.
    CMyPropertyPage6 page;
    page.m_bLinear = page.m_bOrder3 = 1;
    std::int32_t order = 0, eight = 0;
    page.GetOrder(order, eight);
    EXPECT_EQ(order, 3);
}

// Walks through the tabs as a user would and checks what each page shows, then cancels. The two
// Drive() arguments show the pattern of the sheet tests: the first opens the sheet and blocks, the
// second works on it meanwhile.
TEST_F(SettingsSheetTest, TabsTitleAndNoHiddenPage)
{
    auto p = Start();
    FacePrompter prompter;
    const int result = Drive([&] { return p->DoModal(); }, [&](CIPropertySheet& sheet) {
        EXPECT_EQ(sheet.windowTitle().toStdString(), "Properties");
        std::vector<std::string> tabs;
        for (int i = 0; i < sheet.TabBar()->count(); ++i)
            tabs.push_back(sheet.TabBar()->tabText(i).toStdString());
        // The tab index and the page member's number part ways after the fourth tab: indexes 0 to
        // 3 are m_page1 to m_page4, but 4 is m_page6 and 5 is m_page7. Tests that use both have to
        // keep to this.
        EXPECT_EQ(tabs, (std::vector<std::string>{"Обсерватория", "Телескоп", "Измерения", "Отождествление",
                                                  "Вычисление экваториальных координат", "Папки каталогов"}));
        for (auto* button : sheet.findChildren<QPushButton*>())
            EXPECT_NE(button->text().toStdString(), "Apply");
        for (int i = 0; i < sheet.TabBar()->count(); ++i) {
            ShowTab(sheet, i);
            // Lets the events of the tab switch be handled before the controls are examined and
            // the page is saved as a picture.
            QApplication::processEvents();
            // Each page needs its defaults button. It is 1039 on the first five tabs and 1044 on
            // the folders page, where 1039 browses for the first folder instead.
            EXPECT_TRUE(Control<QWidget>(*sheet.GetPage(i), 1039) || Control<QWidget>(*sheet.GetPage(i), 1044));
            // Object names hold the control ids as text. Edit 1005 of the fourth tab is the one
            // edit expected to be hidden; 1005 on another tab is a different control and must
            // show.
            for (auto* edit : sheet.GetPage(i)->findChildren<QLineEdit*>())
                EXPECT_EQ(edit->isVisible(), !(i == 3 && edit->objectName() == "1005")) << i << " " << edit->objectName().toStdString();
            dialogtest::SavePng(sheet, "settings-sheet-tab" + std::to_string(i + 1));
        }
        Press(sheet, platform::ui::IDCANCEL);
    });
    EXPECT_EQ(result, CProperties::IDCANCEL);
}

TEST_F(SettingsSheetTest, OkWithoutChangesKeepsBothFilesByteForByte)
{
    // The second case is the exception to an unchanged file: eight constants leave no order radio
    // on, so order 3 is stored as 1.
    struct Case {
        const char* name;
        std::int32_t order, eight;
        std::int32_t storedOrder;  // what OK gives back
    } cases[] = {{"order 2", 2, 0, 2}, {"order 3 with eight constants", 3, 1, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto p = Start([&](CProperties& s) {
            s.m_nSolutionOrder = c.order;
            s.m_bEightConstants = c.eight;
        });
        const std::string prp = Slurp(folder / "orvela.prp");
        const std::string cat = Slurp(folder / "cat.prp");
        FacePrompter prompter;
        const int result = Drive([&] { return p->DoModal(); }, [&](CIPropertySheet& sheet) {
            // Leaving a page moves its controls into its members, so a full round makes the shown
            // pages convert their values to text and back before OK.
            for (int i = 0; i < sheet.TabBar()->count(); ++i)
                ShowTab(sheet, i);
            ShowTab(sheet, 4);
            EXPECT_EQ(Control<QComboBox>(sheet.m_page6, 1024)->currentText().toStdString(), "sigma");
            EXPECT_EQ(Control<QAbstractButton>(sheet.m_page6, 1012)->isChecked(), c.eight != 0);
            // The radio for order 2 is on only while the eight-constants box is off. In the second
            // case both the box is on and the order is 3, so the radio must be off.
            EXPECT_EQ(Control<QAbstractButton>(sheet.m_page6, 1023)->isChecked(), c.order == 2 && !c.eight);
            EXPECT_EQ(Control<QAbstractButton>(sheet.m_page6, 1025)->isChecked(), false);
            Press(sheet, platform::ui::IDOK);
        });
        ASSERT_EQ(result, CProperties::IDOK);
        EXPECT_TRUE(prompter.messages.empty());
        p->Save();
        // The expected bytes come from the old file with the order alone replaced. Another field
        // changed by the sheet would show up as a difference.
        CProperties expected;
        expected.ApplyFileImage(prp);
        expected.m_nSolutionOrder = c.storedOrder;
        EXPECT_EQ(Slurp(folder / "orvela.prp"), expected.EncodeFileImage());
        EXPECT_EQ(Slurp(folder / "cat.prp"), cat);
        EXPECT_EQ(p->m_dMinMotion, 3.5);  // the never-shown page gives its values back
        EXPECT_EQ(p->m_nBlinkFrequency, 77);
    }
}

// Changes go through two stages: a tab switch brings an edit into the page's member, and the
// settings block is written on OK. The test makes changes of several kinds, among them a folder
// choice and a folder reset, and checks that Cancel drops them.
TEST_F(SettingsSheetTest, EditTabSwitchAndCancelLeaveTheSettingsAlone)
{
    auto p = Start();
    const std::string prp = p->EncodeFileImage();
    const std::string cat = p->EncodeCatalogFolders();
    platform::ScriptedFileChooser chooser;
    chooser.Answer("/somewhere/else");
    FacePrompter prompter;
    const int result = Drive([&] { return p->DoModal(); }, [&](CIPropertySheet& sheet) {
        ShowTab(sheet, 2);
        Type(sheet.m_page3, 1006, "42");
        ShowTab(sheet, 0);
        EXPECT_EQ(sheet.GetActiveIndex(), 0);
        // The page already holds 42 here, while the block p must still encode to its old bytes
        // after Cancel.
        EXPECT_EQ(sheet.m_page3.m_nAperture, 42);
        Type(sheet.m_page1, 1032, "Другая");
        Press(sheet.m_page1, 1039);  // orvela.dpr is missing: the file error, the page as it was
        EXPECT_EQ(Text(sheet.m_page1, 1032), "Другая");
        Type(sheet.m_page1, 1034, "ABCD");  // the code's edit takes three characters
        EXPECT_EQ(Text(sheet.m_page1, 1034), "ABC");
        ShowTab(sheet, 5);
        Press(sheet.m_page7, 1039);
        EXPECT_EQ(Text(sheet.m_page7, 1004), "/somewhere/else");
        Press(sheet.m_page7, 1044);
        Press(sheet, platform::ui::IDCANCEL);
    });
    EXPECT_EQ(result, CProperties::IDCANCEL);
    // The single message comes from the missing defaults file. The three-character limit of the
    // code's edit and the folder choice report nothing.
    ASSERT_EQ(prompter.messages.size(), 1u);
    EXPECT_NE(prompter.messages[0].find("orvela.dpr"), std::string::npos) << prompter.messages[0];
    // The catalog folders are encoded apart from the other settings, so two comparisons are needed
    // to cover the block.
    EXPECT_EQ(p->EncodeFileImage(), prp);
    EXPECT_EQ(p->EncodeCatalogFolders(), cat);
}

TEST_F(SettingsSheetTest, OutOfRangeValuesKeepThePageOpen)
{
    // An id is unique within its page only, so a row names the tab as well: 1006 is tried on tab 2
    // with 101 and on tab 4 with 181, which are two different edits.
    struct Case {
        int tab, id;
        const char* text;
    } cases[] = {{2, 1006, "101"}, {2, 1006, "-1"}, {3, 1015, "91"}, {3, 1016, "0.05"},
                 {3, 1004, "4"}, {4, 1005, "3"}, {4, 1006, "181"},
                 // Minutes and seconds of the site: the sign is the degrees'.
                 {0, 1020, "60"}, {0, 1023, "-60"}, {0, 1025, "75"}, {0, 1026, "60"},
                 // Degrees of a place on the Earth.
                 {0, 1019, "91"}, {0, 1024, "-361"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.id) + " = " + c.text);
        // Each row starts from newly loaded settings, so a refused text cannot affect the next
        // row.
        auto p = Start();
        const std::string prp = p->EncodeFileImage();
        FacePrompter prompter;
        const int result = Drive([&] { return p->DoModal(); }, [&](CIPropertySheet& sheet) {
            ShowTab(sheet, c.tab);
            auto* page = sheet.GetPage(c.tab);
            Type(*page, c.id, c.text);
            // Picks a tab other than the one under test, so the switch really asks the page to let
            // go. The refusal shows as an unchanged active index and one message.
            ShowTab(sheet, c.tab == 0 ? 1 : 0);
            EXPECT_EQ(sheet.GetActiveIndex(), c.tab);
            EXPECT_EQ(prompter.messages.size(), 1u);
            Press(sheet, platform::ui::IDOK);
            EXPECT_TRUE(sheet.isVisible());
            // OK checks the page again and reports a second time. Cancel then has to close the
            // sheet although the bad text is still in the edit.
            EXPECT_EQ(prompter.messages.size(), 2u);
            Press(sheet, platform::ui::IDCANCEL);
        });
        EXPECT_EQ(result, CProperties::IDCANCEL);
        EXPECT_EQ(p->EncodeFileImage(), prp);
    }
}

// The clock correction is taken up to a day either way; beyond, the page's
// range message, the sheet stays open and the settings keep their value.
TEST_F(SettingsSheetTest, TimeCorrectionIsBoundedToADayEitherWay)
{
    // The limits themselves are accepted: 86400 is 24 times 3600 seconds, and 86400.5 is already
    // too much. The value is compared for accepted rows only.
    struct Case {
        const char* text;
        bool taken;
        double value;
    } cases[] = {{"86400.5", false, 0},   {"-86401", false, 0},   {"10000001", false, 0}, {"1e9", false, 0},
                 {"86400", true, 86400.0}, {"-86400", true, -86400.0}, {"2.5", true, 2.5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto p = Start();
        const std::string prp = p->EncodeFileImage();
        FacePrompter prompter;
        const int result = TypeOnTheSitePageAndConfirm(*p, 1029, c.text);
        if (c.taken) {
            EXPECT_EQ(result, CProperties::IDOK);
            EXPECT_TRUE(prompter.messages.empty());
            EXPECT_EQ(p->m_dTimeCorrection, c.value);
        } else {
            EXPECT_EQ(result, CProperties::IDCANCEL);
            // One message exactly: OK reports the range, and the Cancel that follows adds nothing.
            EXPECT_EQ(prompter.messages, std::vector<std::string>{"Please enter a number between -86400 and 86400."});
            EXPECT_EQ(p->EncodeFileImage(), prp);
        }
    }
}

// The degrees of the site are those of a place on the Earth: latitude
// -90..90, longitude -360..360, the sign as the text gives it, and nothing
// past 90° 0′ 0″ or 360° 0′ 0″. Beyond, the page's message, the sheet stays
// open and the settings keep their values.
TEST_F(SettingsSheetTest, SiteDegreesAreBoundedToTheEarth)
{
    // Two checks follow each other. The degrees must first lie in their own range, with the
    // "Please enter an integer" message. Then degrees, minutes and seconds together must not pass
    // the limit, with one of these messages: 90 is accepted as degrees, but 90 with 0 minutes and
    // 1 second is not.
    const std::string latitudeLimit = "Широта не может быть больше 90° 0′ 0″.";
    const std::string longitudeLimit = "Долгота не может быть больше 360° 0′ 0″.";
    // The expected degrees and flag count for accepted rows only, and the message for refused
    // ones. In the "-0" row the flag alone shows that the minus was kept.
    struct Case {
        int id;
        const char* text;
        const char* minutes; // typed with the degrees; null keeps the page's
        const char* seconds;
        bool taken;
        std::int32_t degrees, positive;
        std::string message;
    } cases[] = {
        {1019, "90", "0", "0", true, 90, 1, ""},
        {1019, "-90", "0", "0", true, -90, 0, ""},
        {1019, "-0", nullptr, nullptr, true, 0, 0, ""},
        {1019, "55", nullptr, nullptr, true, 55, 1, ""},
        {1019, "89", "59", "59", true, 89, 1, ""},
        {1019, "90", "0", "1", false, 0, 0, latitudeLimit},
        {1019, "-90", "1", "0", false, 0, 0, latitudeLimit},
        {1019, "90", nullptr, nullptr, false, 0, 0, latitudeLimit}, // the page's 30′ 15″
        {1019, "91", nullptr, nullptr, false, 0, 0, "Please enter an integer between -90 and 90."},
        {1019, "555", nullptr, nullptr, false, 0, 0, "Please enter an integer between -90 and 90."},
        {1019, "-2147483647", nullptr, nullptr, false, 0, 0, "Please enter an integer between -90 and 90."},
        {1019, "99999999999", nullptr, nullptr, false, 0, 0, "Please enter an integer between -90 and 90."},
        {1024, "360", "0", "0", true, 360, 1, ""},
        {1024, "-360", "0", "0", true, -360, 0, ""},
        {1024, "-37", nullptr, nullptr, true, -37, 0, ""},
        {1024, "359", "59", "59", true, 359, 1, ""},
        {1024, "-360", "0", "30", false, 0, 0, longitudeLimit},
        {1024, "360", nullptr, nullptr, false, 0, 0, longitudeLimit}, // the page's 45′ 2″
        {1024, "361", nullptr, nullptr, false, 0, 0, "Please enter an integer between -360 and 360."},
        {1024, "-361", nullptr, nullptr, false, 0, 0, "Please enter an integer between -360 and 360."},
        {1024, "2147483647", nullptr, nullptr, false, 0, 0, "Please enter an integer between -360 and 360."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.id) + " = " + c.text + (c.minutes ? std::string(" ") + c.minutes : "") +
                     (c.seconds ? std::string(" ") + c.seconds : ""));
        auto p = Start();
        const std::string prp = p->EncodeFileImage();
        FacePrompter prompter;
        const int result = Drive([&] { return p->DoModal(); }, [&](CIPropertySheet& sheet) {
            Type(sheet.m_page1, c.id, c.text);
            if (c.minutes)
                Type(sheet.m_page1, c.id + 1, c.minutes);
            // The minutes edit follows its degrees edit directly (1019 and 1020, 1024 and 1025),
            // but the seconds edit does not keep one distance: 1023 is 4 after the latitude and
            // 1026 is 2 after the longitude.
            if (c.seconds)
                Type(sheet.m_page1, c.id == 1019 ? 1023 : 1026, c.seconds);
            Press(sheet, platform::ui::IDOK);
            if (sheet.isVisible())
                Press(sheet, platform::ui::IDCANCEL);
        });
        const bool latitude = c.id == 1019;
        if (c.taken) {
            EXPECT_EQ(result, CProperties::IDOK);
            EXPECT_TRUE(prompter.messages.empty());
            EXPECT_EQ(latitude ? p->m_nLatDeg : p->m_nLonDeg, c.degrees);
            EXPECT_EQ(latitude ? p->m_bLatPositive : p->m_bLonPositive, c.positive);
        } else {
            EXPECT_EQ(result, CProperties::IDCANCEL);
            // Comparing the whole list checks the wording and that a single check spoke: 91
            // degrees gets the range message without the limit message on top.
            EXPECT_EQ(prompter.messages, std::vector<std::string>{c.message});
            EXPECT_EQ(p->EncodeFileImage(), prp);
        }
    }
}

TEST_F(SettingsSheetTest, TelescopeRules)
{
    // The rules tie the fields by scale = pixel size * k / focal length. A focal length or pixel
    // size typed in sets scales, and a scale typed in sets the focal length from pixel size * k /
    // scale. With 0.015 and 3500 the scale is 0.88399.
    const double k = astro::Arcs206265;
    // The computed values are cut, not rounded: scales to five decimals, focal lengths to three.
    // 0.015 * k / 2 is 1546.9875 and becomes 1546.987. The doubles are compared exactly, so the
    // same cut is needed here.
    auto t5 = [](double v) { return std::trunc(v * 100000) / 100000; };
    auto t3 = [](double v) { return std::trunc(v * 1000) / 1000; };
    // An empty edit that a rule needs falls back on a fixed value: 3500 for the focal length,
    // 0.015 for a pixel size and 0.95 for a scale. Too small a divisor computes nothing: focal
    // length 5 leaves the scales alone while 5.1 sets them, and scale 0.0005 leaves the focal
    // length alone.
    struct Case {
        const char* name;
        // the five edits before, in the order focal, pixel X, pixel Y, scale X, scale Y
        const char* before[5];
        int edit;
        const char* typed;
        // Fields that the rule does not touch keep the values of FillSettings(), not those of the
        // texts in before. In the "pixel Y" row pixel size X stays 0.009 although its edit reads
        // "0.015", because setting a text from the program does not update the double.
        double focal, pixelX, pixelY, scaleX, scaleY;  // the doubles after
        // The edit typed into keeps the user's text, such as "3500" or even an empty one, while
        // those filled in by the rule get three decimals, such as "3500.000".
        const char* shown[5];                          // the edits after
    } cases[] = {
        {"focal 3500", {"1.000", "0.015", "0.015", "7.000", "7.000"}, 1016, "3500",
         3500, 0.015, 0.015, t5(0.015 * k / 3500), t5(0.015 * k / 3500),
         {"3500", "0.015", "0.015", "0.884", "0.884"}},
        {"focal 5 gives no scale", {"1.000", "0.015", "0.015", "7.000", "7.000"}, 1016, "5",
         5, 0.015, 0.015, 1.50375, 2.005, {"5", "0.015", "0.015", "7.000", "7.000"}},
        {"focal 5.1 does", {"1.000", "0.015", "0.020", "7.000", "7.000"}, 1016, "5.1",
         5.1, 0.015, 0.02, t5(0.015 * k / 5.1), t5(0.02 * k / 5.1), {"5.1", "0.015", "0.020", "606.662", "808.882"}},
        {"focal with empty pixel sizes", {"1.000", "", "", "7.000", "7.000"}, 1016, "3500",
         3500, 0.015, 0.015, t5(0.015 * k / 3500), t5(0.015 * k / 3500),
         {"3500", "0.015", "0.015", "0.884", "0.884"}},
        {"pixel X with an empty focal", {"", "0.015", "0.015", "7.000", "7.000"}, 1017, "0.02",
         3500, 0.02, 0.012, t5(0.02 * k / 3500), 2.005, {"3500.000", "0.02", "0.015", "1.179", "7.000"}},
        {"pixel Y", {"2000", "0.015", "0.015", "7.000", "7.000"}, 1018, "0.01",
         2000, 0.009, 0.01, 1.50375, t5(0.01 * k / 2000), {"2000", "0.015", "0.01", "7.000", "1.031"}},
        {"scale X", {"2000", "0.015", "0.015", "7.000", "7.000"}, 1021, "0.9",
         t3(0.015 * k / 0.9), 0.015, 0.012, 0.9, 2.005, {"3437.750", "0.015", "0.015", "0.9", "7.000"}},
        {"scale X too small", {"2000", "0.015", "0.015", "7.000", "7.000"}, 1021, "0.0005",
         1234.5, 0.015, 0.012, 0.0005, 2.005, {"2000", "0.015", "0.015", "0.0005", "7.000"}},
        {"emptied scale Y", {"2000", "0.015", "0.015", "7.000", "7.000"}, 1022, "",
         t3(0.015 * k / 0.95), 0.009, 0.015, 1.50375, 0.95, {"3256.815", "0.015", "0.015", "7.000", ""}},
        {"scale Y with an empty pixel Y", {"2000", "0.015", "", "7.000", "7.000"}, 1022, "2",
         t3(0.015 * k / 2), 0.009, 0.015, 1.50375, 2, {"1546.987", "0.015", "0.015", "7.000", "2"}},
    };
    // Same order as the before and shown arrays, which are indexed together with it.
    const int ids[5] = {1016, 1017, 1018, 1021, 1022};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto p = Start();
        FacePrompter prompter;
        const int result = Drive([&] { return p->DoModal(); }, [&](CIPropertySheet& sheet) {
            ShowTab(sheet, 1);
            auto& page = sheet.m_page2;
            EXPECT_EQ(Text(page, 1016), "1234.500");
            EXPECT_EQ(Text(page, 1021), "1.504");
            // The program's own texts run no rule.
            for (int i = 0; i < 5; ++i)
                page.SetDlgItemText(ids[i], c.before[i]);
            // Still off after five texts set by the program, which proves that no rule ran for
            // them.
            EXPECT_EQ(Control<QAbstractButton>(page, 1003)->isChecked(), false);
            Type(page, c.edit, c.typed);
            // Typing switches the box on even when the rule computes nothing, as with focal length
            // 5, and OK stores it as m_bNewScale.
            EXPECT_EQ(Control<QAbstractButton>(page, 1003)->isChecked(), true);
            for (int i = 0; i < 5; ++i)
                EXPECT_EQ(Text(page, ids[i]), c.shown[i]) << ids[i];
            EXPECT_EQ(page.m_dFocalLength, c.focal);
            EXPECT_EQ(page.m_dPixelSizeX, c.pixelX);
            EXPECT_EQ(page.m_dPixelSizeY, c.pixelY);
            EXPECT_EQ(page.m_dScaleX, c.scaleX);
            EXPECT_EQ(page.m_dScaleY, c.scaleY);
            Press(sheet, platform::ui::IDOK);
        });
        ASSERT_EQ(result, CProperties::IDOK);
        EXPECT_EQ(p->m_dFocalLength, c.focal);
        EXPECT_EQ(p->m_dScaleX, c.scaleX);
        EXPECT_EQ(p->m_dScaleY, c.scaleY);
        EXPECT_EQ(p->m_bNewScale, 1);
    }
}

// The rules of the telescope page read "1e999" as infinity and can divide
// one infinity by another: a number that is not finite keeps the sheet open
// with the range message, and the settings keep their values.
TEST_F(SettingsSheetTest, TelescopePageTakesOnlyFiniteNumbers)
{
    // The typed texts are applied in order. In the NaN row the infinite focal length comes first;
    // the infinite pixel size then makes the scale infinity divided by infinity.
    struct Case {
        const char* name;
        std::vector<std::pair<int, const char*>> typed;
    } cases[] = {
        {"infinite focal length", {{1016, "1e999"}}},
        {"infinite pixel size X, so scale X", {{1017, "1e999"}}},
        {"NaN scale X", {{1016, "1e999"}, {1017, "1e999"}}},
        {"infinite scale Y", {{1022, "1e999"}}},
        {"minus infinite pixel size Y", {{1018, "-1e999"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto p = Start();
        const std::string prp = p->EncodeFileImage();
        FacePrompter prompter;
        const int result = Drive([&] { return p->DoModal(); }, [&](CIPropertySheet& sheet) {
            ShowTab(sheet, 1);
            auto& page = sheet.m_page2;
            for (const auto& [id, text] : c.typed)
                Type(page, id, text);
            // Confirms first that the typing produced a non-finite number. Without this the
            // refusal below could come from something else and the test would prove nothing.
            const double numbers[] = {page.m_dFocalLength, page.m_dPixelSizeX, page.m_dPixelSizeY, page.m_dScaleX,
                                      page.m_dScaleY};
            EXPECT_FALSE(std::all_of(std::begin(numbers), std::end(numbers), [](double v) { return std::isfinite(v); }))
                << "the typing makes a number that is not finite";
            Press(sheet, platform::ui::IDOK);
            EXPECT_TRUE(sheet.isVisible());
            // Must be fatal because the next check reads messages[0]. It leaves the script only,
            // not the test.
            ASSERT_EQ(prompter.messages.size(), 1u);
            // Compares the beginning of the message, since the bounds that follow depend on the
            // field.
            EXPECT_EQ(prompter.messages[0].rfind("Please enter a number between", 0), 0u) << prompter.messages[0];
            Press(sheet, platform::ui::IDCANCEL);
        });
        EXPECT_EQ(result, CProperties::IDCANCEL);
        EXPECT_EQ(p->EncodeFileImage(), prp);
    }
}

TEST_F(SettingsSheetTest, DefaultsOfTheObservatoryPageReachTheSavedFile)
{
    auto p = Start();
    // The defaults file has the same format as orvela.prp and holds the whole block, so the page
    // has to pick its own fields out of it. Degrees 0 with the flag at 0 test the sign on its way
    // through the text "-0".
    CProperties dpr;
    dpr.m_nLatDeg = 0;
    dpr.m_bLatPositive = 0;
    dpr.m_nLatMin = 5;
    dpr.m_nLatSec = 6;
    dpr.m_nLonDeg = 41;
    dpr.m_bLonPositive = 1;
    dpr.m_nLonMin = 7;
    dpr.m_nLonSec = 8;
    dpr.m_strObservatoryName = "Станция";
    dpr.m_dHeight = 250;
    dpr.m_dTimeCorrection = 0.5;
    dpr.m_strMpcCode = "B99";
    dpr.m_bMpcIncludeMagnitude = 0;
    dpr.m_bMpcExtraDigit = 0;
    dpr.m_bMpcExtraInfo = 0;
    dpr.m_nAperture = 99;  // not the observatory page's
    Spit(folder / "orvela.dpr", dpr.EncodeFileImage());

    // Starts as a copy of the loaded block and takes over just the fields of the observatory page.
    // The aperture stays at 7, so the byte comparison fails if the 99 of the defaults file gets
    // in.
    CProperties expected(*p);
    expected.m_nLatDeg = 0;
    expected.m_bLatPositive = 0;
    expected.m_nLatMin = 5;
    expected.m_nLatSec = 6;
    expected.m_nLonDeg = 41;
    expected.m_bLonPositive = 1;
    expected.m_nLonMin = 7;
    expected.m_nLonSec = 8;
    expected.m_strObservatoryName = "Станция";  // padded in the file either way
    expected.m_dHeight = 250;
    expected.m_dTimeCorrection = 0.5;
    expected.m_strMpcCode = "B99";
    expected.m_bMpcIncludeMagnitude = 0;
    expected.m_bMpcExtraDigit = 0;
    expected.m_bMpcExtraInfo = 0;

    FacePrompter prompter;
    const int result = Drive([&] { return p->DoModal(); }, [&](CIPropertySheet& sheet) {
        Press(sheet.m_page1, 1039);
        EXPECT_EQ(Text(sheet.m_page1, 1019), "-0");
        EXPECT_EQ(Text(sheet.m_page1, 1024), "41");
        Press(sheet, platform::ui::IDOK);
    });
    ASSERT_EQ(result, CProperties::IDOK);
    EXPECT_TRUE(prompter.messages.empty());
    p->Save();
    EXPECT_EQ(Slurp(folder / "orvela.prp"), expected.EncodeFileImage());
}

TEST_F(SettingsSheetTest, DefaultButtonsOfTheOtherPagesSetOnlyTheirFields)
{
    // Set opposite to the defaults file written below, so the final check can tell a kept value
    // from a loaded one.
    auto p = Start([](CProperties& s) { s.m_bOpticalCentreAtImageCentre = 1; });
    const std::string observatory = p->m_strObservatoryName;
    CProperties dpr;
    dpr.m_strTelescopeName = "Refr";
    dpr.m_dFocalLength = 3500;
    dpr.m_dPixelSizeX = 0.015;
    dpr.m_dScaleX = 0.88399;
    dpr.m_nAperture = 9;
    dpr.m_bLorentzProfile = 1;
    dpr.m_bMoffatProfile = 0;
    // Differs from the loaded 0 on purpose: the measuring page's defaults must leave this switch
    // as it was.
    dpr.m_bFieldCorrection = 1;
    dpr.m_nCatalogStars = 900;  // would lock the page: clamped
    dpr.m_nFrameStars = 25;
    dpr.m_bWriteWcs = 0;
    dpr.m_nSolutionOrder = 4;
    dpr.m_bRefraction = 1;
    dpr.m_dPressure = 990;
    dpr.m_nResidualUnit = 1;
    dpr.m_bOpticalCentreAtImageCentre = 0;
    Spit(folder / "orvela.dpr", dpr.EncodeFileImage());

    FacePrompter prompter;
    const int result = Drive([&] { return p->DoModal(); }, [&](CIPropertySheet& sheet) {
        ShowTab(sheet, 1);
        Press(sheet.m_page2, 1039);
        EXPECT_EQ(Text(sheet.m_page2, 1016), "3500.000");
        // The edit shows three decimals, but the stored scale is expected to stay 0.88399 through
        // OK.
        EXPECT_EQ(Text(sheet.m_page2, 1021), "0.884");
        ShowTab(sheet, 2);
        Press(sheet.m_page3, 1039);
        EXPECT_EQ(Text(sheet.m_page3, 1006), "9");
        ShowTab(sheet, 3);
        Press(sheet.m_page4, 1039);
        EXPECT_EQ(Text(sheet.m_page4, 1004), "25");
        // Loading the defaults also has to bring the locks up to date: orientation was on in the
        // filled settings and is off now, so its edit becomes read-only. On the coordinates page
        // the refraction switch works the other way and frees its edits.
        EXPECT_TRUE(Control<QLineEdit>(sheet.m_page4, 1015)->isReadOnly());
        ShowTab(sheet, 4);
        Press(sheet.m_page6, 1039);
        EXPECT_TRUE(Control<QAbstractButton>(sheet.m_page6, 1037)->isChecked());
        EXPECT_FALSE(Control<QAbstractButton>(sheet.m_page6, 1023)->isChecked());
        EXPECT_FALSE(Control<QLineEdit>(sheet.m_page6, 1027)->isReadOnly());
        EXPECT_EQ(Control<QComboBox>(sheet.m_page6, 1024)->currentText().toStdString(), "arc seconds");
        Press(sheet, platform::ui::IDOK);
    });
    ASSERT_EQ(result, CProperties::IDOK);
    // The name comes back padded with blanks to eight characters by its trip through the defaults
    // file.
    EXPECT_EQ(p->m_strTelescopeName, "Refr    ");
    EXPECT_EQ(p->m_dScaleX, 0.88399);
    EXPECT_EQ(p->m_nAperture, 9);
    EXPECT_EQ(p->m_bLorentzProfile, 1);
    EXPECT_EQ(p->m_bMoffatProfile, 0);
    EXPECT_EQ(p->m_bFieldCorrection, 0);  // keeps its value
    // The 900 of the file is brought down to 200, the largest number the page accepts. Taken over
    // unchanged, it would fail the page's range check on each attempt to leave.
    EXPECT_EQ(p->m_nCatalogStars, 200);
    EXPECT_EQ(p->m_nFrameStars, 25);
    EXPECT_EQ(p->m_bWriteWcs, 0);
    EXPECT_EQ(p->m_bExternalCatalogModule, 1);
    EXPECT_EQ(p->m_bUseOrientation, false);
    EXPECT_EQ(p->m_dThetaTolerance, 1.0);
    EXPECT_EQ(p->m_nSolutionOrder, 4);
    EXPECT_EQ(p->m_bRefraction, 1);
    EXPECT_EQ(p->m_dPressure, 990);
    EXPECT_EQ(p->m_nResidualUnit, 1);
    EXPECT_EQ(p->m_bOpticalCentreAtImageCentre, 1);  // not among the page's defaults
    EXPECT_EQ(p->m_strObservatoryName, observatory);  // page 1 untouched
}

TEST_F(SettingsSheetTest, SwitchesThatMakeEditsReadOnlyAndVeryManyStars)
{
    // Both switches start off, so the first press of each button must free its edits and the
    // second lock them again.
    auto p = Start([](CProperties& s) {
        s.m_bUseOrientation = false;
        s.m_bRefraction = 0;
    });
    // Out of range in the block (a file's value out of range no longer
    // loads): the page must still let go.
    p->m_nCatalogStars = 3;
    FacePrompter prompter;
    const int result = Drive([&] { return p->DoModal(); }, [&](CIPropertySheet& sheet) {
        ShowTab(sheet, 3);
        auto& ident = sheet.m_page4;
        EXPECT_TRUE(Control<QLineEdit>(ident, 1015)->isReadOnly());
        EXPECT_TRUE(Control<QLineEdit>(ident, 1016)->isReadOnly());
        // The first press turns orientation on and frees the edits, so that -45 can be typed; the
        // second locks them again with the text still in place.
        Press(ident, 1008);
        EXPECT_FALSE(Control<QLineEdit>(ident, 1015)->isReadOnly());
        Type(ident, 1015, "-45");
        Press(ident, 1008);
        EXPECT_TRUE(Control<QLineEdit>(ident, 1016)->isReadOnly());
        Press(ident, 1013);
        // Switching on very many stars raises the count from 40 to 100. Switching it off does not
        // bring the old count back: the 50 typed in between stays.
        EXPECT_EQ(Text(ident, 1004), "100");
        Type(ident, 1004, "50");
        Press(ident, 1013);
        EXPECT_EQ(Text(ident, 1004), "50");

        ShowTab(sheet, 4);
        auto& coords = sheet.m_page6;
        EXPECT_TRUE(Control<QLineEdit>(coords, 1027)->isReadOnly());
        Press(coords, 1031);
        EXPECT_FALSE(Control<QLineEdit>(coords, 1027)->isReadOnly());
        EXPECT_FALSE(Control<QLineEdit>(coords, 1028)->isReadOnly());
        Press(coords, 1031);
        EXPECT_TRUE(Control<QLineEdit>(coords, 1028)->isReadOnly());

        ShowTab(sheet, 2);
        EXPECT_FALSE(Control<QWidget>(sheet.m_page3, 1003)->isEnabled());  // no corrfld.bin
        Press(sheet, platform::ui::IDOK);
    });
    ASSERT_EQ(result, CProperties::IDOK);
    EXPECT_TRUE(prompter.messages.empty());
    EXPECT_EQ(p->m_dTheta, -45);  // read-only again, still travels
    EXPECT_EQ(p->m_nFrameStars, 50);
    EXPECT_EQ(p->m_bVeryManyStars, 0);
    // The 3 put into the block is raised to 5, the smallest number the page accepts, so a value
    // the user did not type cannot keep the sheet open.
    EXPECT_EQ(p->m_nCatalogStars, 5);
    EXPECT_FALSE(p->m_bUseOrientation);
}

TEST_F(SettingsSheetTest, FieldCorrectionCheckNeedsTheGridFile)
{
    // Written before the sheet opens. The content does not matter to the check box: twelve zero
    // bytes are enough to enable it, while the test before this one finds it disabled without the
    // file.
    Spit(folder / "corrfld.bin", std::string(12, '\0'));
    auto p = Start();
    FacePrompter prompter;
    Drive([&] { return p->DoModal(); }, [&](CIPropertySheet& sheet) {
        ShowTab(sheet, 2);
        EXPECT_TRUE(Control<QWidget>(sheet.m_page3, 1003)->isEnabled());
        Press(sheet, platform::ui::IDCANCEL);
    });
}

TEST_F(SettingsSheetTest, FoldersPageBrowsesAndResets)
{
    auto p = Start();
    platform::ScriptedFileChooser chooser;
    // The answers are used up in the order of the presses below. The root "/" tests that a folder
    // made of nothing but a slash is kept whole.
    chooser.Answer("/");
    chooser.Answer("/discs/ucac3b");
    chooser.Cancel();
    FacePrompter prompter;
    const int result = Drive([&] { return p->DoModal(); }, [&](CIPropertySheet& sheet) {
        ShowTab(sheet, 5);
        auto& page = sheet.m_page7;
        // The button ids do not follow the rows: 1046 belongs to row 6 and 1045 to row 7.
        Press(page, 1046);  // row 6
        Press(page, 1045);  // row 7
        Press(page, 1042);  // cancelled: row 4 keeps its folder
        EXPECT_EQ(Text(page, 1015), "/");
        EXPECT_EQ(Text(page, 1016), "/discs/ucac3b");
        EXPECT_EQ(Text(page, 1007), "/discs/usno");
        Press(sheet, platform::ui::IDOK);
    });
    ASSERT_EQ(result, CProperties::IDOK);
    // The cancelled choice counts as a request as well, hence three requests for two changed
    // folders.
    ASSERT_EQ(chooser.Requests().size(), 3u);
    EXPECT_EQ(chooser.Requests()[0].kind, platform::FileChoiceKind::Folder);
    EXPECT_EQ(chooser.Requests()[0].title, "Choose Folder");
    EXPECT_EQ(p->m_strUcac3Folder1, "/");
    EXPECT_EQ(p->m_strUcac3Folder2, "/discs/ucac3b");
    EXPECT_EQ(p->m_strUsnoFolder, "/discs/usno");

    // A second sheet on the same block starts from the folders just stored, so the reset has three
    // folders to undo, the two chosen ones and the USNO folder from Start().
    Drive([&] { return p->DoModal(); }, [&](CIPropertySheet& sheet) {
        ShowTab(sheet, 5);
        Press(sheet.m_page7, 1044);
        Press(sheet, platform::ui::IDOK);
    });
    const auto defaults = CProperties::DefaultCatalogFolders();
    // The order must match that of DefaultCatalogFolders(), because the two arrays are compared
    // index by index.
    const std::array<std::string*, 9> stored = {
        &p->m_strUcac2Folder1, &p->m_strUcac2Folder2, &p->m_strUcac2Folder3, &p->m_strUsnoFolder, &p->m_strTycho2Folder,
        &p->m_strUcac3Folder1, &p->m_strUcac3Folder2, &p->m_strUcac4Folder1, &p->m_strUcac4Folder2};
    for (std::size_t i = 0; i < stored.size(); ++i)
        EXPECT_EQ(*stored[i], defaults[i]) << i;
    // The loop above compares with the function's own result; these two fixed paths also check
    // that the defaults lie under the data folder.
    EXPECT_EQ(defaults[4], folder.string() + "/tyco2");
    EXPECT_EQ(defaults[5], folder.string() + "/ucac3/1dvd");
}

} // namespace
