// The detection-limit studies: golden lines of limmag.otl and limmag2.otl on
// hand-built star lists, the 3000-strongest cut, limur3.otl against a
// brute-force count over ThresholdForCount's selections, and the refusals.
#include "frame/ImageFrame.h"
#include "platform/CRuntime.h"
#include "platform/TempFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t from = 0;
    for (std::size_t end = text.find("\r\n"); end != std::string::npos; end = text.find("\r\n", from)) {
        lines.push_back(text.substr(from, end - from));
        from = end + 2;
    }
    EXPECT_EQ(from, text.size()) << "text after the last \\r\\n";
    return lines;
}

// Runs a test in a fresh current folder.
struct DetectionLimits : ::testing::Test {
    testing_support::TempFolder dir{"limits"};
    fs::path oldCwd = fs::current_path();
    CImageFrame frame;

    void SetUp() override
    {
        fs::current_path(dir.Path());
        ASSERT_TRUE(frame.AllocatePixels(16, 200, 200));
    }
    void TearDown() override { fs::current_path(oldCwd); }

    // A found star of log-signal s.
    static void Found(CImageFrame& f, double x, double y, double s)
    {
        f.AddFoundStar(x, y, 2, 0, 0, 0, 0, 1, 0, 1, std::exp(s) - 1);
    }
    void Identified(double x, double y, double radius, double mag)
    {
        frame.m_CatalogStars.Mag1.push_back(mag);
        frame.AddMarkedObjectWithIndex(x, y, radius, static_cast<int>(frame.m_CatalogStars.Mag1.size()) - 1);
    }
    // Three identified stars of magnitudes 10.0, 10.3 and 10.6 with found
    // stars of log-signals 5, 4 and 3 (one 1.5 px off), a spurious found
    // star of log-signal 2, and a marked object without a catalogue row.
    void ThreeStars()
    {
        Identified(50, 50, 3, 10.0);
        Identified(100, 100, 3, 10.3);
        Identified(150, 50, 3, 10.6);
        frame.AddMarkedObject(20, 180, 3);
        Found(frame, 51.5, 50, 5);
        Found(frame, 100, 100, 4);
        Found(frame, 150, 50, 3);
        Found(frame, 20, 180, 2);
    }
};

TEST_F(DetectionLimits, LimitingMagnitudeFindsTheLevelOfEachLimit)
{
    ThreeStars();
    ASSERT_EQ(frame.StudyLimitingMagnitude(), 1);
    // Levels run 2 + 3 i / 120: above 2 all three, above 3 the two
    // brightest, above 4 the brightest; the limit 10.6 - 3 × 0.1, a hair
    // below 10.3 in doubles, still holds the star of 10.3.
    EXPECT_EQ(ReadAll("limmag.otl"), "10.6   2.00000000  1.0000  1.0000  1.0000     3      3\r\n"
                                     "10.5   3.00000000  1.0000  1.0000  1.0000     2      2\r\n"
                                     "10.4   3.00000000  1.0000  1.0000  1.0000     2      2\r\n"
                                     "10.3   3.00000000  1.0000  1.0000  1.0000     2      2\r\n"
                                     "10.2   4.00000000  1.0000  1.0000  1.0000     1      1\r\n"
                                     "10.1   4.00000000  1.0000  1.0000  1.0000     1      1\r\n"
                                     "10.0   4.00000000  1.0000  1.0000  1.0000     1      1\r\n");
}

TEST_F(DetectionLimits, PartialAgreementAndTheMatchRadius)
{
    // Found stars 3 px from the identified ones: beyond a radius of 2 (the
    // smallest taken), inside one of 4.
    Identified(50, 50, 1, 12.0);
    Identified(100, 100, 4, 12.0);
    Found(frame, 53, 50, 3);
    Found(frame, 100, 103, 3);
    Found(frame, 150, 150, 1);
    Found(frame, 160, 150, 1);
    ASSERT_EQ(frame.StudyLimitingMagnitude(), 1);
    // At the lowest level (1) both stars of log-signal 3 are above: one of
    // the two identified stars is found, one of the two found stars
    // identified; higher levels keep the same shares until 3.
    EXPECT_EQ(ReadAll("limmag.otl"), "12.0   1.00000000  0.5000  0.5000  0.2500     2      2\r\n");
}

