/*
 * Moves values between a dialog's fields and its controls, in the direction that
 * m_bSaveAndValidate gives. A DDX_ function prepares its control, which records the id in the
 * CDataExchange, and then either shows the field or parses the control's text into it. A DDV_
 * check relies on that record, so it has to follow the DDX_ call of its own field before another
 * control is prepared. Failures show a message and go through Fail, which focuses the recorded
 * control and throws, ending the whole exchange. The parsers write their result only on success,
 * so text that cannot be read leaves the field as it was.
 */
#include "platform/ui/DataExchange.h"

#include "platform/Prompter.h"
#include "platform/ui/Dialog.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>

#include <algorithm>
#include <charconv>
#include <climits>
#include <stdexcept>
#include <system_error>

namespace platform::ui {

namespace {

void ShowExchangeMessage(const std::string& text)
{
    // The framework's message box for data exchange: OK with the exclamation icon.
    platform::ShowMessage(text, platform::MessageButtons::Ok, platform::MessageIcon::Exclamation);
}

// The text between leading and trailing blanks and tabs.
std::string_view Trimmed(const std::string& text)
{
    // The view points into text, so it must not be used after the caller's string is gone.
    std::string_view v(text);
    while (!v.empty() && (v.front() == ' ' || v.front() == '\t'))
        v.remove_prefix(1);
    while (!v.empty() && (v.back() == ' ' || v.back() == '\t'))
        v.remove_suffix(1);
    return v;
}

// A whole decimal integer with an optional sign; false when anything else is
// in the text or the value overflows long long.
bool ParseWholeInteger(const std::string& text, long long& value, bool& negative)
{
    std::string_view v = Trimmed(text);
    negative = false;
    // The sign is taken off here because from_chars accepts no plus sign and, for an unsigned
    // type, no minus either.
    if (!v.empty() && (v.front() == '+' || v.front() == '-')) {
        negative = v.front() == '-';
        v.remove_prefix(1);
    }
    // Requires a digit right after the sign, which refuses an empty field, a lone "-" and doubled
    // signs such as "+-5".
    if (v.empty() || v.front() < '0' || v.front() > '9')
        return false;
    unsigned long long magnitude = 0;
    auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), magnitude, 10);
    // Stopping before the end means trailing characters: "12a" parses as 12 but end points at the
    // "a", so it is refused.
    if (ec != std::errc() || end != v.data() + v.size())
        return false;
    // Keeps the negation below from overflowing. LLONG_MIN itself is refused too, which costs
    // nothing because the callers narrow the value to 32 bits.
    if (magnitude > static_cast<unsigned long long>(LLONG_MAX))
        return false;
    value = negative ? -static_cast<long long>(magnitude) : static_cast<long long>(magnitude);
    return true;
}

// Looks the control up without recording it, so DDX_Control can use it and leave the last prepared
// control as it was. Callers need no null test, since a missing dialog or control throws.
QWidget* FindControl(CDataExchange* pDX, int id)
{
    QWidget* control = pDX->m_pDlgWnd ? pDX->m_pDlgWnd->GetDlgItem(id) : nullptr;
    if (!control)
        throw std::logic_error("data exchange: the dialog has no control " + std::to_string(id));
    return control;
}

// Counts code points by skipping UTF-8 continuation bytes (binary 10xxxxxx). For the two bytes C3
// A9, C3 masks to C0 and counts, A9 masks to 80 and does not, giving 1.
std::size_t CountCharacters(const std::string& utf8)
{
    std::size_t count = 0;
    for (unsigned char c : utf8)
        count += (c & 0xC0) != 0x80;
    return count;
}

} // namespace

QWidget* CDataExchange::PrepareCtrl(int id)
{
    QWidget* control = FindControl(this, id);
    m_idLastControl = id;
    m_bEditLastControl = false;
    return control;
}

QWidget* CDataExchange::PrepareEditCtrl(int id)
{
    QWidget* control = PrepareCtrl(id);
    // Must come after PrepareCtrl, which clears the flag.
    m_bEditLastControl = true;
    return control;
}

void CDataExchange::Fail()
{
    // An id of 0 means that no control has been prepared yet. The exception below is thrown in any
    // case, also when loading.
    if (m_bSaveAndValidate && m_pDlgWnd && m_idLastControl != 0) {
        if (QWidget* control = m_pDlgWnd->GetDlgItem(m_idLastControl)) {
            control->setFocus(Qt::OtherFocusReason);
            // The flag alone is not enough: DDX_Text prepares whatever control has the id as an
            // edit, and one that is not a QLineEdit only gets the focus.
            if (auto* edit = qobject_cast<QLineEdit*>(control); edit && m_bEditLastControl)
                edit->selectAll();
        }
    }
    throw DataExchangeFailure{};
}

