#pragma once
// The dialog base of every dialog of the program: modal (DoModal) and
// modeless (Create) use, controls addressed by resource id, the framework's
// data exchange (DoDataExchange/UpdateData) and its OK/Cancel rules.
//
// A dialog builds its controls in BuildControls with the Add* factories,
// which give each control its id as object name, and lays them out with Qt
// layouts. Handlers are registered by id, like a message map, and stay valid
// when the window is built again.
//
// Keys and buttons: Enter presses the default button (OK, id 1, unless the
// focus is on another push button), Escape and the close box act as Cancel
// (id 2); a click on a button with id 1 or 2 that has no handler of its own
// runs OnOK or OnCancel.
#include "platform/ui/ControlIds.h"
#include "platform/ui/Controls.h"

#include <QDialog>

#include <functional>
#include <map>
#include <string>
#include <vector>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QSlider;

namespace platform::ui {

class CDataExchange;

class CDialog : public QDialog {
    Q_OBJECT
public:
    explicit CDialog(QWidget* parent = nullptr);
    ~CDialog() override;

    // Builds the window (once), runs OnInitDialog and then the dialog's own
    // event loop until EndDialog; returns the value given to EndDialog
    // (IDOK, IDCANCEL, ...). A dialog ended inside OnInitDialog returns at once.
    int DoModal();
    // Modeless use: builds the window when it does not exist, runs
    // OnInitDialog and shows it. OK and Cancel of a modeless dialog only hide
    // it (EndDialog); DestroyWindow removes its window.
    bool Create(QWidget* parent = nullptr);
    // Removes the window and its controls; a later Create or DoModal builds
    // them afresh. Handlers stay registered.
    void DestroyWindow();
    bool HasWindow() const { return m_built; }

    // Ends the dialog with result: leaves DoModal's loop or hides a modeless
    // dialog.
    void EndDialog(int result);
    // The value given to the last EndDialog (0 before any).
    int GetResult() const { return m_nResult; }

    // Exchanges the controls with the fields through DoDataExchange: true
    // takes and validates the controls' values (stopping at the first
    // invalid one, whose message has been shown and which is selected), false
    // shows the fields. Returns false when validation failed.
    bool UpdateData(bool saveAndValidate = true);

    // The control with resource id, or nullptr.
    QWidget* GetDlgItem(int id) const;
    template <class W>
    W* Item(int id) const { return qobject_cast<W*>(GetDlgItem(id)); }

    std::string GetDlgItemText(int id) const;
    void SetDlgItemText(int id, const std::string& text);
    int IsDlgButtonChecked(int id) const;
    void CheckDlgButton(int id, int check);
    // The radio buttons of the group that control id belongs to, from that
    // button to the end of the group (empty when id is not a radio button).
    std::vector<QRadioButton*> RadioGroup(int id) const;

    void SetWindowText(const std::string& text);
    std::string GetWindowText() const;

    // Handlers by control id, as a message map registers them.
    // A click of a push button, check box or radio button (BN_CLICKED).
    void OnCommand(int id, std::function<void()> handler);
    // A change of an edit's text (EN_CHANGE). By default only the user's
    // edits notify; withEcho also notifies texts that the program sets.
    void OnChange(int id, std::function<void()> handler, bool withEcho = false);
    // A selection made by the user in a combo box or list (CBN_SELCHANGE,
    // LBN_SELCHANGE).
    void OnSelChange(int id, std::function<void()> handler);
    // Scroll notifications of the dialog's horizontal or vertical sliders:
    // the trackbar code (TrackbarCode), the position for TB_THUMBPOSITION and
    // TB_THUMBTRACK (else 0) and the slider's id.
    using ScrollHandler = std::function<void(int code, int pos, int id)>;
    void OnHScroll(ScrollHandler handler) { m_onHScroll = std::move(handler); }
    void OnVScroll(ScrollHandler handler) { m_onVScroll = std::move(handler); }

protected:
    // Builds the controls and the layout; called once per window, before
    // OnInitDialog.
    virtual void BuildControls() {}
    // Binds fields to controls with the DDX_/DDV_ functions, in exchange order.
    virtual void DoDataExchange(CDataExchange* pDX);
    // Runs after the controls exist: the default shows the fields
    // (UpdateData(false)) and returns true.
    virtual bool OnInitDialog();
    // The default takes and validates the fields and ends with IDOK; an
    // invalid field keeps the dialog open.
    virtual void OnOK();
    // The default ends with IDCANCEL.
    virtual void OnCancel();

    // Control factories: each creates the control as a child of this dialog
    // (the caller puts it into a layout), names it by id and registers it.
    QLineEdit* AddEdit(int id, bool readOnly = false);
    // A push button; id IDOK becomes the default button.
    QPushButton* AddButton(int id, const std::string& text);
    QCheckBox* AddCheck(int id, const std::string& text);
    // An automatic radio button; groupStart begins a new group. A user's
    // click checks it and clears the other buttons of its group; the
    // program's own settings touch only the button set.
    QRadioButton* AddRadio(int id, const std::string& text, bool groupStart = false);
    // A drop-down list (editable = a combo box with an edit field).
    QComboBox* AddCombo(int id, bool editable = false);
    QListWidget* AddList(int id);
    QSlider* AddSlider(int id, Qt::Orientation orientation);
    QLabel* AddLabel(const std::string& text, int id = IDC_STATIC);
    QGroupBox* AddGroup(const std::string& text, int id = IDC_STATIC);
    // Registers a control built otherwise under id.
    void RegisterControl(int id, QWidget* control);

    void accept() override;
    void reject() override;
    void closeEvent(QCloseEvent* event) override;

    // Sends a command as a click of control id would.
    void DispatchCommand(int id);
    // Builds the controls when the window does not exist yet.
    void EnsureBuilt();

private:
    // Deletes the controls without notifying any handler.
    void DeleteControls();
    void RadioClicked(QRadioButton* button);
    void SliderAction(QSlider* slider, int id, int action);
    void SliderReleased(QSlider* slider, int id);
    void Scroll(QSlider* slider, int code, int pos, int id);

    std::map<int, QWidget*> m_controls;
    std::vector<std::vector<QRadioButton*>> m_radioGroups;
    std::map<int, std::function<void()>> m_onCommand;
    std::map<int, std::pair<std::function<void()>, bool>> m_onChange;
    std::map<int, std::function<void()>> m_onSelChange;
    ScrollHandler m_onHScroll;
    ScrollHandler m_onVScroll;
    std::string m_title;
    int m_nResult = 0;
    bool m_built = false;
    bool m_modal = false;
    bool m_ended = false;
    bool m_inDataExchange = false;
};

} // namespace platform::ui
