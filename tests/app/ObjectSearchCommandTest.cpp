// Commands 32845 and 32900 and WM_MOVING_OBJECTS_CMD in the view: the two
// search images and the dialog's defaults, the slider's codes answered by
// the view, stepping to a search image, and the whole search on two
// synthetic 512² frames of one star field (the second shifted and turned a
// little, one object moved 10 px) with doubles for the identification and
// the measurement, and the document's own registration. Its ends: failures
// of the identification or measurement restore the identification flags.
#include "app/AppTestSupport.h"
#include "frame/SyntheticFrames.h"

#include "app/DlgSignalShum.h"
#include "app/OrvelaDoc.h"
#include "app/OrvelaView.h"
#include "app/ViewCommands.h"
#include "frame/ImageFrame.h"
#include "ops/FrameToFrame.h"
#include "platform/CRuntime.h"
#include "platform/ui/WindowMessages.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace apptest;
using namespace platform::ui;

namespace {

constexpr int kSide = 512;
constexpr double kMoverX = 200, kMoverY = 250, kMove = 10;

// The second frame's pixels from the first's: a small turn and shift.
void Forward(double x, double y, double& X, double& Y)
{
    X = 3.5 + 0.9999 * x - 0.008 * y;
    Y = -4.25 + 0.008 * x + 0.9999 * y;
}

// A view whose identification and measurement are doubles: the
// identification ties the field to a catalogue of one star per list row,
// the measurement puts those stars where the frame's list says, with their
// catalogue rows, so that the document can register the frames.
class SearchView : public CorvelaView {
public:
    using CorvelaView::CorvelaView;
    int Identify() override
    {
        CImageFrame& f = *GetDocument()->m_pCurrentFrame;
        identified.push_back(Name());
        asked.push_back(m_identifying.askCatalog);
        quiet.push_back(m_identifying.quiet);
        const int result = identifyResult.count(Name()) ? identifyResult[Name()] : 1;
        if (result != 1)
            return result;
        if (Name() == waitOn) {
            // An outside catalogue program was started: it identifies later.
            m_bWaitCatalog = 1;
            return 1;
        }
        CatalogStarColumns columns;
        for (std::size_t i = 0; i < stars[Name()].size(); ++i) {
            columns.Ra.push_back(7 + 0.01 * static_cast<double>(i));
            columns.Dec.push_back(30);
        }
        f.StoreCatalogStarColumns(std::move(columns));
        f.m_bFieldIdentified = 1;
        return 1;
    }
    int MeasureMarked() override
    {
        CImageFrame& f = *GetDocument()->m_pCurrentFrame;
        measured.push_back(Name());
        const int result = measureResult.count(Name()) ? measureResult[Name()] : 1;
        if (result != 1)
            return result;
        const auto& list = stars[Name()];
        for (std::size_t i = 0; i < list.size(); ++i)
            f.AddMeasuredObject(list[i].x, list[i].y, 0, 0, 0, 0, 0, 0, static_cast<int>(i), 1000, 1000);
        f.m_bMarkedMeasured = 1;
        return 1;
    }
    std::string Name() const
    {
        return std::filesystem::path(GetDocument()->m_pCurrentFrame->m_strPath).filename().string();
    }

    std::map<std::string, std::vector<synthetic::Star>> stars;
    std::map<std::string, int> identifyResult, measureResult;
    std::string waitOn;
    std::vector<std::string> identified, measured;
    std::vector<int> asked, quiet;
};

std::string FitsOf(const CImageFrame& f, const char* time)
{
    return FitsImage(kSide, kSide, std::string("2024-03-05T") + time,
                     [&f](int r, int c) { return static_cast<int>(f.GetPixel(r, c)); });
}

class ObjectSearchCommandTest : public ViewFixture {
protected:
    ObjectSearchCommandTest() : ViewFixture("object-search") {}
    void SetUp() override
    {
        ViewFixture::SetUp();
        view.reset();
        auto made = std::make_unique<SearchView>(doc);
        search = made.get();
        view = std::move(made);
        view->SetMessageShower([this](const std::string& text) { shown.push_back(text); });
        router.SetChain({&view->Commands(), &doc.Commands()});
        // 2" a pixel: the 40" window is 20 px.
        view->m_properties.m_dScaleX = 2;
    }

