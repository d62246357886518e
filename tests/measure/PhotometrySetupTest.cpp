// The photometry dialog's decisions without its window: star lists and
// kinds, default lists, the series mask, the snapshot of the marked stars,
// the Start rule and the placement beside the main window.
#include "frame/ImageFrame.h"
#include "measure/PhotometrySetup.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace measure;

namespace {

// Kinds as a text "k0k1k2..." for compact expectations.
std::string KindText(const std::vector<std::uint8_t>& kinds)
{
    std::string text;
    for (std::uint8_t k : kinds)
        text += static_cast<char>('0' + k);
    return text;
}

} // namespace

TEST(PhotometryStarListTest, KindsFollowTheListsWithTargetOverComparisonOverCheck)
{
    struct Row {
        StarLists lists;
        int largest;
        const char* kinds; // entry 0 first
    };
    const Row rows[] = {
        // The usual lists with twelve marked objects.
        {{"1", "2,3", "4-12"}, 12, "0122333333333"},
        // A target beyond the check range sizes the array.
        {{"7", "", "4-5"}, 7, "00003301"},
        // A star in the target and the check list is a target.
        {{"2,5", "", "1-6"}, 6, "0313313"},
        // ... and in the comparison and check list a comparison.
        {{"", "3", "2-4"}, 4, "00323"},
        // Pieces that mark nothing: 5-5, 12-5, -3, abc and empty pieces; their
        // numbers still count for the largest (cut at commas and hyphens).
        {{"5-5", "12-5,,abc", "-3"}, 12, "0000000000000"},
        // atoi reads "3a" as 3 and " +4" as 4; "2-3x" is the range 2 to 3.
        {{"3a", " +4", "2-3x"}, 4, "00312"},
        // A range with a sign after its hyphen is read from the first '-'.
        {{"1--4", "", ""}, 4, "00000"},
        {{"", "", ""}, 0, "0"},
    };
    for (const Row& row : rows) {
        int largest = -1;
        const auto kinds = BuildStarKinds(row.lists, largest);
        EXPECT_EQ(largest, row.largest) << row.lists.target << " | " << row.lists.comparison << " | "
                                        << row.lists.check;
        EXPECT_EQ(KindText(kinds), row.kinds) << row.lists.target << " | " << row.lists.comparison << " | "
                                              << row.lists.check;
    }
}

TEST(PhotometryStarListTest, OnlyTheFirst2048CharactersCount)
{
    // 2046 blanks then "9," reach the limit exactly; a star after it is not read.
    const std::string inside = std::string(2046, ' ') + "9,";
    EXPECT_EQ(LargestStarNumber(inside + "30"), 9);
    std::vector<std::uint8_t> kinds(40, 0);
    ApplyStarList(inside + "30", kTargetStar, kinds);
    EXPECT_EQ(kinds[9], kTargetStar);
    EXPECT_EQ(kinds[30], kNoKind);
    // A number cut by the limit is read as far as it goes.
    EXPECT_EQ(LargestStarNumber(std::string(2047, ' ') + "57"), 5);
}

TEST(PhotometryStarListTest, HugeNumbersAreBoundedAndNeverWriteOutsideTheKinds)
{
    // A typed range up to two thousand million asks for no more than the cap.
    int largest = 0;
    const auto kinds = BuildStarKinds({"1-2000000000", "", "99999999999"}, largest);
    EXPECT_EQ(largest, kMaxStarNumber);
    ASSERT_EQ(kinds.size(), static_cast<std::size_t>(kMaxStarNumber) + 1);
    EXPECT_EQ(kinds[1], kTargetStar);
    EXPECT_EQ(kinds.back(), kTargetStar);
    // A list applied to a smaller array stops at its end.
    std::vector<std::uint8_t> small(4, 0);
    ApplyStarList("2-100,50", kCheckStar, small);
    EXPECT_EQ(KindText(small), "0033");
}

TEST(PhotometryDefaultListTest, ListsFollowTheNumberOfMarks)
{
    struct Row {
        int marks;
        const char *target, *comparison, *check;
        bool set;
    };
    const Row rows[] = {
        {0, "t", "c", "k", false}, {1, "t", "c", "k", false}, {2, "1", "2", "", true},
        {3, "1", "2,3", "", true}, {4, "1", "2,3", "4", true},  {5, "1", "2,3", "4-5", true},
        {12, "1", "2,3", "4-12", true},
    };
    for (const Row& row : rows) {
        StarLists lists{"t", "c", "k"};
        EXPECT_EQ(SetDefaultStarLists(row.marks, lists), row.set) << row.marks;
        EXPECT_EQ(lists.target, row.target) << row.marks;
        EXPECT_EQ(lists.comparison, row.comparison) << row.marks;
        EXPECT_EQ(lists.check, row.check) << row.marks;
    }
}

