/*
 * Tests the dialog kit by building small dialogs, driving their real Qt widgets with keys, clicks
 * and slider moves, and comparing the bound fields with what the controls show. In each dialog
 * BuildControls creates widgets under numeric ids, and DoDataExchange ties those ids to fields for
 * both directions: UpdateData(false) shows the fields, UpdateData(true) takes them back. A refused
 * value leads to a message, which the fixture's prompter records instead of opening a box that
 * would block the run. A dialog needs its controls and their bindings before its handles can be
 * used, so the tests call Create or run the dialog modally first.
 */
#include "DialogTestSupport.h"

#include "platform/ui/DataExchange.h"
#include "platform/ui/Dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>

#include <gtest/gtest.h>

#include <cmath>

using namespace platform::ui;
using dialogtest::Control;

namespace {

// A dialog with one field of every kind the exchange knows, in binding order.
class SampleDialog : public CDialog {
public:
    // The defaults lie inside the limits checked in DoDataExchange (month and stars at their
    // lowest allowed values), so a dialog that nobody touches passes a save.
    int m_nMonth = 1;
    std::uint32_t m_nStars = 4;
    double m_dSecond = 0;
    std::string m_strCode;
    int m_bFlag = 0;
    int m_bLinear = 0;
    int m_bOrder2 = 0;
    int m_nUnit = 0;
    int m_nReadOnly = 0;
    int m_nDisabled = 0;
    int m_nHidden = 0;
    std::string m_strName;
    // A handle, not a widget: it reaches the combo box only after DDX_Control in DoDataExchange
    // has bound it to 1024.
    CComboBox m_comboUnit;
    // Counts the runs of OnInitDialog, so a test can tell whether a dialog was initialised again
    // or merely kept.
    int m_nInitCount = 0;

protected:
    void BuildControls() override
    {
        SetWindowText("Sample");
        auto* grid = new QGridLayout(this);
        int row = 0;
        // The row advances only in the second addWidget, so a label and its control share a row.
        // The check box and radio buttons below carry their own captions and therefore skip this
        // helper.
        auto add = [&](const char* label, QWidget* w) {
            grid->addWidget(AddLabel(label), row, 0);
            grid->addWidget(w, row++, 1);
        };
        add("Месяц", AddEdit(1004));
        add("Stars", AddEdit(1005));
        add("Секунда", AddEdit(1006));
        add("MPC код", AddEdit(1007));
        grid->addWidget(AddCheck(1003, "Flag"), row++, 1);
        // The last argument starts a new radio group. 1023 is added without it and so belongs to
        // the group of 1011; a user's click on one of them clears the other.
        grid->addWidget(AddRadio(1011, "Линейная модель", true), row++, 1);
        grid->addWidget(AddRadio(1023, "2-я степень"), row++, 1);
        add("Unit", AddCombo(1024));
        add("Read-only", AddEdit(1008, true));
        add("Disabled", AddEdit(1009));
        GetDlgItem(1009)->setEnabled(false);
        add("Hidden", AddEdit(1010));
        add("Name", AddEdit(1015));
        grid->addWidget(AddButton(IDOK, "OK"), row, 0);
        grid->addWidget(AddButton(IDCANCEL, "Cancel"), row, 1);
        // Qt does not show an explicitly hidden child along with its parent, so 1010 stays hidden
        // when the dialog opens. The exchange must still serve it.
        GetDlgItem(1010)->hide();
    }

    // One routine serves both directions; pDX carries the direction. The DDV checks take no id and
    // report against the edit prepared last, so each has to follow the DDX_Text of its own field
    // directly. Moving one below another DDX_Text would select the wrong field on an error.
    void DoDataExchange(CDataExchange* pDX) override
    {
        DDX_Control(pDX, 1024, m_comboUnit);
        DDX_Text(pDX, 1004, m_nMonth);
        DDV_MinMaxInt(pDX, m_nMonth, 1, 12);
        DDX_Text(pDX, 1005, m_nStars);
        DDV_MinMaxUInt(pDX, m_nStars, 4, 1000);
        DDX_Text(pDX, 1006, m_dSecond);
        DDV_MinMaxDouble(pDX, m_dSecond, 0, 60.0);
        DDX_Text(pDX, 1007, m_strCode);
        DDV_MaxChars(pDX, m_strCode, 3);
        DDX_Check(pDX, 1003, m_bFlag);
        DDX_Check(pDX, 1011, m_bLinear);
        DDX_Check(pDX, 1023, m_bOrder2);
        DDX_CBIndex(pDX, 1024, m_nUnit);
        DDX_Text(pDX, 1008, m_nReadOnly);
        DDX_Text(pDX, 1009, m_nDisabled);
        DDX_Text(pDX, 1010, m_nHidden);
        DDX_Text(pDX, 1015, m_strName);
    }

