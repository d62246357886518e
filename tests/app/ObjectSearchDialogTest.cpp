// The moving-object search dialog on its own, with a recording view: its
// opening values (defaults, dlgss.prp, a short file) and the fixed-count
// switch, the bytes OK writes and the code it sends, OK refused on a bad
// value, and the codes the two level buttons and the slider send in order,
// with the slider's level taken over to two decimals.
#include "app/AppTestSupport.h"

#include "app/DlgSignalShum.h"
#include "app/OrvelaView.h"
#include "platform/ByteOrder.h"
#include "platform/ui/WindowMessages.h"

#include <gtest/gtest.h>

#include <QAbstractSlider>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

using namespace apptest;
using namespace platform::ui;

namespace {

using Codes = std::vector<std::pair<int, long>>;

// The window is a plain QObject whose handler appends each message's code and value, so tests can
// compare both content and order. The handler captures this; the QObject member makes the struct
// non-copyable, which keeps that pointer valid.
struct RecordingView {
    QObject window;
    Codes codes;
    RecordingView()
    {
        MessagesOf(&window).On(WM_MOVING_OBJECTS_CMD, [this](WParam code, LParam value) -> LResult {
            codes.emplace_back(static_cast<int>(code), static_cast<long>(value));
            return 0;
        });
    }
};

// The 52 bytes of dlgss.prp written by hand.
std::string Prp(std::int32_t noise1, double signal1, std::int32_t pixels1, std::int32_t noise2, double signal2,
                std::int32_t pixels2, double minShift, double maxShift, std::int32_t count)
{
    std::string b;
    // Sized for the widest field, a double; the int32 fields use its first 4 bytes.
    unsigned char field[8];
    auto i32 = [&](std::int32_t v) {
        platform::WriteLE<std::int32_t>(field, v);
        b.append(reinterpret_cast<const char*>(field), 4);
    };
    auto f64 = [&](double v) {
        platform::WriteLE<double>(field, v);
        b.append(reinterpret_cast<const char*>(field), 8);
    };
    // The comma operator runs left to right, so the fields land in this order without padding:
    // offsets 0, 4, 12, 16, 20, 28, 32, 40 and 48, then the end at 52.
    i32(noise1), f64(signal1), i32(pixels1), i32(noise2), f64(signal2), i32(pixels2), f64(minShift), f64(maxShift),
        i32(count);
    return b;
}

// Each test gets a fresh folder, view and dialog. The dialog is declared last because it takes a
// pointer to the view's window: it is built after the view and destroyed before it.
class ObjectSearchDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dialogtest::App();
        // Runs after the dialog member has been constructed but before a test body calls Open, so
        // the dialog opens with the temporary folder in place.
        SetAllFolders(folder.Folder());
    }
    // Joined without a separator, so Folder() has to end in one.
    std::string PrpPath() const { return folder.Folder() + "dlgss.prp"; }
    // The order is noise, signal, pixels for image 1, the same for image 2, then the smallest and
    // largest shift. The object count is not passed; the dialog supplies its own 10.
    void Open() { dialog.SetParameters(40, 120, 1, 42, 126, 1, 3.0, 60.0); }
    bool Enabled(int id) const { return dialogtest::Control<QWidget>(dialog, id)->isEnabled(); }
    bool ReadOnly(int id) const { return dialogtest::Control<QLineEdit>(dialog, id)->isReadOnly(); }
    std::string Text(int id) const { return dialogtest::Text(dialog, id); }

    TempFolder folder{"object-search-dialog"};
    RecordingView view;
    dialogtest::RecordingPrompter prompter;
    CDlgSignalShum dialog{&view.window};
};

