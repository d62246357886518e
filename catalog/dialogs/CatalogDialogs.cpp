/*
 * Connects two prompt types, which callers fill in without touching a widget, to the Qt dialogs
 * that answer them. Each handler recognises its prompt by dynamic_cast, runs a dialog that lives
 * on the handler's own stack and copies the answer back into the prompt. A true result means that
 * the user pressed OK and the answer is filled in; false covers both a cancel and a prompt of
 * another type.
 */
#include "catalog/dialogs/CatalogDialogs.h"

#include "catalog/CatalogPrompts.h"
#include "catalog/dialogs/CatalogQueryDialog.h"
#include "catalog/dialogs/CoordSearchDialog.h"
#include "platform/ui/MessageBoxFace.h"

namespace catalog {

void RegisterCatalogDialogs()
{
    platform::ui::RegisterDialog(CatalogQueryPrompt::kDialogName, [](QWidget* parent, platform::PromptData& data) {
        auto* prompt = dynamic_cast<CatalogQueryPrompt*>(&data);
        if (!prompt)
            return false;
        CCatalogQueryDialog dialog(parent);
        dialog.Prepare();
        const int result = dialog.DoModalWithRequest(
            prompt->fieldWidth, prompt->fieldHeight, prompt->hasImageCentre, prompt->raHours, prompt->raMinutes,
            prompt->raSeconds, prompt->decDegrees, prompt->decMinutes, prompt->decSeconds, prompt->decNegative,
            prompt->imagePath, prompt->year, prompt->month, prompt->day, prompt->hours, prompt->ephemeris,
            prompt->settings);
        if (result != platform::ui::IDOK)
            return false;
        // Reached only after OK, so a cancelled query leaves the caller's request as it was. The
        // CD drive chosen in the dialog arrives in Folder.
        ExtractionRequest& r = prompt->request;
        dialog.GetRequest(r.Code, r.RaCenter, r.DecCenter, r.RaSize, r.DecSize, r.MagMin, r.MagMax, r.Folder,
                          r.Source);
        return true;
    });
    platform::ui::RegisterDialog(CoordSearchPrompt::kDialogName, [](QWidget* parent, platform::PromptData& data) {
        auto* prompt = dynamic_cast<CoordSearchPrompt*>(&data);
        if (!prompt)
            return false;
        CCoordSearchDialog dialog(parent);
        if (dialog.DoModal() != platform::ui::IDOK)
            return false;
        prompt->ra = dialog.m_dRa;
        prompt->dec = dialog.m_dDec;
        prompt->number = dialog.m_strNumber;
        prompt->designation = dialog.m_strDesignation;
        return true;
    });
}

} // namespace catalog
