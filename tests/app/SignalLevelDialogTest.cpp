// The signal-level dialog: the codes it sends to a recording view and
// parent dialog (open, slider page steps, typed levels, OK, Cancel), the
// slider scale over the range the view set while handling the start code,
// and a range narrowed to nothing.
#include "platform_ui/DialogTestSupport.h"

#include "app/OrvelaView.h"
#include "app/SignalLevelDialog.h"
#include "platform/ui/WindowMessages.h"

#include <gtest/gtest.h>

#include <QAbstractSlider>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSlider>

#include <cmath>
#include <functional>
#include <utility>
#include <vector>

using namespace platform::ui;

namespace {

using Codes = std::vector<std::pair<int, long>>;

// Records WM_MOVING_OBJECTS_CMD as (code, value); onStart runs inside code 1.
struct Recorder {
    QObject window;
    Codes codes;
    std::function<void()> onStart;
    // The handler captures this, so a Recorder has to stay at its address for as long as its
    // window can receive the message.
    Recorder()
    {
        MessagesOf(&window).On(WM_MOVING_OBJECTS_CMD, [this](WParam code, LParam value) -> LResult {
            codes.emplace_back(static_cast<int>(code), static_cast<long>(value));
            // The code is stored before onStart runs, so codes sent from inside onStart would
            // follow code 1 in the list.
            if (code == 1 && onStart)
                onStart();
            return 0;
        });
    }
};

// Replaces the edit's text in one user edit (select all, then one key
// event carrying the whole text).
void TypeAtOnce(QWidget& dialog, int id, const QString& text)
{
    auto* edit = dialogtest::Control<QLineEdit>(dialog, id);
    edit->setFocus();
    edit->selectAll();
    // A single event makes the edit change once. Sent key by key, 250.5 would pass through 2, 25
    // and 250, and each of those could send codes of its own.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, text);
    QApplication::sendEvent(edit, &press);
}

// The expected slider scale, worked out apart from the dialog. Position 0 gives base and position
// 1000 gives (1001 - 1) / 1000 = 1, thus max. Growth is exponential: position 500 lies only about
// 3 % of the way up, since the root of 1001 is about 31.6.
double LevelAt(int pos, double base, double max)
{
    return base + (std::exp(std::log(1001.0) * pos / 1000) - 1) / 1000 * (max - base);
}

TEST(SignalLevel, CodeSequenceOfOpenStepsTypedValuesAndCancel)
{
    dialogtest::App();
    Recorder view, parent;
    CSignalLevelDialog dialog(&parent.window, &view.window, 7, 100.0, 2);
    dialog.Create();
    // u = 100 × 1000 / 32000 + 1 = 4.125
    const int start = static_cast<int>(std::log(4.125) / std::log(1001.0) * 1000);
    // The third constructor argument comes back with code 1 and the fourth with code 2. The inner
    // parentheses keep the commas in the braces from splitting the macro's arguments.
    EXPECT_EQ((view.codes), (Codes{{1, 7}, {2, 100}}));
    EXPECT_EQ(dialogtest::Text(dialog, CSignalLevelDialog::IDC_LEVEL), "   100.00");
    auto* slider = dialogtest::Control<QSlider>(dialog, CSignalLevelDialog::IDC_LEVEL_SLIDER);
    EXPECT_EQ(slider->value(), start);
    dialogtest::SavePng(dialog, "signal-level");

    view.codes.clear();
    slider->triggerAction(QAbstractSlider::SliderSingleStepAdd); // arrows act on nothing
    EXPECT_TRUE(view.codes.empty());
    slider->triggerAction(QAbstractSlider::SliderPageStepAdd);
    // The silent single step still moved the slider by 1 and the page step adds 200, hence 201.
    // From 205 that is position 406, a level of about 496.84: the view is sent 496, while m_dLevel
    // keeps the fraction.
    const double stepped = LevelAt(start + 201, 0, 32000);
    EXPECT_EQ((view.codes), (Codes{{4, 0}, {2, static_cast<long>(stepped)}}));
    EXPECT_DOUBLE_EQ(dialog.m_dLevel, stepped);
    EXPECT_EQ(dialogtest::Text(dialog, CSignalLevelDialog::IDC_LEVEL),
              QString::asprintf("%9.2f", stepped).toStdString()) << "the shown text echoes nothing";

    // The rows run in order on one dialog, so each starts from the level the row before it left.
    // The 32000.0 row is silent only because 40000 has already been cut to 32000.
    struct {
        const char* typed;
        Codes sent;
        double level;
    } const typing[] = {
        {"0", {}, stepped},                                      // 0 sends nothing
        {"40000", {{4, 0}, {2, 32000}}, 32000},                  // above the top: 32000
        {"32000.0", {}, 32000},                                  // the current level
        {"-5", {}, 32000},                                       // limited to 0: nothing
        {"250.5", {{4, 0}, {2, 250}}, 250.5},
    };
    for (const auto& t : typing) {
        SCOPED_TRACE(t.typed);
        view.codes.clear();
        TypeAtOnce(dialog, CSignalLevelDialog::IDC_LEVEL, t.typed);
        EXPECT_EQ(view.codes, t.sent);
        EXPECT_DOUBLE_EQ(dialog.m_dLevel, t.level);
    }
    EXPECT_EQ(slider->value(), dialog.PositionOf(250.5));

    view.codes.clear();
    dialogtest::Click(dialog, IDCANCEL);
    EXPECT_EQ((view.codes), (Codes{{2, 100}})) << "Cancel shows the first level again";
    EXPECT_TRUE(parent.codes.empty());
    EXPECT_FALSE(dialog.isVisible());
}

TEST(SignalLevel, OkHandsTheLevelToTheParentAndMode1SelectsTheFirstFrame)
{
    dialogtest::App();
    Recorder view, parent;
    CSignalLevelDialog dialog(&parent.window, &view.window, 3, 55.9, 1);
    dialog.Create();
    view.codes.clear();
    TypeAtOnce(dialog, CSignalLevelDialog::IDC_LEVEL, "77.7");
    // With 1 as the last constructor argument, code 5 precedes the level where 2 gave code 4. The
    // fraction of 77.7 is cut for the view and the parent alike.
    EXPECT_EQ((view.codes), (Codes{{5, 0}, {2, 77}}));
    dialogtest::Click(dialog, IDOK);
    EXPECT_EQ((parent.codes), (Codes{{3, 77}}));
}

TEST(SignalLevel, SliderSpansTheRangeTheViewSetsDuringTheStartCode)
{
    dialogtest::App();
    // For 10 to 1010 a level of 60 gives u = 50 × 1000 / 1000 + 1 = 51, which is position 569. A
    // range without width has no such scale, so the slider goes to the end on the level's side.
    struct {
        double min, max, initial;
        int position;
        const char* what;
    } const cases[] = {
        {10, 1010, 60, static_cast<int>(std::log(51.0) / std::log(1001.0) * 1000), "narrowed"},
        {10, 10, 60, 1000, "narrowed to nothing, level above"},
        {10, 10, 5, 0, "narrowed to nothing, level below"},
        {10, 5, 60, 1000, "reversed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Recorder view, parent;
        CSignalLevelDialog dialog(&parent.window, &view.window, 1, c.initial, 1);
        // Set after the dialog exists, because it writes to it by reference, and before Create,
        // which sends code 1.
        view.onStart = [&] {
            dialog.m_dMinLevel = c.min;
            dialog.m_dMaxLevel = c.max;
        };
        dialog.Create();
        auto* slider = dialogtest::Control<QSlider>(dialog, CSignalLevelDialog::IDC_LEVEL_SLIDER);
        EXPECT_EQ(slider->value(), c.position);
        slider->setValue(0);
        slider->triggerAction(QAbstractSlider::SliderPageStepAdd);
        const double level = dialog.m_dLevel;
        // Dividing by a range of zero width would show up here as an infinity or a NaN.
        EXPECT_TRUE(std::isfinite(level));
        if (c.max > c.min) {
            EXPECT_DOUBLE_EQ(level, LevelAt(200, c.min, c.max));
        }
        dialog.DestroyWindow();
    }
}

} // namespace