    bool OnInitDialog() override
    {
        ++m_nInitCount;
        // Comes first because it runs the exchange that binds m_comboUnit. An unbound handle
        // reports a count of 0, so the list below would be filled into nothing.
        CDialog::OnInitDialog();
        // OnInitDialog runs again when the same object is started again. Filling the list only
        // when it is empty keeps it at three entries if the control still holds them, and fills it
        // anew after DestroyWindow and Create.
        if (m_comboUnit.GetCount() == 0) {
            m_comboUnit.AddString("pixsels");
            m_comboUnit.AddString("arc seconds");
            m_comboUnit.AddString("sigma");
        }
        // Shown again so that the list shows the field, as the pages do.
        UpdateData(false);
        return true;
    }
};

class DialogKit : public ::testing::Test {
protected:
    // Qt allows no widget before the application object exists, so it is made here, ahead of the
    // test body.
    void SetUp() override { dialogtest::App(); }
    // GoogleTest makes a new fixture for each test, so the record starts empty. The prompter
    // installs itself on construction and puts the previous one back on destruction.
    dialogtest::RecordingPrompter prompter;
};

TEST_F(DialogKit, ShowsFieldsAndTakesThemBackInBothDirections)
{
    SampleDialog dlg;
    dlg.m_nMonth = 7;
    // Above the largest signed 32-bit value, 2147483647, so the text proves that the number is
    // handled as unsigned. It also exceeds the limit of 1000: showing a field does not refuse it,
    // only saving does.
    dlg.m_nStars = 4000000000u;
    dlg.m_dSecond = 0.1;
    // Three characters but four bytes in UTF-8, so the text also has to survive the conversion to
    // and from Qt's strings.
    dlg.m_strCode = "Ж12";
    dlg.m_bFlag = 1;
    dlg.m_bLinear = 0;
    dlg.m_bOrder2 = 1;
    // Index 2 is "sigma". The list is still empty during the first show, so this text appears only
    // through the second UpdateData(false) in OnInitDialog.
    dlg.m_nUnit = 2;
    dlg.m_nReadOnly = -5;
    dlg.m_nDisabled = 6;
    dlg.m_nHidden = 7;
    dlg.m_strName = "Обсерватория";
    dlg.Create();

    EXPECT_EQ(dialogtest::Text(dlg, 1004), "7");
    EXPECT_EQ(dialogtest::Text(dlg, 1005), "4000000000");
    EXPECT_EQ(dialogtest::Text(dlg, 1006), "0.1");
    EXPECT_EQ(dialogtest::Text(dlg, 1007), "Ж12");
    EXPECT_TRUE(Control<QCheckBox>(dlg, 1003)->isChecked());
    EXPECT_FALSE(Control<QRadioButton>(dlg, 1011)->isChecked());
    EXPECT_TRUE(Control<QRadioButton>(dlg, 1023)->isChecked());
    EXPECT_EQ(Control<QComboBox>(dlg, 1024)->currentText().toStdString(), "sigma");
    EXPECT_EQ(dialogtest::Text(dlg, 1008), "-5");
    EXPECT_EQ(dialogtest::Text(dlg, 1009), "6");
    EXPECT_EQ(dialogtest::Text(dlg, 1010), "7");
    EXPECT_EQ(dialogtest::Text(dlg, 1015), "Обсерватория");

    // The user's edits, also in read-only, disabled and hidden controls
    // (changed by the program), all come back.
    dialogtest::Type(dlg, 1004, " 12 ");
    // Checks two rules at once: a leading plus is accepted for an unsigned field, and the upper
    // limit of 1000 is itself allowed. The blanks around 12 above are likewise ignored.
    dialogtest::Type(dlg, 1005, "+1000");
    dialogtest::Type(dlg, 1006, "5.9999e1");
    dialogtest::Type(dlg, 1007, "abcd"); // the limit of 3 stops the typing
    dialogtest::Click(dlg, 1003);
    dialogtest::Click(dlg, 1011);
    Control<QComboBox>(dlg, 1024)->setCurrentIndex(1);
    dlg.SetDlgItemText(1008, "18");
    dlg.SetDlgItemText(1009, "19");
    dlg.SetDlgItemText(1010, "20");
    dialogtest::Type(dlg, 1015, "Крым");
    ASSERT_TRUE(dlg.UpdateData(true)) << (prompter.messages.empty() ? "" : prompter.messages[0].text);
    EXPECT_TRUE(prompter.messages.empty());
    EXPECT_EQ(dlg.m_nMonth, 12);
    EXPECT_EQ(dlg.m_nStars, 1000u);
    EXPECT_DOUBLE_EQ(dlg.m_dSecond, 59.999);
    EXPECT_EQ(dlg.m_strCode, "abc");
    EXPECT_EQ(dlg.m_bFlag, 0);
    EXPECT_EQ(dlg.m_bLinear, 1);
    EXPECT_EQ(dlg.m_bOrder2, 0) << "a user's click on a radio button clears the others of its group";
    EXPECT_EQ(dlg.m_nUnit, 1);
    EXPECT_EQ(dlg.m_nReadOnly, 18);
    EXPECT_EQ(dlg.m_nDisabled, 19);
    EXPECT_EQ(dlg.m_nHidden, 20);
    EXPECT_EQ(dlg.m_strName, "Крым");
    dlg.DestroyWindow();
}

TEST_F(DialogKit, NumberTextsAsTheExchangeWritesAndReadsThem)
{
    // The expected texts are what printf's %.15g gives: at most 15 significant digits, no trailing
    // zeros, and an exponent for very small values. Thus 1/3 stops after fifteen 3s, and
    // 123456789012345, with exactly 15 digits, is still written out in full.
    struct Case {
        double value;
        const char* text;
    } shown[] = {{0, "0"}, {0.1, "0.1"}, {1e-5, "1e-05"}, {123456789012345.0, "123456789012345"},
                 {1.0 / 3.0, "0.333333333333333"}, {-2.5, "-2.5"}, {864000.0, "864000"}};
    for (const Case& c : shown)
        EXPECT_EQ(FormatExchangeDouble(c.value), c.text) << c.value;

    // Blanks and tabs around the number, one sign, an exponent and a missing digit on one side of
    // the point are accepted. The whole text has to be a decimal number, so a comma, hex, "inf",
    // "nan" and trailing letters are refused.
    struct Parse {
        const char* text;
        bool ok;
        double value;
    } doubles[] = {{"1.5", true, 1.5},  {" \t-2 ", true, -2}, {".5", true, 0.5},  {"5.", true, 5},
                   {"+3e2", true, 300}, {"", false, 0},       {"1,5", false, 0},  {"inf", false, 0},
                   {"nan", false, 0},   {"0x10", false, 0},   {"1.5x", false, 0}, {"- 1", false, 0},
                   {"+-1", false, 0}};
    for (const Parse& p : doubles) {
        // No row expects -999, so a parser that reports success without storing a value is caught.
        double v = -999;
        EXPECT_EQ(ParseExchangeDouble(p.text, v), p.ok) << '"' << p.text << '"';
        if (p.ok) {
            EXPECT_DOUBLE_EQ(v, p.value) << p.text;
        }
    }

    // The rows sit on the edges of the two 32-bit types. 2147483648 is one too many for int but
    // fits unsigned; 4294967296 is 2 to the power 32 and fits neither. -1 must be refused as
    // unsigned, not wrapped to 4294967295, and the 23-digit number must fail, not overflow.
    struct IntParse {
        const char* text;
        bool intOk;
        bool uintOk;
    } ints[] = {{"0", true, true},           {"-1", true, false},          {"2147483647", true, true},
                {"2147483648", false, true}, {"-2147483648", true, false}, {"4294967296", false, false},
                {"1.0", false, false},       {"", false, false},           {" 7\t", true, true},
                {"99999999999999999999999", false, false}};
    for (const IntParse& p : ints) {
        int i = 0;
        std::uint32_t u = 0;
        EXPECT_EQ(ParseExchangeInt(p.text, i), p.intOk) << '"' << p.text << '"';
        EXPECT_EQ(ParseExchangeUInt(p.text, u), p.uintOk) << '"' << p.text << '"';
    }
}

TEST_F(DialogKit, EachValidationMessageSelectsItsFieldAndKeepsTheDialogOpen)
{
    // Two stages can refuse a text. Conversion comes first, so 99999999999, which does not fit an
    // int, gets the plain "enter an integer" message; 13 converts and is then refused with the
    // limits 1 and 12.
    struct Case {
        int id;
        const char* typed;
        const char* message;
    } cases[] = {
        {1004, "13", "Please enter an integer between 1 and 12."},
        {1004, "0", "Please enter an integer between 1 and 12."},
        {1004, "abc", "Please enter an integer."},
        {1004, "", "Please enter an integer."},
        {1004, "99999999999", "Please enter an integer."},
        {1005, "-1", "Please enter a positive integer."},
        {1005, "3", "Please enter an integer between 4 and 1000."},
        {1006, "60.5", "Please enter a number between 0 and 60."},
        {1006, "-0.001", "Please enter a number between 0 and 60."},
        {1006, "1,5", "Please enter a number."},
        {1006, "inf", "Please enter a number."},
        {1007, "ABCD", "Please enter no more than 3 characters."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.id) + " \"" + c.typed + "\"");
        prompter.messages.clear();
        SampleDialog dlg;
        // All fields but the one under test hold valid values, so the single message expected
        // below can come only from that field.
        dlg.m_nMonth = 5;
        dlg.m_nStars = 10;
        dlg.m_dSecond = 1;
        const int result = dialogtest::RunModal(dlg, [&] {
            // The program's text, not typing: the edit of 1007 limits typing to 3.
            dlg.SetDlgItemText(c.id, c.typed);
            // Return is pressed in 1015, away from the field under test. The focus found on that
            // field afterwards must therefore have been moved there by the failed exchange.
            QTest::keyClick(Control<QWidget>(dlg, 1015), Qt::Key_Return);
            EXPECT_TRUE(dlg.isVisible()) << "the dialog stays open";
            EXPECT_EQ(dlg.focusWidget(), Control<QWidget>(dlg, c.id)) << "the invalid field is selected";
            auto* edit = Control<QLineEdit>(dlg, c.id);
            EXPECT_EQ(edit->selectedText(), edit->text());
            // The refused OK has left the modal loop running, so the script has to end it.
            // Otherwise the watchdog in RunModal would do so after ten seconds with -1.
            dlg.EndDialog(IDCANCEL);
        });
        EXPECT_EQ(result, IDCANCEL);
        ASSERT_EQ(prompter.messages.size(), 1u);
        EXPECT_EQ(prompter.messages[0].text, c.message);
        EXPECT_EQ(prompter.messages[0].caption, "orvela");
        EXPECT_EQ(prompter.messages[0].buttons, platform::MessageButtons::Ok);
        EXPECT_EQ(prompter.messages[0].icon, platform::MessageIcon::Exclamation);
    }
}