TEST_F(ObjectSearchDialogTest, OpensWithDefaultsAndTheSwitchOn)
{
    // No dlgss.prp exists in the fresh folder, so the fields show the arguments of Open.
    Open();
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.GetWindowText(), "Поиск объектов");
    EXPECT_EQ(Text(CDlgSignalShum::IDC_SIGNAL1), "120");
    EXPECT_EQ(Text(CDlgSignalShum::IDC_PIXELS1), "1");
    EXPECT_EQ(Text(CDlgSignalShum::IDC_NOISE1), "40");
    EXPECT_EQ(Text(CDlgSignalShum::IDC_SIGNAL2), "126");
    EXPECT_EQ(Text(CDlgSignalShum::IDC_NOISE2), "42");
    EXPECT_EQ(Text(CDlgSignalShum::IDC_MIN_SHIFT), "3");
    EXPECT_EQ(Text(CDlgSignalShum::IDC_MAX_SHIFT), "60");
    EXPECT_EQ(Text(CDlgSignalShum::IDC_OBJECT_COUNT), "10");
    // The noise field is filled but not shown; its value still goes into the file on OK.
    EXPECT_FALSE(dialogtest::Control<QWidget>(dialog, CDlgSignalShum::IDC_NOISE1)->isVisible());
    EXPECT_EQ(dialog.IsDlgButtonChecked(CDlgSignalShum::IDC_FIXED_COUNT), 1);
    dialogtest::SavePng(dialog, "object-search");

    // The controls of each mode, with the switch on and after each click.
    for (const int on : {1, 0, 1}) {
        SCOPED_TRACE(on);
        EXPECT_EQ(dialog.m_bFixedCount, on);
        // These controls belong to the mode with the switch off. The signals are made read-only as
        // well as disabled, and the object count goes the opposite way.
        for (int id : {CDlgSignalShum::IDC_LEVEL1, CDlgSignalShum::IDC_LEVEL2, CDlgSignalShum::IDC_DEFAULTS,
                       CDlgSignalShum::IDC_SIGNAL1, CDlgSignalShum::IDC_SIGNAL2})
            EXPECT_EQ(Enabled(id), !on) << id;
        EXPECT_EQ(ReadOnly(CDlgSignalShum::IDC_SIGNAL1), bool(on));
        EXPECT_EQ(ReadOnly(CDlgSignalShum::IDC_SIGNAL2), bool(on));
        EXPECT_EQ(Enabled(CDlgSignalShum::IDC_OBJECT_COUNT), bool(on));
        EXPECT_EQ(ReadOnly(CDlgSignalShum::IDC_OBJECT_COUNT), !on);
        // Clicking after the checks prepares the next pass, giving 1, 0, 1; the state after the
        // third click is not checked.
        dialogtest::Click(dialog, CDlgSignalShum::IDC_FIXED_COUNT);
    }
}