std::string MessageParseInt() { return "Please enter an integer."; }
std::string MessageParseUInt() { return "Please enter a positive integer."; }
std::string MessageParseReal() { return "Please enter a number."; }

// Takes long long so that the int and the 32-bit unsigned checks can share it without a bound
// changing its value.
std::string MessageIntRange(long long min, long long max)
{
    return "Please enter an integer between " + std::to_string(min) + " and " + std::to_string(max) + ".";
}

std::string MessageRealRange(double min, double max)
{
    return "Please enter a number between " + FormatExchangeDouble(min) + " and " + FormatExchangeDouble(max) +
           ".";
}

std::string MessageMaxChars(int count)
{
    return "Please enter no more than " + std::to_string(count) + " characters.";
}

std::string FormatExchangeDouble(double value)
{
    // Fifteen significant digits with sign, point and exponent fit easily. The shortening hides
    // binary noise: 0.1 + 0.2 shows as "0.3", so reading the text back need not give the same
    // double.
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 15);
    if (ec != std::errc())
        return "0";
    return std::string(buffer, end);
}

bool ParseExchangeInt(const std::string& text, int& value)
{
    long long v = 0;
    bool negative = false;
    if (!ParseWholeInteger(text, v, negative) || v < INT_MIN || v > INT_MAX)
        return false;
    value = static_cast<int>(v);
    return true;
}

bool ParseExchangeUInt(const std::string& text, std::uint32_t& value)
{
    long long v = 0;
    bool negative = false;
    // The sign is tested apart from the value, so "-0" is refused although its value is 0.
    // 4294967295 is the largest number accepted.
    if (!ParseWholeInteger(text, v, negative) || negative || v > static_cast<long long>(UINT32_MAX))
        return false;
    value = static_cast<std::uint32_t>(v);
    return true;
}

bool ParseExchangeDouble(const std::string& text, double& value)
{
    std::string_view v = Trimmed(text);
    // from_chars takes no plus sign, so one is dropped. In "+-5" it stays, and the test of the
    // first character then refuses the text.
    if (v.size() > 1 && v.front() == '+' && v[1] != '-')
        v.remove_prefix(1);
    // Only decimal numbers: from_chars would take "inf" and "nan" too.
    std::size_t first = (!v.empty() && v.front() == '-') ? 1 : 0;
    if (first >= v.size() || !((v[first] >= '0' && v[first] <= '9') || v[first] == '.'))
        return false;
    double d = 0;
    auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), d, std::chars_format::general);
    // Refuses overflow such as "1e999", and leftovers: "0x10" is read as 0 and stops at the "x".
    if (ec != std::errc() || end != v.data() + v.size())
        return false;
    value = d;
    return true;
}

void DDX_Text(CDataExchange* pDX, int id, int& value)
{
    QWidget* control = pDX->PrepareEditCtrl(id);
    if (!pDX->m_bSaveAndValidate) {
        SetControlText(control, std::to_string(value));
        return;
    }
    // Parsed into a local first, so the field keeps its old value when Fail throws. A later range
    // check is different: by then the field already holds the new value.
    int v = 0;
    if (!ParseExchangeInt(GetControlText(control), v)) {
        ShowExchangeMessage(MessageParseInt());
        pDX->Fail();
    }
    value = v;
}

void DDX_Text(CDataExchange* pDX, int id, std::uint32_t& value)
{
    QWidget* control = pDX->PrepareEditCtrl(id);
    if (!pDX->m_bSaveAndValidate) {
        SetControlText(control, std::to_string(value));
        return;
    }
    std::uint32_t v = 0;
    if (!ParseExchangeUInt(GetControlText(control), v)) {
        ShowExchangeMessage(MessageParseUInt());
        pDX->Fail();
    }
    value = v;
}

void DDX_Text(CDataExchange* pDX, int id, double& value)
{
    QWidget* control = pDX->PrepareEditCtrl(id);
    if (!pDX->m_bSaveAndValidate) {
        SetControlText(control, FormatExchangeDouble(value));
        return;
    }
    double v = 0;
    if (!ParseExchangeDouble(GetControlText(control), v)) {
        ShowExchangeMessage(MessageParseReal());
        pDX->Fail();
    }
    value = v;
}

void DDX_Text(CDataExchange* pDX, int id, std::string& value)
{
    QWidget* control = pDX->PrepareEditCtrl(id);
    if (pDX->m_bSaveAndValidate)
        value = GetControlText(control);
    else
        SetControlText(control, value);
}