    // The star field on A and, moved by Forward, on B; the mover moves by
    // 10 px along x between them.
    void LoadField()
    {
        std::mt19937_64 engine(4242);
        std::uniform_real_distribution<double> pos(30, kSide - 30), amp(600, 4000);
        std::vector<synthetic::Star> a, b;
        for (int i = 0; i < 200; ++i) {
            const double x = pos(engine), y = pos(engine), peak = amp(engine);
            if (std::hypot(x - kMoverX, y - kMoverY) < 40 || std::hypot(x - kMoverX - kMove, y - kMoverY) < 40)
                continue;
            double X = 0, Y = 0;
            Forward(x, y, X, Y);
            a.push_back({x, y, peak});
            b.push_back({X, Y, peak});
        }
        search->stars["A.fit"] = a;
        search->stars["B.fit"] = b;
        double X = 0, Y = 0;
        Forward(kMoverX + kMove, kMoverY, X, Y);
        a.push_back({kMoverX, kMoverY, 2500});
        b.push_back({X, Y, 2500});
        CImageFrame fa, fb;
        synthetic::StarField(fa, kSide, kSide, a, 1000, 5, 1);
        synthetic::StarField(fb, kSide, kSide, b, 1000, 5, 2);
        LoadFrame("A.fit", FitsOf(fa, "20:00:00"));
        LoadFrame("B.fit", FitsOf(fb, "20:30:00"));
        doc.SelectNextFrame();
        ASSERT_EQ(search->Name(), "A.fit");
    }
    CDlgSignalShum& Dialog() { return *view->m_pObjectSearchDialog; }
    void Send(int code, long arg = 0)
    {
        SendMessage(view.get(), WM_MOVING_OBJECTS_CMD, static_cast<WParam>(code), static_cast<LParam>(arg));
    }

    void TearDown() override
    {
        view->m_bWaitCatalog = 0;
        ViewFixture::TearDown();
    }

