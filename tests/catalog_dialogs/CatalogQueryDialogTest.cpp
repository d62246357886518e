/*
 * Drives the star catalogue query dialog through its controls and compares what comes out: the
 * field texts, the request returned, the bytes of data/dlg1.prp and the messages shown. A test
 * stores settings or leaves the file out, opens the dialog with Create() or inside a modal loop
 * through RunQuery, types and clicks, and then reads the outcome from GetResult and GetRequest.
 * The fixture supplies the temporary folders, the list of drives and the prompter that records
 * messages. FakeEngine stands in for the ephemeris computation behind the object button. Settings
 * have to be saved before the dialog opens, since that is when it reads them.
 */
#include "catalog/dialogs/CatalogQueryDialog.h"

#include "CatalogDialogsTestSupport.h"
#include "settings/Properties.h"
#include "catalog/CatalogPrompts.h"
#include "catalog/EphemerisService.h"
#include "catalog/FakeDrives.h"
#include "catalog/dialogs/CatalogDialogs.h"
#include "platform/FileError.h"
#include "platform/ui/MessageBoxFace.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <gtest/gtest.h>

#include <limits>

#include <cmath>
#include <functional>

using namespace catalog;
using catalogtest::Folders;
using dialogtest::Click;
using dialogtest::Control;
using dialogtest::Text;
using dialogtest::Type;
using platform::ui::IDCANCEL;
using platform::ui::IDOK;

namespace {

using Dlg = CCatalogQueryDialog;

// A complete query with a value in every field the tests look at: UCAC4 (code 6), the hard disc
// (source 2), magnitudes 10 to 16 and a northern centre. None of these are the first-run values
// except the source, so a test can tell a loaded file from the defaults.
CatalogQuerySettings Remembered()
{
    CatalogQuerySettings s;
    s.RaHours = 5;
    s.RaMinutes = 34;
    s.DecDegrees = 22;
    s.DecMinutes = 0;
    s.Catalog = 6;
    // The extents of 99 are there to be ignored. With the field RunQuery passes by default the
    // dialog shows 2.16 and 20.00 instead, so a 99 on screen would mean the file had been used.
    s.SizeRa = 99;
    s.SizeDec = 99;
    s.RaSeconds = 31.94;
    s.DecSeconds = 52;
    s.MagMin = 10;
    s.MagMax = 16;
    s.Source = 2;
    // The sign is kept apart from the degrees, which stay positive: -22 30 00 is stored as
    // DecDegrees 22, DecMinutes 30 and DecNegative 1. A centre just south of the equator would
    // otherwise lose its sign, as whole degrees of 0 cannot carry one.
    s.DecNegative = 0;
    return s;
}

// The file content expected for s, made with the program's own encoder. Comparing the whole file
// this way notices a wrong value in any encoded field, but it does not check the layout itself,
// because both sides come from the same encoder.
std::string FileBytes(const CatalogQuerySettings& s)
{
    const auto bytes = EncodeCatalogQuerySettings(s);
    return catalogtest::Bytes(bytes.data(), bytes.size());
}

bool Checked(const QWidget& dlg, int id) { return Control<QRadioButton>(dlg, id)->isChecked(); }
bool Enabled(const QWidget& dlg, int id) { return Control<QWidget>(dlg, id)->isEnabled(); }

// Runs the dialog as the identification command does, with script running
// inside its modal loop; a dialog left open is ended with -1.
int RunQuery(Dlg& dlg, std::function<void()> script, double fieldWidth = 1800, double fieldHeight = 1200,
             std::uint8_t hasImageCentre = 0, const std::string& imagePath = "/img/frame.fit",
             EphemerisService* ephemeris = nullptr)
{
    dialogtest::App();
    // DoModalWithRequest blocks until the dialog ends, so the script has to be queued first; the
    // zero timer fires once the modal loop handles events. The script must end the dialog itself,
    // with OK or Cancel.
    QTimer::singleShot(0, &dlg, [script = std::move(script)] { script(); });
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, &dlg, [&dlg] {
        if (dlg.isVisible())
            dlg.EndDialog(-1);
    });
    // Ten seconds is the limit for a script that fails to close the dialog. The run then returns
    // -1, which is neither IDOK nor IDCANCEL, so a test that checks the result fails instead of
    // hanging.
    watchdog.start(10000);
    // The centre passed is 10 20 30.5 and 45 10 20, with the 1 after it making the declination
    // south. It is used only when hasImageCentre is set; with 0 the dialog keeps the remembered
    // centre.
    return dlg.DoModalWithRequest(fieldWidth, fieldHeight, hasImageCentre, 10, 20, 30.5, 45, 10, 20, 1, imagePath,
                                  2020, 5, 6, 21.5, ephemeris, nullptr);
}

// The starting values are ones an accepted query does not return in these tests. The drive begins
// as "unset" so that a query returned without a drive can be told from one where GetRequest did
// not write the string at all.
struct Request {
    int code = -1;
    double ra = 0, dec = 0, sizeRa = 0, sizeDec = 0, magMin = 0, magMax = 0;
    std::string drive = "unset";
    int source = -1;
};

