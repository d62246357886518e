#pragma once
// A window of this program that other programs can find by title and send
// messages to (see platform/ProgramWindows.h for the registry and records).
//
// Other programs (and this one) post with platform::PostProgramMessage.
// Posted messages join the window's queue like PostMessage (a wait window
// of a long operation drops them). Sent messages run through the window's
// message table between events, never inside a running progress tracker
// (they wait for its end); the handler's result goes back to the sender.
#include "platform/ProgramWindows.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <deque>
#include <memory>
#include <optional>
#include <string>

class QSocketNotifier;

namespace platform::ui {

class ProgramWindowLink final : public QObject {
    Q_OBJECT
public:
    // Registers window under title; the link is a child of window and ends
    // with it. With followTitle the registration follows the window's own
    // title whenever it changes (title is then ignored when empty).
    ProgramWindowLink(QObject* window, const std::string& title, bool followTitle = false);
    ~ProgramWindowLink() override;

    bool Valid() const { return m_endpoint && m_endpoint->Valid(); }
    const std::string& Title() const;
    std::string SocketPath() const { return m_endpoint->SocketPath(); }
    QObject* Window() const { return m_window; }
    void SetTitle(const std::string& title);
    // Makes the window the first one found under its title.
    void Activate();

    // Takes every message that has arrived (the socket's notifier does this
    // from the event loop; tests call it directly).
    void Poll();

    // The payload of the sent message whose handler runs now; empty
    // outside such a handler.
    static const std::string& CurrentPayload();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void RunWaitingSends();

    QPointer<QObject> m_window;
    std::unique_ptr<ProgramWindowEndpoint> m_endpoint;
    QSocketNotifier* m_notifier = nullptr;
    std::deque<IncomingWindowMessage> m_waitingSends;
    QTimer m_retry;
};

// The window of this program registered as window; null when it belongs to
// another program or is gone.
QObject* LocalProgramWindow(const ProgramWindowHandle& window);

// Sends to a window of any program and returns the handler's result. A
// window of this program runs its handler at once (a send to oneself over
// the socket would wait for itself forever).
std::optional<std::int64_t> SendToProgramWindow(const ProgramWindowHandle& window, unsigned message,
                                                std::int64_t wParam, std::int64_t lParam,
                                                const std::string& payload = std::string());

} // namespace platform::ui