// Mended: a bound of more than 15 digits is shown rounded, possibly outward,
// and the value its shown text gives was refused against the bound itself.
// The shown bound now passes; a value beyond it is still refused.
TEST_F(DialogKit, RealBoundsHoldAsFarAsTheirShownText)
{
    // With 15 digits this bound is shown as 1.23456789012346e+17, which is 320 above the bound
    // itself. A user who types the limit from the message thus enters a value beyond it, and that
    // value has to pass.
    const double wide = 1.2345678901234568e17, nan = std::nan("");
    // The refused neighbours show how narrow the allowance is: 1.23456789012347e17 is one step
    // further in the fifteenth digit, and 60.000000000001 has only 14 digits, so its text differs
    // from "60". NaN compares false with both bounds, so a check that merely looks for values
    // below or above them would let it through.
    const struct {
        double value, min, max;
        bool passes;
    } cases[] = {
        {1.23456789012346e17, 0, wide, true},    {-1.23456789012346e17, -wide, 0, true},
        {1.23456789012347e17, 0, wide, false},   {-1.23456789012347e17, -wide, 0, false},
        {60, 0, 60, true},                       {60.000000000001, 0, 60, false},
        {-0.001, 0, 60, false},                  {nan, 0, 60, false},
    };
    SampleDialog dlg;
    dlg.Create();
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.value << " in " << c.min << " .. " << c.max);
        prompter.messages.clear();
        // The exchange is built by hand to call a single check without the rest of DoDataExchange.
        // PrepareEditCtrl names the edit that a refusal refers to, as DDX_Text does in a full
        // exchange.
        CDataExchange dx(&dlg, true);
        dx.PrepareEditCtrl(1006);
        bool passed = true;
        try {
            // A refusal shows its message and then throws DataExchangeFailure; a caller of
            // UpdateData sees the same event as a false return.
            DDV_MinMaxDouble(&dx, c.value, c.min, c.max);
        } catch (const DataExchangeFailure&) {
            passed = false;
        }
        EXPECT_EQ(passed, c.passes);
        EXPECT_EQ(prompter.messages.size(), c.passes ? 0u : 1u);
    }
    dlg.DestroyWindow();
}

