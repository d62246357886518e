// const62.dt: the fixed fields, the shipped identity file, and the files the
// constructor refuses.
#include "MeasureTestSupport.h"

#include "measure/ProfileFitter.h"
#include "platform/FileError.h"

#include <gtest/gtest.h>

// Checks how four matrix values are read from fixed character positions in const62.dt and how the
// fitter's constructors obtain them. The first test calls ReadPixelToSky on files it writes
// itself. The second lets the default constructor look for the file, then passes a matrix
// directly. A file of 119 characters is accepted, one of 118 is not.
TEST(PixelToSky, FixedFieldsReadOneByOne)
{
    measure_test::TempFolder folder;
    const std::string path = folder.Path() + "const62.dt";
    double m[4] = {};

    // The shipped file is the identity.
    measure_test::WriteFile(path, measure_test::IdentityConst62());
    CProfileFitter::ReadPixelToSky(path, m);
    EXPECT_EQ(m[0], 1.0);
    EXPECT_EQ(m[1], 0.0);
    EXPECT_EQ(m[2], 0.0);
    EXPECT_EQ(m[3], 1.0);

    // Numbers of 23 characters separated by CR, field 3 skipped; digits that
    // touch the next field do not run into it.
    std::string text = "     1.250000000000e+00\r    -2.500000000000e-01\r9.99999999999999999e+99"
                       "\r     3.750000000000e-01\r     8.000000000000e-01";
    ASSERT_EQ(text.size(), 119u);
    measure_test::WriteFile(path, text);
    CProfileFitter::ReadPixelToSky(path, m);
    EXPECT_EQ(m[0], 1.25);
    EXPECT_EQ(m[1], -0.25);
    EXPECT_EQ(m[2], 0.375);
    EXPECT_EQ(m[3], 0.8);

    // The first field takes 23 characters and the four after it 24 each, 23 + 4 * 24 = 119; the
    // CR's place belongs to the field that follows. Here a digit stands in that place, so reading
    // the second field one character later would give 0.5 instead of 4.5.
    const auto field = [](const char* number) { return (std::string(number) + std::string(24, ' ')).substr(0, 24); };
    text = "12345678901234567890123" + field("4.5") + field("7") + field("8") + field("0.5xyz");
    ASSERT_EQ(text.size(), 119u);
    measure_test::WriteFile(path, text);
    CProfileFitter::ReadPixelToSky(path, m);
    EXPECT_DOUBLE_EQ(m[0], 12345678901234567890123.0);
    EXPECT_EQ(m[1], 4.5);
    EXPECT_EQ(m[2], 8.0);
    EXPECT_EQ(m[3], 0.5);
}

TEST(PixelToSky, MissingOrShortFileIsAFileError)
{
    measure_test::ScopedFolders folders;
    EXPECT_NO_THROW(CProfileFitter());
    std::filesystem::remove(folders.Path() + "const62.dt");
    EXPECT_THROW(CProfileFitter(), platform::FileError);
    measure_test::WriteFile(folders.Path() + "const62.dt", std::string(118, ' '));
    EXPECT_THROW(CProfileFitter(), platform::FileError);
    // One character more than the refused 118 is enough, and blank fields read as 0.
    measure_test::WriteFile(folders.Path() + "const62.dt", std::string(119, ' '));
    CProfileFitter blank;
    for (double v : blank.m_dPixelToSky)
        EXPECT_EQ(v, 0.0);

    // The blank file is still in place, so -0.1 can only come from the array passed in.
    const double given[4] = {0.5, 0.1, -0.1, 0.5};
    CProfileFitter fitter(given);
    EXPECT_EQ(fitter.m_dPixelToSky[2], -0.1);
    EXPECT_EQ(fitter.m_nIterationLimit, 200);
}