// Collects the output parameters into one value. The centre comes back in minutes, of time for
// right ascension and of arc for declination: 05 34 31.9 gives 5 * 60 + 34 + 31.9 / 60, about
// 334.53, and -22 30 00 gives -1350.
Request GetRequest(Dlg& dlg)
{
    Request r;
    dlg.GetRequest(r.code, r.ra, r.dec, r.sizeRa, r.sizeDec, r.magMin, r.magMax, r.drive, r.source);
    return r;
}

// An ephemeris engine that computes nothing: it notes the order of the calls and their arguments,
// then hands back the answer the test has set. The settings and dialog pointers are borrowed, so
// what they point to must outlive the calls.
class FakeEngine final : public EphemerisService {
public:
    void SetSettings(CProperties* s) override
    {
        calls.push_back("SetSettings");
        settings = s;
    }
    void LoadAll() override { calls.push_back("LoadAll"); }
    int ComputeEphemeris(const std::string& object, int y, int m, int d, double h, double& ra, double& dec,
                         double& magnitude) override
    {
        calls.push_back("ComputeEphemeris");
        designation = object;
        year = y;
        month = m;
        day = d;
        hours = h;
        // The visibility has to be sampled here, in the middle of the call, because the dialog is
        // back on screen by the time the click on the button returns.
        if (dialog)
            visibleWhileComputing = dialog->isVisible();
        // On failure the output parameters are left as the caller passed them, so a dialog that
        // used them regardless of the result would show a changed centre.
        if (result == 0) {
            ra = answerRa;
            dec = answerDec;
            magnitude = 0;
        }
        return result;
    }

    // The value ComputeEphemeris returns: 0 is success, while 2 and 3 lead to the dialog's
    // messages for an unknown object and an invalid time.
    int result = 0;
    // Both angles are in radians, right ascension too: 6 hours is 6 * M_PI / 12.
    double answerRa = 0, answerDec = 0;
    std::vector<std::string> calls;
    CProperties* settings = nullptr;
    std::string designation;
    int year = 0, month = 0, day = 0;
    double hours = 0;
    QWidget* dialog = nullptr;
    // Starts as true so that a test expecting false also fails when the engine was not called or
    // no dialog was set.
    bool visibleWhileComputing = true;
};

class CatalogQueryDialogTest : public ::testing::Test {
protected:
    // Qt needs its application object before a widget is constructed, and the tests build their
    // dialogs on the stack.
    void SetUp() override { dialogtest::App(); }
    Folders folders;
    // No drives to begin with. A test that wants some builds a second FakeDrives of its own, and
    // the dialog then lists the drives of that one.
    FakeDrives drives{std::vector<std::pair<std::string, std::string>>{}};
    dialogtest::RecordingPrompter prompter;

    // The DE405 files and an orbit file, so that the object button works.
    void AddEphemerisFiles() const
    {
        // The three files lie in three different folders, and one letter is enough as content: the
        // button is enabled because they are present, without their being read as ephemerides.
        folders.Write("data/unxp1950.405", "x");
        folders.Write("program/unxp2000.405", "x");
        folders.Write("results/mpcorb.dat", "x");
    }
};

} // namespace

TEST_F(CatalogQueryDialogTest, OpensWithTheRememberedQueryAndCancelStoresNothing)
{
    SaveCatalogQuerySettings(Remembered());
    const std::string before = folders.Read("data/dlg1.prp");
    Dlg dlg;
    const int result = RunQuery(dlg, [&] {
        EXPECT_EQ(dlg.windowTitle().toStdString(), "Выборка из каталога");
        EXPECT_EQ(Text(dlg, Dlg::kCentre), "05 34 31.940 +22 00 52.000");
        EXPECT_EQ(Text(dlg, Dlg::kEcho), "05 34 31.940 +22 00 52.000");
        // The extents follow the field and the centre held, not the file.
        EXPECT_EQ(Text(dlg, Dlg::kSizeRa), "  2.16");
        // 1200 arc seconds of height are 20 arc minutes. The width goes into minutes of time and
        // is stretched by the declination: 1800 / 60 / 15 is 2, and divided by the cosine of 22 00
        // 52, about 0.927, it gives 2.16.
        EXPECT_EQ(Text(dlg, Dlg::kSizeDec), " 20.00");
        EXPECT_EQ(Text(dlg, Dlg::kMagMin), " 10.00");
        EXPECT_EQ(Text(dlg, Dlg::kMagMax), " 16.00");
        EXPECT_EQ(Text(dlg, Dlg::kObject), "00001");
        for (int id : {Dlg::kHipparcos, Dlg::kTycho2, Dlg::kUsno, Dlg::kUcac2, Dlg::kUcac3, Dlg::kUcac5,
                       Dlg::kGaiaDr1, Dlg::kGaiaDr2})
            EXPECT_FALSE(Checked(dlg, id)) << id;
        EXPECT_TRUE(Checked(dlg, Dlg::kUcac4));
        EXPECT_FALSE(Control<QWidget>(dlg, Dlg::kHipparcos)->isVisible());
        EXPECT_FALSE(Enabled(dlg, Dlg::kHipparcos));
        EXPECT_FALSE(Checked(dlg, Dlg::kSourceCd));
        EXPECT_TRUE(Checked(dlg, Dlg::kSourceHardDisc));
        EXPECT_FALSE(Checked(dlg, Dlg::kSourceInternet));
        EXPECT_TRUE(Enabled(dlg, Dlg::kSourceCd));
        EXPECT_TRUE(Enabled(dlg, Dlg::kSourceHardDisc));
        // Without ephemeris files the object computation is off.
        EXPECT_FALSE(Enabled(dlg, Dlg::kPlanetButton));
        EXPECT_FALSE(Enabled(dlg, Dlg::kObject));
        EXPECT_TRUE(Control<QLineEdit>(dlg, Dlg::kObject)->isReadOnly());
        EXPECT_EQ(Control<QComboBox>(dlg, Dlg::kDrive)->count(), 0);
        dialogtest::SavePng(dlg, "catalog-query-dialog");
        // Changes the centre before cancelling. Without an edit, an unchanged file would not show
        // that Cancel refrains from storing.
        Type(dlg, Dlg::kCentre, "01 02 03 +04 05 06");
        Click(dlg, IDCANCEL);
    });
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_EQ(folders.Read("data/dlg1.prp"), before);
}