// A failed save is not rolled back. Fields are taken in the order of DoDataExchange: month becomes
// 6, stars become the refused 2, and the second and the code keep their old values. Code that
// reads the fields after a false return sees this mixture.
TEST_F(DialogKit, FirstInvalidFieldStopsTheExchange)
{
    SampleDialog dlg;
    dlg.m_nMonth = 5;
    dlg.m_nStars = 10;
    dlg.m_dSecond = 1;
    dlg.m_strCode = "old";
    dlg.Create();
    dialogtest::Type(dlg, 1004, "6");    // valid, before the failure: taken
    dialogtest::Type(dlg, 1005, "2");    // first invalid
    dialogtest::Type(dlg, 1006, "99");   // also invalid: never reached
    dialogtest::Type(dlg, 1007, "new");  // after the failure: not taken
    EXPECT_FALSE(dlg.UpdateData(true));
    ASSERT_EQ(prompter.messages.size(), 1u);
    EXPECT_EQ(prompter.messages[0].text, "Please enter an integer between 4 and 1000.");
    EXPECT_EQ(dlg.m_nMonth, 6);
    EXPECT_EQ(dlg.m_nStars, 2u) << "the exchange has taken the value it then refused";
    EXPECT_DOUBLE_EQ(dlg.m_dSecond, 1);
    EXPECT_EQ(dlg.m_strCode, "old");
    EXPECT_EQ(dlg.focusWidget(), Control<QWidget>(dlg, 1005));
    dlg.DestroyWindow();
}

