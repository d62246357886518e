/*
 * Connects a window to a ProgramWindowEndpoint so that messages from other programs reach its
 * handlers. The socket notifier wakes Poll, which puts posted records in the window's queue and
 * sent ones in m_waitingSends; RunWaitingSends then runs those and replies with each result. Sends
 * to a window of this program skip the socket: OwnLink finds the link and the handler runs
 * directly. Both paths go through RunSent, which publishes the payload in one shared string.
 * Nothing here is locked, so all of it belongs on the event loop's thread.
 */
#include "platform/ui/ProgramWindowLink.h"

#include "platform/ui/WaitDialog.h"
#include "platform/ui/WindowMessages.h"

#include <QEvent>
#include <QSocketNotifier>
#include <QVariant>

#include <vector>

namespace platform::ui {

namespace {

// The links of this program, for sends to oneself.
std::vector<ProgramWindowLink*>& Links()
{
    static std::vector<ProgramWindowLink*> links;
    return links;
}

std::string& PayloadNow()
{
    static std::string payload;
    return payload;
}

// Runs a sent message at window with its payload visible to the handler.
LResult RunSent(QObject* window, unsigned message, std::int64_t wParam, std::int64_t lParam,
                const std::string& payload)
{
    // Handlers can nest: if one running with payload "A" sends "B" to a window of this program,
    // the slot must hold "A" again afterwards. At the outermost level the saved string is empty,
    // so the slot ends up empty.
    std::string saved = std::move(PayloadNow());
    PayloadNow() = payload;
    const LResult result =
        SendMessage(window, message, static_cast<WParam>(wParam), static_cast<LParam>(lParam));
    PayloadNow() = std::move(saved);
    return result;
}

} // namespace

ProgramWindowLink::ProgramWindowLink(QObject* window, const std::string& title, bool followTitle)
    : QObject(window), m_window(window)
{
    std::string name = title;
    if (followTitle && window) {
        const QString own = window->property("windowTitle").toString();
        // The window's own title wins over the argument. With title "Main", a window titled
        // "Orders" registers as "Orders", and an untitled one as "Main".
        if (!own.isEmpty() || name.empty())
            name = own.toStdString();
        window->installEventFilter(this);
    }
    m_endpoint = std::make_unique<ProgramWindowEndpoint>(name);
    // The link is listed even when its endpoint is invalid, so OwnLink has to test Valid, and the
    // destructor removes the entry in either case.
    Links().push_back(this);
    if (!m_endpoint->Valid())
        return;
    m_notifier = new QSocketNotifier(m_endpoint->Fd(), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] { Poll(); });
    m_retry.setSingleShot(true);
    // Single shot, because RunWaitingSends starts it again each time it still finds a progress
    // tracker running.
    m_retry.setInterval(20);
    connect(&m_retry, &QTimer::timeout, this, [this] { RunWaitingSends(); });
}

ProgramWindowLink::~ProgramWindowLink()
{
    // Taken off the list first, so OwnLink can no longer return a link that is being destroyed.
    auto& links = Links();
    std::erase(links, this);
    // Senders still waiting get 0 when their messages are destroyed.
    m_waitingSends.clear();
}

const std::string& ProgramWindowLink::Title() const { return m_endpoint->Title(); }

void ProgramWindowLink::SetTitle(const std::string& title) { m_endpoint->SetTitle(title); }

void ProgramWindowLink::Activate() { m_endpoint->Activate(); }

const std::string& ProgramWindowLink::CurrentPayload() { return PayloadNow(); }

bool ProgramWindowLink::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_window && event->type() == QEvent::WindowTitleChange)
        SetTitle(m_window->property("windowTitle").toString().toStdString());
    return QObject::eventFilter(watched, event);
}

void ProgramWindowLink::Poll()
{
    if (!Valid())
        return;
    IncomingWindowMessage message;
    // One wake-up may cover several messages, so they are accepted until none is left.
    while (m_endpoint->Accept(message)) {
        const WindowMessageRecord& r = message.Record();
        if (!r.sent) {
            PostMessage(m_window, r.message, static_cast<WParam>(r.wParam), static_cast<LParam>(r.lParam));
            // The sender of a posted message gets 0 at once, before the handler has run. The
            // record's payload is not passed on, so text has to travel with a sent message.
            message.Reply(0);
            continue;
        }
        m_waitingSends.push_back(std::move(message));
    }
    RunWaitingSends();
}

void ProgramWindowLink::RunWaitingSends()
{
    if (m_waitingSends.empty())
        return;
    // Inside a long operation the event loop runs only for its wait window:
    // the sends are handled when it has ended.
    if (ProgressTrackerRunning()) {
        m_retry.start();
        return;
    }
    while (!m_waitingSends.empty()) {
        // Taken out of the queue before its handler runs, since a handler with its own event loop
        // can re-enter through Poll. Popping afterwards could then remove a different message.
        IncomingWindowMessage message = std::move(m_waitingSends.front());
        m_waitingSends.pop_front();
        const WindowMessageRecord& r = message.Record();
        const LResult result = m_window ? RunSent(m_window, r.message, r.wParam, r.lParam, r.payload) : 0;
        message.Reply(result);
    }
}

namespace {

// The link of this program registered as window, or null.
ProgramWindowLink* OwnLink(const ProgramWindowHandle& window)
{
    // Compared by socket path, because several windows may share a title.
    for (ProgramWindowLink* link : Links())
        if (link->Valid() && link->SocketPath() == window.socketPath)
            return link;
    return nullptr;
}

} // namespace

QObject* LocalProgramWindow(const ProgramWindowHandle& window)
{
    ProgramWindowLink* link = OwnLink(window);
    return link ? link->Window() : nullptr;
}

std::optional<std::int64_t> SendToProgramWindow(const ProgramWindowHandle& window, unsigned message,
                                                std::int64_t wParam, std::int64_t lParam,
                                                const std::string& payload)
{
    // This path does not use the waiting queue, so a running progress tracker does not delay it. A
    // link whose window is gone answers 0, not an empty optional.
    if (ProgramWindowLink* link = OwnLink(window))
        return link->Window() ? RunSent(link->Window(), message, wParam, lParam, payload) : 0;
    return SendProgramMessage(window, message, wParam, lParam, payload);
}

} // namespace platform::ui
