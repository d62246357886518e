// The expert test commands of the reduction through the view: the sample
// image of the record base, the least-squares self-test drawn on the view,
// the UCAC2 disc test through a double, the star-list identifications with
// the quiet flag and the LSPM stars on a frame with plate constants.
#include "MeasureFixture.h"

#include "app/ViewCommands.h"
#include "astro/LeastSquares.h"
#include "catalog/CatalogExtractor.h"
#include "platform/ByteOrder.h"
#include "platform/CRuntime.h"
#include "platform/ScriptedPrompter.h"

#include <gtest/gtest.h>

#include <QImage>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

using apptest::MeasureFixture;
using apptest::MoffatFits;

// The drive map of the test: letter=folder lines in a registry file, and the
// current folder, both restored at the end.
class DriveMap {
public:
    DriveMap(const std::string& file, const std::string& drives) : m_cwd(std::filesystem::current_path())
    {
        if (const char* old = std::getenv("ORVELA_REGISTRY"))
            m_old = old, m_had = true;
        std::ofstream(file) << "[Drives]\n" << drives;
        ::setenv("ORVELA_REGISTRY", file.c_str(), 1);
    }
    ~DriveMap()
    {
        std::filesystem::current_path(m_cwd);
        if (m_had)
            ::setenv("ORVELA_REGISTRY", m_old.c_str(), 1);
        else
            ::unsetenv("ORVELA_REGISTRY");
    }

private:
    std::filesystem::path m_cwd;
    std::string m_old;
    bool m_had = false;
};

class ExpertCommandsTest : public MeasureFixture {
protected:
    ExpertCommandsTest() : MeasureFixture("expert") {}
    void SetUp() override
    {
        MeasureFixture::SetUp();
        router.SetChain({&view->Commands(), &doc.Commands()});
    }
    platform::ui::CommandRouter router;
};

std::string SampleBase(std::int32_t number, const std::string& path)
{
    std::string bytes;
    platform::AppendLE<std::int32_t>(bytes, 2);
    for (const std::string& p : {std::string("C:\\img\\other.fit"), path}) {
        platform::AppendLE<std::int32_t>(bytes, number);
        platform::AppendLE<std::int32_t>(bytes, static_cast<std::int32_t>(p.size()));
        bytes += p;
    }
    return bytes;
}

} // namespace

TEST_F(ExpertCommandsTest, SampleImageOfTheLastFileNumber)
{
    DriveMap map(folder.Folder() + "registry.ini", "C=" + folder.Folder() + "\n");
    std::filesystem::create_directories(folder.path / "img");
    std::filesystem::create_directories(folder.path / "work");
    folder.Write("img/0042_b.fit", MoffatFits(32, 32, {{16, 16, 5000}}));
    folder.Write("baza.dbc", SampleBase(42, "C:\\img\\0042_b.fit"));
    // The current folder lies on drive C; its root holds the base.
    std::filesystem::current_path(folder.path / "work");

    view->m_strLastImagePath = "C:\\img\\0042_a.fit";
    ASSERT_TRUE(router.Execute(ID_LSQ_SAMPLE_TEST));
    ASSERT_NE(doc.m_pCurrentFrame, nullptr);
    EXPECT_EQ(doc.m_pCurrentFrame->m_strPath, folder.Folder() + "img/0042_b.fit");
    EXPECT_TRUE(shown.empty());

    view->m_strLastImagePath = "C:\\img\\0043_a.fit";
    ASSERT_TRUE(router.Execute(ID_LSQ_SAMPLE_TEST));
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], "Do not sample.");

    // No base, and a current folder on no mapped drive: a file message each.
    for (bool mapped : {true, false}) {
        SCOPED_TRACE(mapped);
        if (mapped)
            std::filesystem::remove(folder.path / "baza.dbc");
        else
            std::filesystem::current_path(std::filesystem::temp_directory_path());
        platform::ScriptedPrompter script;
        script.AnswerMessage(platform::MessageAnswer::Ok, "baza.dbc");
        platform::ScopedPrompter use(script);
        view->m_strLastImagePath = "C:\\img\\0042_a.fit";
        doc.m_pCurrentFrame->m_strPath = "unchanged";
        ASSERT_TRUE(router.Execute(ID_LSQ_SAMPLE_TEST));
        EXPECT_TRUE(script.Done()) << script.Report();
        EXPECT_EQ(doc.m_pCurrentFrame->m_strPath, "unchanged");
    }
}

