/*
 * Passes two remote messages on to the view through a window that senders find by title. Both
 * constructors install the same handlers, and Create then sets the title and registers the window.
 * The handlers read m_pView when a message arrives, not when they are installed.
 */
#include "app/MessageRelayDialog.h"

#include "app/OrvelaView.h"
#include "platform/ui/ProgramWindowLink.h"
#include "platform/ui/WindowMessages.h"

CMessageRelayDialog::CMessageRelayDialog(CorvelaView* view) : platform::ui::CDialog(nullptr), m_pView(view)
{
    InstallHandlers();
}

CMessageRelayDialog::CMessageRelayDialog(QWidget* parent) : platform::ui::CDialog(parent)
{
    InstallHandlers();
}

CMessageRelayDialog::~CMessageRelayDialog() = default;

bool CMessageRelayDialog::Create()
{
    setWindowTitle(QString::fromLatin1(kTitle));
    // 79 × 35 dialog units at the usual 8-point dialog font.
    resize(119, 57);
    // A repeated call keeps the first link and only reports its validity again.
    if (!m_link)
        m_link = new platform::ui::ProgramWindowLink(this, kTitle);
    return m_link->Valid();
}

void CMessageRelayDialog::InstallHandlers()
{
    using platform::ui::LParam;
    using platform::ui::LResult;
    using platform::ui::WParam;
    auto& messages = platform::ui::MessagesOf(this);
    messages.On(WM_REMOTE_IDENTIFY, [this](WParam, LParam) -> LResult {
        // The view's own answer is dropped: the sender gets 0 either way.
        platform::ui::SendMessage(m_pView, WM_REMOTE_IDENTIFY, 0, 0);
        return 0;
    });
    messages.On(WM_REMOTE_MEASURE, [this](WParam x, LParam y) -> LResult {
        // Only a measurement taken from the queue is passed on.
        if (!platform::ui::InSendMessage())
            platform::ui::PostMessage(m_pView, WM_REMOTE_MEASURE, x, y);
        return 0;
    });
}