// Covers the ways out of a modal run. Return and the keypad's Enter both count as OK and first
// have to pass the exchange; Escape and the close box give IDCANCEL without taking any field.
TEST_F(DialogKit, ModalRunEnterEscapeAndCloseBox)
{
    {
        // Enter with an invalid month: message, still open; then a valid
        // month and Enter ends with OK.
        SampleDialog dlg;
        dlg.m_nStars = 10;
        const int result = dialogtest::RunModal(dlg, [&] {
            dialogtest::Type(dlg, 1004, "13");
            QTest::keyClick(Control<QWidget>(dlg, 1004), Qt::Key_Return);
            EXPECT_TRUE(dlg.isVisible());
            dialogtest::Type(dlg, 1004, "12");
            QTest::keyClick(Control<QWidget>(dlg, 1004), Qt::Key_Enter, Qt::KeypadModifier);
        });
        EXPECT_EQ(result, IDOK);
        EXPECT_EQ(dlg.m_nMonth, 12);
        EXPECT_EQ(prompter.messages.size(), 1u);
        // The refused first Enter must not initialise the dialog again, as that would put the
        // fields back over what the user typed.
        EXPECT_EQ(dlg.m_nInitCount, 1);
    }
    {
        SampleDialog dlg;
        dlg.m_nStars = 10;
        const int result = dialogtest::RunModal(dlg, [&] {
            dialogtest::Type(dlg, 1004, "3");
            QTest::keyClick(Control<QWidget>(dlg, 1004), Qt::Key_Escape);
        });
        EXPECT_EQ(result, IDCANCEL);
        EXPECT_EQ(dlg.m_nMonth, 1) << "Cancel takes nothing";
    }
    {
        SampleDialog dlg;
        dlg.m_nStars = 10;
        const int result = dialogtest::RunModal(dlg, [&] { dlg.close(); });
        EXPECT_EQ(result, IDCANCEL);
    }
    {
        // A click on OK, and a second modal run of the same object.
        SampleDialog dlg;
        dlg.m_nStars = 10;
        EXPECT_EQ(dialogtest::RunModal(dlg, [&] { dialogtest::Click(dlg, IDOK); }), IDOK);
        // The object can be run again after it has ended. Initialisation happens once for each
        // run, hence the count of 2 below.
        EXPECT_EQ(dialogtest::RunModal(dlg, [&] { dialogtest::Click(dlg, IDCANCEL); }), IDCANCEL);
        EXPECT_EQ(dlg.m_nInitCount, 2);
    }
}

TEST_F(DialogKit, ModelessOkHidesAndDestroyWindowBuildsAfresh)
{
    SampleDialog dlg;
    dlg.m_nStars = 10;
    dlg.Create();
    EXPECT_TRUE(dlg.isVisible());
    // A QPointer turns null when its object is deleted, so it shows whether DestroyWindow really
    // deleted the old edit or only hid it.
    QPointer<QWidget> firstEdit = Control<QWidget>(dlg, 1004);
    dialogtest::Type(dlg, 1004, "9");
    dialogtest::Click(dlg, IDOK);
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(dlg.GetResult(), IDOK);
    EXPECT_EQ(dlg.m_nMonth, 9);
    EXPECT_TRUE(dlg.HasWindow()) << "OK only hides a modeless dialog";

    dlg.DestroyWindow();
    EXPECT_FALSE(dlg.HasWindow());
    EXPECT_TRUE(firstEdit.isNull());
    EXPECT_EQ(dlg.GetDlgItem(1004), nullptr);
    dlg.Create();
    // The fields belong to the dialog object and outlive its window, so the month saved by OK is
    // shown again in the newly built edit.
    EXPECT_EQ(dialogtest::Text(dlg, 1004), "9");
    EXPECT_EQ(dlg.m_comboUnit.GetCount(), 3) << "the bound handle follows the new control";
    EXPECT_EQ(dlg.m_nInitCount, 2);
    dlg.DestroyWindow();
}

// Handlers registered like a message map.
class NotifyDialog : public CDialog {
public:
    // Handlers are registered by id before any control exists; the controls appear later in
    // BuildControls. The extra true for 1005 asks to be told of changes made by the program too,
    // which the handler of 1004 does not hear.
    NotifyDialog()
    {
        OnChange(1004, [this] { ++changes; });
        OnChange(1005, [this] { ++echoedChanges; }, true);
        OnCommand(1039, [this] { ++clicks; });
        OnSelChange(1024, [this] { ++selections; });
        OnSelChange(1045, [this] { ++listSelections; });
    }
    int changes = 0, echoedChanges = 0, clicks = 0, selections = 0, listSelections = 0;
    // Not empty, so that the first show really changes the empty edits. This gives the one echoed
    // notification that the test expects on 1005.
    std::string m_strText = "a";
    CComboBox m_combo;
    CListCtrl m_list;

protected:
    void BuildControls() override
    {
        auto* grid = new QGridLayout(this);
        grid->addWidget(AddEdit(1004), 0, 0);
        grid->addWidget(AddEdit(1005), 1, 0);
        grid->addWidget(AddButton(1039, "Обзор"), 2, 0);
        grid->addWidget(AddCombo(1024), 3, 0);
        grid->addWidget(AddList(1045), 4, 0);
        grid->addWidget(AddButton(IDOK, "OK"), 5, 0);
    }
    void DoDataExchange(CDataExchange* pDX) override
    {
        DDX_Control(pDX, 1024, m_combo);
        DDX_Control(pDX, 1045, m_list);
        // Both edits are tied to the same field. Showing gives them the same text; on a save 1005
        // comes last, so its text is the one that stays.
        DDX_Text(pDX, 1004, m_strText);
        DDX_Text(pDX, 1005, m_strText);
    }
};

