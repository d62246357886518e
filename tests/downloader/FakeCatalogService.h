/*
 * Runs a scripted HTTP exchange on a thread of its own: the constructor opens the listening socket
 * and starts Serve, which handles connections one after another. When ReadRequest has parsed a
 * whole request into a RecordedRequest, Serve appends a copy to m_requests and asks the router for
 * a FakeReply, whose pieces go out through Pause and SendAll. The router is called on the server
 * thread, so whatever it captures must outlive the object. Tests follow progress through
 * Requests(), which shares m_mutex with Serve; the destructor ends the thread through m_stop.
 */
#pragma once
// A stand-in for the catalogue service: a small HTTP/1.1 server on
// 127.0.0.1 at an ephemeral port, in a thread of the test. It records every
// request and answers each by a reply that the test chooses from the path.
// It serves a bounded number of connections and stops with the object.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace downloader_test {

struct RecordedRequest {
    std::string requestLine; // "POST /viz-bin/asu-tsv HTTP/1.1"
    std::vector<std::string> headers;
    std::string body;

    // The values of the headers named name (any case).
    std::vector<std::string> Header(const std::string& name) const
    {
        std::vector<std::string> values;
        for (const std::string& h : headers) {
            const std::size_t colon = h.find(':');
            // With the colon exactly at name.size(), the prefix comparison below covers the whole
            // header name, so "Content-Length-X: 1" does not match "Content-Length".
            if (colon == std::string::npos || colon != name.size())
                continue;
            if (strncasecmp(h.c_str(), name.c_str(), name.size()) != 0)
                continue;
            std::size_t v = colon + 1;
            // For "Content-Length: 42" the colon is at 14, v moves from 15 to 16 and the value is
            // "42". An empty value gives an empty string.
            while (v < h.size() && h[v] == ' ')
                ++v;
            values.push_back(h.substr(v));
        }
        return values;
    }
};

// What the server sends: pieces of bytes, each after a pause; the connection
// is closed after the last one, or reset when reset is set.
struct FakeReply {
    struct Piece {
        std::string bytes;
        // Waited before the bytes go out, not after them. A piece with empty bytes and a long
        // pause therefore keeps a connection open without an answer.
        int pauseMs = 0;
    };
    std::vector<Piece> pieces;
    bool reset = false;

    // The text in extra goes straight between the status line and Content-Type, so it must consist
    // of whole header lines, each ending in "\r\n".
    static FakeReply WithLength(const std::string& body, int status = 200, const std::string& extra = "")
    {
        return {{{StatusLine(status) + extra + "Content-Type: text/plain\r\nContent-Length: " +
                      std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body,
                  0}}};
    }
    // Gives the status line alone, for example "HTTP/1.1 503 Other\r\n"; a caller that builds its
    // own reply adds the headers and the blank line.
    static std::string StatusLine(int status)
    {
        return "HTTP/1.1 " + std::to_string(status) + (status < 300 ? " OK" : " Other") + "\r\n";
    }
};

class FakeCatalogService {
public:
    using Router = std::function<FakeReply(const RecordedRequest&, int index)>;

    // When bind or listen fails, no thread starts, the port stays 0 and Valid() is false, so a
    // test checks Valid() before it uses Url().
    FakeCatalogService(Router router, int maxConnections = 30, int lifetimeMs = 60000)
        : m_router(std::move(router)), m_maxConnections(maxConnections), m_lifetimeMs(lifetimeMs)
    {
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port 0 lets the kernel choose a free one; getsockname below reads back which it was.
        a.sin_port = 0;
        int one = 1;
        ::setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        if (::bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(m_listen, 16) != 0) {
            ::close(m_listen);
            m_listen = -1;
            return;
        }
        socklen_t len = sizeof a;
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &len);
        m_port = ntohs(a.sin_port);
        // Started last, because Serve uses m_listen at once. The members declared after m_thread
        // are already initialised when the constructor body runs.
        m_thread = std::thread([this] { Serve(); });
    }
    ~FakeCatalogService()
    {
        // The order matters: the flag lets Serve leave its loops, the join waits for that, and
        // only then is the listening socket closed, so that the thread does not poll a closed
        // descriptor.
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_listen >= 0)
            ::close(m_listen);
    }

    bool Valid() const { return m_listen >= 0; }
    int Port() const { return m_port; }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(m_port); }
    std::vector<RecordedRequest> Requests() const
    {
        // The copy is made under the lock, so a test may count requests while Serve appends to the
        // list.
        std::lock_guard lock(m_mutex);
        return m_requests;
    }

