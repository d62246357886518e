#pragma once
// The x10 switch of the stack along a measured motion: one check box "x10"
// and OK. The view asks it through the prompter, so that tests script it:
//     TimesTenPrompt data;
//     platform::CurrentPrompter().RunDialog(TimesTenPrompt::kDialogName, data);
// Whatever closes the dialog, the command goes on; only OK takes the box.
#include "platform/Prompter.h"
#include "platform/ui/Dialog.h"

struct TimesTenPrompt : platform::PromptData {
    static constexpr const char* kDialogName = "CTimesTenDialog";
    int timesTen = 0; // check box 1003 "x10"
};

class CTimesTenDialog : public platform::ui::CDialog {
    Q_OBJECT
public:
    static constexpr int kTimesTen = 1003;

    explicit CTimesTenDialog(QWidget* parent = nullptr);
    ~CTimesTenDialog() override;

    int m_bTimesTen = 0;

protected:
    void BuildControls() override;
    // OK (the dialog's own) takes the check box and closes.
    void DoDataExchange(platform::ui::CDataExchange* pDX) override;
};

// Registers the dialog's face under TimesTenPrompt::kDialogName.
void RegisterTimesTenDialog();
