#pragma once
// The downloader's engine: the request list, the request states driven by a
// 100 ms tick, the query of each line, the HTTP exchange and the conversion
// of the answers into vyb3.bin. Free of any window: the dialog and the batch
// face show its status and tick it.
#include "downloader/AnswerConversion.h"
#include "downloader/AnswerExchange.h"
#include "downloader/CodedAnswerEnd.h"
#include "downloader/DownloaderSettings.h"
#include "downloader/StarFieldRequest.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace platform {
class AtomicFileWriter;
}

namespace downloader {

// The caption of the program's window; orvela waits while a window of this
// title exists.
inline constexpr const char* kDownloaderTitle = "Stars downloader";
// Posted to that window, it ends the download as Cancel does.
inline constexpr unsigned WM_STOP_DOWNLOAD = 0x0BD1;
// The period of the tick, ms.
inline constexpr int kExchangeTickMs = 100;
inline constexpr unsigned ID_TIMER_EXCHANGE = 1000;

inline constexpr const char* kRequestListName = "strsfi.txt";
inline constexpr const char* kRawAnswerName = "br.html";

enum RequestState : std::int32_t {
    RequestIdle = 0,     // nothing to do (at start, after the end, after a failure)
    RequestConnect = 1,  // send the current request
    RequestRead = 2,     // read the answer
    RequestNextLine = 3, // take the next line of the list
};

// Exit codes of the program.
inline constexpr int kExitServed = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitCancelled = 2;

// How the engine reaches the user.
class DownloaderFace {
public:
    virtual ~DownloaderFace() = default;
    // The status line.
    virtual void ShowStatus(const std::string& text) = 0;
    // The failure that ends the program (a message box, or the error stream).
    virtual void ReportFailure(const std::string& text) = 0;
    // A note that does not stop the download (a skipped line).
    virtual void Note(const std::string& text) = 0;
    // A line served: how many stars it wrote, and where. The window shows
    // nothing of it.
    virtual void Served(const std::string& /*text*/) {}
};

// The exchange folder of a command-line argument: the argument as given, with
// a '/' added when it lacks one; the executable's own folder when empty.
std::string ExchangeFolder(const std::string& argument);

class CRubifexDlg {
public:
    // exchange may be null: the first send then fails as a set-up failure.
    CRubifexDlg(std::string folder, DownloaderSettings settings, DownloaderFace& face,
                std::unique_ptr<AnswerExchange> exchange);
    ~CRubifexDlg();
    CRubifexDlg(const CRubifexDlg&) = delete;
    CRubifexDlg& operator=(const CRubifexDlg&) = delete;

    // Reads strsfi.txt whole and arms the machine on its first line. A list
    // that cannot be read ends the download as failed (reported); false then.
    bool LoadRequestList();

    // One tick: the connect step, the next-line step, the read step, each on
    // the state the one before left.
    void OnTimer();

    // Ends the download at once (Cancel, WM_STOP_DOWNLOAD, a signal): the
    // transfer under way is dropped and nothing of it is written.
    void Cancel();

    bool Ended() const { return m_exitCode.has_value(); }
    // The exit code once ended: kExitServed, kExitFailed or kExitCancelled.
    int ExitCode() const { return m_exitCode.value_or(kExitFailed); }

    RequestState State() const { return m_nState; }
    const std::string& Status() const { return m_strStatus; }
    const std::string& Folder() const { return m_strFolder; }
    char Catalog() const { return m_chCatalog; }
    const std::string& PostBody() const { return m_strPostBody; }

private:
    void NextLineStep();
    void ConnectStep();
    void ReadStep();
    void StartConnection();
    // Takes the answer bytes that arrived.
    void TakeAnswerBytes(const char* data, std::size_t size);
    // The star count of an HTML answer received so far, in the status line.
    void ShowStarCount();
    void EndOfAnswer();
    // Ends the download as failed, changing no file, when the answer was cut
    // where the service closed the connection; false when it came whole.
    // errorPage: the answer is the service's page of an HTTP error; tally,
    // when given: how the answer converted.
    bool FailIfCut(bool errorPage, const ConversionTally* tally = nullptr);
    // Why an answer ended by the connection's close looks cut; null when it
    // came whole.
    const char* CutSign(bool errorPage, const ConversionTally* tally) const;
    // Why an answer that came whole by its length or chunks is cut all the
    // same, the length having fallen short of it: a page without its closing
    // body tag, a '|' list (one whose names line came, by tally) whose last
    // line is open. Null when it is whole.
    const char* FramedCutSign(const ConversionTally* tally) const;
    // Ends the download as failed, br.html kept as it came and vyb3.bin as
    // it was.
    void FailKeepingPage(const std::string& text);
    void RetryOrGiveUp();
    // The user's message for the exchange's failure.
    std::string ExchangeFailureText() const;
    // " (получено байт: N)": how much of the answer came.
    std::string ReceivedText() const;
    // What of the answer's tables did not read: a header that cannot be
    // read, lines under no header, lines that did not read, where the
    // service stopped the answer; each with the line of br.html it concerns.
    std::string TableTroubleText(const ConversionTally& tally) const;
    // The user's words for a number of bytes.
    static std::string SizeText(std::uint64_t bytes);
    void Fail(const std::string& text);
    void Finish(int exitCode);
    void DropAnswer();
    void ShowStatus(const std::string& text);

    std::string m_strFolder;
    DownloaderSettings m_settings;
    DownloaderFace& m_face;
    std::unique_ptr<AnswerExchange> m_exchange;

    RequestState m_nState = RequestIdle;
    bool m_bReading = false;
    std::string m_pRequestList;
    std::size_t m_nRequestPos = 0;
    int m_nLineNumber = 0;
    int m_nServedLines = 0;

    char m_chCatalog = '0';
    double m_dMagMin = 0;
    double m_dMagMax = 0;
    std::string m_strPostBody;
    std::string m_strStatus;

    int m_nConnectFailures = 0;
    // The engine's time is its tick count: a retry waits whole ticks, so that
    // whoever drives the ticks (the timer, or a test) drives the delay too.
    std::uint64_t m_nTicks = 0;
    std::uint64_t m_nNextAttemptTick = 0;

    // The answer of the current request (reset at every send): its start
    // (kKeptAnswerStart bytes), for the signs of an error page's end; an
    // answer is converted as it arrives, never held whole.
    std::string m_strAnswer;
    bool m_bAnswerStartOnly = false; // the answer was longer than what is kept
    std::unique_ptr<CodedAnswerEnd> m_codedEnd;
    std::uint64_t m_nAnswerLength = 0;
    bool m_bLastLineOpen = false; // the answer so far ends inside a line
    std::unique_ptr<platform::AtomicFileWriter> m_rawAnswer;
    class ExtractWriter;
    std::unique_ptr<ExtractWriter> m_extract;
    std::unique_ptr<BarAnswerConverter> m_barConverter;
    std::unique_ptr<AsciiAnswerConverter> m_asciiConverter;

    std::optional<int> m_exitCode;
};

} // namespace downloader
