/*
 * Pins the bytes PackMinorPlanetRecord writes and checks that UnpackMinorPlanetRecords reads them
 * back. A record is 74 bytes: five doubles of 8 bytes and a label of 34, blank-padded or cut.
 * Records are joined end to end with nothing between them, so both directions must agree on that
 * size.
 */
#include "frame/analysis/MinorPlanetRecords.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using frame::MinorPlanetPositionRecord;

// Golden bytes of one record: five little-endian doubles, then the label.
TEST(MinorPlanetRecords, PacksFiveLittleEndianDoublesAndTheLabel)
{
    MinorPlanetPositionRecord r;
    r.mjd = 1.0;            // 3FF0000000000000
    r.ra = -2.0;            // C000000000000000
    r.dec = 0.5;            // 3FE0000000000000
    r.motion = 0.0;
    r.positionAngle = 270.0; // 4070E00000000000
    r.label = frame::MinorPlanetLabel("MP -   (433) Eros");

    const std::string bytes = frame::PackMinorPlanetRecord(r);
    ASSERT_EQ(bytes.size(), frame::kMinorPlanetRecordSize);
    // The explicit length 40 is needed: the literal starts with a zero byte, and a string built
    // without a length would end there and be empty.
    const std::string doubles("\0\0\0\0\0\0\xF0\x3F"
                              "\0\0\0\0\0\0\0\xC0"
                              "\0\0\0\0\0\0\xE0\x3F"
                              "\0\0\0\0\0\0\0\0"
                              "\0\0\0\0\0\xE0\x70\x40",
                              40);
    EXPECT_EQ(bytes.substr(0, 40), doubles);
    EXPECT_EQ(bytes.substr(40), "MP -   (433) Eros                 ");
}

TEST(MinorPlanetRecords, UnpacksWholeRecordsAndIgnoresAPartialTail)
{
    MinorPlanetPositionRecord a, b;
    a.mjd = 61000.25, a.ra = 5.5, a.dec = -12.75, a.motion = 0.3, a.positionAngle = 91.5;
    a.label = frame::MinorPlanetLabel("MP - first label that is longer than thirty-four");
    b = a;
    b.mjd = 61001.0, b.label = frame::MinorPlanetLabel("MP - second");
    // Two records and 30 stray bytes make 74 + 74 + 30 = 178 bytes, so only two whole records fit.
    const std::string file =
        frame::PackMinorPlanetRecord(a) + frame::PackMinorPlanetRecord(b) + std::string(30, 'x');

    const auto records = frame::UnpackMinorPlanetRecords(file);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].mjd, a.mjd);
    EXPECT_EQ(records[0].ra, a.ra);
    EXPECT_EQ(records[0].dec, a.dec);
    EXPECT_EQ(records[0].motion, a.motion);
    EXPECT_EQ(records[0].positionAngle, a.positionAngle);
    EXPECT_EQ(records[0].LabelText(), "MP - first label that is longer th");
    EXPECT_EQ(records[1].mjd, 61001.0);
    EXPECT_EQ(records[1].LabelText(), "MP - second                       ");

    // One byte short of a single record.
    EXPECT_TRUE(frame::UnpackMinorPlanetRecords(std::string(73, 'x')).empty());
}

} // namespace
