// orvela.prp: layout, round trips, short and damaged files, atomic save.
#include "settings/Properties.h"

#include "platform/Cp1251.h"
#include "platform/FileError.h"
#include "SettingsFixture.h"

#include <algorithm>
#include <climits>
#include <functional>
#include <csignal>
#include <limits>
#include <sys/resource.h>

using namespace settings_test;

namespace {

// The length matters: with these 20 bytes the fixture is 296 bytes long, against 276 for a block
// with an empty folder.
const std::string kWatchFolder = "/home/obs/watch/cam1";  // 20 bytes

// One stored item as raw bytes. The table built from it serves twice: joined together it makes the
// fixture file, and its offsets tell other tests which bytes to patch or compare.
struct Item {
    int number;
    std::size_t offset;  // from the start of items 5 to 64
    std::string bytes;
};

// Items 5 to 64 of the fixture with their offsets, as the layout fixes them.
const std::vector<Item> kTail = {
    {5, 0, Flag(1)},           {6, 1, Flag(0)},           {7, 2, Flag(1)},
    {8, 3, Flag(1)},           {9, 4, Flag(0)},           {10, 5, Flag(1)},
    {11, 6, Flag(1)},          {12, 7, I32(12)},          {13, 11, F64(2.5)},
    {14, 19, "Zeiss600"},      {15, 27, F64(7500.25)},    {16, 35, F64(0.009)},
    {17, 43, F64(0.0091)},     {18, 51, F64(0.2475)},     {19, 59, F64(0.2503)},
    {20, 67, F64(2070.5)},     {21, 75, I32(-43)},        {22, 79, I32(44)},
    {23, 83, I32(51)},         {24, 87, I32(42)},         {25, 91, I32(40)},
    {26, 95, I32(3)},          {27, 99, "Terskol" + std::string(23, ' ')},
    {28, 129, F64(-1.5)},      {29, 137, F64(785.25)},    {30, 145, Flag(1)},
    {31, 146, F64(-12.75)},    {32, 154, Flag(0)},        {33, 155, "B18"},
    {34, 158, Flag(0)},        {35, 159, I32(7)},         {36, 163, F64(1.75)},
    {37, 171, I32(80)},        {38, 175, I32(40)},        {39, 179, F64(3.5)},
    {40, 187, F64(0.75)},      {41, 195, F64(4.25)},      {42, 203, Flag(1)},
    {43, 204, Flag(1)},        {44, 205, I32(2)},         {45, 209, F64(2.5)},
    {46, 217, I32(3)},         {47, 221, Le(1000u, 4)},   {48, 225, F64(120.0)},
    {49, 233, I32(25)},        {50, 237, Flag(0)},        {51, 238, Flag(0)},
    {52, 239, Flag(0)},        {53, 240, Flag(1)},        {54, 241, Flag(1)},
    {55, 242, Flag(0)},        {56, 243, Flag(1)},        {57, 244, I16(2)},
    {58, 246, Flag(1)},        {59, 247, Flag(1)},        {60, 248, F64(-12.5)},
    {61, 256, F64(2.25)},      {62, 264, Flag(0)},        {63, 265, Flag(1)},
    {64, 266, Flag(1)},
};

// Builds items 1 to 4: a four-byte number, a one-byte flag, a four-byte length and then the
// folder's bytes without a terminator. The part before the folder is thus 9 bytes, and the
// folder's length shifts everything after it.
std::string FixtureHead(const std::string& folder)
{
    return I32(37) + Flag(1) + I32(static_cast<std::int32_t>(folder.size())) + folder;
}

// Joins the items in table order and ignores their offsets, so a wrong offset would not show here;
// the PrpLayout test is what ties the two together.
std::string FixtureTail()
{
    std::string tail;
    for (const Item& item : kTail)
        tail += item.bytes;
    return tail;
}

// 9 bytes of head, 20 of folder and 267 of tail give the 296 bytes that the tests expect.
std::string Fixture() { return FixtureHead(kWatchFolder) + FixtureTail(); }

// A 1 x 1 grid so that the stored field-correction switch survives Load.
std::string SmallGrid() { return I32(5) + I32(1) + I32(1) + I32(-3) + I32(4); }

// The members that the fixture sets, each compared by name.
void ExpectFixtureValues(const CProperties& p)
{
    // Callers must have written the grid file before Load, since the field-correction switch is
    // expected to be on here. The checks are non-fatal, so one run shows every member that
    // differs.
    EXPECT_EQ(p.m_nReloadSeconds, 37);
    EXPECT_EQ(p.m_bLoadLatest, 1);
    EXPECT_EQ(p.m_strWatchFolder, kWatchFolder);
    EXPECT_EQ(p.m_bVariableExponent, 1);
    EXPECT_EQ(p.m_bLorentzProfile, 0);
    EXPECT_EQ(p.m_bMoffatProfile, 1);
    EXPECT_EQ(p.m_bEllipticImages, 1);
    EXPECT_EQ(p.m_bFloatingAperture, 0);
    EXPECT_EQ(p.m_bCommonAB, 1);
    EXPECT_EQ(p.m_bApertureCentring, 1);
    EXPECT_EQ(p.m_nAperture, 12);
    EXPECT_EQ(p.m_dExponent, 2.5);
    EXPECT_EQ(p.m_strTelescopeName, "Zeiss600");
    EXPECT_EQ(p.m_dFocalLength, 7500.25);
    EXPECT_EQ(p.m_dPixelSizeX, 0.009);
    EXPECT_EQ(p.m_dPixelSizeY, 0.0091);
    EXPECT_EQ(p.m_dScaleX, 0.2475);
    EXPECT_EQ(p.m_dScaleY, 0.2503);
    EXPECT_EQ(p.m_dHeight, 2070.5);
    // The sign of the latitude is held twice, in the degrees here and in m_bLatPositive below, and
    // the fixture keeps both in agreement.
    EXPECT_EQ(p.m_nLatDeg, -43);
    EXPECT_EQ(p.m_nLatMin, 44);
    EXPECT_EQ(p.m_nLatSec, 51);
    EXPECT_EQ(p.m_nLonDeg, 42);
    EXPECT_EQ(p.m_nLonMin, 40);
    EXPECT_EQ(p.m_nLonSec, 3);
    // The padding belongs to the loaded value: 7 letters and 23 blanks fill the 30-byte field, and
    // Load does not trim them.
    EXPECT_EQ(p.m_strObservatoryName, "Terskol" + std::string(23, ' '));
    EXPECT_EQ(p.m_dTimeCorrection, -1.5);
    EXPECT_EQ(p.m_dPressure, 785.25);
    EXPECT_EQ(p.m_bRefraction, 1);
    EXPECT_EQ(p.m_dTemperature, -12.75);
    EXPECT_EQ(p.m_bEightConstants, 0);
    EXPECT_EQ(p.m_strMpcCode, "B18");
    EXPECT_EQ(p.m_bNewScale, 0);
    EXPECT_EQ(p.m_nIdentMinStars, 7);
    EXPECT_EQ(p.m_dIdentMaxResidual, 1.75);
    EXPECT_EQ(p.m_nCatalogStars, 80);
    EXPECT_EQ(p.m_nFrameStars, 40);
    EXPECT_EQ(p.m_dMinMotion, 3.5);
    EXPECT_EQ(p.m_dMotionMaxResidual, 0.75);
    EXPECT_EQ(p.m_dSignalLevel, 4.25);
    EXPECT_EQ(p.m_bFieldCorrection, 1);
    EXPECT_EQ(p.m_bLoadPartOfImage, 1);
    EXPECT_EQ(p.m_nResidualUnit, 2);
    EXPECT_EQ(p.m_dCoordMaxResidual, 2.5);
    EXPECT_EQ(p.m_nSolutionOrder, 3);
    EXPECT_EQ(p.m_nLocalMinStars, 1000u);
    EXPECT_EQ(p.m_dLocalMaxEmptySector, 120.0);
    EXPECT_EQ(p.m_nBlinkFrequency, 25);
    EXPECT_EQ(p.m_bWriteWcs, 0);
    EXPECT_EQ(p.m_bMpcIncludeMagnitude, 0);
    EXPECT_EQ(p.m_bMpcExtraDigit, 0);
    EXPECT_EQ(p.m_bMpcExtraInfo, 1);
    EXPECT_EQ(p.m_bNoDesignationDialog, 1);
    EXPECT_EQ(p.m_bLatPositive, 0);
    EXPECT_EQ(p.m_bLonPositive, 1);
    EXPECT_EQ(p.m_nAutoContrastStyle, 2);
    EXPECT_EQ(p.m_bOpticalCentreAtImageCentre, 1);
    EXPECT_EQ(p.m_bUseOrientation, true);
    EXPECT_EQ(p.m_dTheta, -12.5);
    EXPECT_EQ(p.m_dThetaTolerance, 2.25);
    EXPECT_EQ(p.m_bUseOverexposed, 0);
    EXPECT_EQ(p.m_bExternalCatalogModule, 1);
    EXPECT_EQ(p.m_bVeryManyStars, 1);
}

} // namespace