void ExchangeText(CDataExchange* pDX, int id, std::string& value)
{
    // Preparing the control even when nothing is written keeps the record right for a DDV_MaxChars
    // that follows. When saving, the first test ends the condition and DDX_Text does the
    // preparing.
    if (!pDX->m_bSaveAndValidate && GetControlText(pDX->PrepareEditCtrl(id)) == value)
        return;
    DDX_Text(pDX, id, value);
}

void DDX_Check(CDataExchange* pDX, int id, int& value)
{
    QWidget* control = pDX->PrepareCtrl(id);
    if (pDX->m_bSaveAndValidate)
        value = GetButtonCheck(control);
    else
        SetButtonCheck(control, value);
}

void DDX_Radio(CDataExchange* pDX, int id, int& index)
{
    // Called for its effects: it throws if the group's first button is missing and records the id
    // for Fail.
    QWidget* first = pDX->PrepareCtrl(id);
    (void)first;
    const std::vector<QRadioButton*> group = pDX->m_pDlgWnd->RadioGroup(id);
    if (pDX->m_bSaveAndValidate) {
        // Stays -1 if the loop finds no checked button.
        index = -1;
        for (std::size_t i = 0; i < group.size(); ++i) {
            if (group[i]->isChecked()) {
                index = static_cast<int>(i);
                break;
            }
        }
    } else {
        // An index of -1, or one past the group, matches no button.
        for (std::size_t i = 0; i < group.size(); ++i)
            group[i]->setChecked(static_cast<int>(i) == index);
    }
}

void DDX_CBIndex(CDataExchange* pDX, int id, int& index)
{
    auto* combo = qobject_cast<QComboBox*>(pDX->PrepareCtrl(id));
    if (!combo)
        throw std::logic_error("data exchange: control " + std::to_string(id) + " is not a combo box");
    if (pDX->m_bSaveAndValidate) {
        index = combo->currentIndex();
    } else {
        // An index outside the list clears the selection: with 3 entries, 3 becomes -1.
        combo->setCurrentIndex(index >= 0 && index < combo->count() ? index : -1);
    }
}

void DDX_Control(CDataExchange* pDX, int id, CWndControl& control)
{
    QWidget* widget = FindControl(pDX, id);
    // The handle stays bound between exchanges, so later passes have nothing to do.
    if (control.GetWidget() == widget)
        return;
    if (!control.Attach(widget))
        throw std::logic_error("data exchange: control " + std::to_string(id) + " is not of the bound kind");
}

void DDV_MaxChars(CDataExchange* pDX, const std::string& value, int count)
{
    if (!pDX->m_bSaveAndValidate) {
        // Loading limits what the user can type.
        if (pDX->m_bEditLastControl) {
            // A temporary handle is enough, because it does not own the control and the limit is
            // set on the control itself. Attach refuses a control that is not an edit, and then no
            // limit is set.
            CEdit edit;
            if (edit.Attach(pDX->m_pDlgWnd->GetDlgItem(pDX->m_idLastControl)))
                edit.LimitText(count);
        }
        return;
    }
    if (CountCharacters(value) > static_cast<std::size_t>(count)) {
        ShowExchangeMessage(MessageMaxChars(count));
        pDX->Fail();
    }
}

void DDV_MinMaxInt(CDataExchange* pDX, int value, int min, int max)
{
    // Both bounds are allowed values. Loading is not tested, so a field outside the range is still
    // shown.
    if (pDX->m_bSaveAndValidate && (value < min || value > max)) {
        ShowExchangeMessage(MessageIntRange(min, max));
        pDX->Fail();
    }
}

void DDV_MinMaxUInt(CDataExchange* pDX, std::uint32_t value, std::uint32_t min, std::uint32_t max)
{
    if (pDX->m_bSaveAndValidate && (value < min || value > max)) {
        ShowExchangeMessage(MessageIntRange(min, max));
        pDX->Fail();
    }
}

void DDV_MinMaxDouble(CDataExchange* pDX, double value, double min, double max)
{
    // The edits and the message show 15 digits, which may round a bound
    // outward: a value that reads as the shown bound is within it.
    auto shown = [](double bound) {
        // Starts as the bound itself, so a bound whose text does not parse, such as infinity, is
        // kept unchanged.
        double v = bound;
        ParseExchangeDouble(FormatExchangeDouble(bound), v);
        return v;
    };
    // Widens the range but never narrows it. A max of 2.0 / 3 is shown as 0.666666666666667,
    // slightly above the stored value, and typing that text must pass.
    const double lowest = std::min(min, shown(min)), highest = std::max(max, shown(max));
    // A NaN field can only come from the program; it is outside every range.
    if (pDX->m_bSaveAndValidate && !(value >= lowest && value <= highest)) {
        ShowExchangeMessage(MessageRealRange(min, max));
        pDX->Fail();
    }
}

} // namespace platform::ui
