/*
 * Small helpers for dialogs: two show messages, two adjust how an edit or a hint label looks.
 */
#include "catalog/dialogs/DialogText.h"

#include "platform/FileError.h"
#include "platform/Prompter.h"
#include "platform/ui/Controls.h"
#include "platform/ui/MessageDialog.h"

#include <QLabel>
#include <QLineEdit>
#include <QPalette>

namespace catalog {

void ShowMessageDialog(QWidget* parent, const std::string& text)
{
    platform::ui::CMessageDialog message(parent);
    message.SetText(text);
    message.DoModal();
}

void WarnFileError(const platform::FileError& e)
{
    platform::ShowFileError(e, platform::MessageIcon::Exclamation);
}

void ShowAsStaticText(QLineEdit* edit)
{
    edit->setFrame(false);
    // Neither Tab nor a click gives it the focus; making the edit read-only is left to the caller.
    edit->setFocusPolicy(Qt::NoFocus);
    QPalette palette = edit->palette();
    // Base paints an edit's field, so giving it the window's colour hides the box.
    palette.setColor(QPalette::Base, palette.color(QPalette::Window));
    edit->setPalette(palette);
}

void AlignWithEditText(QLabel* hint)
{
    // A framed line edit draws its text 2 pixels inside its frame of 2.
    hint->setContentsMargins(4, 0, 0, 0);
}

} // namespace catalog