TEST_F(ExpertCommandsTest, SelfTestDrawsTheSolversOwnResults)
{
    astro::CLeastSquares lsq;
    CorvelaView::FillLsqSelfTestSystem(lsq);
    EXPECT_DOUBLE_EQ(lsq.m_ppRows[0][0], 0.56789);
    EXPECT_DOUBLE_EQ(lsq.m_ppRows[0][1], 1.13578);
    EXPECT_NEAR(lsq.m_ppRows[0][2], 0.20367, 1e-12);
    EXPECT_NEAR(lsq.m_ppRows[1][0], std::fmod(12 * 0.56789, 1.5), 1e-9); // the 11th column wraps into row 1
    const double* solution = lsq.Solve(100, 10);
    const double* sigma = lsq.Errors(100, 10);

    // By its id, answered by the view before the document's empty handler.
    view->resize(400, 300);
    ASSERT_TRUE(router.Execute(ID_LSQ_SELF_TEST));
    ASSERT_EQ(view->m_transientTexts.size(), 10u);
    for (int k = 1; k <= 10; ++k) {
        const auto& t = view->m_transientTexts[static_cast<std::size_t>(k - 1)];
        EXPECT_EQ(t.x, 0);
        EXPECT_EQ(t.y, 16 * k);
        EXPECT_EQ(t.text, platform::Format("%.19f %.19f", solution[k - 1], sigma[k])) << k;
    }
    // Drawn over the next paint only.
    const QImage first = view->RenderClient();
    EXPECT_TRUE(view->m_transientTexts.empty());
    const QImage second = view->RenderClient();
    EXPECT_NE(first, second);
    EXPECT_FALSE(FindViewCommand(ID_LSQ_SELF_TEST)->menuText);
}

TEST_F(ExpertCommandsTest, Ucac2DiscTestCompactsWithTheFixedValuesFromG)
{
    DriveMap map(folder.Folder() + "registry.ini", "G=" + folder.Folder() + "cd\n");
    int calls = 0;
    view->m_compactUcac2 = [&](catalog::CCatalogExtractor& extractor, const catalog::ExtractionRequest& r) {
        ++calls;
        EXPECT_EQ(extractor.m_nSource, 1);
        EXPECT_EQ(r.RaCenter, 1800.0);
        EXPECT_EQ(r.DecCenter, 600.0);
        EXPECT_EQ(r.RaSize, 5.0);
        EXPECT_EQ(r.DecSize, 30.0);
        EXPECT_EQ(r.MagMin, 0.0);
        EXPECT_EQ(r.MagMax, 30.0);
        EXPECT_EQ(r.Folder, folder.Folder() + "cd/");
    };
    ASSERT_TRUE(router.Execute(ID_UCAC2_DISC_TEST));
    EXPECT_EQ(calls, 1);

    DriveMap none(folder.Folder() + "registry2.ini", "");
    platform::ScriptedPrompter script;
    script.AnswerMessage(platform::MessageAnswer::Ok, "G:");
    platform::ScopedPrompter use(script);
    ASSERT_TRUE(router.Execute(ID_UCAC2_DISC_TEST));
    EXPECT_TRUE(script.Done()) << script.Report();
    EXPECT_EQ(calls, 1);
}

namespace {

// A list line for the pixel position p under the map x = X + 5, y = Y - 3.
std::string ListLine(double x, double y)
{
    return platform::Format("%.6f %.6f\r\n", x - 5, y + 3);
}

} // namespace