// A field that could not be sized (no scale: not a number) leaves the
// extents empty for the user, never "-nan" or "inf".
TEST_F(CatalogQueryDialogTest, AnUnsizedFieldLeavesTheExtentsEmpty)
{
    SaveCatalogQuerySettings(Remembered());
    // Not a number and infinity are tried separately because they behave differently in
    // comparisons: a test against NaN such as width <= 0 is false, and infinity passes as a large
    // positive width.
    for (double width : {std::nan(""), std::numeric_limits<double>::infinity()}) {
        Dlg dlg;
        RunQuery(
            dlg,
            [&] {
                EXPECT_EQ(Text(dlg, Dlg::kSizeRa), "") << width;
                EXPECT_EQ(Text(dlg, Dlg::kSizeDec), "") << width;
                Click(dlg, IDCANCEL);
            },
            width, width);
    }
}

TEST_F(CatalogQueryDialogTest, AcceptedQueryIsStoredWholeAndReturned)
{
    // Only the iso9660 and udf mounts count as optical, so two of the three are offered.
    // /media/bd/ is the one selected, although it comes last in this list.
    FakeDrives optical({{"/media/cdrom", "iso9660"}, {"/home", "ext4"}, {"/media/bd", "udf"}});
    Dlg dlg;
    const int result = RunQuery(dlg, [&] {
        EXPECT_EQ(Control<QComboBox>(dlg, Dlg::kDrive)->count(), 2);
        EXPECT_EQ(Control<QComboBox>(dlg, Dlg::kDrive)->currentText().toStdString(), "/media/bd/");
        Type(dlg, Dlg::kCentre, "05 34 31.9 -22 30 00");
        // Typing goes on where the caret is, though every keystroke
        // rewrites the fields.
        EXPECT_EQ(Text(dlg, Dlg::kCentre), "05 34 31.9 -22 30 00");
        // The centre field keeps the text as typed while the echo shows how it was understood,
        // filled out to three decimals of a second.
        EXPECT_EQ(Text(dlg, Dlg::kEcho), "05 34 31.900 -22 30 00.000");
        // With no file stored the dialog opens on Tycho-2 and the hard disc, so both this click
        // and the next one are needed to reach code 6 and source 1.
        Click(dlg, Dlg::kUcac4);
        Click(dlg, Dlg::kSourceCd);
        Type(dlg, Dlg::kSizeRa, "12.5");
        Type(dlg, Dlg::kSizeDec, "30");
        Type(dlg, Dlg::kMagMin, "9");
        Type(dlg, Dlg::kMagMax, "15.5");
        Click(dlg, IDOK);
    });
    ASSERT_EQ(result, IDOK);

    CatalogQuerySettings expected;
    expected.RaHours = 5;
    expected.RaMinutes = 34;
    expected.DecDegrees = 22;
    expected.DecMinutes = 30;
    expected.Catalog = 6;
    expected.SizeRa = 12.5;
    expected.SizeDec = 30;
    expected.RaSeconds = 31.9;
    expected.DecSeconds = 0;
    expected.MagMin = 9;
    expected.MagMax = 15.5;
    expected.Source = 1;
    expected.DecNegative = 1;
    EXPECT_EQ(folders.Read("data/dlg1.prp"), FileBytes(expected));

    const Request r = GetRequest(dlg);
    EXPECT_EQ(r.code, 6);
    EXPECT_DOUBLE_EQ(r.ra, 5 * 60 + 34 + 31.9 / 60);
    EXPECT_DOUBLE_EQ(r.dec, -(22 * 60 + 30));
    EXPECT_EQ(r.sizeRa, 12.5);
    EXPECT_EQ(r.sizeDec, 30);
    EXPECT_EQ(r.magMin, 9);
    EXPECT_EQ(r.magMax, 15.5);
    EXPECT_EQ(r.drive, "/media/bd/");
    EXPECT_EQ(r.source, 1);
}