    SearchView* search = nullptr;
    platform::ui::CommandRouter router;
    dialogtest::RecordingPrompter prompter;
};

TEST_F(ObjectSearchCommandTest, TheMoverBecomesOnePairAndTheSearchRunsAgain)
{
    LoadField();
    folder.Write("mpfmpc.bin", "old marks");
    ASSERT_TRUE(router.Query(ID_FIND_OBJECTS).enabled);
    ASSERT_TRUE(router.Execute(ID_FIND_OBJECTS));
    ASSERT_TRUE(view->m_pObjectSearchDialog);
    CImageFrame* A = doc.Slot(0);
    CImageFrame* B = doc.Slot(1);
    EXPECT_EQ(view->m_pSearchImage1, A);
    EXPECT_EQ(view->m_pSearchImage2, B);
    // Defaults: six times the noise of each image.
    EXPECT_EQ(Dialog().m_dSignal1, platform::TruncToInt(3 * (2 * A->EstimateBackgroundAndNoise())));
    EXPECT_EQ(Dialog().m_dSignal2, platform::TruncToInt(3 * (2 * B->EstimateBackgroundAndNoise())));
    EXPECT_EQ(Dialog().m_nNoise1, platform::TruncToInt(2 * A->EstimateBackgroundAndNoise()));
    EXPECT_EQ(Dialog().m_nPixels1, 1);
    EXPECT_EQ(Dialog().m_dMinShift, 3);
    EXPECT_EQ(Dialog().m_dMaxShift, 60);
    EXPECT_EQ(Dialog().m_nObjectCount, 10);

    // Image 2's level through the slider: the view makes B current, detects
    // its peaks and narrows the slider to their range, then takes its level.
    dialogtest::Click(Dialog(), CDlgSignalShum::IDC_FIXED_COUNT);
    dialogtest::Click(Dialog(), CDlgSignalShum::IDC_LEVEL2);
    EXPECT_EQ(doc.m_pCurrentFrame, B);
    EXPECT_EQ(view->m_nSearchPixels2, 1);
    ASSERT_GT(B->m_nFoundStars, 100);
    CSignalLevelDialog* slider = Dialog().LevelDialog();
    ASSERT_NE(slider, nullptr);
    double lo = 0, hi = 0;
    B->GetFoundStarSignalRange(lo, hi);
    EXPECT_EQ(slider->m_dMinLevel, lo);
    EXPECT_EQ(slider->m_dMaxLevel, hi);
    EXPECT_EQ(view->m_dSearchLevel2, slider->m_dLevel);
    EXPECT_TRUE(Dialog().isVisible()) << "shown again after the detection";
    dialogtest::Click(*slider, IDCANCEL);
    dialogtest::Click(Dialog(), CDlgSignalShum::IDC_FIXED_COUNT); // on again

    dialogtest::Type(Dialog(), CDlgSignalShum::IDC_MIN_SHIFT, "2");
    dialogtest::Type(Dialog(), CDlgSignalShum::IDC_MAX_SHIFT, "40");
    dialogtest::Type(Dialog(), CDlgSignalShum::IDC_OBJECT_COUNT, "1");
    dialogtest::Click(Dialog(), IDOK);

    EXPECT_FALSE(fs::exists(folder.path / "mpfmpc.bin"));
    EXPECT_EQ(search->identified, (std::vector<std::string>{"A.fit", "B.fit"}));
    EXPECT_EQ(search->asked, (std::vector<int>{1, 0})) << "the catalogue for the first frame only";
    EXPECT_EQ(search->quiet, (std::vector<int>{1, 1}));
    EXPECT_EQ(view->m_identifying.askCatalog, 1);
    EXPECT_EQ(view->m_identifying.quiet, 0);
    EXPECT_EQ(doc.m_pCurrentFrame, A);
    ASSERT_EQ(doc.m_nPolyOrder, 3);
    ASSERT_EQ(doc.m_polyTransforms.size(), static_cast<std::size_t>(ops::kPolyTables));
    EXPECT_EQ(doc.m_polyTransforms[ops::kPolyFwdX][1].size(), 10u) << "B registered onto A";

    auto expectOnePair = [&] {
        ASSERT_EQ(A->m_nFoundStars, 1);
        ASSERT_EQ(B->m_nFoundStars, 1);
        EXPECT_NEAR(A->m_FoundStars.x[0], kMoverX, 1);
        EXPECT_NEAR(A->m_FoundStars.y[0], kMoverY, 1);
        double X = 0, Y = 0;
        Forward(kMoverX + kMove, kMoverY, X, Y);
        EXPECT_NEAR(B->m_FoundStars.x[0], X, 1.5);
        EXPECT_NEAR(B->m_FoundStars.y[0], Y, 1.5);
        EXPECT_EQ(view->m_dSearchLevel1, -1000000);
        EXPECT_EQ(view->m_dSearchLevel2, -1000000);
        EXPECT_EQ(view->m_nSearchPixels1, -1);
        EXPECT_EQ(view->m_nSearchPixels2, -1);
    };
    expectOnePair();
    ASSERT_EQ(prompter.messages.size(), 1u);
    const std::string& box = prompter.messages[0].text;
    const std::string head = "Уровень сигнала\rпервое изображение - ";
    const std::string middle = "\r\nвторое изображение - ";
    ASSERT_EQ(box.compare(0, head.size(), head), 0) << box;
    ASSERT_EQ(box.size(), head.size() + 9 + middle.size() + 9) << box;
    EXPECT_EQ(box.substr(head.size() + 9, middle.size()), middle);
    EXPECT_EQ(box[head.size() + 9 - 4], '.') << "%9.3f";

    // Again, with the switch off: nothing is identified again, both images
    // are detected afresh, and no box.
    Dialog().setVisible(true);
    dialogtest::Click(Dialog(), CDlgSignalShum::IDC_FIXED_COUNT);
    dialogtest::Type(Dialog(), CDlgSignalShum::IDC_SIGNAL1, "200");
    dialogtest::Type(Dialog(), CDlgSignalShum::IDC_SIGNAL2, "200");
    dialogtest::Click(Dialog(), IDOK);
    EXPECT_EQ(search->identified.size(), 2u);
    expectOnePair();
    EXPECT_EQ(prompter.messages.size(), 1u);
}

TEST_F(ObjectSearchCommandTest, ImageTwoIsTheLastOtherLoadedFrame)
{
    auto small = [](int v) { return FitsImage(32, 24, "2024-03-05T20:00:00", [v](int r, int c) { return v + (r * 7 + c * 3) % 11; }); };
    LoadFrame("A.fit", small(100));
    EXPECT_FALSE(router.Query(ID_FIND_OBJECTS).enabled);
    view->OnObjectSearchSettings();
    EXPECT_FALSE(view->m_pObjectSearchDialog) << "one frame: nothing";
    LoadFrame("B.fit", small(200));
    LoadFrame("C.fit", small(300));
    EXPECT_TRUE(router.Query(ID_FIND_OBJECTS).enabled);
    struct Case {
        const char* current;
        const char* second;
    } const cases[] = {{"C.fit", "B.fit"}, {"A.fit", "C.fit"}, {"B.fit", "C.fit"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.current);
        while (search->Name() != c.current)
            doc.SelectNextFrame();
        doc.Slot(0)->m_nFoundStars = 3;
        ASSERT_TRUE(router.Execute(ID_OBJECT_SEARCH_SETTINGS));
        EXPECT_EQ(view->m_pSearchImage1, doc.m_pCurrentFrame);
        EXPECT_EQ(fs::path(view->m_pSearchImage2->m_strPath).filename(), c.second);
        EXPECT_EQ(doc.Slot(0)->m_nFoundStars, 0);
        EXPECT_TRUE(Dialog().isVisible());
    }

    // Stepping to image 2 and back to image 1; with image 2 gone the step
    // goes once round and stops where it began.
    Send(4);
    EXPECT_EQ(search->Name(), "C.fit");
    Send(5);
    EXPECT_EQ(search->Name(), "B.fit");
    CImageFrame gone;
    view->m_pSearchImage2 = &gone;
    Send(4);
    EXPECT_EQ(search->Name(), "B.fit");
    // A search with one image gone does nothing.
    Send(6);
    EXPECT_TRUE(search->identified.empty());
}

// Mended: an identification or measurement that fails used to leave the
// catalogue question off and the quiet flag on for whatever came next. A
// catalogue wait begun by the identification ends the search as well: the
// frame is identified only when the outside program has delivered.
TEST_F(ObjectSearchCommandTest, AFailedFrameEndsTheSearchWithTheFlagsRestored)
{
    auto small = [](int v) { return FitsImage(32, 24, "2024-03-05T20:00:00", [v](int r, int c) { return v + (r * 7 + c * 3) % 11; }); };
    struct Case {
        const char* name;
        const char* frame;
        bool identification;
        int result;
        std::vector<std::string> identified;
    } const cases[] = {
        {"identification of B cancelled", "B.fit", true, -1, {"A.fit", "B.fit"}},
        {"identification of A stopped", "A.fit", true, 0, {"A.fit"}},
        {"measurement of A stopped", "A.fit", false, 0, {"A.fit"}},
        {"catalogue wait begun on A", "", false, 1, {"A.fit"}},
    };
    LoadFrame("A.fit", small(100));
    LoadFrame("B.fit", small(200));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        while (search->Name() != "A.fit")
            doc.SelectNextFrame();
        for (int s = 0; s < 2; ++s) {
            doc.Slot(s)->m_bMarkedMeasured = 0;
            doc.Slot(s)->m_nFoundStars = 0;
        }
        search->identified.clear();
        search->identifyResult.clear();
        search->measureResult.clear();
        search->measured.clear();
        search->waitOn = *c.frame ? "" : "A.fit";
        view->m_bWaitCatalog = 0;
        if (*c.frame)
            (c.identification ? search->identifyResult : search->measureResult)[c.frame] = c.result;
        ASSERT_TRUE(router.Execute(ID_FIND_OBJECTS));
        dialogtest::Click(Dialog(), IDOK);
        EXPECT_EQ(search->identified, c.identified);
        if (!*c.frame) {
            EXPECT_TRUE(search->measured.empty()) << "a frame not yet identified is not measured";
        }
        EXPECT_EQ(view->m_identifying.askCatalog, 1);
        EXPECT_EQ(view->m_identifying.quiet, 0);
        EXPECT_EQ(doc.Slot(0)->m_nFoundStars, 0) << "nothing detected";
        EXPECT_TRUE(prompter.messages.empty());
    }
}

// Two loaded frames of one path: the identification pass goes by slot, so
// the second copy is identified and measured too instead of ending the pass.
TEST_F(ObjectSearchCommandTest, PassGoesBySlotPastASecondFrameOfOnePath)
{
    auto small = [](int v) { return FitsImage(32, 24, "2024-03-05T20:00:00", [v](int r, int c) { return v + (r * 7 + c * 3) % 11; }); };
    LoadFrame("A.fit", small(100));
    LoadFrame("B.fit", small(200));
    LoadFrame("A.fit", small(100));
    while (doc.m_nCurrent != 0)
        doc.SelectNextFrame();
    ASSERT_TRUE(router.Execute(ID_FIND_OBJECTS));
    dialogtest::Click(Dialog(), IDOK);
    EXPECT_EQ(search->identified, (std::vector<std::string>{"A.fit", "B.fit", "A.fit"}));
    EXPECT_EQ(search->measured, (std::vector<std::string>{"A.fit", "B.fit", "A.fit"}));
    EXPECT_EQ(view->m_identifying.askCatalog, 1);
    EXPECT_EQ(view->m_identifying.quiet, 0);
}

} // namespace