TEST_F(ExpertCommandsTest, StarListCommandsTakeTheQuietFlag)
{
    // Three basis stars and one more star; the frame's sky (1000) lies above
    // the centroid level, so every centroid is pulled toward its prediction.
    OpenFrame("list0001.fit", MoffatFits(400, 300, {{80.5, 70.5, 8000}, {300.5, 90.5, 8000},
                                                    {200.5, 230.5, 8000}, {150.5, 150.5, 8000}}));
    view->m_identifying.quiet = 1;
    view->m_properties.m_nAperture = 6;
    view->m_properties.m_dIdentMaxResidual = 1.0;
    const double basis[3][2] = {{80.5, 70.5}, {300.5, 90.5}, {200.5, 230.5}};
    const double extra[2] = {150.5, 150.5};
    std::string list, three;
    for (const auto& b : basis)
        list += ListLine(b[0], b[1]);
    list += ListLine(150.5, 150.5);
    for (int k = 4; k < 264; ++k)
        list += ListLine(-1000, -1000);
    for (int k = 0; k < 805; ++k) {
        const int b = k == 563 ? 0 : k == 53 ? 1 : k == 88 ? 2 : -1;
        three += b >= 0 ? ListLine(basis[b][0], basis[b][1]) : k == 7 ? ListLine(150.5, 150.5) : ListLine(-1000, -1000);
    }
    folder.Write("bhabl3a.txt", list);
    folder.Write("z09653.con", three);

    for (unsigned id : {ID_IDENTIFY_BY_LIST, ID_IDENTIFY_BY_THREE_STARS}) {
        SCOPED_TRACE(id);
        CImageFrame& f = Frame();
        f.m_nMeasuredObjects = 0;
        for (const auto& b : basis)
            f.AddMeasuredObject(b[0], b[1], 0, 0, 0, 0, 0, 0, -1, 0, 0);
        std::filesystem::remove(folder.path / "list0001.mfk");
        platform::ScriptedPrompter script; // quiet: no message
        platform::ScopedPrompter use(script);
        ASSERT_TRUE(router.Execute(id));
        EXPECT_TRUE(script.Asked().empty()) << script.Report();
        ASSERT_EQ(f.m_nMarkedObjects, 4);
        EXPECT_EQ(f.m_nMeasuredObjects, 0);
        EXPECT_EQ(f.m_MarkedObjects.radius[0], 6);
        // In list order; the whole sky of each disc counts, so a centroid
        // lies within a pixel of its prediction, which lies on its star.
        const double (*order[4])[2] = {&basis[0], &basis[1], &basis[2], &extra};
        if (id == ID_IDENTIFY_BY_THREE_STARS) // lines 7, 53, 88, 563
            order[0] = &extra, order[1] = &basis[1], order[2] = &basis[2], order[3] = &basis[0];
        for (int k = 0; k < 4; ++k) {
            EXPECT_NEAR(f.m_MarkedObjects.x[k], (*order[k])[0], 1.0) << k;
            EXPECT_NEAR(f.m_MarkedObjects.y[k], (*order[k])[1], 1.0) << k;
        }
        EXPECT_EQ(std::filesystem::exists(folder.path / "list0001.mfk"), id == ID_IDENTIFY_BY_LIST);
    }
}

TEST_F(ExpertCommandsTest, LspmStarsAtTheExposureStart)
{
    OpenFrame("lspm0001.fit", MoffatFits(200, 100, {}));
    CImageFrame& f = Frame();
    // 2024-03-05 20:00:00.
    EXPECT_NEAR(CorvelaDoc::FrameJulianDate(f), 2460375.0 + 20.0 / 24.0 - 0.5, 1e-9);
    f.m_plate = FramePlateConstants{2, 0, 0, 2, -200, -100};
    f.m_inversePlate = InversePlateConstants{0.5, 0, 0, 0.5, 100, 50};
    f.m_dCentreRa = 10;
    f.m_dCentreDec = 20;
    f.m_bPlateSolved = 1;
    const double years = (CorvelaDoc::FrameJulianDate(f) - 2451545.0) / 365.25;
    // A star whose catalogue place lies left of the image and whose place at
    // the exposure start lies on it.
    double ra1 = 0, dec1 = 0, ra2 = 0, dec2 = 0;
    f.PixelToSky(ra1, dec1, -10, 20);
    f.PixelToSky(ra2, dec2, 10, 20);
    std::string line(172, ' ');
    line.replace(6, 9, "J0959+197");
    line.replace(127, 10, platform::Format("%10.6f", ra1 * 15));
    line.replace(138, 10, platform::Format("%10.6f", dec1));
    line.replace(157, 7, platform::Format("%7.4f", (ra2 - ra1) * 15 * std::cos(dec1 * M_PI / 180) * 3600 / years));
    line.replace(165, 7, platform::Format("%7.4f", (dec2 - dec1) * 3600 / years));
    folder.Write("lspm_n.dat", line + "\r\n");
    view->m_properties.m_nAperture = 5;
    f.m_nMarkedObjects = 0;
    ASSERT_TRUE(router.Execute(ID_LSPM_STARS));
    ASSERT_EQ(f.m_nMarkedObjects, 1);
    EXPECT_NEAR(f.m_MarkedObjects.x[0], 10, 0.02);
    EXPECT_NEAR(f.m_MarkedObjects.y[0], 20, 0.02);
    EXPECT_EQ(f.m_MarkedObjects.radius[0], 5);
    EXPECT_EQ(f.m_nObjectLabels, 0);

    std::filesystem::remove(folder.path / "lspm_n.dat");
    platform::ScriptedPrompter script;
    script.AnswerMessage(platform::MessageAnswer::Ok, "lspm_n.dat");
    platform::ScopedPrompter use(script);
    ASSERT_TRUE(router.Execute(ID_LSPM_STARS));
    EXPECT_TRUE(script.Done()) << script.Report();
    EXPECT_EQ(f.m_nMarkedObjects, 1);
}