// Guards the table that the other tests patch by offset. With a wrong offset or a missing item
// they would overwrite part of a neighbouring item and fail for a misleading reason.
TEST(PrpLayout, FixtureTableCoversTheTailWithoutGaps)
{
    std::size_t offset = 0;
    int number = 5;
    for (const Item& item : kTail) {
        EXPECT_EQ(item.number, number) << "item order";
        EXPECT_EQ(item.offset, offset) << "item " << item.number;
        // The expected offset is the sum of the sizes before it. Item 12 starts at 7 after seven
        // one-byte flags, and its four bytes put item 13 at 11.
        offset += item.bytes.size();
        ++number;
    }
    // The last item is one byte at 266, so the sum must end at 267. This catches items missing at
    // the end, which the loop cannot notice.
    EXPECT_EQ(offset, CProperties::kPrpTailSize);
}

TEST_F(SettingsTest, LoadReadsEveryItemAndSaveWritesTheSameBytes)
{
    // The grid has to be there before Load; without it the stored switch of item 42 is turned off,
    // and the saved bytes would differ from the fixture.
    WriteBytes(data / "corrfld.bin", SmallGrid());
    const std::string fixture = Fixture();
    ASSERT_EQ(fixture.size(), 296u);
    WriteBytes(data / "orvela.prp", fixture);

    CProperties p;
    p.Load();
    ExpectFixtureValues(p);

    p.Save();
    const std::string saved = ReadBytes(data / "orvela.prp");
    // Fatal, because the substr calls below throw when their start lies past the end of a shorter
    // file.
    ASSERT_EQ(saved.size(), fixture.size());
    // 9 + 20 = 29, the place in the file from which the table's offsets count.
    const std::size_t tailStart = CProperties::kPrpHeadSize + kWatchFolder.size();
    EXPECT_EQ(saved.substr(0, tailStart), fixture.substr(0, tailStart));
    // Comparing item by item instead of the whole tail lets a failure name the item and its
    // offset.
    for (const Item& item : kTail)
        EXPECT_EQ(Hex(saved.substr(tailStart + item.offset, item.bytes.size())), Hex(item.bytes))
            << "item " << item.number << " at offset " << item.offset;
}

TEST_F(SettingsTest, FileSizeFollowsTheWatchFolder)
{
    CProperties p;
    // A new object has an empty watch folder, which leaves the 9-byte head and the 267-byte tail.
    EXPECT_EQ(p.EncodeFileImage().size(), 276u);
    p.m_strWatchFolder = std::string(20, 'w');
    const std::string image = p.EncodeFileImage();
    EXPECT_EQ(image.size(), 296u);
    // The length field follows the four-byte reload time and the one-byte flag, hence position 5.
    EXPECT_EQ(image.substr(5, 4), I32(20));
}

