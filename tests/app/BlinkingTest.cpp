// Blinking (command 32876, timer 1003) with the ticks stepped by hand and
// the view's paint recorded: the reference frame and when it is forgotten,
// the frames in slot order with their shifts, the alignment message, the
// display levels carried by the sky levels; the period dialog's table; the
// alignment of two frames (command 32911) and the current slot.
#include "platform_ui/DialogTestSupport.h"
#include "app/AppTestSupport.h"

#include "app/BlinkDialog.h"
#include "app/OrvelaDoc.h"
#include "app/OrvelaView.h"
#include "app/ViewCommands.h"
#include "frame/ImageFrame.h"
#include "platform/CRuntime.h"
#include "platform/ui/CommandTable.h"
#include "platform/ui/Timers.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

using namespace apptest;

namespace {

constexpr int kSide = 96;

// Twelve stars well inside a 96 × 96 frame, apart from each other.
const std::vector<std::pair<int, int>> kStars = {{15, 20}, {40, 14}, {70, 18}, {25, 45}, {55, 40}, {80, 50},
                                                 {18, 75}, {45, 70}, {72, 78}, {33, 30}, {60, 60}, {82, 30}};
// Another field, with nothing in common with the first.
const std::vector<std::pair<int, int>> kOtherStars = {{12, 12}, {30, 80}, {50, 25}, {84, 84}, {20, 55},
                                                      {66, 35}, {77, 66}, {38, 48}, {58, 82}, {85, 15}};

// The stars moved by (dx, dy) over a flat sky: 3 × 3 blobs, brighter in
// list order, so that each is one bright point.
std::string StarFrame(const std::vector<std::pair<int, int>>& stars, int dx, int dy, int sky, const char* time)
{
    return FitsImage(kSide, kSide, std::string("2024-03-05T") + time, [&](int r, int c) {
        for (std::size_t i = 0; i < stars.size(); ++i) {
            const int ax = std::abs(c - stars[i].first - dx), ay = std::abs(r - stars[i].second - dy);
            if (ax == 0 && ay == 0)
                return sky + 2000 + 50 * static_cast<int>(i);
            if (ax <= 1 && ay <= 1)
                return sky + 600 + 40 * static_cast<int>(i);
        }
        return sky;
    });
}

class BlinkingTest : public ViewFixture {
protected:
    BlinkingTest() : ViewFixture("blink") {}
    void SetUp() override
    {
        platform::ui::SetManualTimers(true);
        ViewFixture::SetUp();
        router.SetChain({&view->Commands(), &doc.Commands()});
    }
    void TearDown() override
    {
        ViewFixture::TearDown();
        platform::ui::SetManualTimers(false);
    }

    void MakeCurrent(int slot)
    {
        while (doc.m_nCurrent != slot)
            doc.SelectNextFrame();
    }
    void Tick() { view->OnTimer(ID_TIMER_BLINK); }
    std::string Name() const { return doc.m_pCurrentFrame->m_strPath.substr(folder.Folder().size()); }
    void Deliver() { QCoreApplication::sendPostedEvents(); }

