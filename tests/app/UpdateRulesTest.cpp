// Command enabling of the view as data, marking an object by its equatorial
// coordinates, and the double-star dialog command.
#include "tests/app/ViewToolsFixture.h"

#include "catalog/CatalogPrompts.h"
#include "measure/DoubleStarSettings.h"
#include "measure/dialogs/RhoThetaDialog.h"
#include "platform_ui/DialogTestSupport.h"
#include "platform/ui/Dialog.h"

#include <cmath>
#include <functional>
#include <string>

namespace {

using Rule = void (CorvelaView::*)(platform::ui::CmdUI&);

// What one update handler must leave behind in the CmdUI it is given. Since checked is compared
// only when checkChanged is true, its value means nothing in a row whose checkChanged is false.
struct Expect {
    bool enabled;
    bool checkChanged;
    bool checked;
};

} // namespace

// Calls each handler directly through its member pointer, without the router, on a view built anew
// for that row. A row therefore tests the rule alone and not its entry in the command table.
TEST_F(ViewToolsTest, UpdateRulesFollowTheFrameAndTheView)
{
    using V = CorvelaView;
    using Setup = std::function<void(ViewToolsTest&)>;
    const Setup none = [](ViewToolsTest&) {};
    const Setup image = [](ViewToolsTest& t) { t.LoadFrame(20, 20); };
    // Loads the frame before calling more, so that the rows and counts more adds go into the frame
    // the handler will see. The returned Setup runs long after this call has ended, so it holds
    // its own copy of more.
    auto imageAnd = [](std::function<void(ViewToolsTest&, CImageFrame&)> more) {
        return Setup([more](ViewToolsTest& t) { more(t, t.LoadFrame(20, 20)); });
    };
    // Writes just the three counters and adds no measured rows. The inner lambda copies the
    // numbers because the parameters are gone by the time the row's setup runs.
    auto measured = [&](int n, int identified, int unidentified) {
        return imageAnd([=](ViewToolsTest&, CImageFrame& f) {
            f.m_nMeasuredObjects = n;
            f.m_nIdentifiedObjects = identified;
            f.m_nUnidentifiedObjects = unidentified;
        });
    };
    struct Case {
        const char* what;
        Rule rule;
        Setup setup;
        Expect expect;
    };
    // Neighbouring rows pin the limits of a rule. For the coordinates, 4 identified with 1
    // unidentified is enabled, while 3 with 2 has too few identified and 5 with 0 has nothing left
    // to reduce. For trails, one point is not enough, but a second with the same last argument
    // completes the trail. A switch is often set to 1 in rows expecting no check, which shows
    // whether the handler clears the check or leaves it alone.
    const Case cases[] = {
        // Tools that clear their check without an image.
        {"measure, no image, switch on", &V::OnUpdateToolMeasure, [](ViewToolsTest& t) { t.view->m_bToolMeasure = 1; }, {false, true, false}},
        {"measure, image, switch on", &V::OnUpdateToolMeasure, imageAnd([](ViewToolsTest& t, CImageFrame&) { t.view->m_bToolMeasure = 1; }), {true, true, true}},
        {"hot pixel, image, off", &V::OnUpdateToolHotPixel, image, {true, true, false}},
        // Tools that leave their check alone without an image.
        {"zoom in, no image", &V::OnUpdateToolZoomIn, [](ViewToolsTest& t) { t.view->m_bToolZoomIn = 1; }, {false, false, false}},
        {"log click, image, on", &V::OnUpdateToolLogClick, imageAnd([](ViewToolsTest& t, CImageFrame&) { t.view->m_bToolLogClick = 1; }), {true, true, true}},
        // Delete needs a row in one of six lists.
        {"delete, image without rows", &V::OnUpdateToolDelete, imageAnd([](ViewToolsTest& t, CImageFrame&) { t.view->m_bToolDelete = 1; }), {false, true, false}},
        {"delete, a label only", &V::OnUpdateToolDelete, imageAnd([](ViewToolsTest& t, CImageFrame& f) { t.view->m_bToolDelete = 1; f.AddObjectLabel(1, 1, "x"); }), {true, true, true}},
        {"delete, found stars do not count", &V::OnUpdateToolDelete, imageAnd([](ViewToolsTest&, CImageFrame& f) { f.AddFoundStar(1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1); }), {false, true, false}},
        {"delete, marks without an image", &V::OnUpdateToolDelete, [](ViewToolsTest& t) { t.Frame().AddMarkedObject(1, 1, 1); }, {false, true, false}},
        // Always enabled.
        {"interacting, no image", &V::OnUpdateToolInteracting, [](ViewToolsTest& t) { t.view->m_bToolInteracting = 1; }, {true, true, true}},
        {"exponent scan", &V::OnUpdateExponentScan, [](ViewToolsTest& t) { t.view->m_bExponentScan = 1; }, {true, true, true}},
        {"aperture centring", &V::OnUpdateApertureCentring, [](ViewToolsTest& t) { t.view->m_properties.m_bApertureCentring = 1; }, {true, true, true}},
        // Aperture steps need a mark on an image.
        {"aperture +, no marks", &V::OnUpdateApertureIncrease, image, {false, false, false}},
        {"aperture -, a mark", &V::OnUpdateApertureDecrease, imageAnd([](ViewToolsTest&, CImageFrame& f) { f.AddMarkedObject(1, 1, 1); }), {true, false, false}},
        // Display and navigation.
        {"darken, no image", &V::OnUpdateDarken, none, {false, false, false}},
        {"lighten, image", &V::OnUpdateLighten, image, {true, false, false}},
        {"levels, image", &V::OnUpdateDisplayLevels, image, {true, false, false}},
        {"open+, no image", &V::OnUpdateOpenPlus, none, {false, false, false}},
        {"close, image", &V::OnUpdateCloseImage, image, {true, false, false}},
        {"previous, one frame", &V::OnUpdatePreviousImage, image, {false, false, false}},
        {"next, two frames", &V::OnUpdateNextImage, [](ViewToolsTest& t) { t.doc.m_nLoadedFrames = 2; }, {true, false, false}},
        // Measuring and reduction.
        {"measure marked, one trail end", &V::OnUpdateMeasureMarked, imageAnd([](ViewToolsTest&, CImageFrame& f) { f.AddTrailPoint(1, 1, 1); }), {false, false, false}},
        {"measure marked, a whole trail", &V::OnUpdateMeasureMarked, imageAnd([](ViewToolsTest&, CImageFrame& f) { f.AddTrailPoint(1, 1, 1); f.AddTrailPoint(2, 2, 1); }), {true, false, false}},
        {"measure marked, a mark", &V::OnUpdateMeasureMarked, imageAnd([](ViewToolsTest&, CImageFrame& f) { f.AddMarkedObject(1, 1, 1); }), {true, false, false}},
        {"coordinates, 4 identified, 1 not", &V::OnUpdateCoordinates, measured(5, 4, 1), {true, false, false}},
        {"coordinates, only 3 identified", &V::OnUpdateCoordinates, measured(5, 3, 2), {false, false, false}},
        {"coordinates, all identified", &V::OnUpdateCoordinatesLocal, measured(5, 5, 0), {false, false, false}},
        {"local coordinates, 4 and 1", &V::OnUpdateCoordinatesLocal, measured(5, 4, 1), {true, false, false}},
        {"residuals, no reference star", &V::OnUpdateResiduals, image, {false, false, false}},
        {"residuals, a reference star but no row", &V::OnUpdateResiduals, [](ViewToolsTest& t) { t.view->m_plateSolver.m_PlateSolution.ReferenceCount = 1; }, {false, false, false}},
        {"residuals, one row", &V::OnUpdateResiduals, [](ViewToolsTest& t) { t.view->m_plateSolver.m_PlateSolution.ResidualRowCount = 1; }, {true, false, false}},
        {"identify, waiting for a catalogue", &V::OnUpdateIdentify, imageAnd([](ViewToolsTest& t, CImageFrame&) { t.view->m_bWaitCatalog = 1; }), {true, true, true}},
        {"identify, no image", &V::OnUpdateIdentify, none, {false, true, false}},
        {"mark by coordinates, solved", &V::OnUpdateMarkByCoordinates, imageAnd([](ViewToolsTest&, CImageFrame& f) { f.m_bPlateSolved = 1; }), {true, false, false}},
        {"mark by coordinates, unsolved", &V::OnUpdateMarkByCoordinates, image, {false, false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The old view goes before the document changes under it. Assigning the new view without
        // this reset would construct it while the old one was still attached to the same document.
        view.reset();
        // Rows share one document. The row "delete, marks without an image" leaves a mark in the
        // frame, and the later "aperture +, no marks" must not find it.
        doc.CloseCurrentFrame();
        // The row "next, two frames" writes 2 into the counter by hand, so the count has to be
        // taken again before the following row.
        doc.CountLoadedFrames();
        // A new view brings the tool switches back to their initial state, so a switch set by one
        // row cannot decide the result of another.
        view = std::make_unique<CorvelaView>(doc);
        c.setup(*this);
        // The member pointer picks the handler, so the command id plays no part here and 0 will
        // do.
        platform::ui::CmdUI ui(0);
        ((*view).*c.rule)(ui);
        // An untouched enable state counts as enabled here. The next check then demands that the
        // handler did set it, so a handler that does nothing fails even in a row that expects
        // true.
        EXPECT_EQ(ui.EnableChanged() ? ui.Enabled() : true, c.expect.enabled);
        EXPECT_TRUE(ui.EnableChanged());
        EXPECT_EQ(ui.CheckChanged(), c.expect.checkChanged);
        // In "zoom in, no image" the switch is on, yet the handler must not touch the check, so
        // there is no checked state to compare.
        if (ui.CheckChanged()) {
            EXPECT_EQ(ui.Checked(), c.expect.checked);
        }
    }
}

TEST_F(ViewToolsTest, IdentifyRunsTheIdentificationTheViewWasGiven)
{
    router.SetChain({&view->Commands()});
    // Identify is disabled without an image, so the frame has to be there before the router is
    // asked.
    LoadFrame(20, 20);
    int runs = 0;
    // The view calls whatever function it was given. Counting the calls shows that one command
    // leads to exactly one run and not merely to at least one.
    view->SetIdentification([&] { ++runs; });
    EXPECT_TRUE(router.Query(ID_IDENTIFY).enabled);
    EXPECT_TRUE(router.Execute(ID_IDENTIFY));
    EXPECT_EQ(runs, 1);
}

namespace {

// Keeps two counters that belong to the test: alive rises in the constructor and falls in the
// destructor, while shown rises when the dialog opens. A dialog that is made but never opened
// therefore changes only alive.
class CountedDialog : public platform::ui::CDialog {
public:
    explicit CountedDialog(int& alive, int& shown) : m_alive(alive), m_shown(shown) { ++m_alive; }
    ~CountedDialog() override { --m_alive; }

protected:
    // Closes itself with IDOK while still starting up, so the modal call returns without anyone
    // pressing a button.
    bool OnInitDialog() override
    {
        ++m_shown;
        EndDialog(platform::ui::IDOK);
        return true;
    }

private:
    // References to the test's own variables, which must outlive every dialog because the
    // destructor writes through m_alive.
    int& m_alive;
    int& m_shown;
};

} // namespace

TEST_F(ViewToolsTest, EachDoubleStarDialogFreesThePreviousOne)
{
    // The program's own dialog is there from the start.
    EXPECT_TRUE(router.Query(ID_DOUBLE_STAR_DIALOG).enabled);
    // The view keeps the newest dialog, and the view belongs to the fixture, which outlives these
    // locals. That is why the view is reset before the test ends: the last destructor still has to
    // find alive in scope.
    int alive = 0, shown = 0;
    view->SetDoubleStarDialogMaker([&] { return std::make_unique<CountedDialog>(alive, shown); });
    for (int press = 0; press < 3; ++press)
        ASSERT_TRUE(router.Execute(ID_DOUBLE_STAR_DIALOG));
    // Three presses construct three dialogs and destroy two, which leaves alive at 3 - 2 = 1.
    EXPECT_EQ(shown, 3);
    EXPECT_EQ(alive, 1); // the newest is kept for the keys, the others are gone
    view.reset();
    EXPECT_EQ(alive, 0);
}

TEST_F(ViewToolsTest, DoubleStarCommandShowsRhoThetaAndItsValuesReachTheKeys)
{
    // Execute blocks while the dialog is open, so the input is queued beforehand. The zero timer
    // fires once the dialog's event loop runs, when the dialog is the active modal widget.
    QTimer::singleShot(0, [] {
        auto* dlg = qobject_cast<measure::CVvodRhoTheta*>(QApplication::activeModalWidget());
        ASSERT_NE(dlg, nullptr);
        dialogtest::Type(*dlg, measure::CVvodRhoTheta::kComponents, "3");
        dialogtest::Type(*dlg, measure::CVvodRhoTheta::kThetaAC, "42.5");
        dialogtest::Click(*dlg, platform::ui::IDOK);
    });
    ASSERT_TRUE(router.Execute(ID_DOUBLE_STAR_DIALOG));
    // Reads the values back through the loader and not from the dialog, so the test passes only if
    // OK has stored them.
    measure::DoubleStarValues v;
    measure::LoadDoubleStarValues(v);
    EXPECT_EQ(v.components, 3);
    // Index 1 is the AC pair, as the angle typed into kThetaAC shows by arriving in theta[1]. The
    // separation was not typed, so 10.0 is the value that was already there.
    EXPECT_EQ(v.rho[1], 10.0);
    EXPECT_EQ(v.theta[1], 42.5);
}

TEST_F(ViewToolsTest, MarkByCoordinatesLabelsWhatTheDialogNames)
{
    // One second of arc in degrees.
    const double arcsec = 1.0 / 3600.0;
    struct Case {
        const char* what;
        std::string number, designation;
        double dxi, deta; // arc seconds east and north of the tangent point
        bool marked;
        std::string label; // empty: none
    };
    // A number other than 00000 wins over the designation, as the first row shows by giving both.
    // The half-pixel offsets keep positions far from whole numbers, so the small error of the
    // projection cannot change a floor: 100 + 30.5 gives 130.5 and column 130. The "outside" row
    // lands at y = 80 - 90.5 = -10.5, below the first row of the frame.
    const Case cases[] = {
        {"numbered", "01234", "K04A12B", 30.5, 10.5, true, "MP -        (01234)"},
        {"provisional", "00000", "K04A12B", -20.5, 0.5, true, std::string(13, ' ') + "K04A12B"},
        {"comet: thirteen blanks too", "00000", "PK04A01", 1.5, 1.5, true, std::string(13, ' ') + "PK04A01"},
        {"no designation", "00000", "0000000", 2.5, 3.5, true, ""},
        {"outside", "01234", "0000000", 0.5, -90.5, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CImageFrame& f = LoadFrame(200, 160);
        // The command is enabled only on a solved frame.
        f.m_bPlateSolved = 1;
        f.m_dCentreRa = 6.0;
        // On the equator an offset in right ascension needs no division by the cosine of the
        // declination, which keeps the conversion below simple.
        f.m_dCentreDec = 0.0;
        f.m_inversePlate = {1, 0, 0, 1, 100, 80}; // x = xi + 100, y = eta + 80 [″]
        view->m_properties.m_nAperture = 6;
        // Right ascension is in hours and declination in degrees, hence the 15 degrees per hour.
        // An offset of 30.5" east becomes 30.5 / 3600 / 15 = 0.000565 h.
        const double ra = 6.0 + c.dxi * arcsec / 15.0, dec = c.deta * arcsec;
        // The answer must be in the script before the command runs, since the command asks for it
        // at once. Returning true stands for OK.
        script.AnswerDialog<catalog::CoordSearchPrompt>(catalog::CoordSearchPrompt::kDialogName,
                                                        [&](catalog::CoordSearchPrompt& p) {
                                                            p.ra = ra;
                                                            p.dec = dec;
                                                            p.number = c.number;
                                                            p.designation = c.designation;
                                                            return true;
                                                        });
        // Only the row outside the frame expects a message. Its x is 100 + 0.5 = 100.5, and the
        // text given here stops before the decimals.
        if (!c.marked)
            script.AnswerMessage(platform::MessageAnswer::Ok, "The object is outside of the frame.\r\nx=100.");
        view->OnMarkByCoordinates();
        EXPECT_TRUE(script.Done()) << script.Report();
        if (!c.marked) {
            EXPECT_EQ(script.Asked().back().icon, platform::MessageIcon::Information);
            EXPECT_EQ(f.m_nMarkedObjects, 0);
            EXPECT_EQ(f.m_nObjectLabels, 0);
            f.ClearLists();
            continue;
        }
        // Stops the test here if there is no mark, because the checks below read element 0.
        ASSERT_EQ(f.m_nMarkedObjects, 1);
        EXPECT_NEAR(f.m_MarkedObjects.x[0], 100 + c.dxi, 1e-4); // the projection is not linear
        EXPECT_NEAR(f.m_MarkedObjects.y[0], 80 + c.deta, 1e-4);
        // The radius of the mark is the aperture set above.
        EXPECT_EQ(f.m_MarkedObjects.radius[0], 6);
        if (c.label.empty()) {
            EXPECT_EQ(f.m_nObjectLabels, 0);
        } else {
            ASSERT_EQ(f.m_nObjectLabels, 1);
            // A label sits on whole pixels while the mark keeps its fraction. In the second row x
            // = 79.5 gives 79 and y = 80.5 gives 80.
            EXPECT_EQ(f.m_ObjectLabels.x[0], static_cast<int>(std::floor(100 + c.dxi)));
            EXPECT_EQ(f.m_ObjectLabels.y[0], static_cast<int>(std::floor(80 + c.deta)));
            // The stored name has a fixed width, so the expected text is filled with blanks and
            // compared over the full width, trailing blanks included.
            std::string padded = c.label;
            padded.resize(kLabelNameWidth, ' ');
            EXPECT_EQ(std::string(f.m_ObjectLabels.name[0].data(), kLabelNameWidth), padded);
        }
        // The next row expects exactly one mark, and the cancel check after the loop expects none.
        f.ClearLists();
    }
    // Cancel marks nothing and shows nothing.
    script.CancelDialog(catalog::CoordSearchPrompt::kDialogName);
    // The frame is still solved from the last row, so it is the cancelled dialog that keeps the
    // lists empty.
    view->OnMarkByCoordinates();
    EXPECT_EQ(Frame().m_nMarkedObjects, 0);
    EXPECT_TRUE(script.Done()) << script.Report();
}
