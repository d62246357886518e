// The number and designation fields of an observation from the object's
// nearest label: the label rules in order, packed designations and numbers,
// the comet rule of the global solution and the distance limit.
#include "reduction/ObjectDesignation.h"

#include "frame/ImageFrame.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using reduction::DesignationFromLabel;
using reduction::DesignationFields;

const std::string k13(13, ' ');

TEST(ObjectDesignation, LabelRules)
{
    const struct {
        std::string text;
        bool global;
        const char* number;
        const char* designation;
        const char* log; // the two fields of the "  8  1" record
    } rows[] = {
        // Rule 1, a number in parentheses.
        {"MP - (1234) Ceres", true, "01234", "       ", "01234 0000000"},
        {"MP -        (12893)", true, "12893", "       ", "12893 0000000"},
        {"MP -        (A0001)", true, "A0001", "       ", "A0001 0000000"},
        {"MP - (123)", false, "00123", "       ", "00123 0000000"},
        {"MP - (1234567890)", false, "     ", "       ", "00000 0000000"},
        // Six-digit numbers go in their packed form instead of losing a digit.
        {"MP - (100001)", true, "A0001", "       ", "A0001 0000000"},
        {"MP -        (123456) Name", true, "C3456", "       ", "C3456 0000000"},
        {"MP - (0619999)", true, "z9999", "       ", "z9999 0000000"},
        {"MP - (620000)", true, "~0000", "       ", "~0000 0000000"},
        // Rule 1, a year and a designation to pack.
        {"MP - 2004 AB12 ", true, "     ", "K04A12B", "00000 K04A12B"},
        {"MP - 1998 SQ108 ", true, "     ", "J98SA8Q", "00000 J98SA8Q"},
        {"MP - 2004 A12 ", true, "     ", "K04A120", "00000 K04A120"},
        {"MP - 2004 AB12            18.5   ", true, "     ", "K04A12B", "00000 K04A12B"},
        // The count is read from the text without its last character.
        {"MP - 2004 AB12", true, "     ", "K04A01B", "00000 K04A01B"},
        {"MP - 2004 ab12 ", true, "     ", "       ", "00000 0000000"},
        {"MP - 2004 A-12 ", true, "     ", "       ", "00000 0000000"},
        {"MP - 2004 AB0 ", true, "     ", "       ", "00000 0000000"},
        {"MP - 1850 AB12 ", true, "     ", "       ", "00000 0000000"},
        {"MP - 2100 AB12 ", true, "     ", "       ", "00000 0000000"},
        {"MP - Vesta", true, "     ", "       ", "00000 0000000"},
        // Rule 2, a provisional designation after thirteen blanks.
        {k13 + "K04A12B", true, "     ", "K04A12B", "00000 K04A12B"},
        {k13 + "A12B", true, "     ", "000A12B", "00000 000A12B"},
        {"   AB", true, "     ", "0000000", "00000 0000000"},
        // Rule 3.
        {"Star 12", true, "     ", "       ", "00000 0000000"},
        {"", true, "     ", "       ", "00000 0000000"},
        // Rule 4: 'J' or 'K' in column 15 overrides the rules above.
        {"MP - (1234)   K04A12B", true, "     ", "K04A12B", "00000 K04A12B"},
        {"XXXXXXXXXXXXXXJ98SA8Q", true, "     ", "J98SA8Q", "00000 J98SA8Q"},
        {"XXXXXXXXXXXXXXK9", true, "     ", "K9     ", "00000 K900000"},
        // Rule 5, the comet rule: global solution only, the log keeps the blanks.
        {"     PK04A12", true, "    P", "K04A12 ", "    P K04A12 "},
        {"     CK04A12B", true, "    C", "K04A12B", "    C K04A12B"},
        {"     PK04A12", false, "     ", "0000000", "00000 0000000"},
        {"DXXXXPK04A12B", false, "     ", "       ", "00000 0000000"},
        {"DXXXX1K04A12B", true, "    1", "K04A12B", "    1 K04A12B"},
    };
    for (const auto& r : rows) {
        const DesignationFields f = DesignationFromLabel(r.text, r.global);
        EXPECT_EQ(f.number, r.number) << "label \"" << r.text << "\"" << (r.global ? " global" : " local");
        EXPECT_EQ(f.designation, r.designation) << "label \"" << r.text << "\"" << (r.global ? " global" : " local");
        EXPECT_EQ(reduction::LogDesignationFields(f), r.log) << "label \"" << r.text << "\"";
    }
}

TEST(ObjectDesignation, NearestLabelWithinFiveSquarePixels)
{
    CImageFrame frame;
    frame.AddObjectLabel(10, 10, "MP - (1)");
    frame.AddObjectLabel(20, 20, "MP - (2)");
    frame.AddObjectLabel(30, 30, "MP - (3)");
    frame.AddObjectLabel(32, 30, "MP - (4)");
    frame.AddObjectLabel(50, 50, "MP - (1234)   K04A12B");
    // Squared distance exactly 5 belongs; the first label wins a tie.
    EXPECT_EQ(reduction::NearestObjectLabel(frame, 11, 12), 0);
    EXPECT_EQ(reduction::NearestObjectLabel(frame, 12, 11.5), -1);
    EXPECT_EQ(reduction::NearestObjectLabel(frame, 15, 15), -1);
    EXPECT_EQ(reduction::NearestObjectLabel(frame, 31, 30), 2);
    EXPECT_EQ(reduction::NearestObjectLabel(frame, 31.6, 30), 3);
    EXPECT_EQ(reduction::NearestObjectLabel(frame, 20.4, 19.7), 1);

    EXPECT_EQ(reduction::ObjectDesignation(frame, 31, 31, true).number, "00003");
    // A label beyond the limit changes nothing, whatever its column 15 holds.
    const DesignationFields far = reduction::ObjectDesignation(frame, 53, 50, true);
    EXPECT_EQ(far.number, "     ");
    EXPECT_EQ(far.designation, "       ");
    EXPECT_EQ(reduction::ObjectDesignation(frame, 51, 51, true).designation, "K04A12B");

    CImageFrame empty;
    EXPECT_EQ(reduction::NearestObjectLabel(empty, 0, 0), -1);
}

TEST(ObjectDesignation, FullWidthLabelWithoutTerminator)
{
    // A label of the field search fills the 34-byte buffer with no zero after it.
    const std::string text = "MP - 2004 AB12                18.5";
    ASSERT_EQ(text.size(), 34u);
    CImageFrame frame;
    frame.AddObjectLabel(100, 200, text.c_str());
    const DesignationFields f = reduction::ObjectDesignation(frame, 100.5, 200.5, true);
    EXPECT_EQ(f.designation, "K04A12B");
    EXPECT_EQ(f.number, "     ");
}

} // namespace
