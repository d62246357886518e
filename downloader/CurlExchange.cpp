// The exchange with the catalogue service over a libcurl multi handle: the
// transfer moves on only inside Poll, which never waits, so the tick that
// calls it stays short and a cancel takes effect at once.
#include "downloader/AnswerExchange.h"

#include "platform/CRuntime.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string_view>
#include <vector>

namespace downloader {

namespace {

using Clock = std::chrono::steady_clock;

// The longest a poll goes on taking data that keeps arriving, ms: most of a
// 100 ms tick, leaving the rest to the window.
constexpr int kReadBudgetMs = 80;

// Redirects followed, keeping the POST; more fail.
constexpr long kMaxRedirects = 3;

bool IsConnectFailure(CURLcode code)
{
    return code == CURLE_COULDNT_CONNECT || code == CURLE_COULDNT_RESOLVE_HOST ||
           code == CURLE_COULDNT_RESOLVE_PROXY;
}

// What a transfer that connected and then broke ran into; osErrno is the
// system's error of the last socket call.
AnswerExchange::Failure BrokenTransfer(CURLcode code, long osErrno)
{
    using Failure = AnswerExchange::Failure;
    switch (code) {
    case CURLE_PARTIAL_FILE:
    case CURLE_GOT_NOTHING: return Failure::CutShort;
    case CURLE_TOO_MANY_REDIRECTS: return Failure::Redirects;
    // Only the low-speed limit times out a transfer that has brought data.
    case CURLE_OPERATION_TIMEDOUT: return Failure::TooSlow;
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
        return osErrno == ECONNRESET || osErrno == EPIPE ? Failure::Reset : Failure::Other;
    default: return Failure::Other;
    }
}

// The values of the header name in the last response (after any redirect),
// in lower case.
std::vector<std::string> LastHeaderValues(CURL* easy, const char* name)
{
    std::vector<std::string> values;
    curl_header* header = nullptr;
    for (std::size_t i = 0; curl_easy_header(easy, name, i, CURLH_HEADER, -1, &header) == CURLHE_OK; ++i) {
        std::string value = header->value ? header->value : "";
        std::transform(value.begin(), value.end(), value.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        values.push_back(std::move(value));
    }
    return values;
}

// The content codings of the last response's body, "identity" left out. The
// library leaves the line's CR on a value; an empty one, or one of white
// space, names no coding.
std::string BodyCodingOf(CURL* easy)
{
    std::string coding;
    for (const std::string& value : LastHeaderValues(easy, "Content-Encoding")) {
        const std::size_t first = value.find_first_not_of(" \t\r\n");
        if (first == std::string::npos)
            continue;
        const std::string name = value.substr(first, value.find_last_not_of(" \t\r\n") + 1 - first);
        if (name != "identity")
            coding += (coding.empty() ? "" : ", ") + name;
    }
    return coding;
}

// Whether the answer of a completed transfer ended only with the connection.
// HTTP/2 and /3 frame every body; an HTTP/1 body is framed by its length or
// its chunks, and libcurl itself fails one that falls short of either
// (CURLE_PARTIAL_FILE).
bool BodyEndedByClose(CURL* easy)
{
    long version = 0;
    curl_easy_getinfo(easy, CURLINFO_HTTP_VERSION, &version);
    if (version == CURL_HTTP_VERSION_2_0 || version == CURL_HTTP_VERSION_3)
        return false;
    curl_off_t length = -1;
    if (curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length >= 0)
        return false;
    for (const std::string& value : LastHeaderValues(easy, "Transfer-Encoding"))
        if (value.find("chunked") != std::string::npos)
            return false;
    return true;
}

class CurlExchange final : public AnswerExchange {
public:
    CurlExchange(const DownloaderSettings& settings, CURLM* multi) : m_settings(settings), m_multi(multi)
    {
        m_headers = curl_slist_append(m_headers, "Content-Type: application/x-www-form-urlencoded");
        // libcurl would otherwise ask for "100-continue" on a large body and
        // wait for it.
        m_headers = curl_slist_append(m_headers, "Expect:");
        // The system's proxy variables apply, but never to this machine.
        const char* noProxy = std::getenv("no_proxy");
        if (!noProxy || !*noProxy)
            noProxy = std::getenv("NO_PROXY");
        m_noProxy = std::string(noProxy && *noProxy ? noProxy : "");
        m_noProxy += m_noProxy.empty() ? "" : ",";
        m_noProxy += "localhost,127.0.0.1,::1";
    }

    ~CurlExchange() override
    {
        Abort();
        curl_slist_free_all(m_headers);
        curl_multi_cleanup(m_multi);
    }

    bool Start(const std::string& url, const std::string& body) override
    {
        Abort();
        m_error.clear();
        m_redirectTarget.clear();
        m_failure = Failure::None;
        m_status = 0;
        m_endedByClose = false;
        m_bodyCoding.clear();
        m_headersEnded = false;
        m_body = body;
        m_easy = curl_easy_init();
        if (!m_easy || !m_headers) {
            m_error = "libcurl cannot make a transfer";
            m_failure = Failure::SetUp;
            return false;
        }
        curl_easy_setopt(m_easy, CURLOPT_URL, url.c_str());
        curl_easy_setopt(m_easy, CURLOPT_POST, 1L);
        curl_easy_setopt(m_easy, CURLOPT_POSTFIELDS, m_body.data());
        curl_easy_setopt(m_easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(m_body.size()));
        curl_easy_setopt(m_easy, CURLOPT_HTTPHEADER, m_headers);
        curl_easy_setopt(m_easy, CURLOPT_USERAGENT, "rubifex");
        curl_easy_setopt(m_easy, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(m_easy, CURLOPT_MAXREDIRS, kMaxRedirects);
        curl_easy_setopt(m_easy, CURLOPT_POSTREDIR, static_cast<long>(CURL_REDIR_POST_ALL));
        curl_easy_setopt(m_easy, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(m_easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(m_easy, CURLOPT_NOPROXY, m_noProxy.c_str());
        curl_easy_setopt(m_easy, CURLOPT_CONNECTTIMEOUT_MS, m_settings.ConnectTimeoutMs);
        // An answer that drips never falls silent long enough for the idle
        // wait; this ends it.
        curl_easy_setopt(m_easy, CURLOPT_LOW_SPEED_LIMIT, m_settings.LowSpeedLimitBytes);
        curl_easy_setopt(m_easy, CURLOPT_LOW_SPEED_TIME, m_settings.LowSpeedTimeS);
        curl_easy_setopt(m_easy, CURLOPT_FORBID_REUSE, 1L);
        curl_easy_setopt(m_easy, CURLOPT_FRESH_CONNECT, 1L);
        curl_easy_setopt(m_easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(m_easy, CURLOPT_WRITEFUNCTION, &CurlExchange::Received);
        curl_easy_setopt(m_easy, CURLOPT_WRITEDATA, this);
        curl_easy_setopt(m_easy, CURLOPT_HEADERFUNCTION, &CurlExchange::HeaderLine);
        curl_easy_setopt(m_easy, CURLOPT_HEADERDATA, this);
        curl_easy_setopt(m_easy, CURLOPT_ERRORBUFFER, m_errorBuffer);
        m_errorBuffer[0] = '\0';
        if (curl_multi_add_handle(m_multi, m_easy) != CURLM_OK) {
            curl_easy_cleanup(m_easy);
            m_easy = nullptr;
            m_error = "libcurl cannot start a transfer";
            m_failure = Failure::SetUp;
            return false;
        }
        m_started = Clock::now();
        m_lastData = m_started;
        m_gotData = false;
        return true;
    }

    Progress Poll(const AnswerBytesSink& sink) override
    {
        if (!m_easy) {
            m_error = "no transfer";
            m_failure = Failure::Other;
            return Progress::Failed;
        }
        m_sink = &sink;
        m_sinkError = nullptr;
        // Take what the network has ready, for a part of the tick at most, so
        // that a fast answer is not held to one socket buffer per tick.
        const auto budgetEnd = Clock::now() + std::chrono::milliseconds(kReadBudgetMs);
        CURLMcode mc = CURLM_OK;
        for (;;) {
            int running = 0;
            mc = curl_multi_perform(m_multi, &running);
            if (mc != CURLM_OK || m_sinkError || running == 0 || Clock::now() >= budgetEnd)
                break;
            int ready = 0;
            if (curl_multi_poll(m_multi, nullptr, 0, 0, &ready) != CURLM_OK || ready == 0)
                break;
        }
        m_sink = nullptr;
        if (m_sinkError) {
            std::exception_ptr e = m_sinkError;
            m_sinkError = nullptr;
            Abort();
            std::rethrow_exception(e);
        }
        if (mc != CURLM_OK) {
            m_error = curl_multi_strerror(mc);
            m_failure = Failure::Other;
            Abort();
            return Progress::Failed;
        }
        int queued = 0;
        while (CURLMsg* msg = curl_multi_info_read(m_multi, &queued)) {
            if (msg->msg != CURLMSG_DONE || msg->easy_handle != m_easy)
                continue;
            const CURLcode result = msg->data.result;
            long status = 0;
            curl_easy_getinfo(m_easy, CURLINFO_RESPONSE_CODE, &status);
            m_status = status;
            // libcurl takes a connection that closes inside the headers,
            // after the status line, for an answer without a body.
            if (result == CURLE_OK && !m_headersEnded) {
                m_error = "the connection closed inside the answer's headers";
                m_failure = Failure::CutShort;
                Abort();
                return Progress::Failed;
            }
            if (result == CURLE_OK) {
                m_endedByClose = BodyEndedByClose(m_easy);
                m_bodyCoding = BodyCodingOf(m_easy);
                Abort();
                return Progress::Complete;
            }
            m_error = m_errorBuffer[0] ? m_errorBuffer : curl_easy_strerror(result);
            const bool connectFailure = IsConnectFailure(result) ||
                                        (result == CURLE_OPERATION_TIMEDOUT && status == 0 && !m_gotData);
            long osErrno = 0;
            curl_easy_getinfo(m_easy, CURLINFO_OS_ERRNO, &osErrno);
            m_failure = connectFailure ? Failure::NoConnection : BrokenTransfer(result, osErrno);
            // After a redirect the effective URL is the one that refused:
            // the service itself did answer.
            long redirects = 0;
            curl_easy_getinfo(m_easy, CURLINFO_REDIRECT_COUNT, &redirects);
            char* target = nullptr;
            if (connectFailure && redirects > 0 &&
                curl_easy_getinfo(m_easy, CURLINFO_EFFECTIVE_URL, &target) == CURLE_OK && target)
                m_redirectTarget = target;
            Abort();
            return connectFailure ? Progress::ConnectFailed : Progress::Failed;
        }
        // The transfer as a whole has no limit (a large cone is computed
        // long); only the wait for the first byte and the silences between
        // bytes have.
        const auto now = Clock::now();
        const auto silence = std::chrono::duration_cast<std::chrono::milliseconds>(now - m_lastData).count();
        if (!m_gotData && silence > m_settings.FirstByteTimeoutMs) {
            m_error = platform::Format("no answer within %ld ms", m_settings.FirstByteTimeoutMs);
            m_failure = Failure::NoAnswer;
            Abort();
            return Progress::Failed;
        }
        if (m_gotData && silence > m_settings.IdleTimeoutMs) {
            m_error = platform::Format("the answer stopped for more than %ld ms", m_settings.IdleTimeoutMs);
            m_failure = Failure::Stalled;
            Abort();
            return Progress::Failed;
        }
        return Progress::Running;
    }

    long HttpStatus() const override { return m_status; }
    bool EndedByClose() const override { return m_endedByClose; }
    const std::string& BodyCoding() const override { return m_bodyCoding; }
    Failure LastFailure() const override { return m_failure; }
    const std::string& Error() const override { return m_error; }
    const std::string& RedirectTarget() const override { return m_redirectTarget; }

    void Abort() override
    {
        if (!m_easy)
            return;
        curl_multi_remove_handle(m_multi, m_easy);
        curl_easy_cleanup(m_easy);
        m_easy = nullptr;
    }

private:
    static size_t Received(char* data, size_t size, size_t count, void* user)
    {
        auto* self = static_cast<CurlExchange*>(user);
        const size_t n = size * count;
        self->m_gotData = self->m_gotData || n > 0;
        self->m_lastData = Clock::now();
        if (!self->m_sink || self->m_sinkError)
            return 0;
        try {
            (*self->m_sink)(data, n);
        } catch (...) {
            // A failed write of the answer stops the transfer; Poll raises it.
            self->m_sinkError = std::current_exception();
            return 0;
        }
        return n;
    }

    // Watches the header lines of each response (a redirect brings more
    // than one): its status line opens them, an empty line ends them.
    static size_t HeaderLine(char* data, size_t size, size_t count, void* user)
    {
        auto* self = static_cast<CurlExchange*>(user);
        const std::string_view line(data, size * count);
        if (line.substr(0, 5) == "HTTP/")
            self->m_headersEnded = false;
        else if (line == "\r\n" || line == "\n")
            self->m_headersEnded = true;
        return size * count;
    }

    DownloaderSettings m_settings;
    CURLM* m_multi = nullptr;
    CURL* m_easy = nullptr;
    curl_slist* m_headers = nullptr;
    std::string m_noProxy;
    std::string m_body;
    std::string m_error;
    std::string m_redirectTarget;
    Failure m_failure = Failure::None;
    char m_errorBuffer[CURL_ERROR_SIZE] = {};
    long m_status = 0;
    bool m_endedByClose = false;
    std::string m_bodyCoding;
    bool m_headersEnded = false; // the last response's headers came to their empty line
    Clock::time_point m_started{};
    Clock::time_point m_lastData{};
    bool m_gotData = false;
    const AnswerBytesSink* m_sink = nullptr;
    std::exception_ptr m_sinkError;
};

} // namespace

std::unique_ptr<AnswerExchange> CreateHttpExchange(const DownloaderSettings& settings, std::string& error)
{
    static std::once_flag once;
    static CURLcode initialised = CURLE_OK;
    std::call_once(once, [] { initialised = curl_global_init(CURL_GLOBAL_DEFAULT); });
    if (initialised != CURLE_OK) {
        error = curl_easy_strerror(initialised);
        return nullptr;
    }
    CURLM* multi = curl_multi_init();
    if (!multi) {
        error = "libcurl cannot be set up";
        return nullptr;
    }
    return std::make_unique<CurlExchange>(settings, multi);
}

} // namespace downloader
