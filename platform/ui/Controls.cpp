/*
 * Gives dialog code one set of calls over Qt widgets, with texts in UTF-8. A wrapper takes its
 * widget by Attach, which keeps it only when Accepts approves its class; typed accessors such as
 * Edit and List then cast without a further check. With no widget attached, setters do nothing and
 * getters return an empty text, 0, false or -1. The free functions find the widget's class
 * themselves and serve the wrappers too. The list box and the slider block the widget's signals
 * while the program changes them.
 */
#include "platform/ui/Controls.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QSignalBlocker>
#include <QSlider>
#include <QValidator>

#include <algorithm>

namespace platform::ui {

namespace {

QString Q(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }
std::string S(const QString& text) { return text.toUtf8().toStdString(); }

// The typing limit of an edit: the user cannot make the text longer than
// the limit, while the program's own texts (not validated) may be longer,
// and a longer text can still be shortened.
class LengthLimit final : public QValidator {
public:
    // The edit is the parent and deletes the validator with itself. The length starts from the
    // text already shown, which may exceed the limit.
    LengthLimit(QLineEdit* edit, int limit)
        : QValidator(edit), m_limit(limit), m_shownLength(static_cast<int>(edit->text().size()))
    {
        // The edit's text is already the new one while it is validated, so
        // the length before the change is kept here.
        connect(edit, &QLineEdit::textChanged, this,
                [this](const QString& text) { m_shownLength = static_cast<int>(text.size()); });
    }
    State validate(QString& input, int&) const override
    {
        // With limit 5 and a program text of 8 characters, deleting one is accepted (7 <= 8) and
        // m_shownLength becomes 7; typing one back gives 8, above both, and is refused. Equal
        // length passes, so a character can be replaced. Lengths count UTF-16 units.
        if (input.size() <= m_limit || input.size() <= m_shownLength)
            return Acceptable;
        return Invalid;
    }

private:
    int m_limit;
    int m_shownLength;
};

} // namespace

std::string GetControlText(const QWidget* control)
{
    if (!control)
        return {};
    if (auto* edit = qobject_cast<const QLineEdit*>(control))
        return S(edit->text());
    if (auto* button = qobject_cast<const QAbstractButton*>(control))
        return S(button->text());
    if (auto* label = qobject_cast<const QLabel*>(control))
        return S(label->text());
    if (auto* combo = qobject_cast<const QComboBox*>(control))
        return S(combo->currentText());
    if (auto* group = qobject_cast<const QGroupBox*>(control))
        return S(group->title());
    return S(control->windowTitle());
}

void SetControlText(QWidget* control, const std::string& text)
{
    if (!control)
        return;
    if (auto* edit = qobject_cast<QLineEdit*>(control)) {
        // An unchanged text is left alone, so showing the fields while the
        // user types keeps the cursor and gives no change notification. Not
        // validated: the program's own text is shown whole, also beyond the
        // typing limit (LimitText).
        const QString value = Q(text);
        if (edit->text() == value)
            return;
        edit->setText(value);
        // setText leaves the cursor at the end; moved to the start, it shows the beginning of a
        // long text.
        edit->setCursorPosition(0);
    } else if (auto* button = qobject_cast<QAbstractButton*>(control)) {
        button->setText(Q(text));
    } else if (auto* label = qobject_cast<QLabel*>(control)) {
        label->setText(Q(text));
    } else if (auto* combo = qobject_cast<QComboBox*>(control)) {
        // In a fixed list the text selects a matching item, ignoring case; findText gives -1 for
        // no match, which clears the selection.
        if (combo->isEditable())
            combo->setEditText(Q(text));
        else
            combo->setCurrentIndex(combo->findText(Q(text), Qt::MatchFixedString));
    } else if (auto* group = qobject_cast<QGroupBox*>(control)) {
        group->setTitle(Q(text));
    } else {
        control->setWindowTitle(Q(text));
    }
}

int GetButtonCheck(const QWidget* control)
{
    // QCheckBox is also a QAbstractButton, so it is tested first; the general branch below cannot
    // tell the partial state.
    if (auto* box = qobject_cast<const QCheckBox*>(control)) {
        switch (box->checkState()) {
        case Qt::Unchecked: return BST_UNCHECKED;
        case Qt::PartiallyChecked: return BST_INDETERMINATE;
        case Qt::Checked: return BST_CHECKED;
        }
    }
    if (auto* button = qobject_cast<const QAbstractButton*>(control))
        return button->isCheckable() && button->isChecked() ? BST_CHECKED : BST_UNCHECKED;
    return BST_UNCHECKED;
}

void SetButtonCheck(QWidget* control, int check)
{
    if (auto* box = qobject_cast<QCheckBox*>(control)) {
        if (check == BST_INDETERMINATE) {
            box->setTristate(true);
            box->setCheckState(Qt::PartiallyChecked);
        } else {
            box->setCheckState(check ? Qt::Checked : Qt::Unchecked);
        }
        return;
    }
    if (auto* button = qobject_cast<QAbstractButton*>(control)) {
        if (button->isCheckable())
            button->setChecked(check != BST_UNCHECKED);
    }
}

// CWndControl

bool CWndControl::Attach(QWidget* control)
{
    // A control that is null or refused also drops the one attached before. The static_casts in
    // the typed accessors rest on this test.
    m_pWidget = control && Accepts(control) ? control : nullptr;
    return m_pWidget != nullptr;
}

bool CWndControl::Accepts(QWidget*) const { return true; }

void CWndControl::EnableWindow(bool enable)
{
    if (m_pWidget)
        m_pWidget->setEnabled(enable);
}

std::string CWndControl::GetWindowText() const { return GetControlText(m_pWidget); }

void CWndControl::SetWindowText(const std::string& text) { SetControlText(m_pWidget, text); }

// CEdit

bool CEdit::Accepts(QWidget* control) const { return qobject_cast<QLineEdit*>(control) != nullptr; }

QLineEdit* CEdit::Edit() const { return static_cast<QLineEdit*>(m_pWidget); }

void CEdit::SetReadOnly(bool readOnly)
{
    if (auto* edit = Edit())
        edit->setReadOnly(readOnly);
}

bool CEdit::IsReadOnly() const { return Edit() && Edit()->isReadOnly(); }

void CEdit::LimitText(int maxChars)
{
    auto* edit = Edit();
    if (!edit)
        return;
    // LengthLimit has no Q_OBJECT, so qobject_cast could not tell it apart. Just this class is
    // deleted, since LimitText made it; another validator is replaced but left to its owner.
    if (auto* old = dynamic_cast<const LengthLimit*>(edit->validator()))
        delete old;
    edit->setValidator(maxChars > 0 ? new LengthLimit(edit, maxChars) : nullptr);
}

// CButton

bool CButton::Accepts(QWidget* control) const { return qobject_cast<QAbstractButton*>(control) != nullptr; }

void CButton::SetCheck(int check) { SetButtonCheck(m_pWidget, check); }

// CComboBox

bool CComboBox::Accepts(QWidget* control) const { return qobject_cast<QComboBox*>(control) != nullptr; }

QComboBox* CComboBox::Combo() const { return static_cast<QComboBox*>(m_pWidget); }

int CComboBox::AddString(const std::string& text) { return InsertString(-1, text); }

int CComboBox::InsertString(int index, const std::string& text)
{
    auto* combo = Combo();
    if (!combo)
        return -1;
    // An index outside 0..count appends, which is what AddString asks for with -1; the place
    // really used is returned.
    if (index < 0 || index > combo->count())
        index = combo->count();
    // A drop-down list shows no selection until one is set.
    const int current = combo->currentIndex();
    combo->insertItem(index, Q(text));
    // Keeps the same item selected: with item 1 current, an insertion at 0 or 1 makes it 2, one at
    // 2 leaves it 1. With nothing selected, -1 undoes Qt's own selection of the first item added.
    combo->setCurrentIndex(current < 0 ? -1 : (current >= index ? current + 1 : current));
    return index;
}

void CComboBox::ResetContent()
{
    if (auto* combo = Combo())
        combo->clear();
}

int CComboBox::GetCount() const { return Combo() ? Combo()->count() : 0; }

int CComboBox::GetCurSel() const { return Combo() ? Combo()->currentIndex() : -1; }

int CComboBox::SetCurSel(int index)
{
    auto* combo = Combo();
    if (!combo)
        return -1;
    if (index < 0 || index >= combo->count()) {
        combo->setCurrentIndex(-1);
        return -1;
    }
    combo->setCurrentIndex(index);
    return index;
}

std::string CComboBox::GetLBText(int index) const
{
    auto* combo = Combo();
    if (!combo || index < 0 || index >= combo->count())
        return {};
    return S(combo->itemText(index));
}

// CListBox

bool CListBox::Accepts(QWidget* control) const { return qobject_cast<QListWidget*>(control) != nullptr; }

QListWidget* CListBox::List() const { return static_cast<QListWidget*>(m_pWidget); }

void CListBox::SetSorted(bool sorted)
{
    // The flag is stored on the widget, so it holds for each wrapper attached to it. Items already
    // in the list are not reordered.
    if (auto* list = List())
        list->setProperty("orvelaSorted", sorted);
}

int CListBox::AddString(const std::string& text) { return InsertString(-1, text); }

int CListBox::InsertString(int index, const std::string& text)
{
    auto* list = List();
    if (!list)
        return -1;
    const QString item = Q(text);
    const int count = list->count();
    // A sorted list ignores the given index. The search stops at the first greater item, so equal
    // texts keep their order of arrival: "BETA" put into "Alpha", "beta" gets index 2. This relies
    // on the items already being in order.
    if (list->property("orvelaSorted").toBool()) {
        index = 0;
        while (index < count && QString::compare(list->item(index)->text(), item, Qt::CaseInsensitive) <= 0)
            ++index;
    } else if (index < 0 || index > count) {
        index = count;
    }
    // Programmatic changes give no selection notification.
    const QSignalBlocker blocker(list);
    list->insertItem(index, item);
    return index;
}

void CListBox::ResetContent()
{
    if (auto* list = List()) {
        const QSignalBlocker blocker(list);
        list->clear();
    }
}

int CListBox::GetCount() const { return List() ? List()->count() : 0; }

std::string CListBox::GetText(int index) const
{
    auto* list = List();
    if (!list || index < 0 || index >= list->count())
        return {};
    return S(list->item(index)->text());
}

int CListBox::GetCurSel() const { return List() ? List()->currentRow() : -1; }

int CListBox::SetCurSel(int index)
{
    auto* list = List();
    if (!list)
        return -1;
    const QSignalBlocker blocker(list);
    if (index < 0 || index >= list->count()) {
        // The current row and the selection are separate in Qt, so both are cleared.
        list->setCurrentRow(-1);
        list->clearSelection();
        return -1;
    }
    list->setCurrentRow(index);
    return index;
}

// The second argument is ignored: each column gives the item's one text.
std::string CListCtrl::GetItemText(int item, int) const { return GetText(item); }

// CSliderCtrl

bool CSliderCtrl::Accepts(QWidget* control) const { return qobject_cast<QSlider*>(control) != nullptr; }

QSlider* CSliderCtrl::Slider() const { return static_cast<QSlider*>(m_pWidget); }

void CSliderCtrl::SetRange(int minPos, int maxPos, bool)
{
    auto* slider = Slider();
    if (!slider)
        return;
    // A new range can move the value; the blocker keeps that from being notified.
    const QSignalBlocker blocker(slider);
    slider->setRange(minPos, maxPos);
    // A fifth of the range, at least 1: 0..100 gives 20, while 0..3 gives 0, raised to 1.
    slider->setPageStep(std::max(1, (maxPos - minPos) / 5));
}

void CSliderCtrl::SetPos(int pos)
{
    auto* slider = Slider();
    if (!slider)
        return;
    const QSignalBlocker blocker(slider);
    // setValue clamps to the range, so value() is read back: with 0..100, a pos of 150 ends as
    // 100.
    slider->setValue(pos);
    slider->setSliderPosition(slider->value());
}

// The handle's position, which follows a drag even when tracking is off and value() lags behind.
int CSliderCtrl::GetPos() const { return Slider() ? Slider()->sliderPosition() : 0; }

int CSliderCtrl::GetPageSize() const { return Slider() ? Slider()->pageStep() : 0; }

} // namespace platform::ui
