#include "downloader/RubifexDlg.h"

#include "downloader/AnswerReaders.h"
#include "platform/AtomicFile.h"
#include "platform/CRuntime.h"
#include "platform/File.h"
#include "platform/FileError.h"
#include "platform/Folders.h"

#include <algorithm>

namespace downloader {

namespace {

constexpr const char* kNoBodyTag = "страница кончается без закрывающего тега </body>";
constexpr const char* kLastLineOpen = "его последняя строка не закончена";
constexpr const char* kConnectionStatus = "Connection...";
constexpr const char* kStarsDownloaded = " stars are downloaded.";
constexpr const char* kNotConnection = "Нет соединения";
// orvela writes one line of 82 bytes; a list far beyond any real one is not
// taken into memory.
constexpr std::int64_t kMaxRequestListSize = 1 << 24;
// Of an answer, the start that is kept for the signs of an error page's end:
// an error page is far shorter.
constexpr std::size_t kKeptAnswerStart = 1 << 20;

std::string FileErrorText(const platform::FileError& e)
{
    return e.Path() + ": " + e.Cause();
}

// Raised by the answer's bytes past the limit: the transfer stops.
struct AnswerTooLong {};

} // namespace

// vyb3.bin, written through the atomic replace: records gather in a buffer
// and reach the temporary file in large writes; Commit makes the file.
class CRubifexDlg::ExtractWriter {
public:
    explicit ExtractWriter(const std::string& path) : m_file(path) {}

    void Add(const catalog::CatalogStarRecord& record)
    {
        const auto bytes = catalog::EncodeCatalogStarRecord(record);
        m_buffer.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        if (m_buffer.size() >= kFlushSize)
            Flush();
    }
    void Commit()
    {
        Flush();
        m_file.Commit();
    }

private:
    static constexpr std::size_t kFlushSize = 1 << 16;
    void Flush()
    {
        m_file.Write(m_buffer);
        m_buffer.clear();
    }