TEST_F(ObjectSearchDialogTest, KeptValuesAndShortFiles)
{
    struct Case {
        const char* name;
        std::string bytes;
        const char* signal1;
        const char* pixels2;
        const char* maxShift;
        const char* count;
    } const cases[] = {
        {"kept", Prp(7, 250.75, 3, 8, 99.5, 4, 2.5, 45, 25), "250.75", "4", "45", "25"},
        {"one byte short", Prp(7, 250.75, 3, 8, 99.5, 4, 2.5, 45, 25).substr(0, 51), "120", "1", "60", "10"},
        {"empty", "", "120", "1", "60", "10"},
        {"longer: the first 52 bytes", Prp(7, 250.75, 3, 8, 99.5, 4, 2.5, 45, 25) + "xyz", "250.75", "4", "45", "25"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        folder.Write("dlgss.prp", c.bytes);
        // A new dialog for each case, made after the file is written, so no values carry over from
        // the case before.
        CDlgSignalShum d(&view.window);
        d.SetParameters(40, 120, 1, 42, 126, 1, 3.0, 60.0);
        // With 51 bytes signal 1 is still complete at offsets 4 to 11, yet 120 is expected: a
        // short file is refused whole, not applied up to the cut.
        EXPECT_EQ(dialogtest::Text(d, CDlgSignalShum::IDC_SIGNAL1), c.signal1);
        EXPECT_EQ(dialogtest::Text(d, CDlgSignalShum::IDC_PIXELS2), c.pixels2);
        EXPECT_EQ(dialogtest::Text(d, CDlgSignalShum::IDC_MAX_SHIFT), c.maxShift);
        EXPECT_EQ(dialogtest::Text(d, CDlgSignalShum::IDC_OBJECT_COUNT), c.count);
        EXPECT_EQ(d.m_bFixedCount, 1) << "the switch is not kept";
    }
}

TEST_F(ObjectSearchDialogTest, OkWritesTheFileThenSendsTheSearch)
{
    Open();
    dialogtest::Click(dialog, CDlgSignalShum::IDC_FIXED_COUNT); // off: the signals become editable
    dialogtest::Type(dialog, CDlgSignalShum::IDC_SIGNAL1, "150.25");
    dialogtest::Type(dialog, CDlgSignalShum::IDC_PIXELS2, "4");
    dialogtest::Type(dialog, CDlgSignalShum::IDC_MIN_SHIFT, "2.5");
    // Drops whatever opening, switching and typing sent, so the comparison below sees OK's
    // messages alone.
    view.codes.clear();
    dialogtest::Click(dialog, IDOK);
    // The three typed values replace their defaults; the rest, hidden noise included, are written
    // as opened.
    EXPECT_EQ(Slurp(PrpPath()), Prp(40, 150.25, 1, 42, 126, 4, 2.5, 60, 10));
    EXPECT_EQ((view.codes), (Codes{{6, 0}}));
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_TRUE(dialog.HasWindow()) << "OK only hides: the search reads the values";
    EXPECT_EQ(dialog.m_bFixedCount, 0);
    EXPECT_DOUBLE_EQ(dialog.m_dSignal1, 150.25);
}

// Mended: a bad value used to be half written to dlgss.prp and the search
// started while the dialog stayed open with the message.
TEST_F(ObjectSearchDialogTest, OkWithABadValueKeepsNothingAndSendsNothing)
{
    struct Case {
        int id;
        const char* text;
    } const cases[] = {{CDlgSignalShum::IDC_PIXELS1, "0"},       {CDlgSignalShum::IDC_PIXELS1, "1001"},
                       {CDlgSignalShum::IDC_OBJECT_COUNT, "301"}, {CDlgSignalShum::IDC_OBJECT_COUNT, "0"},
                       {CDlgSignalShum::IDC_MAX_SHIFT, "abc"},   {CDlgSignalShum::IDC_PIXELS2, ""}};
    Open();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.id) + " " + c.text);
        // Called directly because the Defaults button is disabled while the switch is on. It
        // clears the previous case's bad value: without it "1001" pixels would still be there when
        // "abc" is tried.
        dialog.OnDefaults();
        // Typed separately, so a refused 301 or 0 cannot carry over into the next case.
        dialogtest::Type(dialog, CDlgSignalShum::IDC_OBJECT_COUNT, "10");
        dialogtest::Type(dialog, c.id, c.text);
        prompter.messages.clear();
        view.codes.clear();
        dialogtest::Click(dialog, IDOK);
        EXPECT_EQ(prompter.messages.size(), 1u);
        EXPECT_TRUE(view.codes.empty());
        // Checked in each case, so a file left by an earlier refusal would show up too.
        EXPECT_FALSE(apptest::fs::exists(PrpPath()));
        EXPECT_TRUE(dialog.isVisible());
    }
    // The last case left just this field bad, so correcting it must be enough for the same open
    // dialog to accept OK.
    dialogtest::Type(dialog, CDlgSignalShum::IDC_PIXELS2, "1");
    dialogtest::Click(dialog, IDOK);
    EXPECT_EQ((view.codes), (Codes{{6, 0}}));
    EXPECT_EQ(Slurp(PrpPath()), Prp(40, 120, 1, 42, 126, 1, 3, 60, 10));
}