TEST_F(SettingsTest, FixedWidthTextsAreCutOrPaddedWithBlanks)
{
    // The objects saved here have an empty watch folder, so the tail begins right after the head
    // and no folder length is added. The numbers are the table offsets of items 14, 27 and 33.
    const std::size_t telescope = CProperties::kPrpHeadSize + 19;
    const std::size_t observatory = CProperties::kPrpHeadSize + 99;
    const std::size_t mpc = CProperties::kPrpHeadSize + 155;
    struct Case {
        std::string telescope, observatory, mpc;   // in memory before Save
        std::string telescopeBytes, mpcBytes;      // in the file
        std::string telescopeBack, mpcBack;        // after Load
    };
    // The widths are 8 bytes for the telescope, 30 for the observatory and 3 for the code. Longer
    // texts lose their end, as A1234 becomes A12; shorter ones gain blanks that stay after Load,
    // so 7 comes back with two blanks behind it.
    const Case cases[] = {
        {"ABCDEFGHIJ", "", "B18", "ABCDEFGH", "B18", "ABCDEFGH", "B18"},
        {"Cas", "x", "7", "Cas     ", "7  ", "Cas     ", "7  "},
        {"", std::string(40, 'o'), "A1234", "        ", "A12", "        ", "A12"},
        // One CP1251 byte per character: "Цейсс-1000" is cut after eight.
        {"Цейсс-1000", "Терскол", "Ж", "\xD6\xE5\xE9\xF1\xF1-10", "\xC6  ", "Цейсс-10", "Ж  "},
    };
    for (const Case& c : cases) {
        CProperties p;
        p.m_strTelescopeName = c.telescope;
        p.m_strObservatoryName = c.observatory;
        p.m_strMpcCode = c.mpc;
        p.Save();
        const std::string image = ReadBytes(data / "orvela.prp");
        EXPECT_EQ(image.substr(telescope, 8), c.telescopeBytes);
        EXPECT_EQ(image.substr(mpc, 3), c.mpcBytes);
        // The observatory's expected bytes come from the platform's own field function, so this
        // check shows that Save uses the same cutting and padding with a width of 30, not what
        // that function does in detail.
        const std::string obs = platform::Cp1251Field(c.observatory, 30);
        EXPECT_EQ(image.substr(observatory, 30), obs);

        CProperties back;
        back.Load();
        EXPECT_EQ(back.m_strTelescopeName, c.telescopeBack);
        EXPECT_EQ(back.m_strMpcCode, c.mpcBack);
        // Load converts the field back to UTF-8, so the comparison is with the cut and padded text
        // and not with the name set at first.
        EXPECT_EQ(back.m_strObservatoryName, platform::Cp1251ToUtf8(obs));
    }
}

TEST_F(SettingsTest, TextFieldEndsAtAZeroByte)
{
    std::string image = Fixture();
    // The fixture has a watch folder, so its 20 bytes must be added to reach the telescope field
    // at 29 + 19 = 48.
    const std::size_t telescope = CProperties::kPrpHeadSize + kWatchFolder.size() + 19;
    // The explicit length keeps the bytes behind the zero; built from the literal alone, the
    // string would end after two characters and the replacement would shorten the file and shift
    // later items.
    image.replace(telescope, 8, std::string("Ze\0ss600", 8));
    WriteBytes(data / "orvela.prp", image);
    CProperties p;
    p.Load();
    EXPECT_EQ(p.m_strTelescopeName, "Ze");
}

TEST_F(SettingsTest, MinusZeroLatitudeKeepsItsSignInTheFlag)
{
    CProperties p;
    // An integer zero has no sign, so 0 degrees 30 minutes south differs from north in the flag
    // alone. Taking the sign from the degrees after loading would move such a site to the other
    // hemisphere.
    p.m_nLatDeg = 0;
    p.m_nLatMin = 30;
    p.m_bLatPositive = 0;
    p.Save();
    CProperties back;
    back.Load();
    EXPECT_EQ(back.m_nLatDeg, 0);
    EXPECT_EQ(back.m_nLatMin, 30);
    EXPECT_EQ(back.m_bLatPositive, 0);
}