TEST_F(DialogKit, ChangeNotificationsComeFromUserEditsOnly)
{
    NotifyDialog dlg;
    dlg.Create();
    EXPECT_EQ(dlg.changes, 0) << "showing the fields is no edit";
    EXPECT_EQ(dlg.echoedChanges, 1) << "the echo is asked for on 1005";
    dlg.SetDlgItemText(1004, "program");
    dlg.UpdateData(false);
    EXPECT_EQ(dlg.changes, 0);
    // Type selects the old text first, which is no change in itself. The x then replaces the whole
    // "a" and the y is appended, so there are two notifications and none for a separate deletion.
    dialogtest::Type(dlg, 1004, "xy");
    EXPECT_EQ(dlg.changes, 2) << "one notification per typed character";

    dlg.m_combo.AddString("one");
    dlg.m_combo.AddString("two");
    dlg.m_combo.SetCurSel(1);
    dlg.m_list.InsertItem(0, "b");
    dlg.m_list.SetCurSel(0);
    EXPECT_EQ(dlg.selections, 0);
    EXPECT_EQ(dlg.listSelections, 0);
    auto* combo = Control<QComboBox>(dlg, 1024);
    combo->setFocus();
    QTest::keyClick(combo, Qt::Key_Up);
    EXPECT_EQ(dlg.selections, 1);
    EXPECT_EQ(dlg.m_combo.GetCurSel(), 0);
    auto* list = Control<QListWidget>(dlg, 1045);
    dlg.m_list.InsertItem(1, "c");
    // A list widget draws its items in the viewport, and visualItemRect gives coordinates there,
    // so the click has to go to the viewport and not to the list. Row 0 is selected beforehand,
    // which makes the click on row 1 a real change.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(1)).center());
    EXPECT_EQ(dlg.listSelections, 1);
    EXPECT_EQ(dlg.m_list.GetCurSel(), 1);

    dialogtest::Click(dlg, 1039);
    EXPECT_EQ(dlg.clicks, 1);
    dlg.DestroyWindow();
}

TEST_F(DialogKit, RadioButtonsAreSeparateFlagsThatTheUserSwitchesInGroups)
{
    class RadioDialog : public CDialog {
    public:
        // Two groups are built: 1011 with 1012, and 1023 with 1025. The first starts with both
        // flags set, a state no user's click could produce, to show that the exchange writes each
        // flag without clearing its neighbours.
        int a = 1, b = 1, c = 0, d = 1, index = -1;

    protected:
        void BuildControls() override
        {
            auto* grid = new QGridLayout(this);
            grid->addWidget(AddRadio(1011, "A", true), 0, 0);
            grid->addWidget(AddRadio(1012, "B"), 1, 0);
            grid->addWidget(AddRadio(1023, "C", true), 2, 0);
            grid->addWidget(AddRadio(1025, "D"), 3, 0);
        }
        void DoDataExchange(CDataExchange* pDX) override
        {
            DDX_Check(pDX, 1011, a);
            DDX_Check(pDX, 1012, b);
            DDX_Check(pDX, 1023, c);
            DDX_Check(pDX, 1025, d);
        }

    public:
        // Exchanges the second group as a single index instead of flags. DDX_Radio is given the
        // first button of the group and counts from there: 1023 is 0 and 1025 is 1. It stays out
        // of DoDataExchange, which already ties the same buttons to c and d.
        void Radio(bool save)
        {
            CDataExchange dx(this, save);
            DDX_Radio(&dx, 1023, index);
        }
    } dlg;
    dlg.Create();
    // The program sets each flag as it stands, even two of one group.
    EXPECT_TRUE(Control<QRadioButton>(dlg, 1011)->isChecked());
    EXPECT_TRUE(Control<QRadioButton>(dlg, 1012)->isChecked());
    dialogtest::Click(dlg, 1023);
    ASSERT_TRUE(dlg.UpdateData(true));
    EXPECT_EQ(dlg.a, 1) << "another group is untouched";
    EXPECT_EQ(dlg.b, 1);
    EXPECT_EQ(dlg.c, 1);
    EXPECT_EQ(dlg.d, 0);
    dialogtest::Click(dlg, 1023);
    EXPECT_TRUE(Control<QRadioButton>(dlg, 1023)->isChecked()) << "clicking a checked radio keeps it";
    dlg.Radio(true);
    EXPECT_EQ(dlg.index, 0);
    dlg.index = 1;
    dlg.Radio(false);
    EXPECT_FALSE(Control<QRadioButton>(dlg, 1023)->isChecked());
    EXPECT_TRUE(Control<QRadioButton>(dlg, 1025)->isChecked());
    dlg.DestroyWindow();
}

