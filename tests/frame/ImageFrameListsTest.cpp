// Object lists of the image frame: growth by blocks of 250 rows, the
// measured-object counters, labels, and what emptying keeps.
#include "frame/ImageFrame.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>

namespace {

// One list seen through its append, its count and its multiplier; check(i)
// tells whether row i holds what append(i) stored.
struct ListProbe {
    // Goes into SCOPED_TRACE, so a failed expectation names the list it came from; the same test
    // body runs for the whole table.
    const char* name;
    // Derives the row's values from i alone, so check can recompute them later without the test
    // having to remember what was stored.
    std::function<void(CImageFrame&, int)> append;
    std::function<int(const CImageFrame&)> count;
    std::function<int(const CImageFrame&)> multiplier;
    std::function<std::size_t(const CImageFrame&)> capacity;
    // Returns a bool instead of raising expectations itself, so the caller can stop at the first
    // bad row rather than report hundreds.
    std::function<bool(const CImageFrame&, int)> check;
};

// Builds one probe per append method. The two "marked" probes go through different methods but
// share the same columns, counter and multiplier, so they must run on separate frames.
std::vector<ListProbe> AllLists()
{
    return {
        {"measured",
         [](CImageFrame& f, int i) { f.AddMeasuredObject(i, i + 1, 1, 2, 3, 4, 5, 6, i, i * 0.5, -i); },
         [](const CImageFrame& f) { return f.m_nMeasuredObjects; },
         [](const CImageFrame& f) { return f.m_MeasuredObjects.multiplier; },
         [](const CImageFrame& f) { return f.m_MeasuredObjects.Capacity(); },
         [](const CImageFrame& f, int i) {
             const auto& l = f.m_MeasuredObjects;
             // The six fit values differ from one another, so two swapped columns would show.
             // Halves such as i * 0.5 are exact in a double, which makes == a fair comparison here
             // and in the other probes.
             return l.x[i] == i && l.y[i] == i + 1 && l.fit1[i] == 1 && l.fit2[i] == 2 && l.fit3[i] == 3 &&
                    l.fit4[i] == 4 && l.fit5[i] == 5 && l.fit6[i] == 6 && l.catalogIndex[i] == i &&
                    l.flux[i] == i * 0.5 && l.background[i] == -i;
         }},
        {"trail",
         [](CImageFrame& f, int i) { f.AddTrailPoint(i, -i, 2 * i); },
         [](const CImageFrame& f) { return f.m_nTrailPoints; },
         [](const CImageFrame& f) { return f.m_TrailPoints.multiplier; },
         [](const CImageFrame& f) { return f.m_TrailPoints.Capacity(); },
         [](const CImageFrame& f, int i) {
             // Row 3 holds 3, -3 and 6. In row 0 the three values coincide, so a mix-up of columns
             // shows only from row 1 on.
             return f.m_TrailPoints.x[i] == i && f.m_TrailPoints.y[i] == -i && f.m_TrailPoints.radius[i] == 2 * i;
         }},
        {"marked",
         [](CImageFrame& f, int i) { f.AddMarkedObject(i, i + 0.5, 3); },
         [](const CImageFrame& f) { return f.m_nMarkedObjects; },
         [](const CImageFrame& f) { return f.m_MarkedObjects.multiplier; },
         [](const CImageFrame& f) { return f.m_MarkedObjects.Capacity(); },
         [](const CImageFrame& f, int i) {
             // This append takes no catalog index; the column must then hold -1 in the new row, so
             // that the index column stays in step with x, y and radius.
             return f.m_MarkedObjects.x[i] == i && f.m_MarkedObjects.y[i] == i + 0.5 &&
                    f.m_MarkedObjects.radius[i] == 3 && f.m_MarkedObjects.catalogIndex[i] == -1;
         }},
        {"marked with index",
         [](CImageFrame& f, int i) { f.AddMarkedObjectWithIndex(i, 1, 2, 7 * i); },
         [](const CImageFrame& f) { return f.m_nMarkedObjects; },
         [](const CImageFrame& f) { return f.m_MarkedObjects.multiplier; },
         [](const CImageFrame& f) { return f.m_MarkedObjects.Capacity(); },
         [](const CImageFrame& f, int i) {
             // 7 * i is never negative here, so it cannot be confused with the -1 that the append
             // without an index stores in the same column.
             return f.m_MarkedObjects.x[i] == i && f.m_MarkedObjects.catalogIndex[i] == 7 * i;
         }},
        {"companion",
         [](CImageFrame& f, int i) { f.AddCompanionLink(i, i + 1); },
         [](const CImageFrame& f) { return f.m_nCompanionLinks; },
         [](const CImageFrame& f) { return f.m_CompanionLinks.multiplier; },
         [](const CImageFrame& f) { return f.m_CompanionLinks.Capacity(); },
         [](const CImageFrame& f, int i) {
             return f.m_CompanionLinks.primary[i] == i && f.m_CompanionLinks.companion[i] == i + 1;
         }},
        {"solved",
         [](CImageFrame& f, int i) { f.AddSolvedObject(i, 2, i + 3, 12.5, -i); },
         [](const CImageFrame& f) { return f.m_nSolvedObjects; },
         [](const CImageFrame& f) { return f.m_SolvedObjects.multiplier; },
         [](const CImageFrame& f) { return f.m_SolvedObjects.Capacity(); },
         [](const CImageFrame& f, int i) {
             const auto& l = f.m_SolvedObjects;
             // The object index is shifted by 3, so it differs from x in the same row: row 10
             // holds x 10 and index 13.
             return l.x[i] == i && l.y[i] == 2 && l.objectIndex[i] == i + 3 && l.ra[i] == 12.5 && l.dec[i] == -i;
         }},
        {"reference",
         [](CImageFrame& f, int i) { f.AddReferenceStar(i, 2, i + 3, 0.25, -i); },
         [](const CImageFrame& f) { return f.m_nReferenceStars; },
         [](const CImageFrame& f) { return f.m_ReferenceStars.multiplier; },
         [](const CImageFrame& f) { return f.m_ReferenceStars.Capacity(); },
         [](const CImageFrame& f, int i) {
             const auto& l = f.m_ReferenceStars;
             return l.x[i] == i && l.y[i] == 2 && l.objectIndex[i] == i + 3 && l.dx[i] == 0.25 && l.dy[i] == -i;
         }},
        {"outline",
         [](CImageFrame& f, int i) { f.AddOutlinePixel(i, -i); },
         [](const CImageFrame& f) { return f.m_nOutlinePixels; },
         [](const CImageFrame& f) { return f.m_OutlinePixels.multiplier; },
         [](const CImageFrame& f) { return f.m_OutlinePixels.Capacity(); },
         [](const CImageFrame& f, int i) { return f.m_OutlinePixels.x[i] == i && f.m_OutlinePixels.y[i] == -i; }},
        {"data above model",
         [](CImageFrame& f, int i) { f.AddDataAboveModelPixel(i, 2 * i); },
         [](const CImageFrame& f) { return f.m_nDataAboveModelPixels; },
         [](const CImageFrame& f) { return f.m_DataAboveModelPixels.multiplier; },
         [](const CImageFrame& f) { return f.m_DataAboveModelPixels.Capacity(); },
         [](const CImageFrame& f, int i) {
             // y is 2 * i here and 3 * i in the next probe, so rows of the two pixel lists differ
             // from row 1 on: row 4 holds 8 here and 12 there.
             return f.m_DataAboveModelPixels.x[i] == i && f.m_DataAboveModelPixels.y[i] == 2 * i;
         }},
        {"model above data",
         [](CImageFrame& f, int i) { f.AddModelAboveDataPixel(i, 3 * i); },
         [](const CImageFrame& f) { return f.m_nModelAboveDataPixels; },
         [](const CImageFrame& f) { return f.m_ModelAboveDataPixels.multiplier; },
         [](const CImageFrame& f) { return f.m_ModelAboveDataPixels.Capacity(); },
         [](const CImageFrame& f, int i) {
             return f.m_ModelAboveDataPixels.x[i] == i && f.m_ModelAboveDataPixels.y[i] == 3 * i;
         }},
        {"found",
         [](CImageFrame& f, int i) { f.AddFoundStar(i, 1, 2, 3, 4, 5, 6, i % 2, 8, i + 9, 10.5); },
         [](const CImageFrame& f) { return f.m_nFoundStars; },
         [](const CImageFrame& f) { return f.m_FoundStars.multiplier; },
         [](const CImageFrame& f) { return f.m_FoundStars.Capacity(); },
         [](const CImageFrame& f, int i) {
             const auto& l = f.m_FoundStars;
             // selected alternates between 0 and 1 with i % 2, while count follows i + 9, so both
             // integer columns vary from row to row.
             return l.x[i] == i && l.y[i] == 1 && l.size[i] == 2 && l.background[i] == 3 && l.centroidX[i] == 4 &&
                    l.centroidY[i] == 5 && l.flux[i] == 6 && l.selected[i] == i % 2 && l.value[i] == 8 &&
                    l.count[i] == i + 9 && l.peak[i] == 10.5;
         }},
        {"aperture",
         [](CImageFrame& f, int i) { f.AddApertureSum(i * 1.5, i, -1.0); },
         [](const CImageFrame& f) { return f.m_nApertureSums; },
         [](const CImageFrame& f) { return f.m_ApertureSums.multiplier; },
         [](const CImageFrame& f) { return f.m_ApertureSums.Capacity(); },
         [](const CImageFrame& f, int i) {
             return f.m_ApertureSums.sum[i] == i * 1.5 && f.m_ApertureSums.pixelCount[i] == i &&
                    f.m_ApertureSums.starValue[i] == -1.0;
         }},
        {"label",
         [](CImageFrame& f, int i) { f.AddObjectLabel(i, -i, std::to_string(i).insert(0, 1, 'L').c_str()); },
         [](const CImageFrame& f) { return f.m_nObjectLabels; },
         [](const CImageFrame& f) { return f.m_ObjectLabels.multiplier; },
         [](const CImageFrame& f) { return f.m_ObjectLabels.Capacity(); },
         [](const CImageFrame& f, int i) {
             // insert(0, 1, 'L') puts one L in front, so row 12 is named "L12". The string passed
             // to the append is a temporary that dies with that statement, so the list must hold
             // its own copy of the characters for this comparison to succeed.
             return f.m_ObjectLabels.x[i] == i && f.m_ObjectLabels.y[i] == -i &&
                    std::string(f.m_ObjectLabels.name[i].data()) == std::to_string(i).insert(0, 1, 'L');
         }},
    };
}

// Walks each list over two block boundaries, then empties it. Capacity has to equal multiplier
// times 250 at every stop, and all rows written before a growth must survive it.
TEST(ImageFrameLists, EveryListGrowsByBlocksOf250AndKeepsItsRows)
{
    for (const ListProbe& p : AllLists()) {
        SCOPED_TRACE(p.name);
        // A fresh frame per probe: the expectations below start from count 0 and multiplier 1,
        // which a frame used by an earlier probe would no longer give.
        CImageFrame f;
        EXPECT_EQ(f.m_nListBlock, 250);
        EXPECT_EQ(p.count(f), 0);
        EXPECT_EQ(p.multiplier(f), 1);
        // The first block is there before anything is appended.
        EXPECT_EQ(p.capacity(f), 250u);
        for (int i = 0; i < 250; ++i)
            p.append(f, i);
        // Row 249 fills the block exactly. Growth waits for the append that needs more room and
        // does not happen as soon as the list is full.
        EXPECT_EQ(p.multiplier(f), 1);
        p.append(f, 250); // the 251st row
        EXPECT_EQ(p.count(f), 251);
        EXPECT_EQ(p.multiplier(f), 2);
        EXPECT_EQ(p.capacity(f), 500u);
        // Adds 250 rows, indexes 251 to 500. Index 499 fills the second block, and index 500, the
        // 501st row, forces the third.
        for (int i = 251; i < 501; ++i)
            p.append(f, i);
        EXPECT_EQ(p.multiplier(f), 3);
        EXPECT_EQ(p.capacity(f), 750u);
        EXPECT_EQ(p.count(f), 501);
        // -1 means no difference found; the loop ends at the first bad row, whose index then
        // appears in the failure message.
        int bad = -1;
        for (int i = 0; i < 501 && bad < 0; ++i)
            if (!p.check(f, i))
                bad = i;
        EXPECT_EQ(bad, -1) << "first row that differs";

        // Emptying keeps capacity and multiplier; the next append is row 0.
        f.ClearLists();
        EXPECT_EQ(p.count(f), 0);
        EXPECT_EQ(p.multiplier(f), 3);
        EXPECT_EQ(p.capacity(f), 750u);
        p.append(f, 0);
        // A count of 1 shows that the append started over at row 0 instead of continuing after the
        // 501 old rows.
        EXPECT_EQ(p.count(f), 1);
        EXPECT_TRUE(p.check(f, 0));
        EXPECT_EQ(p.multiplier(f), 3);
    }
}

// The counts are public and callers change them directly, so an append has to cope with a count
// that does not match the rows stored.
TEST(ImageFrameLists, DroppingRowsAndAppendingAgainStaysInBounds)
{
    CImageFrame f;
    for (int i = 0; i < 3; ++i)
        f.AddMarkedObject(i, i, 1);
    // Callers drop the last row by lowering the count; too far must not make
    // the next append write before the columns.
    f.m_nMarkedObjects -= 5;
    // The count is 3 - 5 = -2 at this point. The append must treat it as 0, write row 0 and leave
    // the count at 1.
    f.AddMarkedObject(9, 9, 1);
    EXPECT_EQ(f.m_nMarkedObjects, 1);
    EXPECT_EQ(f.m_MarkedObjects.x[0], 9);
    // A count raised beyond the capacity grows the list far enough.
    f.m_nMarkedObjects = 600;
    // With capacity 250 and a count of 600, growing by a single block would give only 500 rows, so
    // growth must continue until row 600 fits.
    f.AddMarkedObject(7, 7, 1);
    EXPECT_EQ(f.m_nMarkedObjects, 601);
    EXPECT_GE(f.m_MarkedObjects.Capacity(), 601u);
    EXPECT_EQ(f.m_MarkedObjects.x[600], 7);
}

// The ninth argument is the catalog index. A row counts as identified or unidentified only if
// neither coordinate is negative; after that the index decides, with 5 counted as identified and
// -1 and -1000 as unidentified.
TEST(ImageFrameLists, MeasuredObjectCounters)
{
    CImageFrame f;
    f.AddMeasuredObject(-1, -1, 1, 1, 1, 1, 1, 1, 5, 0, 0);
    // The row itself is stored although its negative coordinates keep it out of both counters, so
    // the two counters need not add up to the list's count.
    EXPECT_EQ(f.m_nMeasuredObjects, 1);
    EXPECT_EQ(f.m_nIdentifiedObjects, 0);
    EXPECT_EQ(f.m_nUnidentifiedObjects, 0);
    f.AddMeasuredObject(10, -1, 1, 1, 1, 1, 1, 1, -1, 0, 0);
    // One negative coordinate is enough to leave a row uncounted, here y = -1 beside a valid x =
    // 10.
    EXPECT_EQ(f.m_nUnidentifiedObjects, 0);
    f.AddMeasuredObject(10, 20, 1, 1, 1, 1, 1, 1, 5, 0, 0);
    EXPECT_EQ(f.m_nIdentifiedObjects, 1);
    // Zero is a valid coordinate: this row at (0, 0) and the next one make up the two unidentified
    // objects.
    f.AddMeasuredObject(0, 0, 1, 1, 1, 1, 1, 1, -1, 0, 0);
    f.AddMeasuredObject(3, 4, 1, 1, 1, 1, 1, 1, -1000, 0, 0);
    EXPECT_EQ(f.m_nIdentifiedObjects, 1);
    EXPECT_EQ(f.m_nUnidentifiedObjects, 2);
    // Follows the number of rows, not of counted ones: five appended, of which 1 + 2 = 3 were
    // counted.
    EXPECT_EQ(f.m_nMaxMeasuredObjects, 5);

    // Counters restart when the list was emptied by lowering the count.
    f.m_nMeasuredObjects = 0;
    // Deliberately wrong values: the append that finds the count at 0 must reset both before
    // counting its own row, which gives 1 and 0 instead of 8 and 9.
    f.m_nIdentifiedObjects = 7;
    f.m_nUnidentifiedObjects = 9;
    f.AddMeasuredObject(1, 1, 1, 1, 1, 1, 1, 1, 2, 0, 0);
    EXPECT_EQ(f.m_nIdentifiedObjects, 1);
    EXPECT_EQ(f.m_nUnidentifiedObjects, 0);
    EXPECT_EQ(f.m_nMaxMeasuredObjects, 5); // the largest count seen stays
}

// Rows 0 to 4 take one kind of name each; the contents are compared only after further appends
// have made the list grow.
TEST(ImageFrameLists, LabelNamesCopyAtMost34BytesAndNeverPastTheTerminator)
{
    CImageFrame f;
    // A 33-character name with its terminator stays whole after growth.
    const std::string longName(33, 'N');
    f.AddObjectLabel(1, 2, longName.c_str());
    // A short name in a buffer that ends right after its terminator: reading
    // 34 bytes would run past the caller's buffer.
    auto shortBuffer = std::make_unique<char[]>(5);
    // Four characters and the terminator fill the buffer exactly.
    std::memcpy(shortBuffer.get(), "MP-1", 5);
    f.AddObjectLabel(3, 4, shortBuffer.get());
    // A blank-padded 34-byte buffer without a terminator (minor-planet labels).
    auto padded = std::make_unique<char[]>(34);
    std::memset(padded.get(), ' ', 34);
    // Copies the ten characters without their terminator, so the buffer holds no zero byte and
    // only the limit of 34 can end the copy.
    std::memcpy(padded.get(), "MP - Ceres", 10);
    f.AddObjectLabel(5, 6, padded.get());
    // A longer text is cut at 34 bytes.
    const std::string tooLong(50, 'Z');
    f.AddObjectLabel(7, 8, tooLong.c_str());
    // A null name is accepted and still takes up a row, so the columns and the count stay in step.
    f.AddObjectLabel(9, 10, nullptr);
    // 5 + 300 = 305 rows exceed the first block, so the five names above have been through a
    // growth before they are compared.
    for (int i = 0; i < 300; ++i)
        f.AddObjectLabel(i, i, "x");
    ASSERT_EQ(f.m_ObjectLabels.multiplier, 2);

    const auto& names = f.m_ObjectLabels.name;
    // The length of 34 is given explicitly, since the names may contain zero bytes or have none;
    // 33 letters and one terminator make up the full width.
    EXPECT_EQ(std::string(names[0].data(), 34), longName + std::string(1, '\0'));
    // Bytes after a short name are zero, 4 + 30 = 34, so nothing left over shows behind it.
    EXPECT_EQ(std::string(names[1].data(), 34), std::string("MP-1") + std::string(30, '\0'));
    EXPECT_EQ(std::string(names[2].data(), 34), std::string(padded.get(), 34));
    // A cut name fills all 34 bytes and leaves no terminator among them, so code reading a name
    // must limit itself to that width.
    EXPECT_EQ(std::string(names[3].data(), 34), std::string(34, 'Z'));
    EXPECT_EQ(std::string(names[4].data(), 34), std::string(34, '\0'));
    EXPECT_EQ(f.m_nLabelNameWidth, 34);
}

TEST(ImageFrameLists, ClearListsResetsCountsAndKeepsTheRest)
{
    CImageFrame f;
    // Valid coordinates and index 3 make this an identified object, so the zero expected for that
    // counter after clearing is a real reset.
    f.AddMeasuredObject(1, 1, 1, 1, 1, 1, 1, 1, 3, 0, 0);
    f.AddMarkedObject(1, 1, 1);
    f.AddObjectLabel(1, 1, "a");
    f.AddFoundStar(1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1);
    // Set by hand, and it stays at 1 even though the list of found stars is emptied; code that
    // clears the lists must reset it separately if it needs to.
    f.m_nSelectedFoundStars = 1;
    f.m_CatalogStars.Ra = {1.5};
    f.m_plate.xi_x = 2.5;
    f.m_inversePlate.x_0 = 7;
    f.m_bPlateSolved = 1;
    f.m_dNoise = 4;
    f.m_dSampleSigma = 5;
    f.m_dRaMin = 3;
    f.m_nMaxMeasuredObjects = 1;

    f.ClearLists();
    EXPECT_EQ(f.m_nMeasuredObjects, 0);
    EXPECT_EQ(f.m_nMarkedObjects, 0);
    EXPECT_EQ(f.m_nObjectLabels, 0);
    EXPECT_EQ(f.m_nFoundStars, 0);
    EXPECT_EQ(f.m_nIdentifiedObjects, 0);
    EXPECT_EQ(f.m_nUnidentifiedObjects, 0);
    // These fields return to markers, -1 for the noise and sigma and -100 for the right ascension
    // limit, not to 0.
    EXPECT_EQ(f.m_dNoise, -1);
    EXPECT_EQ(f.m_dSampleSigma, -1);
    EXPECT_EQ(f.m_dRaMin, -100);
    // Kept.
    EXPECT_EQ(f.m_nSelectedFoundStars, 1);
    EXPECT_EQ(f.m_CatalogStars.Ra.size(), 1u);
    EXPECT_EQ(f.m_plate.xi_x, 2.5);
    EXPECT_EQ(f.m_inversePlate.x_0, 7);
    EXPECT_EQ(f.m_bPlateSolved, 1);
    EXPECT_EQ(f.m_nMaxMeasuredObjects, 1);
    // The rows stay in the columns: raising a count brings them back.
    f.m_nMarkedObjects = 1;
    // Clearing resets counts and does not wipe columns, so the count alone decides which rows are
    // valid.
    EXPECT_EQ(f.m_MarkedObjects.x[0], 1);
}

} // namespace
