/*
 * Builds and runs dialogs whose controls and handlers are both looked up by integer id. DoModal,
 * Create and UpdateData first go through EnsureBuilt, which calls BuildControls once per window;
 * the Add* factories then record each control and connect its signals to lambdas that search the
 * handler maps when the signal fires. Clicks, accept, reject and the close box meet in
 * DispatchCommand, which prefers a registered handler to OnOK or OnCancel. EndDialog records the
 * result and sets m_ended, by which DoModal and Create tell a finished dialog from a running one.
 * Handler maps outlive the controls, so a rebuilt window finds its handlers again.
 */
#include "platform/ui/Dialog.h"

#include "platform/ui/DataExchange.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>

namespace platform::ui {

CDialog::CDialog(QWidget* parent) : QDialog(parent)
{
    // The window is reused between runs; the C++ object owns it.
    setAttribute(Qt::WA_DeleteOnClose, false);
    // Removes the question-mark button from the title bar.
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
}

CDialog::~CDialog()
{
    // The controls go first, while the handlers' objects still exist; no
    // notification reaches a handler while they go.
    m_onCommand.clear();
    m_onChange.clear();
    m_onSelChange.clear();
    m_onHScroll = nullptr;
    m_onVScroll = nullptr;
    DeleteControls();
}

// The order matters: nested dialogs are detached, signals cut, then widgets, layout and lookup
// tables go. The handler maps are left alone, since DestroyWindow relies on them for the next
// build.
void CDialog::DeleteControls()
{
    // Dialogs nested in this one (pages of a sheet) belong to their owners.
    for (CDialog* nested : findChildren<CDialog*>()) {
        // findChildren searches the whole tree, so this also frees dialogs placed inside a tab or
        // stack, which would otherwise be deleted with their container.
        if (nested->parent())
            nested->setParent(nullptr);
    }
    // Destroying a control can still emit signals, for instance a list changing its current row;
    // cutting the connections to this dialog keeps them from its lambdas.
    for (QWidget* w : findChildren<QWidget*>())
        w->disconnect(this);
    // Deleting a child changes children(), so the direct children are copied first. QPointer turns
    // null if deleting one widget takes a later one with it, which avoids a double delete.
    std::vector<QPointer<QWidget>> widgets;
    for (QObject* child : children()) {
        if (child->isWidgetType())
            widgets.emplace_back(static_cast<QWidget*>(child));
    }
    for (auto& widget : widgets)
        delete widget.data();
    // Qt does not accept a second layout on a widget that still has one, so the old layout must go
    // before BuildControls runs again.
    delete layout();
    // Both tables hold plain pointers to the widgets just deleted; once empty, GetDlgItem gives
    // nullptr and RadioGroup an empty list.
    m_controls.clear();
    m_radioGroups.clear();
}

void CDialog::EnsureBuilt()
{
    if (m_built)
        return;
    // Set before BuildControls so that a call of UpdateData from inside it returns here at once
    // instead of building the controls twice.
    m_built = true;
    m_ended = false;
    BuildControls();
    if (!m_title.empty())
        setWindowTitle(QString::fromStdString(m_title));
}

// OnInitDialog runs before the event loop, and its return value is not used. If it calls
// EndDialog(5), m_ended is true and m_nResult is 5, so exec is skipped and 5 is returned; entering
// exec then would show a dialog that has already ended.
int CDialog::DoModal()
{
    m_modal = true;
    EnsureBuilt();
    m_ended = false;
    m_nResult = 0;
    OnInitDialog();
    int result = m_nResult;
    if (!m_ended) {
        setModal(true);
        result = exec();
        // exec gives 0 when the window was closed by other means than EndDialog.
        if (!m_ended)
            result = m_nResult = IDCANCEL;
    }
    m_modal = false;
    return result;
}

bool CDialog::Create(QWidget* parent)
{
    m_modal = false;
    // The flags are passed on because setParent without them clears the window type and would
    // embed the dialog in its parent.
    if (parent && parent != parentWidget())
        setParent(parent, windowFlags());
    EnsureBuilt();
    // Cleared on each call, because a dialog hidden by EndDialog keeps its controls and may be
    // shown again without a rebuild.
    m_ended = false;
    OnInitDialog();
    // A dialog ended inside OnInitDialog stays hidden, yet Create still returns true.
    if (!m_ended) {
        setModal(false);
        show();
    }
    return true;
}

void CDialog::DestroyWindow()
{
    hide();
    if (!m_built)
        return;
    // The controls go with the window; a later Create builds them afresh.
    DeleteControls();
    m_built = false;
}

// m_ended is set before done, which hides the window and makes a running exec return; DoModal then
// reads the flag and would take an unset one for a cancel.
void CDialog::EndDialog(int result)
{
    m_nResult = result;
    m_ended = true;
    done(result);
}

// Building first lets a caller exchange data before the dialog was ever shown. A
// DataExchangeFailure leaves DoDataExchange at the failing field, and nothing here restores fields
// it has already taken; any other exception passes on to the caller.
bool CDialog::UpdateData(bool saveAndValidate)
{
    EnsureBuilt();
    CDataExchange dx(this, saveAndValidate);
    m_inDataExchange = true;
    try {
        DoDataExchange(&dx);
    } catch (const DataExchangeFailure&) {
        m_inDataExchange = false;
        return false;
    } catch (...) {
        m_inDataExchange = false;
        throw;
    }
    m_inDataExchange = false;
    return true;
}

void CDialog::DoDataExchange(CDataExchange*) {}

bool CDialog::OnInitDialog()
{
    UpdateData(false);
    return true;
}

void CDialog::OnOK()
{
    if (!UpdateData(true))
        return;
    EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

// Qt calls accept and reject itself, for instance reject on Escape. Sending both through
// DispatchCommand gives a registered handler its say, and EndDialog uses done, so there is no way
// back into these two.
void CDialog::accept() { DispatchCommand(IDOK); }

void CDialog::reject() { DispatchCommand(IDCANCEL); }

void CDialog::closeEvent(QCloseEvent* event)
{
    // The close box is Cancel; the dialog decides whether it goes.
    event->ignore();
    // A dialog that is already hidden gets no second Cancel.
    if (isVisible())
        DispatchCommand(IDCANCEL);
}

// A handler registered for IDOK or IDCANCEL replaces OnOK or OnCancel entirely, so it must call
// EndDialog itself to close the dialog. Other ids without a handler do nothing.
void CDialog::DispatchCommand(int id)
{
    auto it = m_onCommand.find(id);
    if (it != m_onCommand.end() && it->second) {
        it->second();
        return;
    }
    if (id == IDOK)
        OnOK();
    else if (id == IDCANCEL)
        OnCancel();
}

QWidget* CDialog::GetDlgItem(int id) const
{
    auto it = m_controls.find(id);
    return it == m_controls.end() ? nullptr : it->second;
}

std::string CDialog::GetDlgItemText(int id) const { return GetControlText(GetDlgItem(id)); }

void CDialog::SetDlgItemText(int id, const std::string& text) { SetControlText(GetDlgItem(id), text); }

int CDialog::IsDlgButtonChecked(int id) const { return GetButtonCheck(GetDlgItem(id)); }

void CDialog::CheckDlgButton(int id, int check) { SetButtonCheck(GetDlgItem(id), check); }

// With a group of A, B and C, the id of B gives B and C. An id that is not a radio button makes
// first null, which matches no entry, as the groups hold only created buttons.
std::vector<QRadioButton*> CDialog::RadioGroup(int id) const
{
    auto* first = qobject_cast<QRadioButton*>(GetDlgItem(id));
    for (const auto& group : m_radioGroups) {
        for (std::size_t i = 0; i < group.size(); ++i) {
            if (group[i] == first)
                return std::vector<QRadioButton*>(group.begin() + static_cast<std::ptrdiff_t>(i), group.end());
        }
    }
    return {};
}

void CDialog::SetWindowText(const std::string& text)
{
    // Kept as well as shown, because EnsureBuilt applies it after BuildControls and so lets it win
    // over a title set there directly.
    m_title = text;
    setWindowTitle(QString::fromStdString(text));
}

std::string CDialog::GetWindowText() const { return windowTitle().toStdString(); }

void CDialog::OnCommand(int id, std::function<void()> handler) { m_onCommand[id] = std::move(handler); }

void CDialog::OnChange(int id, std::function<void()> handler, bool withEcho)
{
    // The flag is read when a signal arrives, so a handler may be registered before or after its
    // edit is created; a second registration replaces the first.
    m_onChange[id] = {std::move(handler), withEcho};
}

void CDialog::OnSelChange(int id, std::function<void()> handler) { m_onSelChange[id] = std::move(handler); }

// IDC_STATIC is shared by controls nobody looks up, so those stay out of the map. Registering an
// id again makes it refer to the newer control.
void CDialog::RegisterControl(int id, QWidget* control)
{
    if (id == IDC_STATIC || !control)
        return;
    control->setObjectName(QString::fromStdString(ControlName(id)));
    m_controls[id] = control;
}

QLineEdit* CDialog::AddEdit(int id, bool readOnly)
{
    auto* edit = new QLineEdit(this);
    edit->setReadOnly(readOnly);
    RegisterControl(id, edit);
    // Typing emits both textEdited and textChanged, while setText emits only textChanged. Each
    // lambda checks the echo flag for its own case, so one keystroke runs the handler once.
    connect(edit, &QLineEdit::textEdited, this, [this, id] {
        auto it = m_onChange.find(id);
        if (it != m_onChange.end() && it->second.first && !it->second.second)
            it->second.first();
    });
    connect(edit, &QLineEdit::textChanged, this, [this, id] {
        auto it = m_onChange.find(id);
        if (it != m_onChange.end() && it->second.first && it->second.second)
            it->second.first();
    });
    return edit;
}

QPushButton* CDialog::AddButton(int id, const std::string& text)
{
    auto* button = new QPushButton(QString::fromStdString(text), this);
    RegisterControl(id, button);
    // A focused push button takes Enter; otherwise OK does.
    button->setAutoDefault(true);
    if (id == IDOK)
        button->setDefault(true);
    connect(button, &QPushButton::clicked, this, [this, id] { DispatchCommand(id); });
    return button;
}

QCheckBox* CDialog::AddCheck(int id, const std::string& text)
{
    auto* box = new QCheckBox(QString::fromStdString(text), this);
    RegisterControl(id, box);
    // clicked is not emitted by setChecked, so a check mark set by the program sends no command.
    connect(box, &QCheckBox::clicked, this, [this, id] { DispatchCommand(id); });
    return box;
}

QRadioButton* CDialog::AddRadio(int id, const std::string& text, bool groupStart)
{
    auto* radio = new QRadioButton(QString::fromStdString(text), this);
    // Groups are kept here, not by Qt, so that the program can set each
    // button as a flag of its own.
    radio->setAutoExclusive(false);
    RegisterControl(id, radio);
    // The first radio button opens a group even without groupStart. Adding A (start), B, C
    // (start), D gives the groups A, B and C, D.
    if (groupStart || m_radioGroups.empty())
        m_radioGroups.emplace_back();
    m_radioGroups.back().push_back(radio);
    // The group is settled before the command goes out, so the handler reads the new choice.
    connect(radio, &QRadioButton::clicked, this, [this, radio, id] {
        RadioClicked(radio);
        DispatchCommand(id);
    });
    return radio;
}

void CDialog::RadioClicked(QRadioButton* button)
{
    for (auto& group : m_radioGroups) {
        bool member = false;
        for (QRadioButton* r : group)
            member = member || r == button;
        if (!member)
            continue;
        // With autoExclusive off, Qt unchecks a checked radio button that is clicked again;
        // setting the clicked one here keeps it checked.
        for (QRadioButton* r : group)
            r->setChecked(r == button);
        return;
    }
}

QComboBox* CDialog::AddCombo(int id, bool editable)
{
    auto* combo = new QComboBox(this);
    combo->setEditable(editable);
    RegisterControl(id, combo);
    // activated comes from the user's choice only, and also when the same entry is picked again.
    connect(combo, &QComboBox::activated, this, [this, id] {
        auto it = m_onSelChange.find(id);
        if (it != m_onSelChange.end() && it->second)
            it->second();
    });
    return combo;
}

QListWidget* CDialog::AddList(int id)
{
    auto* list = new QListWidget(this);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    RegisterControl(id, list);
    // The list handles block their own signals while the program changes
    // the list, so this is the user's selection.
    connect(list, &QListWidget::currentRowChanged, this, [this, id] {
        auto it = m_onSelChange.find(id);
        if (it != m_onSelChange.end() && it->second)
            it->second();
    });
    return list;
}

QSlider* CDialog::AddSlider(int id, Qt::Orientation orientation)
{
    auto* slider = new QSlider(orientation, this);
    slider->setRange(0, 100);
    slider->setSingleStep(1);
    slider->setPageStep(20);
    if (orientation == Qt::Vertical) {
        // A trackbar has its minimum at the top and Down moves toward the maximum.
        slider->setInvertedAppearance(true);
        slider->setInvertedControls(true);
    }
    RegisterControl(id, slider);
    // Qt emits actionTriggered when sliderPosition has moved but value has not, so the position is
    // taken from sliderPosition.
    connect(slider, &QSlider::actionTriggered, this,
            [this, slider, id](int action) { SliderAction(slider, id, action); });
    connect(slider, &QSlider::sliderReleased, this, [this, slider, id] { SliderReleased(slider, id); });
    return slider;
}

// A step, page or end key sends its code and then TB_ENDTRACK. A drag sends TB_THUMBTRACK for each
// move and returns early, because SliderReleased sends TB_THUMBPOSITION and TB_ENDTRACK at its
// end.
void CDialog::SliderAction(QSlider* slider, int id, int action)
{
    switch (action) {
    case QAbstractSlider::SliderSingleStepSub: Scroll(slider, TB_LINEUP, 0, id); break;
    case QAbstractSlider::SliderSingleStepAdd: Scroll(slider, TB_LINEDOWN, 0, id); break;
    case QAbstractSlider::SliderPageStepSub: Scroll(slider, TB_PAGEUP, 0, id); break;
    case QAbstractSlider::SliderPageStepAdd: Scroll(slider, TB_PAGEDOWN, 0, id); break;
    case QAbstractSlider::SliderToMinimum: Scroll(slider, TB_TOP, 0, id); break;
    case QAbstractSlider::SliderToMaximum: Scroll(slider, TB_BOTTOM, 0, id); break;
    case QAbstractSlider::SliderMove:
        Scroll(slider, TB_THUMBTRACK, slider->sliderPosition(), id);
        return;
    default: return;
    }
    Scroll(slider, TB_ENDTRACK, 0, id);
}

void CDialog::SliderReleased(QSlider* slider, int id)
{
    Scroll(slider, TB_THUMBPOSITION, slider->sliderPosition(), id);
    Scroll(slider, TB_ENDTRACK, 0, id);
}

// All sliders of one orientation share a handler, which tells them apart by id.
void CDialog::Scroll(QSlider* slider, int code, int pos, int id)
{
    const ScrollHandler& handler = slider->orientation() == Qt::Horizontal ? m_onHScroll : m_onVScroll;
    if (handler)
        handler(code, pos, id);
}

QLabel* CDialog::AddLabel(const std::string& text, int id)
{
    auto* label = new QLabel(QString::fromStdString(text), this);
    // With the default IDC_STATIC this registers nothing, and the label is reachable only through
    // the returned pointer.
    RegisterControl(id, label);
    return label;
}

QGroupBox* CDialog::AddGroup(const std::string& text, int id)
{
    auto* group = new QGroupBox(QString::fromStdString(text), this);
    RegisterControl(id, group);
    return group;
}

} // namespace platform::ui