class SliderDialog : public CDialog {
public:
    SliderDialog()
    {
        // The handler records what it is told, but for the acting codes it stores GetPos instead
        // of pos. This checks that the control has already moved when the handler runs.
        OnVScroll([this](int code, int pos, int id) {
            codes.push_back(code);
            positions.push_back(pos);
            ids.push_back(id);
            // As the levels dialogs do: only page steps and a released thumb act.
            if (code == TB_PAGEUP || code == TB_PAGEDOWN || code == TB_THUMBPOSITION)
                acted.push_back(m_slider.GetPos());
        });
        OnHScroll([this](int code, int, int) { hcodes.push_back(code); });
    }
    CSliderCtrl m_slider;
    CSliderCtrl m_hslider;
    std::vector<int> codes, positions, ids, acted, hcodes;

protected:
    void BuildControls() override
    {
        auto* grid = new QGridLayout(this);
        grid->addWidget(AddSlider(1001, Qt::Vertical), 0, 0);
        grid->addWidget(AddSlider(1000, Qt::Horizontal), 0, 1);
    }
    void DoDataExchange(CDataExchange* pDX) override
    {
        DDX_Control(pDX, 1001, m_slider);
        DDX_Control(pDX, 1000, m_hslider);
    }
    bool OnInitDialog() override
    {
        CDialog::OnInitDialog();
        // The base call has bound the sliders by now. The range has to precede the position,
        // because a QSlider cuts a position to the range it has at that moment.
        m_slider.SetRange(0, 1000);
        m_slider.SetPos(500);
        m_hslider.SetRange(0, 1000);
        return true;
    }
};

TEST_F(DialogKit, SlidersGiveTrackbarCodesAndOnlyPagesAndReleasesAct)
{
    SliderDialog dlg;
    dlg.Create();
    auto* slider = Control<QSlider>(dlg, 1001);
    // A page is a fifth of the range 0 to 1000. The keys below therefore lead from 501 to 701,
    // back to 501 and on to 301.
    EXPECT_EQ(dlg.m_slider.GetPageSize(), 200);
    EXPECT_TRUE(dlg.codes.empty()) << "SetPos gives no notification";

    slider->setFocus();
    QTest::keyClick(slider, Qt::Key_Down);
    EXPECT_EQ(dlg.codes, (std::vector<int>{TB_LINEDOWN, TB_ENDTRACK}));
    EXPECT_EQ(dlg.m_slider.GetPos(), 501) << "Down moves toward the maximum, as on a trackbar";
    EXPECT_TRUE(dlg.acted.empty()) << "arrow keys alone change nothing";

    dlg.codes.clear();
    QTest::keyClick(slider, Qt::Key_PageDown);
    QTest::keyClick(slider, Qt::Key_PageUp);
    QTest::keyClick(slider, Qt::Key_PageUp);
    EXPECT_EQ(dlg.codes, (std::vector<int>{TB_PAGEDOWN, TB_ENDTRACK, TB_PAGEUP, TB_ENDTRACK, TB_PAGEUP, TB_ENDTRACK}));
    EXPECT_EQ(dlg.acted, (std::vector<int>{701, 501, 301})) << "the handler sees the new position";

    // Dragging the thumb: tracking codes only, then the release acts.
    dlg.codes.clear();
    dlg.acted.clear();
    dlg.positions.clear();
    // Holds the thumb down without a mouse, so that the moves that follow count as dragging.
    // Letting go below sends TB_THUMBPOSITION with the last position, 200, and then TB_ENDTRACK.
    slider->setSliderDown(true);
    slider->setSliderPosition(250);
    slider->setSliderPosition(200);
    EXPECT_EQ(dlg.codes, (std::vector<int>{TB_THUMBTRACK, TB_THUMBTRACK}));
    EXPECT_EQ(dlg.positions, (std::vector<int>{250, 200}));
    EXPECT_TRUE(dlg.acted.empty()) << "dragging alone does not act";
    slider->setSliderDown(false);
    EXPECT_EQ(dlg.codes, (std::vector<int>{TB_THUMBTRACK, TB_THUMBTRACK, TB_THUMBPOSITION, TB_ENDTRACK}));
    EXPECT_EQ(dlg.acted, (std::vector<int>{200}));
    EXPECT_EQ(dlg.ids.back(), 1001);

    // A click on the channel below the thumb (toward the maximum) pages down.
    dlg.codes.clear();
    // Puts the thumb at the top end, so that a point three pixels above the lower edge lies on the
    // channel and not on the thumb.
    dlg.m_slider.SetPos(0);
    QTest::mouseClick(slider, Qt::LeftButton, {}, QPoint(slider->width() / 2, slider->height() - 3));
    // Stops the test here if no code arrived, because front() on an empty vector is undefined.
    ASSERT_FALSE(dlg.codes.empty());
    EXPECT_EQ(dlg.codes.front(), TB_PAGEDOWN);

    auto* hslider = Control<QSlider>(dlg, 1000);
    hslider->setFocus();
    QTest::keyClick(hslider, Qt::Key_End);
    EXPECT_EQ(dlg.hcodes, (std::vector<int>{TB_BOTTOM, TB_ENDTRACK}));
    EXPECT_EQ(dlg.m_hslider.GetPos(), 1000);
    dlg.DestroyWindow();
}