TEST_F(ObjectSearchDialogTest, LevelButtonsAndTheSliderSendTheirCodesInOrder)
{
    Open();
    // The level buttons are disabled while the switch is on.
    dialogtest::Click(dialog, CDlgSignalShum::IDC_FIXED_COUNT);
    dialogtest::Type(dialog, CDlgSignalShum::IDC_PIXELS1, "3");
    view.codes.clear();
    dialogtest::Click(dialog, CDlgSignalShum::IDC_LEVEL1);
    // Code 5 opens the sequence for image 1, code 1 carries the pixel count just typed and code 2
    // the current level.
    EXPECT_EQ((view.codes), (Codes{{5, 0}, {1, 3}, {2, 120}}));
    EXPECT_EQ(dialog.m_nLevelImage, 1);
    CSignalLevelDialog* slider = dialog.LevelDialog();
    ASSERT_NE(slider, nullptr);
    EXPECT_TRUE(slider->isVisible());
    EXPECT_FALSE(dialog.isVisible()) << "hidden until the view has detected the peaks";

    // A page step goes through the slider's own change handling, as a user's would. It repeats
    // codes 5 and 2 but not the pixel count; the new level itself is not compared.
    view.codes.clear();
    dialogtest::Control<QSlider>(*slider, CSignalLevelDialog::IDC_LEVEL_SLIDER)
        ->triggerAction(QAbstractSlider::SliderPageStepAdd);
    ASSERT_EQ(view.codes.size(), 2u);
    EXPECT_EQ(view.codes[0], (std::pair<int, long>{5, 0}));
    EXPECT_EQ(view.codes[1].first, 2);

    // The typed level reaches the dialog cut to two decimals.
    dialogtest::Type(*slider, CSignalLevelDialog::IDC_LEVEL, "123.4567");
    EXPECT_DOUBLE_EQ(slider->m_dLevel, 123.4567);
    dialogtest::Click(*slider, IDOK);
    // Cut, not rounded: rounding 123.4567 would give 123.46. The slider dialog itself keeps all
    // the digits.
    EXPECT_DOUBLE_EQ(dialog.m_dSignal1, 123.45);
    EXPECT_EQ(Text(CDlgSignalShum::IDC_SIGNAL1), "123.45");
    EXPECT_EQ(dialog.m_dSignal2, 126) << "image 2 keeps its level";

    // The level button hid the dialog and the recording view does nothing to bring it back, so the
    // test shows it by hand.
    dialog.setVisible(true);
    view.codes.clear();
    dialogtest::Click(dialog, CDlgSignalShum::IDC_LEVEL2);
    // Image 2 starts with code 4 instead of 5 and sends its own pixel count, 1, not the 3 typed
    // for image 1.
    EXPECT_EQ((view.codes), (Codes{{4, 0}, {1, 1}, {2, 126}}));
    ASSERT_NE(dialog.LevelDialog(), nullptr);
    dialogtest::Type(*dialog.LevelDialog(), CSignalLevelDialog::IDC_LEVEL, "77.019");
    dialogtest::Click(*dialog.LevelDialog(), IDOK);
    // Rounding 77.019 would give 77.02, so this tells the cut from rounding for image 2 as well.
    EXPECT_DOUBLE_EQ(dialog.m_dSignal2, 77.01);
    EXPECT_DOUBLE_EQ(dialog.m_dSignal1, 123.45);

    // Cancel of the search dialog closes an open slider.
    dialog.setVisible(true);
    dialogtest::Click(dialog, CDlgSignalShum::IDC_LEVEL1);
    ASSERT_NE(dialog.LevelDialog(), nullptr);
    // Opening the slider hid the dialog again; it is shown so that Cancel is clicked while the
    // slider is still open.
    dialog.setVisible(true);
    dialogtest::Click(dialog, IDCANCEL);
    EXPECT_EQ(dialog.LevelDialog(), nullptr);
    EXPECT_FALSE(dialog.isVisible());
}

} // namespace