private:
    bool WaitReadable(int fd, int ms)
    {
        // A hang-up or an error also makes poll return a positive number; the accept or recv that
        // follows tells them apart. A timeout gives false, and the callers loop until their own
        // deadline.
        pollfd p{fd, POLLIN, 0};
        return ::poll(&p, 1, ms) > 0;
    }
    // Waits in short steps, so that the server stops promptly and notices a
    // client that has gone; false then.
    bool Pause(int ms, int fd)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        // A pause of 0 skips the loop and returns true at once.
        while (std::chrono::steady_clock::now() < until) {
            if (m_stop)
                return false;
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 5) > 0) {
                char byte;
                // Readable can mean more data or the end of the stream. Peeking leaves data in
                // place for a later read, while 0 or an error means that the client has gone.
                if (::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) <= 0)
                    return false;
            }
        }
        return true;
    }

    void Serve()
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_lifetimeMs);
        int served = 0;
        while (!m_stop && served < m_maxConnections && std::chrono::steady_clock::now() < end) {
            if (!WaitReadable(m_listen, 20))
                continue;
            const int c = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0)
                continue;
            // Counted before the request is read, so a connection that sends no complete request
            // also uses up one of m_maxConnections.
            ++served;
            RecordedRequest request;
            if (ReadRequest(c, request)) {
                int index;
                {
                    // The index is the position in m_requests, 0 for the first request. The lock
                    // ends with this block, so the router may itself call Requests() without a
                    // deadlock.
                    std::lock_guard lock(m_mutex);
                    m_requests.push_back(request);
                    index = static_cast<int>(m_requests.size()) - 1;
                }
                const FakeReply reply = m_router(request, index);
                for (const auto& piece : reply.pieces) {
                    // A break drops the remaining pieces, but the reset or the ordinary close
                    // below still takes place.
                    if (!Pause(piece.pauseMs, c))
                        break;
                    if (!SendAll(c, piece.bytes))
                        break;
                }
                if (reply.reset) {
                    // Closing with a zero linger sends RST in place of FIN.
                    const linger abortive{1, 0};
                    ::setsockopt(c, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
                    ::close(c);
                    // The descriptor is already closed here; going on to the shutdown and close
                    // below would use its number a second time.
                    continue;
                }
            }
            ::shutdown(c, SHUT_RDWR);
            ::close(c);
        }
    }

    static bool SendAll(int fd, const std::string& bytes)
    {
        std::size_t done = 0;
        while (done < bytes.size()) {
            // send may take only part of the bytes, hence the offset. MSG_NOSIGNAL turns a write
            // to a departed client into an error return; SIGPIPE would by default end the whole
            // test process.
            const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            done += static_cast<std::size_t>(n);
        }
        return true;
    }

    // Reads the request line, the headers and a body of Content-Length bytes,
    // within a bounded size and time.
    bool ReadRequest(int fd, RecordedRequest& request)
    {
        std::string data;
        char buffer[65536];
        std::size_t headerEnd = std::string::npos;
        std::size_t bodyLength = 0;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < until && !m_stop && data.size() < (64u << 20)) {
            // The 4 is the length of the blank-line separator "\r\n\r\n": with headerEnd 50 and a
            // body of 10 bytes, the request is complete at 64 bytes.
            if (headerEnd != std::string::npos && data.size() >= headerEnd + 4 + bodyLength)
                break;
            if (!WaitReadable(fd, 20))
                continue;
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                return false;
            data.append(buffer, static_cast<std::size_t>(n));
            // Searches all the data read so far, since the separator may be split between two
            // reads. Once it is found, this block does not run again.
            if (headerEnd == std::string::npos && (headerEnd = data.find("\r\n\r\n")) != std::string::npos) {
                std::size_t from = 0;
                // Keeps the line end of the last header, without which the loop below would not
                // find that header.
                const std::string head = data.substr(0, headerEnd + 2);
                for (std::size_t eol; (eol = head.find("\r\n", from)) != std::string::npos; from = eol + 2) {
                    const std::string line = head.substr(from, eol - from);
                    if (request.requestLine.empty())
                        request.requestLine = line;
                    else
                        request.headers.push_back(line);
                }
                const auto lengths = request.Header("Content-Length");
                // A request without Content-Length counts as having no body and is complete at the
                // blank line.
                bodyLength = lengths.empty() ? 0 : std::stoul(lengths[0]);
            }
        }
        // The loop also ends on the time limit, the size limit or m_stop, so completeness is
        // tested once more before the body is cut out.
        if (headerEnd == std::string::npos || data.size() < headerEnd + 4 + bodyLength)
            return false;
        request.body = data.substr(headerEnd + 4, bodyLength);
        return true;
    }

    Router m_router;
    int m_maxConnections;
    int m_lifetimeMs;
    int m_listen = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    // Mutable so that the const Requests() can lock it.
    mutable std::mutex m_mutex;
    std::vector<RecordedRequest> m_requests;
};

} // namespace downloader_test