TEST_F(DialogKit, ComboAndListHelpers)
{
    NotifyDialog dlg;
    dlg.Create();
    // The indexes follow the insertions: "arc seconds" at 1 moves "sigma" to 2, where it is
    // selected, and "first" at 0 moves it on to 3. A plain QComboBox selects the first item it
    // receives, so the helper has to keep the -1 expected before SetCurSel.
    CComboBox& combo = dlg.m_combo;
    EXPECT_EQ(combo.AddString("pixsels"), 0);
    EXPECT_EQ(combo.AddString("sigma"), 1);
    EXPECT_EQ(combo.InsertString(1, "arc seconds"), 1);
    EXPECT_EQ(combo.GetCurSel(), -1) << "a drop-down list shows no selection until one is set";
    EXPECT_EQ(combo.SetCurSel(2), 2);
    EXPECT_EQ(combo.GetLBText(2), "sigma");
    EXPECT_EQ(combo.InsertString(0, "first"), 0);
    EXPECT_EQ(combo.GetCurSel(), 3) << "the selection follows its item";
    // An index past the four items is answered with -1 and also clears the selection already made;
    // it does not leave the old one in place.
    EXPECT_EQ(combo.SetCurSel(9), -1);
    EXPECT_EQ(combo.GetCurSel(), -1);
    EXPECT_EQ(combo.GetLBText(9), "");
    combo.ResetContent();
    EXPECT_EQ(combo.GetCount(), 0);

    // Inserting at the top reverses the order of insertion.
    CListCtrl& list = dlg.m_list;
    for (const char* name : {"a.fit", "b.fit", "c.fit"})
        list.InsertItem(0, name);
    EXPECT_EQ(list.GetItemCount(), 3);
    EXPECT_EQ(list.GetItemText(0), "c.fit");
    EXPECT_EQ(list.GetItemText(2), "a.fit");
    list.DeleteAllItems();
    // From here on the position given to InsertItem no longer decides the place. Sorting ignores
    // case: by plain character codes "B2.fit" and "C.fit" would come before "a.FIT". "b.fit"
    // precedes "B2.fit" because the point sorts before the digit 2.
    list.SetSorted(true);
    for (const char* name : {"b.fit", "C.fit", "a.FIT", "B2.fit"})
        list.InsertItem(0, name);
    std::vector<std::string> sorted;
    for (int i = 0; i < list.GetItemCount(); ++i)
        sorted.push_back(list.GetItemText(i));
    EXPECT_EQ(sorted, (std::vector<std::string>{"a.FIT", "b.fit", "B2.fit", "C.fit"}));

    // A handle without a control answers with -1 or 0 and does not fail. Attach checks the kind of
    // widget, so an edit handle refuses the combo box 1024.
    CListBox unbound;
    EXPECT_EQ(unbound.AddString("x"), -1);
    EXPECT_EQ(unbound.GetCount(), 0);
    CEdit wrongKind;
    EXPECT_FALSE(wrongKind.Attach(Control<QWidget>(dlg, 1024)));
    dlg.DestroyWindow();
}

TEST_F(DialogKit, ABindingToAMissingOrWrongControlIsAProgrammingFault)
{
    class Broken : public CDialog {
    public:
        // Chooses the fault: 0 ties a field to 1099, an id that is never built; 1 ties a slider
        // handle to the edit 1004.
        int which = 0;
        int value = 0;
        CSliderCtrl slider;

    protected:
        void BuildControls() override { AddEdit(1004); }
        void DoDataExchange(CDataExchange* pDX) override
        {
            if (which == 0)
                DDX_Text(pDX, 1099, value);
            else
                DDX_Control(pDX, 1004, slider);
        }
    } dlg;
    // Wrong input makes UpdateData return false, but a wrong binding must come out of it as a
    // std::logic_error, so that it cannot pass for a user's mistake.
    EXPECT_THROW(dlg.UpdateData(false), std::logic_error);
    dlg.which = 1;
    EXPECT_THROW(dlg.UpdateData(false), std::logic_error);
}

TEST_F(DialogKit, RendersToPng)
{
    SampleDialog dlg;
    dlg.m_nStars = 10;
    dlg.m_strName = "Обсерватория";
    dlg.Create();
    const std::string path = dialogtest::SavePng(dlg, "kit-sample-dialog");
    // Reading the file back shows that a picture was written and can be decoded; a missing or
    // damaged file gives a null image. The size checks then rule out a dialog collapsed to almost
    // nothing.
    QImage image(QString::fromStdString(path));
    ASSERT_FALSE(image.isNull());
    EXPECT_GT(image.width(), 100);
    EXPECT_GT(image.height(), 100);
    dlg.DestroyWindow();
}

} // namespace