// With an image centre given, only the centre and the extents come from the image. The catalogue,
// source and magnitudes are still the remembered ones, and accepting stores the new centre along
// with them.
TEST_F(CatalogQueryDialogTest, ImageCentreReplacesTheRememberedOne)
{
    SaveCatalogQuerySettings(Remembered());
    Dlg dlg;
    const int result = RunQuery(
        dlg,
        [&] {
            EXPECT_EQ(Text(dlg, Dlg::kCentre), "10 20 30.500 -45 10 20.000");
            EXPECT_EQ(Text(dlg, Dlg::kEcho), "10 20 30.500 -45 10 20.000");
            // 3600 arc seconds are 4 minutes of time at the equator; divided by the cosine of 45
            // 10 20, about 0.705, they become 5.67.
            EXPECT_EQ(Text(dlg, Dlg::kSizeRa), "  5.67");  // cos of 45 10 20
            EXPECT_EQ(Text(dlg, Dlg::kSizeDec), " 20.00");
            EXPECT_TRUE(Checked(dlg, Dlg::kUcac4));
            Click(dlg, IDOK);
        },
        3600, 1200, 1);
    ASSERT_EQ(result, IDOK);
    const Request r = GetRequest(dlg);
    EXPECT_DOUBLE_EQ(r.ra, 10 * 60 + 20 + 30.5 / 60);
    EXPECT_DOUBLE_EQ(r.dec, -(45 * 60 + 10 + 20 / 60.0));
    EXPECT_EQ(r.source, 2);
    CatalogQuerySettings stored;
    ASSERT_TRUE(LoadCatalogQuerySettings(stored));
    EXPECT_EQ(stored.RaHours, 10);
    EXPECT_EQ(stored.DecDegrees, 45);
    EXPECT_EQ(stored.DecNegative, 1);
    EXPECT_EQ(stored.MagMin, 10);
}

TEST_F(CatalogQueryDialogTest, SourceRadiosFollowTheRememberedSource)
{
    struct Row {
        int source;
        int catalog;
        bool cd, hardDisc, internet;
        // Stands for the CD and the hard disc alike, since the two are enabled and disabled
        // together.
        bool cdEnabled;
    };
    // A source of 0 checks no radio, whereas 7 and -1, which are outside the known range, fall to
    // the CD. Catalogues 7, 8 and 9 override whatever source was remembered.
    const Row rows[] = {
        {0, 2, false, false, false, true}, {1, 2, true, false, false, true},  {2, 2, false, true, false, true},
        {3, 2, false, false, true, true},  {7, 2, true, false, false, true},  {-1, 3, true, false, false, true},
        // Catalogues only on the internet.
        {1, 7, false, false, true, false}, {2, 8, false, false, true, false}, {0, 9, false, false, true, false},
        // A code of no radio.
        {2, 0, false, true, false, true},  {2, 12, false, true, false, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "source " << r.source << " catalogue " << r.catalog);
        CatalogQuerySettings s = Remembered();
        s.Source = r.source;
        s.Catalog = r.catalog;
        SaveCatalogQuerySettings(s);
        Dlg dlg;
        dlg.Create();
        EXPECT_EQ(Checked(dlg, Dlg::kSourceCd), r.cd);
        EXPECT_EQ(Checked(dlg, Dlg::kSourceHardDisc), r.hardDisc);
        EXPECT_EQ(Checked(dlg, Dlg::kSourceInternet), r.internet);
        EXPECT_EQ(Enabled(dlg, Dlg::kSourceCd), r.cdEnabled);
        EXPECT_EQ(Enabled(dlg, Dlg::kSourceHardDisc), r.cdEnabled);
        int checkedCatalogues = 0;
        for (int id : {Dlg::kHipparcos, Dlg::kTycho2, Dlg::kUsno, Dlg::kUcac2, Dlg::kUcac3, Dlg::kUcac4,
                       Dlg::kUcac5, Dlg::kGaiaDr1, Dlg::kGaiaDr2})
            checkedCatalogues += Checked(dlg, id) ? 1 : 0;
        // The radios cover the codes 1 to 9. Codes 0 and 12 leave them all unchecked, yet the code
        // held is still returned and stored on OK.
        EXPECT_EQ(checkedCatalogues, r.catalog >= 1 && r.catalog <= 9 ? 1 : 0);

        // Accepted as it stands: the source of the radios and the code held.
        Click(dlg, IDOK);
        EXPECT_EQ(dlg.GetResult(), IDOK);
        const Request q = GetRequest(dlg);
        EXPECT_EQ(q.code, r.catalog);
        // The source is worked out from the radios, not copied from the file. Remembered source 0
        // with catalogue 2 has no radio checked and comes back as 1, and source 1 with catalogue 7
        // comes back as 3.
        EXPECT_EQ(q.source, r.internet ? 3 : (r.hardDisc ? 2 : 1));
        CatalogQuerySettings stored;
        ASSERT_TRUE(LoadCatalogQuerySettings(stored));
        EXPECT_EQ(stored.Source, q.source);
        EXPECT_EQ(stored.Catalog, r.catalog);
    }
}