TEST_F(SettingsTest, ShortFileLeavesTheLaterItemsAtTheirValues)
{
    // An untouched object supplies the expected start values, so most checks below still hold when
    // a start value is changed.
    const CProperties start;
    const std::size_t tailStart = CProperties::kPrpHeadSize + kWatchFolder.size();
    const std::string fixture = Fixture();

    // An older layout without the last three switches.
    {
        // The last three items are one byte each. The cut therefore falls right after the Theta
        // tolerance, which must still be read from the file.
        WriteBytes(data / "orvela.prp", fixture.substr(0, fixture.size() - 3));
        CProperties p;
        p.Load();
        EXPECT_EQ(p.m_dThetaTolerance, 2.25);
        // The three missing switches do not end alike: this one keeps its start value of 1, while
        // the other two are 0.
        EXPECT_EQ(p.m_bUseOverexposed, 1);
        EXPECT_EQ(p.m_bExternalCatalogModule, 0);
        EXPECT_EQ(p.m_bVeryManyStars, 0);
    }
    // Ends after item 41: from item 42 on the start values stand.
    {
        // Item 41 takes bytes 195 to 202 of the tail, so a cut at 203 leaves it whole and removes
        // item 42 entirely.
        WriteBytes(data / "orvela.prp", fixture.substr(0, tailStart + 203));
        CProperties p;
        p.Load();
        EXPECT_EQ(p.m_dSignalLevel, 4.25);
        EXPECT_EQ(p.m_bLoadPartOfImage, start.m_bLoadPartOfImage);
        EXPECT_EQ(p.m_nSolutionOrder, start.m_nSolutionOrder);
        EXPECT_EQ(p.m_nLocalMinStars, start.m_nLocalMinStars);
        EXPECT_EQ(p.m_nBlinkFrequency, start.m_nBlinkFrequency);
        EXPECT_EQ(p.m_bWriteWcs, start.m_bWriteWcs);
        EXPECT_EQ(p.m_nAutoContrastStyle, start.m_nAutoContrastStyle);
        EXPECT_EQ(p.m_dThetaTolerance, start.m_dThetaTolerance);
        EXPECT_EQ(p.m_bUseOverexposed, start.m_bUseOverexposed);
    }
    // Ends inside the observatory name and inside a double: the text takes the
    // bytes that are there, the double keeps its value.
    {
        // Item 27 starts at 99, and five of its 30 bytes remain. The text comes back as those five
        // letters with no blanks added.
        WriteBytes(data / "orvela.prp", fixture.substr(0, tailStart + 99 + 5));
        CProperties p;
        p.Load();
        EXPECT_EQ(p.m_nLonSec, 3);
        EXPECT_EQ(p.m_strObservatoryName, "Tersk");
        EXPECT_EQ(p.m_dTimeCorrection, start.m_dTimeCorrection);

        // Here the name is complete and four of the eight bytes of the time correction remain.
        // Taking half a double would give a meaningless number, so the start value is expected.
        WriteBytes(data / "orvela.prp", fixture.substr(0, tailStart + 129 + 4));
        CProperties q;
        q.Load();
        EXPECT_EQ(q.m_strObservatoryName, "Terskol" + std::string(23, ' '));
        EXPECT_EQ(q.m_dTimeCorrection, start.m_dTimeCorrection);
    }
    // A short file is not refused: the next save writes the whole layout.
    {
        // The cut leaves three of the four bytes of the aperture, item 12. The watch folder was
        // read in full, so the file saved afterwards has the full 276 + 20 bytes.
        WriteBytes(data / "orvela.prp", fixture.substr(0, tailStart + 10));
        CProperties p;
        p.Load();
        EXPECT_FALSE(p.SettingsFileRefused());
        p.Save();
        EXPECT_EQ(ReadBytes(data / "orvela.prp").size(), 296u);
    }
}

TEST_F(SettingsTest, LoadClearsTheTwoIdentificationSwitchesBeforeReading)
{
    const std::string fixture = Fixture();
    // Removes items 63 and 64 and leaves item 62, whose stored 0 is still read.
    WriteBytes(data / "orvela.prp", fixture.substr(0, fixture.size() - 2));
    CProperties p;
    // Both switches are set beforehand so that clearing can be told from leaving alone: if Load
    // only skipped the missing items, they would still be 1 afterwards.
    p.m_bExternalCatalogModule = 1;
    p.m_bVeryManyStars = 1;
    p.Load();
    EXPECT_EQ(p.m_bUseOverexposed, 0);
    EXPECT_EQ(p.m_bExternalCatalogModule, 0);
    EXPECT_EQ(p.m_bVeryManyStars, 0);
}

TEST_F(SettingsTest, StoredFieldCorrectionIsOffWithoutAGrid)
{
    WriteBytes(data / "orvela.prp", Fixture());
    CProperties without;
    without.Load();
    // The file stores the switch as 1; Load turns it off because there is no grid to apply.
    EXPECT_EQ(without.m_bFieldCorrection, 0);

    // The settings file is the same as before, so the grid alone accounts for the different
    // result.
    WriteBytes(data / "corrfld.bin", SmallGrid());
    CProperties with;
    with.Load();
    EXPECT_EQ(with.m_bFieldCorrection, 1);
}

TEST_F(SettingsTest, MissingSettingsFileIsAFileError)
{
    // Unlike cat.prp, which Load creates with default folders when it is missing, this file must
    // exist before Load is called.
    CProperties p;
    EXPECT_THROW(p.Load(), platform::FileError);
}

// A watch-folder length that cannot fit the file marks it as damaged: every
// setting keeps its start value, the user is told, and automatic saves leave
// the file alone until the settings sheet is confirmed.
TEST_F(SettingsTest, DamagedFileStartsWithStartValuesAndIsKept)
{
    // These 267 bytes are what follows the length field, so a length of 267 would still fit and
    // 268 is the smallest that does not.
    const std::string tail = FixtureTail();
    const std::string damaged[] = {
        I32(37) + Flag(1) + I32(-1) + tail,
        I32(37) + Flag(1) + I32(268) + tail,  // one byte more than there is
        I32(37) + Flag(1) + I32(0x7FFFFFFF) + tail,
        I32(37) + Flag(1) + I32(20),          // nothing after the length
        // Longer than any path, though the file holds that many bytes.
        I32(37) + Flag(1) + I32(40000) + std::string(40000, 'w') + tail,
    };
    const CProperties start;
    for (const std::string& image : damaged) {
        WriteBytes(data / "orvela.prp", image);
        // The answer has to be queued before Load, because Load itself shows the message and needs
        // the reply at once.
        prompter.AnswerMessage(platform::MessageAnswer::Ok, "orvela.prp");
        CProperties p;
        p.Load();
        ASSERT_TRUE(prompter.Done()) << prompter.Report();
        EXPECT_TRUE(p.SettingsFileRefused());
        // The reload time and the flag ahead of the bad length are readable, yet they are not
        // taken either: the whole block equals that of a new object.
        EXPECT_EQ(p.EncodeFileImage(), start.EncodeFileImage()) << "start values";

        // One change for each file: the blink value would go to orvela.prp, which must stay as it
        // is, while the folder goes to cat.prp, which is still written.
        p.m_nBlinkFrequency = 50;
        p.m_strTycho2Folder = "/cat/tyc";
        p.Save();
        EXPECT_EQ(ReadBytes(data / "orvela.prp"), image) << "kept until the sheet's OK";
        EXPECT_NE(ReadBytes(data / "cat.prp").find("/cat/tyc\r\n"), std::string::npos);

        // Cancel does not count as consent, so the next save must leave the damaged file alone as
        // well.
        prompter.CancelDialog("CIPropertySheet");
        EXPECT_EQ(p.DoModal(), CProperties::IDCANCEL);
        p.Save();
        EXPECT_EQ(ReadBytes(data / "orvela.prp"), image) << "kept after Cancel";

        // The handler stands in for the user; returning true closes the sheet with OK. It also
        // checks that the sheet edits this very object and not a copy.
        prompter.AnswerDialog<PropertySheetPrompt>("CIPropertySheet", [&p](PropertySheetPrompt& d) {
            EXPECT_EQ(d.properties, &p);
            return true;
        });
        EXPECT_EQ(p.DoModal(), CProperties::IDOK);
        p.Save();
        // The saved image holds the blink value changed earlier, so edits made while the file was
        // protected are not lost.
        EXPECT_EQ(ReadBytes(data / "orvela.prp"), p.EncodeFileImage()) << "replaced after OK";
        EXPECT_FALSE(p.SettingsFileRefused());
    }
}