    platform::AtomicFileWriter m_file;
    std::string m_buffer;
};

std::string ExchangeFolder(const std::string& argument)
{
    if (argument.empty())
        return platform::ExecutableFolder();
    // Without its separator the names would join the folder's own name
    // (".../datastrsfi.txt").
    if (argument.back() != '/')
        return argument + '/';
    return argument;
}

CRubifexDlg::CRubifexDlg(std::string folder, DownloaderSettings settings, DownloaderFace& face,
                         std::unique_ptr<AnswerExchange> exchange)
    : m_strFolder(std::move(folder)), m_settings(std::move(settings)), m_face(face), m_exchange(std::move(exchange))
{
}

CRubifexDlg::~CRubifexDlg()
{
    if (m_exchange)
        m_exchange->Abort();
}

bool CRubifexDlg::LoadRequestList()
{
    const std::string path = m_strFolder + kRequestListName;
    try {
        platform::File file(path, platform::File::Mode::Read);
        if (file.Length() > kMaxRequestListSize)
            throw platform::FileError(path, "too long for a request list");
        std::string list;
        char buffer[65536];
        for (;;) {
            const std::size_t n = file.Read(buffer, sizeof buffer);
            if (n == 0)
                break;
            if (list.size() + n > static_cast<std::size_t>(kMaxRequestListSize))
                throw platform::FileError(path, "too long for a request list");
            list.append(buffer, n);
        }
        m_pRequestList = std::move(list);
    } catch (const platform::FileError& e) {
        // Left idle, the program would keep orvela waiting for its window.
        Fail("Список запросов не читается: " + FileErrorText(e));
        return false;
    }
    m_nRequestPos = 0;
    m_nLineNumber = 0;
    m_nState = RequestNextLine;
    return true;
}

void CRubifexDlg::OnTimer()
{
    if (Ended())
        return;
    ++m_nTicks;
    if (m_nState == RequestConnect)
        ConnectStep();
    if (m_nState == RequestNextLine)
        NextLineStep();
    if (m_bReading && m_nState == RequestRead)
        ReadStep();
}

void CRubifexDlg::Cancel()
{
    if (Ended())
        return;
    if (m_exchange)
        m_exchange->Abort();
    DropAnswer();
    m_nState = RequestIdle;
    Finish(kExitCancelled);
}

void CRubifexDlg::NextLineStep()
{
    while (m_nRequestPos < m_pRequestList.size()) {
        const std::size_t lf = m_pRequestList.find('\n', m_nRequestPos);
        const std::size_t end = lf == std::string::npos ? m_pRequestList.size() : lf;
        const std::string_view line(m_pRequestList.data() + m_nRequestPos, end - m_nRequestPos);
        m_nRequestPos = end + 1;
        ++m_nLineNumber;
        const StarFieldRequest request = ReadStarFieldRequest(line);
        // A line without a served code would send a query whose answer
        // nothing converts, and report it as a success.
        if (line.size() < 4 || !IsServedCatalogCode(request.CatalogCode)) {
            m_face.Note(platform::Format("Строка запроса %d пропущена: нет кода каталога от 2 до 9", m_nLineNumber));
            continue;
        }
        m_chCatalog = request.CatalogCode;
        m_dMagMin = request.MagMin;
        m_dMagMax = request.MagMax;
        m_strPostBody = BuildQueryBody(request, m_settings.PortalHost);
        StartConnection();
        return;
    }
    m_nState = RequestIdle;
    m_nRequestPos = 0;
    if (m_nServedLines == 0)
        Fail("Ни одна строка запроса из " + m_strFolder + kRequestListName + " не обслужена");
    else
        Finish(kExitServed);
}

void CRubifexDlg::StartConnection()
{
    ShowStatus(kConnectionStatus);
    m_nState = RequestConnect;
    m_nConnectFailures = 0;
    m_nNextAttemptTick = 0;
}

void CRubifexDlg::ConnectStep()
{
    if (m_nTicks < m_nNextAttemptTick)
        return;
    if (!m_exchange) {
        Fail("Сеть не удаётся настроить");
        return;
    }
    // Everything of the previous request is dropped here, so that nothing
    // carries over into this one.
    DropAnswer();
    m_nAnswerLength = 0;
    m_bLastLineOpen = false;
    m_strAnswer.clear();
    m_bAnswerStartOnly = false;
    m_codedEnd = std::make_unique<CodedAnswerEnd>(static_cast<std::uint64_t>(m_settings.MaxAnswerBytes));
    try {
        m_rawAnswer = std::make_unique<platform::AtomicFileWriter>(m_strFolder + kRawAnswerName);
        m_extract = std::make_unique<ExtractWriter>(m_strFolder + catalog::kCatalogExtractName);
    } catch (const platform::FileError& e) {
        DropAnswer();
        Fail("Ответ не удаётся записать: " + FileErrorText(e));
        return;
    }
    const ConversionRange range{m_chCatalog, m_dMagMin, m_dMagMax};
    const RecordSink toExtract = [this](const catalog::CatalogStarRecord& r) { m_extract->Add(r); };
    if (IsAsciiTableCode(m_chCatalog))
        m_asciiConverter = std::make_unique<AsciiAnswerConverter>(range, toExtract);
    else
        m_barConverter = std::make_unique<BarAnswerConverter>(range, toExtract);
    const std::string url = m_settings.ServiceUrl + QueryPath(m_chCatalog);
    if (!m_exchange->Start(url, m_strPostBody)) {
        DropAnswer();
        Fail(ExchangeFailureText());
        return;
    }
    m_bReading = true;
    m_nState = RequestRead;
}

void CRubifexDlg::ReadStep()
{
    AnswerExchange::Progress progress;
    const std::uint64_t before = m_nAnswerLength;
    try {
        progress = m_exchange->Poll([this](const char* data, std::size_t size) { TakeAnswerBytes(data, size); });
    } catch (const platform::FileError& e) {
        m_exchange->Abort();
        DropAnswer();
        Fail("Ответ не удаётся записать: " + FileErrorText(e));
        return;
    } catch (const AnswerTooLong&) {
        m_exchange->Abort();
        DropAnswer();
        Fail("Ответ каталожной службы длиннее предела в " + SizeText(static_cast<std::uint64_t>(m_settings.MaxAnswerBytes)) +
             " (RUBIFEX_MAX_ANSWER_BYTES): приём прерван" + ReceivedText() + "; br.html и " +
             catalog::kCatalogExtractName + " не изменены");
        return;
    }
    // Once per read, however many pieces the read brought.
    if (m_asciiConverter && m_nAnswerLength != before)
        ShowStarCount();
    switch (progress) {
    case AnswerExchange::Progress::Running: return;
    case AnswerExchange::Progress::ConnectFailed: RetryOrGiveUp(); return;
    case AnswerExchange::Progress::Failed:
        m_bReading = false;
        DropAnswer();
        Fail(ExchangeFailureText());
        return;
    case AnswerExchange::Progress::Complete: EndOfAnswer(); return;
    }
}

void CRubifexDlg::TakeAnswerBytes(const char* data, std::size_t size)
{
    if (size == 0)
        return;
    // An answer that never ends is stopped at the limit, before a byte of it
    // reaches the disc.
    if (m_nAnswerLength + size > static_cast<std::uint64_t>(m_settings.MaxAnswerBytes))
        throw AnswerTooLong{};
    m_rawAnswer->Write(data, size);
    m_nAnswerLength += size;
    m_bLastLineOpen = data[size - 1] != '\n' && data[size - 1] != '\r';
    m_codedEnd->Feed(data, size);
    if (m_barConverter)
        m_barConverter->Feed(data, size);
    else
        m_asciiConverter->Feed(data, size);
    const std::size_t room = kKeptAnswerStart - std::min(kKeptAnswerStart, m_strAnswer.size());
    m_strAnswer.append(data, std::min(size, room));
    m_bAnswerStartOnly = m_bAnswerStartOnly || size > room;
}

void CRubifexDlg::ShowStarCount()
{
    const StarCountText count = m_asciiConverter->Page().StarCount();
    m_strStatus = count.Text + kStarsDownloaded;
    if (count.Shown)
        m_face.ShowStatus(m_strStatus);
}

void CRubifexDlg::RetryOrGiveUp()
{
    DropAnswer();
    ++m_nConnectFailures;
    if (m_nConnectFailures >= m_settings.ConnectAttempts) {
        m_bReading = false;
        Fail(ExchangeFailureText());
        return;
    }
    long delay = m_settings.RetryDelayMs;
    for (int i = 1; i < m_nConnectFailures && delay < m_settings.MaxRetryDelayMs; ++i)
        delay *= 2;
    delay = std::min(delay, m_settings.MaxRetryDelayMs);
    // At least the delay at one tick per kExchangeTickMs: the first tick
    // after this one is a tick period away.
    m_nNextAttemptTick = m_nTicks + static_cast<std::uint64_t>((delay + kExchangeTickMs - 1) / kExchangeTickMs);
    m_bReading = false;
    m_nState = RequestConnect;
}

void CRubifexDlg::EndOfAnswer()
{
    m_bReading = false;
    ConversionTally tally;
    try {
        const long status = m_exchange->HttpStatus();
        if (status < 200 || status > 299) {
            // An error page is kept only when it came whole.
            if (FailIfCut(true))
                return;
            FailKeepingPage(
                platform::Format("Каталожная служба ответила кодом HTTP %ld; её страница сохранена в ", status) +
                m_strFolder + kRawAnswerName);
            return;
        }
        // The exchange asks for no coding: the bytes of a coded body are no
        // text of any form, and read as one they could pass for stars. A cut
        // one is told as cut, and changes no file.
        if (!m_exchange->BodyCoding().empty()) {
            if (!FailIfCut(false))
                FailKeepingPage("Ответ каталожной службы не распознан: он закодирован (Content-Encoding: " +
                                m_exchange->BodyCoding() + "), а программа кодирования не запрашивала (сохранён в " +
                                m_strFolder + kRawAnswerName + ")");
            return;
        }
        if (m_barConverter) {
            m_barConverter->Finish();
            tally = m_barConverter->Tally();
        } else {
            m_asciiConverter->Finish();
            tally = m_asciiConverter->Tally();
        }
        // Told before the form: an answer cut before its form's mark would
        // otherwise be kept as one of another form.
        if (FailIfCut(false, &tally))
            return;
        // An answer that the service says it stopped is told as one that
        // did not read: with no star, it must not pass as an empty field.
        const bool troubled =
            tally.Unread > 0 || tally.Headerless > 0 || !tally.HeaderProblem.empty() || tally.StopLine > 0;
        // An error page or an answer of another form would otherwise pass as
        // a field without stars.
        if (!tally.Recognised() && !troubled) {
            FailKeepingPage("Ответ каталожной службы не распознан (сохранён в " + m_strFolder + kRawAnswerName + ")");
            return;
        }
        m_rawAnswer->Commit();
        m_rawAnswer.reset();
        // An answer that names its stars, or shows lines of stars, but yields
        // none would pass as an empty field and replace the extract with
        // nothing.
        const int claimed =
            m_asciiConverter && tally.Marked ? platform::CrtAtoi(m_asciiConverter->Page().StarCount().Text) : 0;
        if (tally.StarLines == 0 && (claimed > 0 || troubled)) {
            const std::string kept = m_strFolder + kRawAnswerName + "); " + catalog::kCatalogExtractName + " не изменён";
            DropAnswer();
            if (claimed > 0)
                Fail(platform::Format("Страница каталожной службы называет звёзд: %d, но ни одной звезды из неё не "
                                      "прочитано (страница сохранена в ",
                                      claimed) +
                     kept + (troubled ? "; " + TableTroubleText(tally) : ""));
            else
                Fail("Из ответа каталожной службы не прочитано ни одной звезды: " + TableTroubleText(tally) +
                     " (ответ сохранён в " + kept);
            return;
        }
        m_extract->Commit();
    } catch (const platform::FileError& e) {
        DropAnswer();
        Fail("Ответ не удаётся записать: " + FileErrorText(e));
        return;
    }
    DropAnswer();
    ++m_nServedLines;
    std::string served = platform::Format("Записано звёзд: %zu в ", tally.Written) + m_strFolder +
                         catalog::kCatalogExtractName + platform::Format(" (строка %d)", m_nLineNumber);
    // Lines that look like stars are never dropped without a word, nor is
    // a field told whole that its answer says is not.
    std::string trouble;
    if (tally.Unread > 0 || tally.Headerless > 0 || !tally.HeaderProblem.empty() || tally.StopLine > 0)
        trouble = TableTroubleText(tally);
    if (tally.StatedCount >= 0 && static_cast<std::size_t>(tally.StatedCount) != tally.Rows)
        trouble += (trouble.empty() ? "" : "; ") +
                   platform::Format("страница называет звёзд: %ld, а строк её таблицы прочитано: %zu",
                                    tally.StatedCount, tally.Rows);
    if (!trouble.empty()) {
        m_face.Note(trouble);
        served += "; " + trouble;
    }
    m_face.Served(served);
    m_nState = RequestNextLine;
}

const char* CRubifexDlg::CutSign(bool errorPage, const ConversionTally* tally) const
{
    // An answer that ends where the service closes the connection has no
    // length or last chunk to be checked against: only the signs of its
    // form's end tell that it came whole. A compressed answer ends with its
    // stream, an error page with its closing body or html tag. A page stops
    // with its closing body tag, after the table,
    // whatever follows the tag. The '|' form has no sign but its last line
    // end: a cut line would convert into a wrong star, and cut at a line
    // end it passes as whole, unless it stops before its names line.
    if (!m_exchange->BodyCoding().empty()) {
        switch (m_codedEnd->Result()) {
        case CodedAnswerEnd::State::Ended: return nullptr;
        case CodedAnswerEnd::State::Open: return "его сжатые данные не закончены";
        case CodedAnswerEnd::State::Broken: return "его сжатые данные испорчены";
        case CodedAnswerEnd::State::NotCoded: return "конец ответа в этой кодировке не проверить";
        case CodedAnswerEnd::State::TooLarge: return nullptr; // told by FailIfCut
        }
    }
    if (errorPage) {
        // An error page may leave out its body tags.
        if (!m_bAnswerStartOnly && LooksLikeHtmlPage(m_strAnswer))
            return HasClosingBodyTag(m_strAnswer) || HasClosingHtmlTag(m_strAnswer) ? nullptr : kNoBodyTag;
        return m_bLastLineOpen ? kLastLineOpen : nullptr;
    }
    if (m_asciiConverter)
        return m_asciiConverter->Page().BodyClosed() ? nullptr : kNoBodyTag;
    if (m_bLastLineOpen)
        return kLastLineOpen;
    if (tally && !tally->Recognised() && m_barConverter->OnlyCommentLines())
        return "он кончается до строки имён столбцов";
    return nullptr;
}

const char* CRubifexDlg::FramedCutSign(const ConversionTally* tally) const
{
    if (!m_exchange->BodyCoding().empty())
        return nullptr;
    // An answer that is no list at all is told as not recognised, and kept.
    if (m_barConverter)
        return m_bLastLineOpen && tally && tally->Recognised() ? kLastLineOpen : nullptr;
    if (!m_asciiConverter)
        return nullptr;
    const PageTags& page = m_asciiConverter->Page();
    return (page.LooksLikePage() || page.TableOpened()) && !page.BodyClosed() ? kNoBodyTag : nullptr;
}

bool CRubifexDlg::FailIfCut(bool errorPage, const ConversionTally* tally)
{
    // A compressed answer that inflates past the limit is not followed to
    // its end: it is too large, whether whole or cut.
    if (m_exchange->EndedByClose() && !m_exchange->BodyCoding().empty() &&
        m_codedEnd->Result() == CodedAnswerEnd::State::TooLarge) {
        DropAnswer();
        Fail("Ответ каталожной службы больше предела: его сжатые данные распаковываются больше чем в " +
             SizeText(m_codedEnd->MaxInflated()) + " (RUBIFEX_MAX_ANSWER_BYTES)" + ReceivedText() +
             "; br.html и " + catalog::kCatalogExtractName + " не изменены");
        return true;
    }
    // An answer whose length fell short of it is cut as well as one that the
    // connection's close cut.
    const char* cut = m_exchange->EndedByClose() ? CutSign(errorPage, tally) : errorPage ? nullptr : FramedCutSign(tally);
    if (!cut)
        return false;
    DropAnswer();
    Fail(std::string("Ответ каталожной службы оборван: ") + cut + ReceivedText() + "; " +
         catalog::kCatalogExtractName + " не изменён, повторите запрос");
    return true;
}

std::string CRubifexDlg::TableTroubleText(const ConversionTally& tally) const
{
    const std::string answer = m_strFolder + kRawAnswerName;
    std::string text;
    const auto add = [&](const std::string& part) { text += (text.empty() ? "" : "; ") + part; };
    if (!tally.HeaderProblem.empty())
        add(platform::Format("таблица с именами столбцов в строке %zu ", tally.HeaderProblemLine) + answer +
            " не читается: " + tally.HeaderProblem);
    if (tally.Headerless > 0)
        add(platform::Format("строк таблицы без строки имён столбцов: %zu (первая — строка %zu в ", tally.Headerless,
                             tally.FirstHeaderlessLine) +
            answer + ")");
    if (tally.Unread > 0)
        add(platform::Format("строк ответа, похожих на звёзды, не прочитано: %zu (первая — строка %zu в ",
                             tally.Unread, tally.FirstUnreadLine) +
            answer + ")");
    if (tally.StopLine > 0)
        add(platform::Format("каталожная служба прервала ответ (строка %zu в ", tally.StopLine) + answer +
            "): звёзды после неё не получены");
    return text;
}

std::string CRubifexDlg::SizeText(std::uint64_t bytes)
{
    constexpr std::uint64_t mib = std::uint64_t{1} << 20;
    if (bytes >= mib && bytes % mib == 0)
        return platform::Format("%llu МиБ", static_cast<unsigned long long>(bytes / mib));
    return platform::Format("%llu байт", static_cast<unsigned long long>(bytes));
}

std::string CRubifexDlg::ReceivedText() const
{
    return platform::Format(" (получено байт: %llu)", static_cast<unsigned long long>(m_nAnswerLength));
}

std::string CRubifexDlg::ExchangeFailureText() const
{
    using Failure = AnswerExchange::Failure;
    const std::string received = ReceivedText();
    switch (m_exchange->LastFailure()) {
    case Failure::NoConnection:
        // The service answered with a redirect: the address that refused is
        // another one.
        if (!m_exchange->RedirectTarget().empty())
            return std::string(kNotConnection) + " с адресом " + m_exchange->RedirectTarget() +
                   ", куда каталожная служба " + m_settings.ServiceUrl + " перенаправила запрос" +
                   platform::Format(" (попыток: %d)", m_nConnectFailures);
        return std::string(kNotConnection) + " с каталожной службой " + m_settings.ServiceUrl +
               platform::Format(" (попыток: %d)", m_nConnectFailures);
    case Failure::NoAnswer:
        return platform::Format("Каталожная служба не ответила за %ld мс", m_settings.FirstByteTimeoutMs);
    case Failure::Stalled:
        return platform::Format("Ответ каталожной службы прервался больше чем на %ld мс", m_settings.IdleTimeoutMs) +
               received;
    case Failure::TooSlow:
        return platform::Format("Ответ каталожной службы шёл медленнее %ld байт/с дольше %ld с",
                                m_settings.LowSpeedLimitBytes, m_settings.LowSpeedTimeS) +
               received;
    case Failure::CutShort: return "Ответ каталожной службы оборван: соединение закрыто до его конца" + received;
    case Failure::Reset: return "Каталожная служба сбросила соединение" + received;
    case Failure::Redirects: return "Каталожная служба перенаправляет запрос по кругу: ответа нет";
    case Failure::SetUp: return "Сеть не удаётся настроить: " + m_exchange->Error();
    case Failure::None:
    case Failure::Other: break;
    }
    return "Обмен с каталожной службой прерван: " + m_exchange->Error() + received;
}

void CRubifexDlg::FailKeepingPage(const std::string& text)
{
    m_rawAnswer->Commit();
    DropAnswer();
    Fail(text);
}

void CRubifexDlg::DropAnswer()
{
    m_barConverter.reset();
    m_asciiConverter.reset();
    m_extract.reset();
    m_rawAnswer.reset();
}

void CRubifexDlg::Fail(const std::string& text)
{
    m_nState = RequestIdle;
    m_bReading = false;
    Finish(kExitFailed);
    m_face.ReportFailure(text);
}

void CRubifexDlg::Finish(int exitCode)
{
    if (!m_exitCode)
        m_exitCode = exitCode;
}

void CRubifexDlg::ShowStatus(const std::string& text)
{
    m_strStatus = text;
    m_face.ShowStatus(text);
}

} // namespace downloader