TEST_F(CatalogQueryDialogTest, InternetCataloguesLeaveOnlyTheInternet)
{
    SaveCatalogQuerySettings(Remembered());
    Dlg dlg;
    dlg.Create();
    Click(dlg, Dlg::kGaiaDr2);
    EXPECT_FALSE(Checked(dlg, Dlg::kSourceCd));
    EXPECT_FALSE(Checked(dlg, Dlg::kSourceHardDisc));
    EXPECT_TRUE(Checked(dlg, Dlg::kSourceInternet));
    EXPECT_FALSE(Enabled(dlg, Dlg::kSourceCd));
    EXPECT_FALSE(Enabled(dlg, Dlg::kSourceHardDisc));
    EXPECT_TRUE(Checked(dlg, Dlg::kGaiaDr2));
    EXPECT_FALSE(Checked(dlg, Dlg::kUcac4));

    // A local catalogue offers the other sources again.
    Click(dlg, Dlg::kUcac2);
    // The other sources can be chosen again, but the choice does not jump back: the internet stays
    // checked, although the hard disc was selected before Gaia DR2 was clicked.
    EXPECT_TRUE(Enabled(dlg, Dlg::kSourceCd));
    EXPECT_TRUE(Enabled(dlg, Dlg::kSourceHardDisc));
    EXPECT_TRUE(Checked(dlg, Dlg::kSourceInternet));
    Click(dlg, Dlg::kUcac5);
    Click(dlg, IDOK);
    ASSERT_EQ(dlg.GetResult(), IDOK);
    const Request r = GetRequest(dlg);
    EXPECT_EQ(r.code, 7);
    EXPECT_EQ(r.source, 3);
}