// A number outside its range costs only itself: it takes its start value,
// one message names it with the value read and the value used, and every
// other item loads as it stands, so that the next save changes only that
// number. A garbage file no longer loads as an aperture of 27480863 pixels,
// nor a catalogue-star count that makes the identifier allocate gigabytes.
// The values at the ends of each range load as they are.
TEST_F(SettingsTest, NumberOutOfItsRangeTakesItsStartValueAlone)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const double huge = std::numeric_limits<double>::max();
    // One setting: its item number in the table, a part of its name as the message gives it, and
    // the raw bytes of values that Load must refuse or accept.
    struct Row {
        int item;
        const char* name;
        std::vector<std::string> refused, accepted;
    };
    // Settings with limits are tried at both ends and just beyond, such as 0 and 100 against -1
    // and 101 for the aperture. Settings without limits refuse only infinities and NaN, so an
    // exponent of -1e300 loads. The item 47 value 4000000000 does not fit a signed 32-bit integer,
    // so it also checks that the count is read as unsigned.
    const Row rows[] = {
        {12, "Апертура", {I32(-1), I32(101), I32(27480863)}, {I32(0), I32(100)}},
        {13, "Показатель степени", {F64(nan), F64(inf)}, {F64(-1e300)}},
        {15, "Фокусное расстояние", {F64(nan), F64(inf), F64(-inf)}, {F64(-8e26), F64(huge), F64(0)}},
        {16, "Размер пиксела X", {F64(inf)}, {F64(-huge)}},
        {17, "Размер пиксела Y", {F64(nan)}, {F64(0.009)}},
        {18, "Масштаб X", {F64(nan)}, {F64(huge)}},
        {19, "Масштаб Y", {F64(-inf)}, {F64(0)}},
        {20, "Высота", {F64(-inf)}, {F64(1e300)}},
        {28, "Поправка времени", {F64(86400.5), F64(-86401), F64(nan)}, {F64(86400), F64(-86400)}},
        {29, "Давление", {F64(inf)}, {F64(0)}},
        {31, "Температура", {F64(nan)}, {F64(-300)}},
        {35, "Мин. число звезд для отожд.", {I32(3), I32(101)}, {I32(4), I32(100)}},
        {36, "невязка в коор. (отождествление)", {F64(0.0099), F64(100.5), F64(nan)}, {F64(0.01), F64(100)}},
        {37, "Число звезд из каталога", {I32(4), I32(201), I32(900), I32(200000), I32(-5)}, {I32(5), I32(200)}},
        {38, "Число звезд на кадре", {I32(4), I32(101)}, {I32(5), I32(100)}},
        {39, "Минимальное движение", {F64(0.49), F64(201)}, {F64(0.5), F64(200)}},
        {40, "невязка в коор. (поиск движущихся объектов)", {F64(nan)}, {F64(-7)}},
        {41, "Уровень сигнала", {F64(-inf)}, {F64(0)}},
        {44, "Единица максимальной невязки", {I32(-1), I32(3)}, {I32(0), I32(2)}},
        {45, "Максимальная невязка (экваториальные", {F64(-0.001), F64(100001)}, {F64(0), F64(100000)}},
        {46, "Постоянные пластинки", {I32(0), I32(5), I32(-1)}, {I32(1), I32(4)}},
        {47, "Минимальное число звезд (локальное", {Le(3, 4), Le(1001, 4), Le(4000000000u, 4)}, {Le(4, 4), Le(1000, 4)}},
        {48, "Максимальный сектор без звезд", {F64(0.5), F64(181)}, {F64(1), F64(180)}},
        {49, "блинкования", {I32(0), I32(501), I32(-3)}, {I32(1), I32(300), I32(301), I32(500)}},
        {57, "Стиль автоконтраста", {I16(3), I16(-1)}, {I16(0), I16(2)}},
        {60, "Theta: ", {F64(-90.5), F64(91)}, {F64(-90), F64(90)}},
        {61, "Theta +/-", {F64(0.09), F64(20.5)}, {F64(0.1), F64(20)}},
    };
    // Without a grid Load would also turn off the field-correction switch, and the image
    // comparisons below would show a second changed item.
    WriteBytes(data / "corrfld.bin", SmallGrid());
    const CProperties start;
    const std::string startImage = start.EncodeFileImage();
    const std::size_t tailStart = CProperties::kPrpHeadSize + kWatchFolder.size();
    for (const Row& row : rows) {
        const auto item = std::find_if(kTail.begin(), kTail.end(), [&row](const Item& i) { return i.number == row.item; });
        ASSERT_NE(item, kTail.end());
        // Puts a value of the item's own size into a fresh fixture, so the length and all other
        // offsets stay the same. The string is returned by value, which matters because replace
        // yields a reference to the local image.
        auto withValue = [&](const std::string& bytes) {
            std::string image = Fixture();
            return image.replace(tailStart + item->offset, bytes.size(), bytes);
        };
        for (const std::string& bytes : row.refused) {
            SCOPED_TRACE(std::string(row.name) + " " + Hex(bytes));
            WriteBytes(data / "orvela.prp", withValue(bytes));
            prompter.AnswerMessage(platform::MessageAnswer::Ok, row.name);
            CProperties p;
            p.Load();
            ASSERT_TRUE(prompter.Done()) << prompter.Report();
            const std::string& text = prompter.Asked().back().text;
            EXPECT_NE(text.find("orvela.prp"), std::string::npos) << text;
            EXPECT_NE(text.find("Настройки → Свойства"), std::string::npos) << text;
            // Another refused setting would add a line of its own and raise the count above two.
            EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2) << "one setting named: " << text;
            EXPECT_FALSE(p.SettingsFileRefused());
            // The two images have different bases. The start image has no watch folder, so the
            // aperture lies at 9 + 7 = 16 there, but at 29 + 7 = 36 in the fixture.
            const std::string startBytes = startImage.substr(CProperties::kPrpHeadSize + item->offset, bytes.size());
            const std::string expected = withValue(startBytes);
            EXPECT_EQ(Hex(p.EncodeFileImage()), Hex(expected)) << "only the item takes its start value";
            p.Save();
            // After the correction an automatic save is allowed, since the file as a whole was not
            // refused, and it writes the corrected number in place of the bad one.
            EXPECT_EQ(Hex(ReadBytes(data / "orvela.prp")), Hex(expected));
        }
        // No answer is queued for these values, because a value within its range must load without
        // a message.
        for (const std::string& bytes : row.accepted) {
            SCOPED_TRACE(std::string(row.name) + " " + Hex(bytes));
            const std::string image = withValue(bytes);
            WriteBytes(data / "orvela.prp", image);
            CProperties p;
            p.Load();
            ASSERT_TRUE(prompter.Done()) << prompter.Report();
            EXPECT_FALSE(p.SettingsFileRefused());
            EXPECT_EQ(Hex(p.EncodeFileImage()), Hex(image));
        }
    }
}

