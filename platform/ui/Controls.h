#pragma once
// Thin handles on dialog controls, bound to a control by DDX_Control or
// Attach, shaped like the calls that the dialogs make (AddString, SetCurSel,
// InsertItem, SetRange, SetPos, ...). A handle does not own its control; the
// dialog does. Calls on an unbound handle do nothing and return -1, 0 or "".
#include <string>

class QWidget;
class QLineEdit;
class QAbstractButton;
class QComboBox;
class QListWidget;
class QSlider;

namespace platform::ui {

// Trackbar notification codes that a slider gives its dialog's scroll
// handlers, with the position for TB_THUMBPOSITION and TB_THUMBTRACK (0 for
// the others). Arrow keys give TB_LINEUP/TB_LINEDOWN, page keys and clicks on
// the channel TB_PAGEUP/TB_PAGEDOWN, Home/End TB_TOP/TB_BOTTOM, each followed
// by TB_ENDTRACK; dragging the thumb gives TB_THUMBTRACK and releasing it
// TB_THUMBPOSITION and TB_ENDTRACK.
enum TrackbarCode {
    TB_LINEUP = 0,
    TB_LINEDOWN = 1,
    TB_PAGEUP = 2,
    TB_PAGEDOWN = 3,
    TB_THUMBPOSITION = 4,
    TB_THUMBTRACK = 5,
    TB_TOP = 6,
    TB_BOTTOM = 7,
    TB_ENDTRACK = 8,
};

// Check states of buttons.
inline constexpr int BST_UNCHECKED = 0;
inline constexpr int BST_CHECKED = 1;
inline constexpr int BST_INDETERMINATE = 2;

// Text of any control: an edit's text, a button's or label's caption, a
// combo box's edit text. Texts are UTF-8.
std::string GetControlText(const QWidget* control);
// Setting the text a control already shows changes nothing (no notification).
void SetControlText(QWidget* control, const std::string& text);

// Check state of a check box or radio button (0, 1, 2); other controls give 0.
int GetButtonCheck(const QWidget* control);
// Sets the state without clearing the other radio buttons of the group, as a
// program's own setting does; only a user's click clears them.
void SetButtonCheck(QWidget* control, int check);

// Any control.
class CWndControl {
public:
    virtual ~CWndControl() = default;
    // Binds the handle to control; false (handle unbound) when the control is
    // missing or of a kind this handle does not drive.
    bool Attach(QWidget* control);
    QWidget* GetWidget() const { return m_pWidget; }

    void EnableWindow(bool enable = true);
    std::string GetWindowText() const;
    void SetWindowText(const std::string& text);

protected:
    virtual bool Accepts(QWidget* control) const;
    QWidget* m_pWidget = nullptr;
};

// A single-line edit.
class CEdit : public CWndControl {
public:
    void SetReadOnly(bool readOnly = true);
    bool IsReadOnly() const;
    void LimitText(int maxChars);
    QLineEdit* Edit() const;

protected:
    bool Accepts(QWidget* control) const override;
};

// A push button, check box or radio button.
class CButton : public CWndControl {
public:
    void SetCheck(int check);

protected:
    bool Accepts(QWidget* control) const override;
};

// A drop-down list. Indexes are 0-based; -1 is "no selection" (CB_ERR).
class CComboBox : public CWndControl {
public:
    // Appends text; returns its index.
    int AddString(const std::string& text);
    // Inserts text at index (-1: at the end); returns its index.
    int InsertString(int index, const std::string& text);
    void ResetContent();
    int GetCount() const;
    int GetCurSel() const;
    // Selects index (-1 clears the selection); returns index, or -1 when out of range.
    int SetCurSel(int index);
    std::string GetLBText(int index) const;
    QComboBox* Combo() const;

protected:
    bool Accepts(QWidget* control) const override;
};

// A list box of texts (also a list view in list mode). With sorting on,
// texts are inserted in ascending order without regard to case; otherwise
// where asked.
class CListBox : public CWndControl {
public:
    int AddString(const std::string& text);
    int InsertString(int index, const std::string& text);
    void ResetContent();
    int GetCount() const;
    std::string GetText(int index) const;
    int GetCurSel() const;
    int SetCurSel(int index);
    void SetSorted(bool sorted);
    QListWidget* List() const;

protected:
    bool Accepts(QWidget* control) const override;
};

// A list view in list mode: items are texts, item 0 at the top.
class CListCtrl : public CListBox {
public:
    // Inserts text as item index (0: at the top; past the end: appended, as
    // in sorted mode); returns the item's index.
    int InsertItem(int index, const std::string& text) { return InsertString(index, text); }
    bool DeleteAllItems() { ResetContent(); return true; }
    int GetItemCount() const { return GetCount(); }
    std::string GetItemText(int item, int subItem = 0) const;
};

// A trackbar. Default range 0 to 100, line size 1, page size a fifth of the
// range. A vertical slider has its minimum at the top, as a trackbar does.
class CSliderCtrl : public CWndControl {
public:
    // Sets the range and a page size of (max - min) / 5 (at least 1).
    void SetRange(int minPos, int maxPos, bool redraw = false);
    // Moves the thumb, limited to the range; gives no notification.
    void SetPos(int pos);
    // The thumb's position, also while a notification is being handled.
    int GetPos() const;
    int GetPageSize() const;
    QSlider* Slider() const;

protected:
    bool Accepts(QWidget* control) const override;
};

} // namespace platform::ui