TEST(PhotometrySeriesMaskTest, DigitsAfterTheFirstNonDigitBecomeWildcards)
{
    const std::pair<const char*, const char*> rows[] = {
        // The digits of an object name after its first letter go too.
        {"m31_0001.fit", "m??_????.fit"},
        {"20240105_017.fit", "20240105_???.fit"},
        {"0012.fit", "0012.fit"},
        {"img12b3.fit", "img??b?.fit"},
        {"12345", "12345"},
        {"", ""},
    };
    for (const auto& [name, mask] : rows)
        EXPECT_EQ(SeriesMask(name), mask) << name;
    EXPECT_EQ(SeriesPathMask("/obs/2024/m31_0001.fit"), "/obs/2024/m??_????.fit");
    EXPECT_EQ(SeriesPathMask("C:\\obs\\v1_07.fts"), "C:\\obs\\v?_??.fts");
}

TEST(PhotometrySnapshotTest, PositionsTruncatedCatalogueValuesAndLinksCopied)
{
    CImageFrame frame;
    frame.AddMarkedObjectWithIndex(10.9, 20.2, 5.7, 1);
    frame.AddMarkedObjectWithIndex(-3.6, 7.99, 4.0, -1);
    // An index past the catalogue columns counts as no row.
    frame.AddMarkedObjectWithIndex(100.5, 200.5, 6.5, 7);
    CatalogStarColumns catalog;
    catalog.Mag1 = {11.5, 12.25};
    catalog.Mag2 = {10.0, 13.75};
    for (auto* c : {&catalog.Ra, &catalog.Dec, &catalog.PmRa, &catalog.PmDec, &catalog.ErrRa, &catalog.ErrDec,
                    &catalog.ErrPmRa, &catalog.ErrPmDec})
        c->assign(2, 0.0);
    frame.StoreCatalogStarColumns(std::move(catalog));
    frame.AddCompanionLink(0, 2);

    const StarSnapshot s = TakeStarSnapshot(frame);
    EXPECT_EQ(s.stars, 3);
    EXPECT_EQ(s.startX, (std::vector<int>{10, -3, 100}));
    EXPECT_EQ(s.startY, (std::vector<int>{20, 7, 200}));
    EXPECT_EQ(s.radius, (std::vector<int>{5, 4, 6}));
    EXPECT_EQ(s.x, (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(s.catalog[0], (std::vector<double>{12.25, kNoCatalogValue, kNoCatalogValue}));
    EXPECT_EQ(s.catalog[1], (std::vector<double>{13.75, kNoCatalogValue, kNoCatalogValue}));
    EXPECT_EQ(s.catalog[2], (std::vector<double>(3, kNoCatalogValue)));
    EXPECT_EQ(s.catalog[3], (std::vector<double>(3, kNoCatalogValue)));
    EXPECT_EQ(s.links, 1);
    EXPECT_EQ(s.linkPrimary, (std::vector<int>{0}));
    EXPECT_EQ(s.linkCompanion, (std::vector<int>{2}));
}

TEST(PhotometryStartRuleTest, FilesLoadedFrameTwoMarksAndNoRun)
{
    CImageFrame frame;
    frame.m_bLoaded = 1;
    frame.AddMarkedObject(1, 1, 3);
    EXPECT_FALSE(StartAllowed(1, &frame, false)); // one mark
    frame.AddMarkedObject(2, 2, 3);
    EXPECT_TRUE(StartAllowed(1, &frame, false));
    EXPECT_FALSE(StartAllowed(0, &frame, false));
    EXPECT_FALSE(StartAllowed(1, &frame, true));
    EXPECT_FALSE(StartAllowed(1, nullptr, false));
    frame.m_bLoaded = 0;
    EXPECT_FALSE(StartAllowed(1, &frame, false));
}

TEST(PhotometryPlacementTest, DialogAtTheRightEdgeMainNarrowedWhenWideEnough)
{
    struct Row {
        int screen, height, dialog;
        bool resize;
        int mainWidth, dialogX;
    };
    const Row rows[] = {
        {1920, 1040, 400, true, 1519, 1520},
        {1186, 1040, 400, true, 785, 786},   // 785 > 784
        {1185, 1040, 400, false, 0, 785},    // 784 is not enough
        {800, 600, 300, false, 0, 500},
    };
    for (const Row& row : rows) {
        const DialogPlacement p = PlaceBesideMainWindow(row.screen, row.height, row.dialog);
        EXPECT_EQ(p.resizeMain, row.resize) << row.screen;
        EXPECT_EQ(p.mainWidth, row.mainWidth) << row.screen;
        EXPECT_EQ(p.mainHeight, row.resize ? row.height : 0) << row.screen;
        EXPECT_EQ(p.dialogX, row.dialogX) << row.screen;
        EXPECT_EQ(p.dialogY, 0) << row.screen;
    }
}
