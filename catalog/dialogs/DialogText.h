#pragma once
// Text exchange of this subsystem's dialogs that leaves an edit alone when it
// already shows the field: the centre-line handlers write every field back
// on each keystroke, and rewriting an unchanged text would move the caret of
// the edit being typed in. Also the messages the dialogs share.
#include "platform/ui/DataExchange.h"

#include <string>

class QLabel;
class QLineEdit;
class QWidget;

namespace platform {
class FileError;
}

namespace catalog {

// A read-only edit without border on the dialog's background, as the echo
// lines are shown.
void ShowAsStaticText(QLineEdit* edit);
// Indents a hint label above an edit by the edit's own text margin, so that
// the hint's columns stand over the typed ones.
void AlignWithEditText(QLabel* hint);

using platform::ui::ExchangeText;

// The program's own message window over parent: text and an OK button.
void ShowMessageDialog(QWidget* parent, const std::string& text);
// A file fault that the dialog outlives (a remembered input not saved, an
// engine file not read): "<path>: <cause>", OK button, exclamation icon.
void WarnFileError(const platform::FileError& e);

} // namespace catalog