TEST_F(DetectionLimits, PairStudyUsesTheStrongest3000OfEachFrame)
{
    ThreeStars();
    // The second frame: the same field with the brightness order of the two
    // brightest exchanged.
    std::vector<double> x2 = {51, 100, 150, 20}, y2 = {50, 100, 50, 180};
    std::vector<double> p2 = {std::exp(4.0) - 1, std::exp(5.0) - 1, std::exp(3.0) - 1, std::exp(2.0) - 1};
    ASSERT_EQ(frame.StudyLimitingMagnitudePair(x2.data(), y2.data(), p2.data(), 4), 1);
    const std::string single = ReadAll("limmag.otl");
    EXPECT_EQ(Lines(single).size(), 7u);
    // limmag2: from 10.2 only the star of 10.0 counts; it is the fainter of
    // the two found stars above 3, and above 4 it would be lost.
    EXPECT_EQ(ReadAll("limmag2.otl"), "10.6   2.00000000  1.0000  1.0000      3      3\r\n"
                                      "10.5   3.00000000  1.0000  1.0000      2      2\r\n"
                                      "10.4   3.00000000  1.0000  1.0000      2      2\r\n"
                                      "10.3   3.00000000  1.0000  1.0000      2      2\r\n"
                                      "10.2   3.00000000  1.0000  0.5000      1      2\r\n"
                                      "10.1   3.00000000  1.0000  0.5000      1      2\r\n"
                                      "10.0   3.00000000  1.0000  0.5000      1      2\r\n");
    fs::remove("limmag.otl");
    ASSERT_EQ(frame.StudyLimitingMagnitude(), 1);
    EXPECT_EQ(ReadAll("limmag.otl"), single) << "the pair study's first table is the single study's";

    // 3000 brighter stars far from the identified ones push the three out
    // of the strongest 3000.
    std::vector<double> bx, by, bp;
    for (int i = 0; i < 3000; ++i) {
        Found(frame, 5 + (i % 60) * 0.5, 120 + (i / 60) * 0.5, 6 + i * 1e-4);
        bx.push_back(5 + (i % 60) * 0.5);
        by.push_back(120 + (i / 60) * 0.5);
        bp.push_back(std::exp(6 + i * 1e-4) - 1);
    }
    ASSERT_EQ(frame.StudyLimitingMagnitudePair(bx.data(), by.data(), bp.data(), 3000), 1);
    for (const char* file : {"limmag.otl", "limmag2.otl"})
        for (const std::string& line : Lines(ReadAll(file)))
            EXPECT_NE(line.find(" 0.0000  0.0000"), std::string::npos) << file << ": " << line;
}

