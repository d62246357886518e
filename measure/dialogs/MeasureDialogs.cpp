/*
 * Connects the designation prompt to its Qt dialog: the registered function runs the dialog
 * modally and copies its members into the prompt data.
 */
#include "measure/dialogs/MeasureDialogs.h"

#include "measure/MeasurePrompts.h"
#include "measure/dialogs/DesignationDialog.h"
#include "platform/ui/MessageBoxFace.h"

namespace measure {

void RegisterMeasureDialogs()
{
    platform::ui::RegisterDialog(kDesignationDialog, [](QWidget* parent, platform::PromptData& data) {
        // Data of another type is refused before a dialog is built.
        auto* prompt = dynamic_cast<DesignationPromptData*>(&data);
        if (!prompt)
            return false;
        CDesD dialog(parent);
        const bool ok = dialog.DoModal() == platform::ui::IDOK;
        // The check box is the user's answer however the dialog closed.
        prompt->dontShowAgain = dialog.m_bDontShowAgain;
        // Cancel leaves number and provisional in the prompt data untouched.
        if (!ok)
            return false;
        prompt->number = dialog.m_strNumber;
        prompt->provisional = dialog.m_strProvisional;
        return true;
    });
}

} // namespace measure