TEST_F(CatalogQueryDialogTest, RefusedQueriesShowTheirMessagesAndStoreNothing)
{
    struct Row {
        const char* name;
        const char* line;
        const char* sizeRa;
        const char* magMin;
        std::vector<std::string> messages;
    };
    // The second row has both minutes and seconds out of range but expects only the minutes to be
    // named, so checking of the coordinates stops at its first fault. The size is still checked
    // after that, which makes two messages from one click.
    const Row rows[] = {
        {"RA hour 25 is refused silently", "25 00 00 +10 00 00", "5", "10", {}},
        {"one coordinate message, then the size", "05 61 61 +10 00 00", "", "10",
         {"Invalid R. a. m", "Invalid Size R. a."}},
        {"Dec degrees", "05 00 00 -91 00 00", "5", "10", {"Invalid Dec. d"}},
        {"lower above upper", "05 00 00 +10 00 00", "5", "17", {"Invalid Magnitude max"}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Dlg dlg;
        dlg.Create();
        // It has to exist before the click on OK, because the click does not return until the
        // message it opens has been closed.
        catalogtest::MessageCatcher catcher;
        Type(dlg, Dlg::kCentre, r.line);
        Type(dlg, Dlg::kSizeRa, r.sizeRa);
        Type(dlg, Dlg::kMagMin, r.magMin);
        Type(dlg, Dlg::kMagMax, "16");
        Click(dlg, IDOK);
        EXPECT_EQ(catcher.texts, r.messages);
        EXPECT_TRUE(dlg.isVisible());
        // GetResult is still 0 because the dialog has not ended; the user can correct the input
        // and press OK again.
        EXPECT_EQ(dlg.GetResult(), 0);
        EXPECT_FALSE(folders.Exists("data/dlg1.prp"));
        // These messages are dialogs of their own and do not pass through the prompter, which is
        // why the catcher is needed as well.
        EXPECT_TRUE(prompter.messages.empty());
    }
}

TEST_F(CatalogQueryDialogTest, EdgeValuesAreAccepted)
{
    Dlg dlg;
    dlg.Create();
    catalogtest::MessageCatcher catcher;
    // The upper limits are inclusive and nothing is carried over into the next unit. 24 60 60
    // becomes 24 * 60 + 60 + 1 = 1501 minutes, and +90 60 60 becomes 5461.
    Type(dlg, Dlg::kCentre, "24 60 60 +90 60 60");
    Type(dlg, Dlg::kSizeRa, "0");
    Type(dlg, Dlg::kSizeDec, "0");
    Type(dlg, Dlg::kMagMin, "");
    Type(dlg, Dlg::kMagMax, "12");
    Click(dlg, IDOK);
    EXPECT_TRUE(catcher.texts.empty());
    ASSERT_EQ(dlg.GetResult(), IDOK);
    const Request r = GetRequest(dlg);
    EXPECT_DOUBLE_EQ(r.ra, 24 * 60 + 60 + 1);
    EXPECT_DOUBLE_EQ(r.dec, 90 * 60 + 60 + 1);
    EXPECT_EQ(r.sizeRa, 0);
    // Both limits come back as the widest range, the same -100 and 1000 as on a first run, and the
    // 12 typed as the upper limit is not used.
    EXPECT_EQ(r.magMin, -100);
    EXPECT_EQ(r.magMax, 1000);
}

TEST_F(CatalogQueryDialogTest, FirstRunWithoutTheFileStartsFromTheDefaults)
{
    // Read directly, as identifications without a user do: no error.
    {
        Dlg direct;
        // A value other than the default, to show that LoadSettings puts the defaults in place
        // when there is no file instead of leaving the members alone.
        direct.m_nCatalog = 9;
        direct.LoadSettings();
        EXPECT_EQ(direct.m_nCatalog, 2);
        EXPECT_EQ(direct.m_nSource, 2);
        EXPECT_EQ(direct.m_dMagMin, -100);
        EXPECT_EQ(direct.m_dMagMax, 1000);
    }
    // The first round writes no file. The second writes 40 bytes, fewer than the 73 of a full
    // record, and has to end in the same defaults without taking over any of those bytes.
    for (const std::string& content : {std::string(), std::string(40, '\x07')}) {
        SCOPED_TRACE(content.size());
        if (!content.empty())
            folders.Write("data/dlg1.prp", content);
        Dlg dlg;
        const int result = RunQuery(dlg, [&] {
            EXPECT_TRUE(Checked(dlg, Dlg::kTycho2));
            EXPECT_TRUE(Checked(dlg, Dlg::kSourceHardDisc));
            EXPECT_EQ(Text(dlg, Dlg::kCentre), "00 00 00.000 +00 00 00.000");
            EXPECT_EQ(Text(dlg, Dlg::kMagMin), "-100.00");
            EXPECT_EQ(Text(dlg, Dlg::kMagMax), "1000.00");
            // At declination 0 there is no stretching, so 1800 arc seconds are exactly 2 minutes
            // of time.
            EXPECT_EQ(Text(dlg, Dlg::kSizeRa), "  2.00");
            Click(dlg, IDOK);
        });
        ASSERT_EQ(result, IDOK);
        const Request r = GetRequest(dlg);
        EXPECT_EQ(r.code, 2);
        EXPECT_EQ(r.source, 2);
        EXPECT_EQ(r.magMin, -100);
        EXPECT_EQ(r.magMax, 1000);
        EXPECT_EQ(folders.Read("data/dlg1.prp").size(), 73u);
        std::filesystem::remove(platform::DataFolder() + "dlg1.prp");
    }
}

TEST_F(CatalogQueryDialogTest, DriveTextMustNameAnOpticalDrive)
{
    FakeDrives optical({{"/media/cdrom", "iso9660"}, {"/home", "ext4"}});
    // A null typed text leaves the combo box as it opened; drive is what the request must hold
    // afterwards.
    struct Row {
        const char* typed;
        const char* drive;
    };
    const Row rows[] = {
        {nullptr, "/media/cdrom/"},          // the entry selected at opening
        {"/media/cdrom", "/media/cdrom/"},   // typed without the trailing '/'
        {"/media/cdrom/", "/media/cdrom/"},
        {"/home", ""},                       // a fixed drive
        {"E:", ""},
        {"", ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.typed ? r.typed : "(none)");
        Dlg dlg;
        dlg.Create();
        if (r.typed)
            Control<QComboBox>(dlg, Dlg::kDrive)->setEditText(QString::fromUtf8(r.typed));
        Click(dlg, IDOK);
        ASSERT_EQ(dlg.GetResult(), IDOK);
        EXPECT_EQ(GetRequest(dlg).drive, r.drive);
        // One entry both before and after: /home is not offered, and a typed text is not added to
        // the list.
        EXPECT_EQ(Control<QComboBox>(dlg, Dlg::kDrive)->count(), 1);
    }
}

// The same text is accepted when /media/cdrom is among the drives. Here the list is empty, so the
// text is judged by the drives present and not by how it looks.
TEST_F(CatalogQueryDialogTest, NoOpticalDriveGivesAnEmptyDrive)
{
    Dlg dlg;
    dlg.Create();
    Control<QComboBox>(dlg, Dlg::kDrive)->setEditText("/media/cdrom/");
    Click(dlg, IDOK);
    ASSERT_EQ(dlg.GetResult(), IDOK);
    EXPECT_EQ(GetRequest(dlg).drive, "");
}

TEST_F(CatalogQueryDialogTest, ObjectFromTheImageNameAndTheButtonWithEphemerisFiles)
{
    AddEphemerisFiles();
    Dlg dlg;
    RunQuery(
        dlg,
        [&] {
            // Summer.fit does not contain the whole name of the planet; apart from case it shares
            // only the letters "mer" with Mercury. An image name without such a match, like
            // frame.fit, gives 00001.
            EXPECT_EQ(Text(dlg, Dlg::kObject), "-1 Mercury");
            EXPECT_TRUE(Enabled(dlg, Dlg::kPlanetButton));
            EXPECT_TRUE(Enabled(dlg, Dlg::kObject));
            EXPECT_FALSE(Control<QLineEdit>(dlg, Dlg::kObject)->isReadOnly());
            Click(dlg, IDCANCEL);
        },
        1800, 1200, 0, "/obs/Summer.fit");
}

TEST_F(CatalogQueryDialogTest, PlanetButtonCentresTheFieldOnTheObject)
{
    AddEphemerisFiles();
    SaveCatalogQuerySettings(Remembered());
    CProperties settings;
    FakeEngine engine;
    // Hours are turned into radians with M_PI / 12 and degrees with M_PI / 180. The dialog has to
    // undo this and show 23 59 12.500 and -16 42 58.017 without a rounding error in the last
    // decimal.
    engine.answerRa = (23 + 59 / 60.0 + 12.5 / 3600.0) * M_PI / 12.0;
    engine.answerDec = -(16 + 42 / 60.0 + 58.017 / 3600.0) * M_PI / 180.0;
    Dlg dlg;
    engine.dialog = &dlg;
    dlg.Create();
    // Create() takes no request, so the engine, the settings and the observation time are set
    // directly on the dialog before the button is used.
    dlg.m_pEphemeris = &engine;
    dlg.m_pSettings = &settings;
    dlg.m_nYear = 2021;
    dlg.m_nMonth = 3;
    dlg.m_nDay = 14;
    dlg.m_dHours = 22.75;
    Type(dlg, Dlg::kObject, "2019KT05");
    Click(dlg, Dlg::kPlanetButton);

    // The order matters: the engine gets its settings before it loads its files, and computes only
    // after loading.
    EXPECT_EQ(engine.calls, (std::vector<std::string>{"SetSettings", "LoadAll", "ComputeEphemeris"}));
    EXPECT_EQ(engine.settings, &settings);
    EXPECT_EQ(engine.designation, "2019KT05");
    EXPECT_EQ(engine.year, 2021);
    EXPECT_EQ(engine.month, 3);
    EXPECT_EQ(engine.day, 14);
    EXPECT_EQ(engine.hours, 22.75);
    EXPECT_FALSE(engine.visibleWhileComputing);
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_EQ(Text(dlg, Dlg::kCentre), "23 59 12.500 -16 42 58.017");
    EXPECT_EQ(Text(dlg, Dlg::kEcho), "23 59 12.500 -16 42 58.017");
    // The members change together with the text, without waiting for OK.
    EXPECT_EQ(dlg.m_nRaHours, 23);
    EXPECT_EQ(dlg.m_nDecDegrees, 16);
    EXPECT_TRUE(prompter.messages.empty());
}

TEST_F(CatalogQueryDialogTest, PlanetButtonReportsUnknownObjectsAndBadTimes)
{
    AddEphemerisFiles();
    SaveCatalogQuerySettings(Remembered());
    struct Row {
        int result;
        const char* message;
    };
    for (const Row& r : {Row{2, "No planet were found in catalog."}, Row{3, "Invalid time"}}) {
        SCOPED_TRACE(r.result);
        prompter.messages.clear();
        FakeEngine engine;
        engine.result = r.result;
        Dlg dlg;
        dlg.Create();
        dlg.m_pEphemeris = &engine;
        Click(dlg, Dlg::kPlanetButton);
        // The prompter is shared by the rounds, so its list is emptied at the start of each one;
        // otherwise the second round would count two messages.
        ASSERT_EQ(prompter.messages.size(), 1u);
        EXPECT_EQ(prompter.messages[0].text, r.message);
        EXPECT_EQ(prompter.messages[0].caption, "orvela");
        EXPECT_EQ(Text(dlg, Dlg::kCentre), "05 34 31.940 +22 00 52.000");
        EXPECT_EQ(Text(dlg, Dlg::kEcho), "05 34 31.940 +22 00 52.000");
        EXPECT_TRUE(dlg.isVisible());
    }

    // Without an engine the button does nothing.
    prompter.messages.clear();
    Dlg dlg;
    dlg.Create();
    Click(dlg, Dlg::kPlanetButton);
    EXPECT_TRUE(prompter.messages.empty());
    EXPECT_EQ(Text(dlg, Dlg::kCentre), "05 34 31.940 +22 00 52.000");
    EXPECT_TRUE(dlg.isVisible());
}

// The button hides the dialog during the computation, and in Qt hiding a dialog that runs in
// exec() ends its loop. The modal run has to survive this and still return IDOK from the later
// click.
TEST_F(CatalogQueryDialogTest, PlanetPositionInsideTheModalRunIsAccepted)
{
    AddEphemerisFiles();
    FakeEngine engine;
    engine.answerRa = 6 * M_PI / 12.0;
    engine.answerDec = 0.25 * M_PI / 180.0;
    Dlg dlg;
    engine.dialog = &dlg;
    const int result = RunQuery(
        dlg,
        [&] {
            Click(dlg, Dlg::kPlanetButton);
            EXPECT_TRUE(dlg.isVisible());
            EXPECT_EQ(Text(dlg, Dlg::kCentre), "06 00 00.000 +00 15 00.000");
            Click(dlg, IDOK);
        },
        1800, 1200, 0, "/obs/Mars.fit", &engine);
    ASSERT_EQ(result, IDOK);
    EXPECT_EQ(engine.designation, "-4 Mars");
    EXPECT_FALSE(engine.visibleWhileComputing);
    const Request r = GetRequest(dlg);
    // 6 hours are 360 minutes of time, and a quarter of a degree is 15 arc minutes.
    EXPECT_DOUBLE_EQ(r.ra, 360);
    EXPECT_DOUBLE_EQ(r.dec, 15);
}

TEST_F(CatalogQueryDialogTest, OpensThroughThePrompter)
{
    catalog::RegisterCatalogDialogs();
    ASSERT_TRUE(platform::ui::IsDialogRegistered(CatalogQueryPrompt::kDialogName));
    SaveCatalogQuerySettings(Remembered());

    CatalogQueryPrompt data;
    data.fieldWidth = 1800;
    data.fieldHeight = 600;
    // RunDialog creates the dialog itself and blocks, so the test has no pointer to it. The queued
    // call finds it as the active modal widget once the loop is running.
    QTimer::singleShot(0, [] {
        auto* dlg = qobject_cast<Dlg*>(QApplication::activeModalWidget());
        ASSERT_NE(dlg, nullptr);
        Click(*dlg, IDOK);
    });
    ASSERT_TRUE(platform::ui::QtPrompter::Instance().RunDialog(CatalogQueryPrompt::kDialogName, data));
    EXPECT_EQ(data.request.Code, 6);
    EXPECT_DOUBLE_EQ(data.request.RaCenter, 5 * 60 + 34 + 31.94 / 60);
    EXPECT_DOUBLE_EQ(data.request.DecCenter, 22 * 60 + 52 / 60.0);
    // 600 arc seconds of field height are 10 arc minutes.
    EXPECT_EQ(data.request.DecSize, 10);
    EXPECT_EQ(data.request.MagMax, 16);
    EXPECT_EQ(data.request.Source, 2);

    QTimer::singleShot(0, [] {
        auto* dlg = qobject_cast<Dlg*>(QApplication::activeModalWidget());
        ASSERT_NE(dlg, nullptr);
        Click(*dlg, IDCANCEL);
    });
    CatalogQueryPrompt cancelled;
    EXPECT_FALSE(platform::ui::QtPrompter::Instance().RunDialog(CatalogQueryPrompt::kDialogName, cancelled));
    // After Cancel the request in the prompt data keeps its initial code 0.
    EXPECT_EQ(cancelled.request.Code, 0);
}

TEST_F(CatalogQueryDialogTest, EngineFileErrorIsReportedAndTheDialogComesBack)
{
    AddEphemerisFiles();
    SaveCatalogQuerySettings(Remembered());
    // Fails while loading, so ComputeEphemeris is not reached. The dialog has to catch the
    // exception, report it as path and reason, and show itself again with the old centre.
    struct ThrowingEngine final : EphemerisService {
        void SetSettings(CProperties*) override {}
        void LoadAll() override { throw platform::FileError("/data/unxp2000.405", "truncated"); }
        int ComputeEphemeris(const std::string&, int, int, int, double, double&, double&, double&) override
        {
            return 0;
        }
    } engine;
    Dlg dlg;
    dlg.Create();
    dlg.m_pEphemeris = &engine;
    Click(dlg, Dlg::kPlanetButton);
    ASSERT_EQ(prompter.messages.size(), 1u);
    EXPECT_EQ(prompter.messages[0].text, "/data/unxp2000.405: truncated");
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_EQ(Text(dlg, Dlg::kCentre), "05 34 31.940 +22 00 52.000");
}

TEST_F(CatalogQueryDialogTest, QueryStandsWhenItCannotBeRemembered)
{
    // A folder in the place of dlg1.prp: it can be neither read nor replaced.
    std::filesystem::create_directories(platform::DataFolder() + "dlg1.prp");
    Dlg dlg;
    dlg.Create();
    EXPECT_TRUE(Checked(dlg, Dlg::kTycho2));
    Type(dlg, Dlg::kCentre, "01 02 03 +04 05 06");
    Click(dlg, IDOK);
    ASSERT_EQ(dlg.GetResult(), IDOK);
    // Opening finds no readable settings and accepting cannot write them, yet there is one message
    // in all. The failed save does not turn OK into a refusal: the request is still returned.
    ASSERT_EQ(prompter.messages.size(), 1u);
    EXPECT_NE(prompter.messages[0].text.find("dlg1.prp"), std::string::npos);
    const Request r = GetRequest(dlg);
    EXPECT_EQ(r.code, 2);
    EXPECT_DOUBLE_EQ(r.ra, 62 + 3 / 60.0);
    EXPECT_DOUBLE_EQ(r.dec, 4 * 60 + 5 + 6 / 60.0);
}