// A latitude or longitude of the site outside its range (degrees beyond the
// Earth's, minutes or seconds beyond 59, anything past 90° 0′ 0″ or
// 360° 0′ 0″) takes its start value as a whole: degrees, minutes, seconds and
// the sign of its text, named in one line with the value read and the value
// used. Every other item loads as it stands; a coordinate within its range
// loads unchanged and without a word.
TEST_F(SettingsTest, SiteCoordinateOutOfItsRangeTakesItsStartValueWhole)
{
    // Each number may be fine by itself and the coordinate still too large: 90 59 59 passes
    // degrees, minutes and seconds but lies beyond 90 degrees. Minutes and seconds count by
    // magnitude, so -59 is accepted and -61 is shown as 61. The magnitude of INT_MIN is
    // 2147483648, which does not fit an int, so checking and printing it needs a wider type.
    struct Row {
        bool latitude;
        std::int32_t degrees, minutes, seconds;
        int positive;
        const char* read; // as the message shows it; null for a coordinate in range
    } rows[] = {
        {true, -95, 30, 0, 0, "-95° 30′ 0″"},
        {true, 90, 59, 59, 1, "90° 59′ 59″"},
        {true, 90, 0, 1, 1, "90° 0′ 1″"},
        {true, -90, -1, 0, 0, "-90° 1′ 0″"},
        {true, 91, 0, 0, 1, "91° 0′ 0″"},
        {true, 555, 44, 51, 1, "555° 44′ 51″"},
        {true, -43, 60, 51, 0, "-43° 60′ 51″"},
        {true, -43, 44, -61, 0, "-43° 44′ 61″"},
        {true, INT_MIN, 0, 0, 0, "-2147483648° 0′ 0″"},
        {true, INT_MAX, INT_MIN, 0, 1, "2147483647° 2147483648′ 0″"},
        {false, 361, 0, 0, 1, "361° 0′ 0″"},
        {false, -360, 0, 30, 0, "-360° 0′ 30″"},
        {false, 42, 100, 3, 1, "42° 100′ 3″"},
        {false, 42, 40, 60, 1, "42° 40′ 60″"},
        {false, -INT_MAX, 0, 0, 0, "-2147483647° 0′ 0″"},
        {true, 90, 0, 0, 1, nullptr},
        {true, -90, 0, 0, 0, nullptr},
        {true, 89, 59, 59, 1, nullptr},
        {true, -89, -59, -59, 0, nullptr},
        {true, 0, 30, 0, 0, nullptr},
        {true, 55, 0, 0, 1, nullptr},
        {false, 360, 0, 0, 1, nullptr},
        {false, -360, 0, 0, 0, nullptr},
        {false, 359, 59, 59, 1, nullptr},
        {false, -180, -59, 0, 0, nullptr},
    };
    WriteBytes(data / "corrfld.bin", SmallGrid());
    const CProperties start;
    const std::string startImage = start.EncodeFileImage();
    const std::size_t tailStart = CProperties::kPrpHeadSize + kWatchFolder.size();
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.latitude ? "latitude " : "longitude ") + std::to_string(row.degrees) + " " +
                     std::to_string(row.minutes) + " " + std::to_string(row.seconds) + " " +
                     std::to_string(row.positive));
        // The first offset is that of the degrees, with minutes and seconds right behind them as
        // four-byte numbers. The sign flag lies far away in the tail, items 55 and 56, so a
        // coordinate has to be patched in two places.
        const std::size_t degrees = row.latitude ? 75 : 87, flag = row.latitude ? 242 : 243;
        // Takes the image by value and returns a copy, so the same helper can build the input from
        // the fixture and later the expected result from that input.
        auto withCoordinate = [&](std::string image, const std::string& numbers, const std::string& sign) {
            image.replace(tailStart + degrees, numbers.size(), numbers);
            return image.replace(tailStart + flag, 1, sign);
        };
        const std::string image =
            withCoordinate(Fixture(), I32(row.degrees) + I32(row.minutes) + I32(row.seconds), Flag(row.positive));
        WriteBytes(data / "orvela.prp", image);
        const std::string name = row.latitude ? "Широта" : "Долгота";
        // An answer is queued for refused rows only; a row with a null text must load silently.
        if (row.read)
            prompter.AnswerMessage(platform::MessageAnswer::Ok,
                                   "    " + name + ": в файле " + row.read + ", взято 0° 0′ 0″\r\n");
        CProperties p;
        p.Load();
        ASSERT_TRUE(prompter.Done()) << prompter.Report();
        EXPECT_FALSE(p.SettingsFileRefused());
        if (!row.read) {
            EXPECT_EQ(Hex(p.EncodeFileImage()), Hex(image));
            continue;
        }
        const std::string& text = prompter.Asked().back().text;
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2) << "one setting named: " << text;
        // Twelve bytes cover the three numbers. The flag is put back too although its stored value
        // was valid, because a sign from the file would no longer belong to the start coordinate.
        const std::string expected = withCoordinate(
            image, startImage.substr(CProperties::kPrpHeadSize + degrees, 12),
            startImage.substr(CProperties::kPrpHeadSize + flag, 1));
        EXPECT_EQ(Hex(p.EncodeFileImage()), Hex(expected)) << "only the coordinate takes its start value";
    }
}

