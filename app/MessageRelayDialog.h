#pragma once
// The hidden top-level window "Orvela" through which other programs reach
// the view, which has no title of its own to be found by. It passes the
// remote identification (sent or posted) on to the view at once, so that a
// sending program waits for the whole identification, and passes a posted
// remote measurement on to the view's queue; a sent measurement is ignored.
#include "platform/ui/Dialog.h"

#include <memory>

class CorvelaView;

namespace platform::ui {
class ProgramWindowLink;
}

class CMessageRelayDialog : public platform::ui::CDialog {
    Q_OBJECT
public:
    static constexpr int kResourceId = 261;
    static constexpr const char* kTitle = "Orvela";

    explicit CMessageRelayDialog(CorvelaView* view);
    // Without a view: the window passes nothing on.
    explicit CMessageRelayDialog(QWidget* parent);
    ~CMessageRelayDialog() override;

    // Registers the window under "Orvela" for other programs; it is never
    // shown. False when the registration failed.
    bool Create();
    // The registration (null before Create).
    platform::ui::ProgramWindowLink* Link() const { return m_link; }

    CorvelaView* m_pView = nullptr;

private:
    void InstallHandlers();

    platform::ui::ProgramWindowLink* m_link = nullptr;
};
