#pragma once
// Windows that other programs can find by title and send messages to.
//
// Each window a program makes reachable is registered under its title: a
// Unix-domain socket in a per-user folder (mode 0700) and, beside it, an
// entry holding the exact title and the order of registration. Another
// program finds a window by its exact title or by a part of it, the latest
// registered (or activated) first, and posts a message to it (delivered
// later, nothing comes back) or sends one (the call waits for the handler's
// result). A window whose program has gone leaves a socket that refuses the
// connection: whoever meets it removes the entry.
//
// This is the engine-side half, free of Qt: platform/ui attaches an endpoint
// to a window and runs its handlers from the event loop.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// A message between programs: number, two parameters, and an optional byte
// payload for the texts that programs pass to each other.
struct WindowMessageRecord {
    std::uint32_t message = 0;
    std::int64_t wParam = 0;
    std::int64_t lParam = 0;
    bool sent = false; // the sender waits for the result
    std::string payload;
};

// The largest payload a record may carry; longer records are refused.
inline constexpr std::size_t kMaxWindowPayload = 1u << 20;

// The folder of the registered windows: $XDG_RUNTIME_DIR/orvela-windows, or
// /tmp/orvela-windows-<uid> without it; made with mode 0700 when missing.
// Empty when it cannot be made or belongs to another user.
std::string ProgramWindowFolder();

// A registered window as another program sees it.
struct ProgramWindowHandle {
    std::string title;
    std::string socketPath;
};

// Every registered window, the latest registered or activated first. Entries
// whose socket is gone are removed on the way; liveness is checked only by
// the finders below.
std::vector<ProgramWindowHandle> ListProgramWindows();

// The latest live window whose title is exactly title; an empty title
// matches nothing. A stale entry met on the way (its socket refuses the
// connection) is removed.
std::optional<ProgramWindowHandle> FindProgramWindow(const std::string& title);

// The latest live window whose title contains part.
std::optional<ProgramWindowHandle> FindProgramWindowContaining(const std::string& part);

// Queues a message at window; true when the window took it.
bool PostProgramMessage(const ProgramWindowHandle& window, std::uint32_t message, std::int64_t wParam,
                        std::int64_t lParam, const std::string& payload = std::string());

// Runs a message at window and returns its handler's result; waits as long
// as the handler runs. Empty when the window is gone or closed the
// connection without a result.
std::optional<std::int64_t> SendProgramMessage(const ProgramWindowHandle& window, std::uint32_t message,
                                               std::int64_t wParam, std::int64_t lParam,
                                               const std::string& payload = std::string());

// A message that has arrived at an endpoint. A sent message waits for
// Reply; one destroyed without a reply answers 0.
class IncomingWindowMessage {
public:
    IncomingWindowMessage() = default;
    IncomingWindowMessage(WindowMessageRecord record, int connection);
    IncomingWindowMessage(IncomingWindowMessage&& other) noexcept;
    IncomingWindowMessage& operator=(IncomingWindowMessage&& other) noexcept;
    IncomingWindowMessage(const IncomingWindowMessage&) = delete;
    IncomingWindowMessage& operator=(const IncomingWindowMessage&) = delete;
    ~IncomingWindowMessage();

    const WindowMessageRecord& Record() const { return m_record; }
    // Gives the sender its result (once; later calls do nothing).
    void Reply(std::int64_t result);

private:
    WindowMessageRecord m_record;
    int m_connection = -1;
};

// One registered window of this program. The registration ends with the
// object (socket and entry removed).
class ProgramWindowEndpoint {
public:
    // Registers title; Valid() tells whether it worked.
    explicit ProgramWindowEndpoint(const std::string& title);
    ~ProgramWindowEndpoint();
    ProgramWindowEndpoint(const ProgramWindowEndpoint&) = delete;
    ProgramWindowEndpoint& operator=(const ProgramWindowEndpoint&) = delete;

    bool Valid() const { return m_listen >= 0; }
    const std::string& Title() const { return m_title; }
    // The listening socket (non-blocking): readable when a message waits.
    int Fd() const { return m_listen; }
    // Where other programs reach it.
    std::string SocketPath() const;

    // Registers the window under a new title, as the latest.
    void SetTitle(const std::string& title);
    // Makes the window the latest of its title (it was brought to the front).
    void Activate();

    // Takes the next waiting message; false when none waits. Connections
    // that close without a whole record (a finder's liveness check, a
    // broken sender) are skipped.
    bool Accept(IncomingWindowMessage& message);

private:
    void WriteEntry();

    std::string m_title;
    std::string m_base; // folder/w-<pid>-<n>, without ending
    int m_listen = -1;
};

} // namespace platform
