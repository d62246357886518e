// The view's side of the remote control: the relay window, the remote
// identification and measurement, and the stop of a download wait.
#include "app/MessageRelayDialog.h"
#include "app/OrvelaDoc.h"
#include "app/OrvelaView.h"
#include "app/ViewTimerHold.h"
#include "frame/ImageFrame.h"
#include "platform/ProgramWindows.h"
#include "platform/ui/ProgramWindowLink.h"

#include <QWidget>

#include <cstdint>

namespace {

// The remote mode of the identification for the length of a scope. Left set
// by an identification that throws (a settings save, an image that fails),
// the user's next identification would read the request file and load the
// request's image over the user's frame.
class RemoteRequestFlag {
public:
    explicit RemoteRequestFlag(std::uint8_t& flag) : m_flag(flag) { m_flag = 1; }
    ~RemoteRequestFlag() { m_flag = 0; }
    RemoteRequestFlag(const RemoteRequestFlag&) = delete;
    RemoteRequestFlag& operator=(const RemoteRequestFlag&) = delete;

private:
    std::uint8_t& m_flag;
};

} // namespace

void CorvelaView::RelayDeleter::operator()(CMessageRelayDialog* relay) const
{
    delete relay;
}

void CorvelaView::InstallRemoteControl()
{
    using platform::ui::LParam;
    using platform::ui::LResult;
    using platform::ui::WParam;
    auto& messages = platform::ui::MessagesOf(this);
    messages.On(WM_REMOTE_IDENTIFY, [this](WParam, LParam) -> LResult { return OnRemoteIdentify(); });
    messages.On(WM_REMOTE_MEASURE, [this](WParam x, LParam y) -> LResult { return OnRemoteMeasure(x, y); });
    messages.On(WM_STOP_DOWNLOAD, [this](WParam, LParam) -> LResult { return OnStopDownload(); });

    m_pRelayDialog.reset(new CMessageRelayDialog(this));
    // Without the registry folder other programs cannot reach the view;
    // everything else works.
    m_pRelayDialog->Create();
}

void CorvelaView::SetIdentification(std::function<void()> run)
{
    m_identify = std::move(run);
}

platform::ui::LResult CorvelaView::OnRemoteIdentify()
{
    // A step inside a box of its own measures the frame in view: the
    // request's image loaded into it would have the step's records written
    // for the wrong frame. The request waits for the step's end.
    if (StepHoldsTimer()) {
        m_bRemoteKept = 1;
        return 0;
    }
    ScopedTimerHold hold(*this, TimerHolder::RemoteIdentify);
    m_bRemoteUnanswered = 0;
    {
        RemoteRequestFlag request(m_bRemoteRequest);
        Identify();
    }
    // A requester told that the work is done reads the answer: it is not
    // told of one that was not written.
    if (m_bRemoteUnanswered)
        return 0;
    if (const auto answer = platform::FindProgramWindow(m_strAnswerWindow))
        platform::PostProgramMessage(*answer, WM_REMOTE_IDENTIFY, 0, 0);
    return 0;
}

platform::ui::LResult CorvelaView::OnRemoteMeasure(platform::ui::WParam wParam, platform::ui::LParam lParam)
{
    CImageFrame* frame = m_document.m_pCurrentFrame;
    if (!frame || !frame->IsLoaded())
        return 0;
    // The pixel comes from another program: a point off the frame would
    // scroll nowhere sensible and leave a mark that no tool can reach.
    const auto x = static_cast<std::int64_t>(wParam);
    const auto y = static_cast<std::int64_t>(lParam);
    if (x < 0 || x >= frame->m_nCols || y < 0 || y >= frame->m_nRows)
        return 0;

    m_dZoomX = 10.0;
    m_dZoomY = 10.0;
    CentreOnImagePoint(static_cast<double>(x), static_cast<double>(y), GetWindowSize() - QSize(20, 20));

    if (QWidget* main = FindMainWindow()) {
        // Minimised and restored: brought to the front.
        const Qt::WindowStates before = main->windowState();
        main->showMinimized();
        main->setWindowState((before & ~Qt::WindowMinimized) | Qt::WindowActive);
        main->show();
        main->raise();
        main->activateWindow();
    }
    OnClear();
    frame->AddMarkedObject(static_cast<double>(x), static_cast<double>(y), m_properties.m_nAperture);
    Invalidate();
    return 0;
}

platform::ui::LResult CorvelaView::OnStopDownload()
{
    EndKortuWait();
    return 0;
}

QWidget* CorvelaView::FindMainWindow() const
{
    const auto found = platform::FindProgramWindowContaining("- orvela");
    if (!found)
        return nullptr;
    return qobject_cast<QWidget*>(platform::ui::LocalProgramWindow(*found));
}