TEST_F(DetectionLimits, CountLevelsAgreeWithABruteForceCount)
{
    // Two frames of one field: 800 stars, each kept in the second frame with
    // probability 0.8, moved by up to 2.5 px, with a new signal; 150 stars of
    // the second frame alone.
    std::mt19937_64 engine(62);
    std::uniform_real_distribution<double> pos(0, 200), shift(-2.5, 2.5), sig(1, 9), u(0, 1);
    std::vector<double> x2, y2, p2;
    for (int i = 0; i < 800; ++i) {
        const double x = pos(engine), y = pos(engine);
        Found(frame, x, y, sig(engine));
        if (u(engine) < 0.8) {
            x2.push_back(x + shift(engine));
            y2.push_back(y + shift(engine));
            p2.push_back(std::exp(sig(engine)) - 1);
        }
    }
    for (int i = 0; i < 150; ++i) {
        x2.push_back(pos(engine));
        y2.push_back(pos(engine));
        p2.push_back(std::exp(sig(engine)) - 1);
    }
    const int n1 = frame.m_nFoundStars, n2 = static_cast<int>(p2.size());
    ASSERT_EQ(frame.StudyCountLevels(x2.data(), y2.data(), p2.data(), n2), 1);
    const std::vector<std::string> lines = Lines(ReadAll("limur3.otl"));
    ASSERT_EQ(lines.size(), 599u) << "30000, 29950, ... 100";
    const frame::ColumnView<double> x1 = frame.m_FoundStars.x;
    const frame::ColumnView<double> y1 = frame.m_FoundStars.y;
    const frame::ColumnView<double> p1 = frame.m_FoundStars.peak;
    for (const int n : {30000, 1000, 700, 450, 250, 100}) {
        SCOPED_TRACE(n);
        const double t1 = CImageFrame::ThresholdForCount(p1, n1, n);
        const double t2 = CImageFrame::ThresholdForCount(p2.data(), n2, n);
        int m1 = 0, m2 = 0, matched1 = 0, matched2 = 0;
        auto near = [&](int i, int j) { return std::fabs(x1[i] - x2[j]) <= 2 && std::fabs(y1[i] - y2[j]) <= 2; };
        for (int i = 0; i < n1; ++i) {
            if (!(p1[i] > t1))
                continue;
            ++m1;
            for (int j = 0; j < n2; ++j)
                if (p2[j] > t2 && near(i, j)) {
                    ++matched1;
                    break;
                }
        }
        for (int j = 0; j < n2; ++j) {
            if (!(p2[j] > t2))
                continue;
            ++m2;
            for (int i = 0; i < n1; ++i)
                if (p1[i] > t1 && near(i, j)) {
                    ++matched2;
                    break;
                }
        }
        const double s1 = static_cast<double>(matched1) / m1, s2 = static_cast<double>(matched2) / m2;
        const std::string expected =
            platform::Format("%12.8f %12.8f %7.4f %7.4f %7.4f %5d %6d", std::log(std::max(t1, 0.0) + 1),
                             std::log(std::max(t2, 0.0) + 1), s1, s2, s1 * s2, matched1, n);
        EXPECT_EQ(lines[static_cast<std::size_t>((30000 - n) / 50)], expected);
    }
}

TEST_F(DetectionLimits, NothingToStudyOrNoWayToWrite)
{
    double x = 10, y = 10, p = 100;
    {
        SCOPED_TRACE("no found star, no identified star");
        EXPECT_EQ(frame.StudyLimitingMagnitude(), 0);
        EXPECT_EQ(frame.StudyCountLevels(&x, &y, &p, 1), 0);
        Found(frame, 10, 10, 3);
        EXPECT_EQ(frame.StudyLimitingMagnitude(), 0) << "no identified star";
        EXPECT_EQ(frame.StudyLimitingMagnitudePair(&x, &y, &p, 1), 0);
        EXPECT_EQ(frame.StudyCountLevels(&x, &y, &p, 0), 0) << "no star in the second frame";
        EXPECT_TRUE(fs::is_empty(dir.Path()));
    }
    {
        SCOPED_TRACE("a folder in the file's place");
        Identified(10, 10, 3, 11);
        fs::create_directory("limmag.otl");
        fs::create_directory("limur3.otl");
        EXPECT_EQ(frame.StudyLimitingMagnitude(), -1);
        EXPECT_EQ(frame.StudyLimitingMagnitudePair(&x, &y, &p, 1), -1);
        EXPECT_EQ(frame.StudyCountLevels(&x, &y, &p, 1), -1);
        EXPECT_TRUE(fs::is_directory("limmag.otl"));
        EXPECT_FALSE(fs::exists("limmag2.otl")) << "the pair study stops at its first table";
    }
}

} // namespace