// The message names the setting, the value read and the value used, one
// line each, for every setting out of its range at once.
TEST_F(SettingsTest, MessageNamesEachSettingWithTheValueReadAndUsed)
{
    // The three values are patched in a different order from that of the file, so the order checks
    // at the end show that the message follows the file's layout.
    std::string image = Fixture();
    const std::size_t tailStart = CProperties::kPrpHeadSize + kWatchFolder.size();
    image.replace(tailStart + 79, 4, I32(61));            // latitude minutes
    image.replace(tailStart + 171, 4, I32(200000));       // catalogue stars
    image.replace(tailStart + 27, 8, F64(std::numeric_limits<double>::infinity()));  // focal length
    WriteBytes(data / "orvela.prp", image);
    // No text is asked for here, because the message is examined piece by piece after Load.
    prompter.AnswerMessage(platform::MessageAnswer::Ok);
    CProperties p;
    p.Load();
    ASSERT_TRUE(prompter.Done()) << prompter.Report();
    const std::string& text = prompter.Asked().back().text;
    for (const char* line : {"Фокусное расстояние: в файле inf, взято 0\r\n", "Широта: в файле -43° 61′ 51″, взято 0° 0′ 0″\r\n",
                             "Число звезд из каталога: в файле 200000, взято 60\r\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line << " in\n" << text;
    EXPECT_LT(text.find("Фокусное"), text.find("Широта")) << "in file order";
    EXPECT_LT(text.find("Широта"), text.find("Число звезд"));
    EXPECT_EQ(p.m_nCatalogStars, 60);
    // Only the minutes were bad, yet the degrees return to 0 with them, while the longitude next
    // to them in the file keeps its 42.
    EXPECT_EQ(p.m_nLatDeg, 0);
    EXPECT_EQ(p.m_nLonDeg, 42);
}

// Every number saved at the ends of what any page, dialog or message can
// store loads back unchanged and without a word.
TEST_F(SettingsTest, ExtremesThatTheProgramStoresLoadBackUnchanged)
{
    // Being static, the constant can be named in the lambdas without a capture. It is the largest
    // finite double, so it must pass where infinity is refused.
    static constexpr double huge = std::numeric_limits<double>::max();
    // A description for the trace and a function that puts the extreme values into a new object.
    struct Row {
        const char* what;
        std::function<void(CProperties&)> store;
    };
    // The blink value counts hundredths of a second: 500 is 5 s, 5 is 0.05 s and 1 is 0.01 s.
    // These rows must agree with the limits in the refusal test; a limit tightened there without
    // regard to what can be stored would fail here.
    const Row rows[] = {
        {"blink window 5 s", [](CProperties& p) { p.m_nBlinkFrequency = 500; }},
        {"blink window 0.05 s", [](CProperties& p) { p.m_nBlinkFrequency = 5; }},
        {"blink page 0.01 s", [](CProperties& p) { p.m_nBlinkFrequency = 1; }},
        {"time correction a day ahead", [](CProperties& p) { p.m_dTimeCorrection = 86400; }},
        {"time correction a day back", [](CProperties& p) { p.m_dTimeCorrection = -86400; }},
        {"measurement page", [](CProperties& p) { p.m_nAperture = 100, p.m_dExponent = -huge; }},
        {"measurement page lows", [](CProperties& p) { p.m_nAperture = 0, p.m_dExponent = huge; }},
        {"telescope page highs",
         [](CProperties& p) {
             p.m_dFocalLength = huge, p.m_dPixelSizeX = huge, p.m_dPixelSizeY = huge, p.m_dScaleX = huge,
             p.m_dScaleY = huge;
         }},
        {"telescope page lows",
         [](CProperties& p) {
             p.m_dFocalLength = -huge, p.m_dPixelSizeX = -huge, p.m_dPixelSizeY = -huge, p.m_dScaleX = -huge,
             p.m_dScaleY = -huge;
         }},
        {"observatory page highs",
         [](CProperties& p) {
             p.m_nLatDeg = 89, p.m_nLatMin = 59, p.m_nLatSec = 59, p.m_nLonDeg = -359, p.m_nLonMin = 59,
             p.m_nLonSec = 59, p.m_dHeight = huge;
         }},
        {"observatory page limits",
         [](CProperties& p) { p.m_nLatDeg = 90, p.m_nLatMin = 0, p.m_nLatSec = 0, p.m_nLonDeg = -360; }},
        // Earlier versions' page stored minutes and seconds as typed; the
        // readers take their magnitude.
        {"observatory page lows",
         [](CProperties& p) {
             p.m_nLatDeg = -89, p.m_nLatMin = -59, p.m_nLatSec = -59, p.m_nLonDeg = 359,
             p.m_nLonMin = -59, p.m_nLonSec = -59, p.m_dHeight = -huge;
         }},
        {"identification page highs",
         [](CProperties& p) {
             p.m_nFrameStars = 100, p.m_nCatalogStars = 200, p.m_dIdentMaxResidual = 100, p.m_nIdentMinStars = 100,
             p.m_dTheta = 90, p.m_dThetaTolerance = 20;
         }},
        {"identification page lows",
         [](CProperties& p) {
             p.m_nFrameStars = 5, p.m_nCatalogStars = 5, p.m_dIdentMaxResidual = 0.01, p.m_nIdentMinStars = 4,
             p.m_dTheta = -90, p.m_dThetaTolerance = 0.1;
         }},
        {"moving-object page",
         [](CProperties& p) { p.m_dMinMotion = 200, p.m_dMotionMaxResidual = -huge, p.m_dSignalLevel = huge; }},
        {"moving-object page lows", [](CProperties& p) { p.m_dMinMotion = 0.5; }},
        {"coordinate page highs",
         [](CProperties& p) {
             p.m_nResidualUnit = 2, p.m_dCoordMaxResidual = 100000, p.m_nSolutionOrder = 4, p.m_nLocalMinStars = 1000,
             p.m_dLocalMaxEmptySector = 180, p.m_dPressure = huge, p.m_dTemperature = -huge;
         }},
        {"coordinate page lows",
         [](CProperties& p) {
             p.m_nResidualUnit = 0, p.m_dCoordMaxResidual = 0, p.m_nSolutionOrder = 1, p.m_nLocalMinStars = 4,
             p.m_dLocalMaxEmptySector = 1;
         }},
        {"levels dialog style", [](CProperties& p) { p.m_nAutoContrastStyle = 2; }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        CProperties p;
        row.store(p);
        p.Save();
        // A second object is needed, since the first already holds the values and could not show
        // that they came from the file.
        CProperties back;
        back.Load();
        ASSERT_TRUE(prompter.Done()) << prompter.Report();
        EXPECT_FALSE(back.SettingsFileRefused());
        // The whole image is compared, so a value that spills into a neighbouring item is found as
        // well as one that is changed.
        EXPECT_EQ(Hex(back.EncodeFileImage()), Hex(p.EncodeFileImage()));
    }
}

// A file of the previous version with a blink period of 4 s, which the blink
// window stored, and a time correction of 100000 s, which its page took:
// the period loads, the correction takes 0 with a message, and everything
// else is kept and saved again as it was.
TEST_F(SettingsTest, PreviousVersionsFileKeepsEverySettingButTheOneOutOfRange)
{
    WriteBytes(data / "corrfld.bin", SmallGrid());
    const std::size_t tailStart = CProperties::kPrpHeadSize + kWatchFolder.size();
    std::string image = Fixture();
    // 400 hundredths of a second are 4 s, inside the range of 1 to 500. The 100000 s put in next
    // exceeds the 86400 s of a day and must be refused.
    image.replace(tailStart + 233, 4, I32(400));
    image.replace(tailStart + 129, 8, F64(100000));
    WriteBytes(data / "orvela.prp", image);
    prompter.AnswerMessage(platform::MessageAnswer::Ok, "Поправка времени (время +): в файле 100000, взято 0\r\n");
    CProperties p;
    p.Load();
    ASSERT_TRUE(prompter.Done()) << prompter.Report();
    EXPECT_FALSE(p.SettingsFileRefused());
    EXPECT_EQ(p.m_nBlinkFrequency, 400);
    EXPECT_EQ(p.m_dTimeCorrection, 0.0);
    // Puts the two members that differ from the fixture back to its values, so that the shared
    // check can compare all the others.
    p.m_nBlinkFrequency = 25;
    p.m_dTimeCorrection = -1.5;
    ExpectFixtureValues(p);

    CProperties q;
    // The first object was never saved, so the file still holds the bad correction and the second
    // Load asks again.
    prompter.AnswerMessage(platform::MessageAnswer::Ok, "Поправка времени");
    q.Load();
    q.Save();
    // The expectation starts from the patched file and not from the fixture, so the period of 400
    // must survive the save.
    std::string expected = image;
    expected.replace(tailStart + 129, 8, F64(0));
    EXPECT_EQ(Hex(ReadBytes(data / "orvela.prp")), Hex(expected)) << "only the time correction changed";
}

// Save replaces orvela.prp atomically: when the disc refuses the new bytes
// half-way, the old file is still whole and the next start reads it.
TEST_F(SettingsTest, FailedSaveLeavesTheOldFileWhole)
{
    WriteBytes(data / "corrfld.bin", SmallGrid());
    const std::string fixture = Fixture();
    WriteBytes(data / "orvela.prp", fixture);
    CProperties p;
    p.Load();
    // The new image would take 276 + 500 = 776 bytes, well above the limit of 300 set below, while
    // the old file has 296.
    p.m_strWatchFolder = std::string(500, 'w');

    // A file-size limit below the new file's size makes the write fail.
    struct rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    // Writing past the limit raises SIGXFSZ, which by default ends the process. With the signal
    // ignored the write returns an error instead, and Save can report it.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limited = old;
    // Only the soft limit is lowered. The hard limit stays, so the process may raise the soft one
    // again without special rights.
    limited.rlim_cur = 300;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    // The result is kept in a variable so that the limit and the signal handler are restored
    // before the checks run.
    bool threw = false;
    try {
        p.Save();
    } catch (const platform::FileError&) {
        threw = true;
    }
    ::setrlimit(RLIMIT_FSIZE, &old);
    // Limit and handler belong to the whole process, so leaving them changed would affect the
    // reads below and the tests that follow.
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_TRUE(threw) << "the failure is reported";
    // Byte equality rules out both a truncated file and one that mixes old and new contents.
    EXPECT_EQ(ReadBytes(data / "orvela.prp"), fixture);
    // A failed save must also remove its temporary file, or such leftovers would gather in the
    // data folder.
    for (const auto& entry : fs::directory_iterator(data))
        EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
    CProperties next;
    next.Load();
    ExpectFixtureValues(next);
}