    platform::ui::CommandRouter router;
    dialogtest::RecordingPrompter prompter;
};

TEST_F(BlinkingTest, FramesInSlotOrderShiftedOntoTheReference)
{
    LoadFrame("A.fit", StarFrame(kStars, 0, 0, 100, "20:00:00"));
    EXPECT_FALSE(router.Query(ID_BLINKING).enabled) << "one frame: nothing to blink";
    LoadFrame("B.fit", StarFrame(kStars, 3, -2, 100, "20:10:00"));
    LoadFrame("C.fit", StarFrame(kStars, -4, 5, 100, "20:20:00"));
    MakeCurrent(0);
    EXPECT_TRUE(router.Query(ID_BLINKING).enabled);
    EXPECT_FALSE(router.Query(ID_BLINKING).checked);

    const int period = view->m_properties.m_nBlinkFrequency;
    ASSERT_TRUE(router.Execute(ID_BLINKING));
    EXPECT_TRUE(router.Query(ID_BLINKING).checked);
    EXPECT_TRUE(platform::ui::IsTimerActive(view.get(), ID_TIMER_BLINK));
    EXPECT_EQ(platform::ui::TimerPeriod(view.get(), ID_TIMER_BLINK), period * 10);
    ASSERT_TRUE(view->m_pBlinkDialog->isVisible());
    EXPECT_EQ(dialogtest::Text(*view->m_pBlinkDialog, CDlgBlink::IDC_PERIOD),
              platform::Format("%.2f", period / 100.0));

    // Each step shows the next frame in slot order, shifted by its offset
    // from the reference A; the reference itself by its offset from itself.
    struct Step {
        const char* shown;
        int dx, dy;
    } steps[] = {{"B.fit", 3, -2}, {"C.fit", -4, 5}, {"A.fit", 0, 0}, {"B.fit", 3, -2}};
    view->RenderClient();
    const int baseLeft = view->m_nImageLeft, baseTop = view->m_nImageTop;
    view->m_dBlinkReference = -1;
    // A job's tick in progress does not hold the blinking up.
    view->m_bTimerBusy = 1;
    for (const Step& s : steps) {
        Tick();
        EXPECT_EQ(Name(), s.shown);
        EXPECT_EQ(doc.GetTitle(), doc.m_pCurrentFrame->m_strPath);
        EXPECT_EQ(view->m_dBlinkReference, 0) << s.shown;
        ASSERT_EQ(view->m_bBlinkShift, 1) << s.shown;
        EXPECT_EQ(view->m_nBlinkShiftX, s.dx) << s.shown;
        EXPECT_EQ(view->m_nBlinkShiftY, s.dy) << s.shown;
        // The paint consumes the shift and keeps the reference.
        view->RenderClient();
        EXPECT_EQ(view->m_nImageLeft, baseLeft - s.dx) << s.shown;
        EXPECT_EQ(view->m_nImageTop, baseTop - s.dy) << s.shown;
        EXPECT_EQ(view->m_bBlinkShift, 0);
        EXPECT_EQ(view->m_dBlinkReference, 0);
    }
    EXPECT_TRUE(prompter.messages.empty());
    view->m_bTimerBusy = 0;

    // A paint without a pending shift forgets the reference: the next step
    // takes the frame then current (B, slot 1).
    view->RenderClient();
    EXPECT_EQ(view->m_dBlinkReference, -1);
    Tick();
    EXPECT_EQ(Name(), "C.fit");
    EXPECT_EQ(view->m_dBlinkReference, 1);
    EXPECT_EQ(view->m_nBlinkShiftX, -7);
    EXPECT_EQ(view->m_nBlinkShiftY, 7);

    // Off: timer stopped, dialog hidden.
    ASSERT_TRUE(router.Execute(ID_BLINKING));
    EXPECT_FALSE(platform::ui::IsTimerActive(view.get(), ID_TIMER_BLINK));
    EXPECT_FALSE(view->m_pBlinkDialog->isVisible());
    EXPECT_FALSE(router.Query(ID_BLINKING).checked);
}

// A step inside a box of its own measures the frame in view: neither the
// blink nor the load of the newest file puts another frame there until the
// step's hold ends.
TEST_F(BlinkingTest, AStepsHoldKeepsTheFrameInView)
{
    LoadFrame("A.fit", StarFrame(kStars, 0, 0, 100, "20:00:00"));
    LoadFrame("B.fit", StarFrame(kStars, 3, -2, 100, "20:10:00"));
    MakeCurrent(0);
    ASSERT_TRUE(router.Execute(ID_BLINKING));
    view->m_bLoadLatest = 1;
    view->m_strWatchFolder = ""; // a load that runs says so
    using Holder = CorvelaView::TimerHolder;
    for (const Holder holder : {Holder::AutoProcessStep, Holder::JobStep}) {
        ASSERT_TRUE(view->TakeTimerHold(holder));
        Tick();
        view->OnTimer(ID_TIMER_LOAD_LATEST);
        EXPECT_EQ(Name(), "A.fit") << static_cast<int>(holder);
        EXPECT_TRUE(shown.empty()) << static_cast<int>(holder);
        view->ReleaseTimerHold(holder);
    }
    Tick();
    EXPECT_EQ(Name(), "B.fit");
    view->OnTimer(ID_TIMER_LOAD_LATEST);
    EXPECT_EQ(shown, std::vector<std::string>{"Invalid directory."});
    EXPECT_TRUE(prompter.messages.empty());
}

// A frame that cannot be aligned is shown unshifted, with the message once
// per start of blinking; the next step chooses a new reference.
TEST_F(BlinkingTest, FailedAlignmentToldOncePerStart)
{
    LoadFrame("A.fit", StarFrame(kStars, 0, 0, 100, "20:00:00"));
    LoadFrame("D.fit", StarFrame(kOtherStars, 0, 0, 100, "20:10:00"));
    MakeCurrent(0);
    ASSERT_TRUE(router.Execute(ID_BLINKING));
    for (int i = 0; i < 3; ++i) {
        Tick();
        EXPECT_EQ(view->m_bBlinkShift, 0) << "step " << i;
        view->RenderClient();
        EXPECT_EQ(view->m_dBlinkReference, -1) << "step " << i;
    }
    ASSERT_EQ(prompter.messages.size(), 1u);
    EXPECT_EQ(prompter.messages[0].text, "Не удалось автоматически совместить изображения для блинкования.\r\n"
                                         "Воспользуйтесь функцией \"Редукция изображения на изображение\"");
    EXPECT_EQ(prompter.messages[0].icon, platform::MessageIcon::Information);
    // Off and on again: the message is armed anew.
    ASSERT_TRUE(router.Execute(ID_BLINKING));
    ASSERT_TRUE(router.Execute(ID_BLINKING));
    Tick();
    EXPECT_EQ(prompter.messages.size(), 2u);
}

// With the levels applied to all images the next frame takes the display
// levels scaled by the ratio of the two sky levels; without, or when a sky
// level is 0 or below (dark-subtracted frames), it keeps its own.
TEST_F(BlinkingTest, LevelsFollowTheSkyLevels)
{
    struct Case {
        const char* what;
        int skyA, skyB;
        bool applyToAll, scaled;
    } cases[] = {
        {"twice the sky", 100, 200, true, true},
        {"not applied to all", 100, 200, false, false},
        {"sky level 0 on the first", 0, 200, true, false},
        {"both below 0", -50, -100, true, false},
        {"the next below 0", 100, -50, true, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string a = "A" + std::to_string(n) + ".fit", b = "B" + std::to_string(n) + ".fit";
        ++n;
        // Sky level exactly 0: no stars either.
        LoadFrame(a, c.skyA == 0 ? StarFrame({}, 0, 0, 0, "20:00:00") : StarFrame(kStars, 0, 0, c.skyA, "20:00:00"));
        const int slotA = doc.m_nCurrent;
        LoadFrame(b, StarFrame(kStars, 1, 1, c.skyB, "20:10:00"));
        CImageFrame& A = *doc.Slot(slotA);
        CImageFrame& B = *doc.m_pCurrentFrame;
        MakeCurrent(slotA);
        A.m_dDisplayBackground = 120;
        A.m_dDisplayRange = 400;
        const double ownBackground = B.m_dDisplayBackground, ownRange = B.m_dDisplayRange;
        view->m_pDisplayLevelsDialog->SetApplyToAll(c.applyToAll);
        view->m_bBlinking = 1;
        Tick();
        ASSERT_EQ(doc.m_pCurrentFrame, &B) << c.what;
        if (c.scaled) {
            const double ratio = B.m_dBackground / A.m_dBackground;
            EXPECT_GT(ratio, 1.5) << c.what;
            EXPECT_DOUBLE_EQ(B.m_dDisplayBackground, 120 * ratio) << c.what;
            EXPECT_DOUBLE_EQ(B.m_dDisplayRange, 400 * ratio) << c.what;
        } else {
            EXPECT_EQ(B.m_dDisplayBackground, ownBackground) << c.what;
            EXPECT_EQ(B.m_dDisplayRange, ownRange) << c.what;
        }
        view->m_bBlinking = 0;
        view->OnCloseAll();
    }
}

// The period dialog: Faster divides by 2^¼ and Slower multiplies, both
// truncated to hundredths and held within 0.05 to 5 s (Slower adds 0.01 s
// when it moved less); a typed period is clamped and posted but the text
// stays as typed. Each posted period reaches the view's timer and settings.
TEST_F(BlinkingTest, PeriodDialogTable)
{
    LoadFrame("A.fit", StarFrame(kStars, 0, 0, 100, "20:00:00"));
    LoadFrame("B.fit", StarFrame(kStars, 2, 2, 100, "20:10:00"));
    ASSERT_TRUE(router.Execute(ID_BLINKING));
    CDlgBlink& dialog = *view->m_pBlinkDialog;
    EXPECT_DOUBLE_EQ(dialog.m_dStep, 1.189207115002721);
    struct Case {
        const char* typed;
        int button; // 0: typing only
        const char* shown;
        int period; // hundredths
    } cases[] = {
        {"0.05", CDlgBlink::IDC_FASTER, "0.05", 5},  {"5", CDlgBlink::IDC_SLOWER, "5.00", 500},
        {"0.05", CDlgBlink::IDC_SLOWER, "0.06", 6},  {"1.00", CDlgBlink::IDC_FASTER, "0.84", 84},
        {"0.84", CDlgBlink::IDC_SLOWER, "0.99", 99}, {"0.01", 0, "0.01", 5},
        {"7", 0, "7", 500},                          {"abc", 0, "abc", 5},
        {"2.5", 0, "2.5", 250},
    };
    for (const Case& c : cases) {
        dialogtest::Type(dialog, CDlgBlink::IDC_PERIOD, c.typed);
        if (c.button)
            dialogtest::Click(dialog, c.button);
        Deliver();
        EXPECT_EQ(dialogtest::Text(dialog, CDlgBlink::IDC_PERIOD), c.shown) << c.typed;
        EXPECT_EQ(view->m_properties.m_nBlinkFrequency, c.period) << c.typed;
        EXPECT_EQ(platform::ui::TimerPeriod(view.get(), ID_TIMER_BLINK), c.period * 10) << c.typed;
    }
    // Faster from 1.00 then Slower: 0.99, not back to 1.00.
    dialogtest::Type(dialog, CDlgBlink::IDC_PERIOD, "1.00");
    dialogtest::Click(dialog, CDlgBlink::IDC_FASTER);
    dialogtest::Click(dialog, CDlgBlink::IDC_SLOWER);
    Deliver();
    EXPECT_EQ(dialogtest::Text(dialog, CDlgBlink::IDC_PERIOD), "0.99");
    EXPECT_EQ(view->m_properties.m_nBlinkFrequency, 99);
    dialogtest::SavePng(dialog, "blink-period-dialog");
}

// A period in the settings file outside what the dialog can give (0 would
// make the timer run without pause) starts the timer at the nearest of
// 0.05 and 5 s.
TEST_F(BlinkingTest, PeriodFromTheSettingsHeldInRange)
{
    LoadFrame("A.fit", StarFrame(kStars, 0, 0, 100, "20:00:00"));
    LoadFrame("B.fit", StarFrame(kStars, 2, 2, 100, "20:10:00"));
    for (const auto& [stored, timer] : {std::pair{0, 50}, std::pair{-7, 50}, std::pair{100000, 5000}, std::pair{40, 400}}) {
        view->m_properties.m_nBlinkFrequency = stored;
        ASSERT_TRUE(router.Execute(ID_BLINKING));
        EXPECT_EQ(platform::ui::TimerPeriod(view.get(), ID_TIMER_BLINK), timer) << stored;
        ASSERT_TRUE(router.Execute(ID_BLINKING));
    }
}

// Command 32911: the current frame and the last other occupied slot's
// frame become the search pair, found stars emptied, the shift of the first
// against the second kept in the second's shift cache.
TEST_F(BlinkingTest, AlignImagesSetsTheSearchPair)
{
    LoadFrame("A.fit", StarFrame(kStars, 0, 0, 100, "20:00:00"));
    LoadFrame("B.fit", StarFrame(kStars, 2, -3, 100, "20:10:00"));
    LoadFrame("C.fit", StarFrame(kStars, -1, 4, 100, "20:20:00"));
    MakeCurrent(1);
    for (int s = 0; s < 3; ++s)
        doc.Slot(s)->AddFoundStar(5, 5, 1, 100, 5, 5, 10, 1, 10, 1, 10);
    ASSERT_TRUE(router.Execute(ID_ALIGN_IMAGES));
    EXPECT_EQ(view->m_pSearchImage1, doc.Slot(1));
    EXPECT_EQ(view->m_pSearchImage2, doc.Slot(2));
    for (int s = 0; s < 3; ++s)
        EXPECT_EQ(doc.Slot(s)->m_nFoundStars, 0) << "slot " << s;
    const ShiftCache& cache = doc.Slot(2)->m_shiftCache;
    EXPECT_EQ(cache.askingPath, doc.Slot(1)->m_strPath);
    EXPECT_EQ(cache.dx, -3);
    EXPECT_EQ(cache.dy, 7);

    // Alone, the pair has no second frame: none is kept from before.
    view->OnCloseAll();
    LoadFrame("A.fit", StarFrame(kStars, 0, 0, 100, "20:00:00"));
    view->OnAlignImages();
    EXPECT_EQ(view->m_pSearchImage1, doc.m_pCurrentFrame);
    EXPECT_EQ(view->m_pSearchImage2, nullptr);
}

// The current slot: the largest slot holding the current frame, -1 for a
// frame in no slot.
TEST_F(BlinkingTest, CurrentIndex)
{
    LoadFrame("A.fit", StarFrame(kStars, 0, 0, 100, "20:00:00"));
    LoadFrame("B.fit", StarFrame(kStars, 1, 1, 100, "20:10:00"));
    EXPECT_EQ(doc.GetCurrentIndex(), 1);
    doc.AddFrameSlot();
    doc.AddFrameSlot();
    CImageFrame* fourth = doc.Slot(3);
    doc.m_ppFrames[3] = doc.Slot(0);
    doc.m_pCurrentFrame = doc.Slot(0);
    EXPECT_EQ(doc.GetCurrentIndex(), 3);
    doc.m_ppFrames[3] = fourth;
    CImageFrame outside;
    doc.m_pCurrentFrame = &outside;
    EXPECT_EQ(doc.GetCurrentIndex(), -1);
    doc.m_pCurrentFrame = nullptr;
    EXPECT_EQ(doc.GetCurrentIndex(), -1);
    doc.m_pCurrentFrame = doc.Slot(doc.m_nCurrent);
}

} // namespace

// The period that the window or its message stores is one the next start
// loads: the window's longest, 5 s, included, and a message outside the
// setting's range stores its nearest end.
TEST_F(BlinkingTest, StoredPeriodLoadsAtTheNextStart)
{
    LoadFrame("A.fit", StarFrame(kStars, 0, 0, 100, "20:00:00"));
    LoadFrame("B.fit", StarFrame(kStars, 2, 2, 100, "20:10:00"));
    ASSERT_TRUE(router.Execute(ID_BLINKING));
    CDlgBlink& dialog = *view->m_pBlinkDialog;
    struct Case {
        const char* how;
        std::function<void()> store;
        int period;  // hundredths, as stored and loaded
    } cases[] = {
        {"typed 5 s", [&] { dialogtest::Type(dialog, CDlgBlink::IDC_PERIOD, "5"); }, 500},
        {"slower from 4.5 s",
         [&] {
             dialogtest::Type(dialog, CDlgBlink::IDC_PERIOD, "4.5");
             dialogtest::Click(dialog, CDlgBlink::IDC_SLOWER);
         },
         500},
        {"typed 0.05 s", [&] { dialogtest::Type(dialog, CDlgBlink::IDC_PERIOD, "0.05"); }, 5},
        {"message of 0", [&] { platform::ui::SendMessage(view.get(), WM_SET_BLINK_PERIOD, 0); }, 1},
        {"message of 100000", [&] { platform::ui::SendMessage(view.get(), WM_SET_BLINK_PERIOD, 100000); }, 500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        c.store();
        Deliver();
        EXPECT_EQ(view->m_properties.m_nBlinkFrequency, c.period);
        EXPECT_EQ(platform::ui::TimerPeriod(view.get(), ID_TIMER_BLINK), c.period * 10);
        prompter.messages.clear();
        CProperties next;
        next.Load();
        EXPECT_TRUE(prompter.messages.empty()) << prompter.messages.front().text;
        EXPECT_FALSE(next.SettingsFileRefused());
        EXPECT_EQ(next.m_nBlinkFrequency, c.period);
    }
}
