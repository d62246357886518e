#pragma once
// The framework's data exchange between a dialog's fields and its controls,
// called from DoDataExchange in binding order. With m_bSaveAndValidate set
// the DDX_ functions take the controls' values into the fields and the DDV_
// functions test the field just taken; otherwise the fields are shown.
//
// The first value that cannot be taken or is out of range shows the
// framework's message through the prompter (OK button, exclamation icon,
// caption "orvela"), selects its control (focus, and the whole text of an
// edit) and stops the exchange: the fields before it have been taken, the
// ones after it keep their values, and UpdateData returns false. Read-only,
// disabled and hidden controls are exchanged like any other.
//
// Texts of numbers: integers as "%d" / "%u", doubles with 15 significant
// digits ("%.15g"). Typed numbers are read in the C locale, with blanks and
// tabs allowed around them; anything else in the field makes it invalid
// (so do "inf", "nan" and hexadecimal), as does an empty field.
#include "platform/ui/Controls.h"

#include <cstdint>
#include <string>

class QWidget;

namespace platform::ui {

class CDialog;

class CDataExchange {
public:
    CDataExchange(CDialog* dialog, bool saveAndValidate)
        : m_bSaveAndValidate(saveAndValidate), m_pDlgWnd(dialog) {}

    bool m_bSaveAndValidate;
    CDialog* m_pDlgWnd;

    // Finds control id of the dialog and remembers it as the one that a
    // failing validation selects. An id without a control is a programming
    // fault: it throws std::logic_error naming the id.
    QWidget* PrepareCtrl(int id);
    QWidget* PrepareEditCtrl(int id);

    // Selects the last prepared control and stops the exchange (throws the
    // exception that UpdateData catches).
    [[noreturn]] void Fail();

    int m_idLastControl = 0;
    bool m_bEditLastControl = false;
};

// Thrown by CDataExchange::Fail; caught by CDialog::UpdateData.
struct DataExchangeFailure {};

// The framework's validation messages.
std::string MessageParseInt();                        // "Please enter an integer."
std::string MessageParseUInt();                       // "Please enter a positive integer."
std::string MessageParseReal();                       // "Please enter a number."
std::string MessageIntRange(long long min, long long max);  // "Please enter an integer between 1 and 12."
std::string MessageRealRange(double min, double max);       // "Please enter a number between 0 and 60."
std::string MessageMaxChars(int count);               // "Please enter no more than 3 characters."

// Number text as the exchange shows it, and the exchange's readers (false
// when the text is not a whole number of that kind or does not fit it).
std::string FormatExchangeDouble(double value);
bool ParseExchangeInt(const std::string& text, int& value);
bool ParseExchangeUInt(const std::string& text, std::uint32_t& value);
bool ParseExchangeDouble(const std::string& text, double& value);

void DDX_Text(CDataExchange* pDX, int id, int& value);
void DDX_Text(CDataExchange* pDX, int id, std::uint32_t& value);
void DDX_Text(CDataExchange* pDX, int id, double& value);
void DDX_Text(CDataExchange* pDX, int id, std::string& value);
// DDX_Text of a text field, except that loading an unchanged text does not
// touch the control: handlers that write every field back on each keystroke
// would otherwise move the caret of the edit being typed in.
void ExchangeText(CDataExchange* pDX, int id, std::string& value);

// Check box or radio button state as 0, 1 (or 2 for an indeterminate box).
void DDX_Check(CDataExchange* pDX, int id, int& value);
// A group of radio buttons beginning with id, as the index of the checked
// one (-1 none). Saving with no button of the group checked gives -1.
void DDX_Radio(CDataExchange* pDX, int id, int& index);
// Selection index of a combo box (-1 none).
void DDX_CBIndex(CDataExchange* pDX, int id, int& index);
// Binds a control handle to control id (in both directions). A control of
// another kind than the handle drives is a programming fault
// (std::logic_error).
void DDX_Control(CDataExchange* pDX, int id, CWndControl& control);

// Tests the value just taken; when loading, DDV_MaxChars limits the edit.
void DDV_MaxChars(CDataExchange* pDX, const std::string& value, int count);
void DDV_MinMaxInt(CDataExchange* pDX, int value, int min, int max);
void DDV_MinMaxUInt(CDataExchange* pDX, std::uint32_t value, std::uint32_t min, std::uint32_t max);
// DDV_MinMaxDouble takes a bound as far as its shown text reads back, so
// that a value typed as the edit or the message shows the bound passes.
void DDV_MinMaxDouble(CDataExchange* pDX, double value, double min, double max);

} // namespace platform::ui
