// The downloader's request states, stepped tick by tick over a scripted
// exchange: lines taken in order, one send per line, answers stored and
// converted, and every way the program ends with its exit code.
#include "AnswerTables.h"
#include "DownloaderTestSupport.h"
#include "TestData.h"

#include "catalog/CatalogStarRecord.h"
#include "downloader/RubifexDlg.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <vector>

using namespace downloader;
using namespace downloader_test;
using Progress = AnswerExchange::Progress;

namespace {


// A '|'-separated UCAC4 answer (or of another code of nine fields: UCAC5)
// with the stars of the given RA (degrees).
std::string Ucac4Answer(std::initializer_list<double> ras, char code = '6')
{
    const std::string header = ListHeader(code);
    std::string a = "#RESOURCE=yCat_1322\n" + header.substr(0, header.find('\n') + 1);
    for (double ra : ras) {
        char line[128];
        std::snprintf(line, sizeof line, "0.5|%.1f|20|60.0|30|12.0|12.5|10|-5\n", ra);
        a += line;
    }
    return a;
}

struct Machine {
    explicit Machine(std::deque<std::deque<ScriptedPoll>> answers, DownloaderSettings settings = {})
        : log(std::make_shared<ExchangeLog>()),
          engine(folder.Folder(), settings, face, std::make_unique<ScriptedExchange>(log, std::move(answers)))
    {
    }
    // Ticks until the engine ends, at most limit ticks; returns the count.
    int RunToEnd(int limit = 100)
    {
        int ticks = 0;
        while (!engine.Ended() && ticks < limit) {
            engine.OnTimer();
            ++ticks;
        }
        return ticks;
    }
    std::size_t Stars() const { return folder.Read("vyb3.bin").size() / catalog::kCatalogStarRecordSize; }

    TempFolder folder;
    RecordingFace face;
    std::shared_ptr<ExchangeLog> log;
    CRubifexDlg engine;
};

std::deque<ScriptedPoll> Answer(const std::string& bytes, long status = 200)
{
    return {{bytes, Progress::Running}, {"", Progress::Complete, status}};
}

// An answer that its length or its last chunk framed: it came whole.
std::deque<ScriptedPoll> FramedAnswer(const std::string& bytes)
{
    ScriptedPoll end{"", Progress::Complete};
    end.endedByClose = false;
    return {{bytes, Progress::Running}, end};
}

// The extract that an earlier line left, which a line that fails keeps.
const std::string kEarlierExtract(160, 'x');

// Runs one request line of code, answered by answer, over kEarlierExtract,
// and over an earlier br.html holding page when one is given.
std::unique_ptr<Machine> RunOverAnEarlierExtract(std::deque<ScriptedPoll> answer, int code,
                                                 const std::string& page = {})
{
    auto m = std::make_unique<Machine>(std::deque<std::deque<ScriptedPoll>>{std::move(answer)});
    m->folder.Write("strsfi.txt", RequestLine(code, 720, 2700));
    m->folder.Write("vyb3.bin", kEarlierExtract);
    if (!page.empty())
        m->folder.Write("br.html", page);
    EXPECT_TRUE(m->engine.LoadRequestList());
    m->RunToEnd();
    return m;
}

// The run failed with the one message that starts with said, leaving both
// files as an earlier line left them.
void ExpectRefusedOverEarlierFiles(const Machine& m, const std::string& said)
{
    EXPECT_EQ(m.engine.ExitCode(), kExitFailed);
    ASSERT_EQ(m.face.failures.size(), 1u);
    EXPECT_EQ(m.face.failures[0].rfind(said, 0), 0u) << m.face.failures[0];
    EXPECT_EQ(m.folder.Read("vyb3.bin"), kEarlierExtract);
    EXPECT_EQ(m.folder.Read("br.html"), "earlier page");
}

// The run refused its answer with the one message that starts with said,
// the answer kept in br.html, the extract as an earlier line left it.
void ExpectRefusedKeepingTheAnswer(const Machine& m, const std::string& answer, const std::string& said)
{
    EXPECT_EQ(m.engine.ExitCode(), kExitFailed);
    ASSERT_EQ(m.face.failures.size(), 1u);
    EXPECT_EQ(m.face.failures[0].rfind(said, 0), 0u) << m.face.failures[0];
    EXPECT_EQ(m.folder.Read("vyb3.bin"), kEarlierExtract);
    EXPECT_EQ(m.folder.Read("br.html"), answer);
    EXPECT_TRUE(m.face.served.empty());
}

// The header of a Tycho-2 table of the HTML page, and a star line of it: VT
// 8.5 at RA 101.288541 degrees.
const std::vector<std::string> kTychoTable = FixedTable(Tycho2Columns(), {Tycho2Row()});
const std::string kTychoHeader = kTychoTable[0] + "\n" + kTychoTable[1] + "\n" + kTychoTable[2] + "\n";
const std::string kTychoLine = kTychoTable[3];

} // namespace

TEST(ExchangeFolder, AddsTheMissingSeparator)
{
    EXPECT_EQ(ExchangeFolder("/tmp/data/"), "/tmp/data/");
    EXPECT_EQ(ExchangeFolder("/tmp/data"), "/tmp/data/");
    EXPECT_EQ(ExchangeFolder("\"/tmp/data\""), "\"/tmp/data\"/"); // verbatim otherwise
    const std::string own = ExchangeFolder("");
    ASSERT_FALSE(own.empty());
    EXPECT_EQ(own.back(), '/');
}

TEST(RequestMachine, MissingOrEmptyListFails)
{
    Machine missing({});
    EXPECT_FALSE(missing.engine.LoadRequestList());
    EXPECT_TRUE(missing.engine.Ended());
    EXPECT_EQ(missing.engine.ExitCode(), kExitFailed);
    ASSERT_EQ(missing.face.failures.size(), 1u);
    EXPECT_NE(missing.face.failures[0].find(missing.folder.Folder() + "strsfi.txt"), std::string::npos);

    Machine empty({});
    empty.folder.Write("strsfi.txt", "");
    ASSERT_TRUE(empty.engine.LoadRequestList());
    EXPECT_EQ(empty.RunToEnd(), 1);
    EXPECT_EQ(empty.engine.ExitCode(), kExitFailed);
    EXPECT_EQ(empty.face.failures.size(), 1u);
    EXPECT_TRUE(empty.log->sent.empty());
    EXPECT_FALSE(empty.folder.Exists("vyb3.bin"));
}

TEST(RequestMachine, LinesWithoutAServedCodeAreSkipped)
{
    Machine m({Answer(Ucac4Answer({180.0}))});
    // Code 1, a short line, a blank last line: none of them is sent.
    m.folder.Write("strsfi.txt", RequestLine(1, 720, 2700) + "  6\n" + RequestLine(6, 720, 2700) + "\n");
    ASSERT_TRUE(m.engine.LoadRequestList());
    m.RunToEnd();
    EXPECT_EQ(m.engine.ExitCode(), kExitServed);
    ASSERT_EQ(m.log->sent.size(), 1u);
    EXPECT_EQ(m.log->sent[0].url, "http://vizier.cds.unistra.fr/viz-bin/asu-tsv");
    EXPECT_EQ(m.face.notes.size(), 3u);
    EXPECT_EQ(m.Stars(), 1u);

    Machine onlyCode1({});
    onlyCode1.folder.Write("strsfi.txt", RequestLine(1, 720, 2700));
    ASSERT_TRUE(onlyCode1.engine.LoadRequestList());
    onlyCode1.RunToEnd();
    EXPECT_EQ(onlyCode1.engine.ExitCode(), kExitFailed);
    EXPECT_TRUE(onlyCode1.log->sent.empty());
    EXPECT_FALSE(onlyCode1.folder.Exists("vyb3.bin"));
}

TEST(RequestMachine, StepsTwoLinesInOrder)
{
    const std::string first = Ucac4Answer({10.0, 20.0});
    const std::string second = Ucac4Answer({30.0}, '7');
    Machine m({Answer(first), Answer(second)});
    // The last line has no line end: it is read to its last byte.
    std::string list = RequestLine(6, 40, 600) + RequestLine(7, 720, 2700);
    list.resize(list.size() - 2);
    m.folder.Write("strsfi.txt", list);
    ASSERT_TRUE(m.engine.LoadRequestList());
    EXPECT_EQ(m.engine.State(), RequestNextLine);

    m.engine.OnTimer(); // takes line 1
    EXPECT_EQ(m.engine.State(), RequestConnect);
    EXPECT_EQ(m.engine.Status(), "Connection...");
    EXPECT_EQ(m.engine.Catalog(), '6');
    EXPECT_TRUE(m.log->sent.empty());
    m.engine.OnTimer(); // sends it and reads the first part in the same tick
    ASSERT_EQ(m.log->sent.size(), 1u);
    EXPECT_EQ(m.log->polls, 1);
    EXPECT_EQ(m.engine.State(), RequestRead);
    m.engine.OnTimer(); // the end of the answer
    EXPECT_EQ(m.engine.State(), RequestNextLine);
    EXPECT_EQ(m.folder.Read("br.html"), first);
    EXPECT_EQ(m.Stars(), 2u);
    m.engine.OnTimer(); // takes line 2
    EXPECT_EQ(m.engine.Catalog(), '7');
    m.engine.OnTimer();
    m.engine.OnTimer();
    EXPECT_FALSE(m.engine.Ended());
    m.engine.OnTimer(); // the list is used up
    EXPECT_TRUE(m.engine.Ended());
    EXPECT_EQ(m.engine.ExitCode(), kExitServed);
    ASSERT_EQ(m.log->sent.size(), 2u);
    EXPECT_EQ(m.log->sent[0].body, BuildQueryBody(ReadStarFieldRequest(RequestLine(6, 40, 600)), kDefaultPortalHost));
    EXPECT_EQ(m.log->sent[1].body, BuildQueryBody(ReadStarFieldRequest(RequestLine(7, 720, 2700)), kDefaultPortalHost));
    EXPECT_EQ(m.folder.Read("br.html"), second);
    // Only the last line's stars stay.
    EXPECT_EQ(m.Stars(), 1u);
    EXPECT_TRUE(m.face.failures.empty());
    const std::string extract = m.folder.Folder() + "vyb3.bin";
    const std::vector<std::string> served = {"Записано звёзд: 2 в " + extract + " (строка 1)",
                                             "Записано звёзд: 1 в " + extract + " (строка 2)"};
    EXPECT_EQ(m.face.served, served);
}

TEST(RequestMachine, ErrorStatusKeepsThePageAndWritesNoStars)
{
    const std::string page = "<html><body>Internal error</body></html>";
    Machine m({Answer(page, 500)});
    m.folder.Write("strsfi.txt", RequestLine(6, 40, 600));
    ASSERT_TRUE(m.engine.LoadRequestList());
    m.RunToEnd();
    EXPECT_EQ(m.engine.ExitCode(), kExitFailed);
    EXPECT_EQ(m.folder.Read("br.html"), page);
    EXPECT_FALSE(m.folder.Exists("vyb3.bin"));
    ASSERT_EQ(m.face.failures.size(), 1u);
    EXPECT_NE(m.face.failures[0].find("500"), std::string::npos);
}

TEST(RequestMachine, AnswersOfTheWrongFormAreNotRecognised)
{
    struct Case {
        int code;
        std::string answer;
        bool recognised;
    } cases[] = {
        {6, "_r\tRAJ2000\tDEJ2000\n0.5\t180.0\t60.0\n", false},            // tab-separated
        {6, "<html><body>Service unavailable</body></html>\n", false},      // an HTML page
        {6, std::string("\x00\x01\xff\xfe|||\x80", 8), false},              // binary
        {6, "", false},                                                     // empty
        {2, "<html><body><PRE>nothing</PRE></body></html>\n", false},       // no star count
        {6, "_r|RAJ2000|e_RAJ2000|DEJ2000|e_DEJ2000|f.mag|a.mag|pmRA|pmDE\n", true}, // names, no star
        {2, "<html><body><EM>0</EM> stars<PRE>\n</PRE></body></html>\n", true},
        // The service's error page holds words, not a count, in the markers.
        {2, "<html><body><h1>Error</h1><p><EM>Query failed</EM>: the service is overloaded.</p></body></html>",
         false},
        {3, "<html><body><EM></EM> stars<PRE>\n</PRE></body></html>\n", false},
        {4, "<html><body><EM> 0 </EM> stars<PRE>\n</PRE></body></html>\n", true},
    };
    // Framed by their length: whole, whatever their last bytes (an answer
    // ended by the close is first told cut or whole by its end).
    for (const Case& c : cases) {
        Machine m({FramedAnswer(c.answer)});
        m.folder.Write("strsfi.txt", RequestLine(c.code, 720, 2700));
        ASSERT_TRUE(m.engine.LoadRequestList());
        m.RunToEnd();
        EXPECT_EQ(m.engine.ExitCode(), c.recognised ? kExitServed : kExitFailed) << c.answer;
        EXPECT_EQ(m.folder.Exists("vyb3.bin"), c.recognised) << c.answer;
        if (c.recognised)
            EXPECT_EQ(m.folder.Read("vyb3.bin"), "") << c.answer; // a sparse field is real
        else
            EXPECT_NE(m.face.failures.at(0).find("не распознан"), std::string::npos);
        EXPECT_EQ(m.folder.Read("br.html"), c.answer);
    }
}

TEST(RequestMachine, CodedAnswerIsNotRecognised)
{
    // The program asks for no coding: a coded body is refused even where
    // its bytes would read as the text of its form. The page is kept as it
    // came, the extract of an earlier line as it was.
    const std::string page = "<html><body><EM>1</EM> stars<PRE>\n" + kTychoHeader + kTychoLine + "\n</PRE></body></html>\n";
    const struct {
        int code;
        std::string answer;
        std::string coding;
    } cases[] = {{6, Ucac4Answer({10.0}), "gzip"}, {2, page, "gzip"}, {2, page, "br, gzip"}};
    for (const auto& c : cases) {
        std::deque<ScriptedPoll> answer = FramedAnswer(c.answer);
        answer.back().coding = c.coding;
        const auto run = RunOverAnEarlierExtract(answer, c.code);
        const Machine& m = *run;
        EXPECT_EQ(m.engine.ExitCode(), kExitFailed) << c.answer;
        ASSERT_EQ(m.face.failures.size(), 1u) << c.answer;
        EXPECT_EQ(m.face.failures[0].rfind("Ответ каталожной службы не распознан: он закодирован (Content-Encoding: " +
                                               c.coding + ")",
                                           0),
                  0u)
            << m.face.failures[0];
        EXPECT_EQ(m.folder.Read("vyb3.bin"), kEarlierExtract) << c.answer;
        EXPECT_EQ(m.folder.Read("br.html"), c.answer);
        EXPECT_TRUE(m.face.served.empty()) << c.answer;
    }
}

TEST(RequestMachine, AnAnswerEndedByTheCloseIsKeptOnlyWhenWhole)
{
    // Ended where the service closed the connection, an answer is first
    // told whole or cut by its end, whatever its form, coding or status: a
    // cut one changes neither file; a whole one of no form, a coded one or
    // an error page is kept in br.html as it came, the extract as it was.
    const std::string page = "<html><head><title>VizieR</title></head><body><EM>1</EM> stars<PRE>\n" + kTychoHeader +
                             kTychoLine + "\n</PRE></body></html>\n";
    const std::string list = "#\n#RESOURCE=yCat_1322\n#Table\tI/322A/out\n\n" + Ucac4Answer({10.0}).substr(20);
    const std::string errorPage = "<html><body><h1>500 Internal Server Error</h1><p>Try later.</p></body></html>\n";
    const std::string pageGzip = Compressed(page);
    enum class End { Kept, Cut };
    const struct {
        const char* name;
        int code;
        std::string answer;
        long status;
        std::string coding;
        End end;
        const char* said;
    } cases[] = {
        {"a page cut in its first 60 bytes", 2, page.substr(0, 40), 200, "", End::Cut, "</body>"},
        {"a list cut inside a comment line", 6, list.substr(0, 25), 200, "", End::Cut, "последняя строка"},
        {"a list cut before its names line", 6, list.substr(0, list.find("_r|")), 200, "", End::Cut,
         "до строки имён"},
        {"a whole gzip page", 2, pageGzip, 200, "gzip", End::Kept, "закодирован"},
        {"a whole gzip list", 6, Compressed(list), 200, "gzip", End::Kept, "закодирован"},
        {"a whole zlib list", 6, Compressed(list, false), 200, "deflate", End::Kept, "закодирован"},
        {"two gzip members", 2, Compressed(page.substr(0, 50)) + Compressed(page.substr(50)), 200, "gzip", End::Kept,
         "закодирован"},
        {"a cut gzip page", 2, pageGzip.substr(0, pageGzip.size() - 9), 200, "gzip", End::Cut, "не закончены"},
        {"gzip with bytes after it", 2, pageGzip + "xyz", 200, "gzip", End::Cut, "испорчены"},
        {"a coding that cannot be followed", 2, page, 200, "br", End::Cut, "не проверить"},
        {"an error page cut short", 6, errorPage.substr(0, 30), 500, "", End::Cut, "</body>"},
        {"an error page cut at a line end", 2, "<html><body><h1>500</h1>\n", 500, "", End::Cut, "</body>"},
        {"a whole error page", 6, errorPage, 500, "", End::Kept, "500"},
        {"a whole error page without body tags", 2, "<html>Service unavailable</html>", 503, "", End::Kept, "503"},
        {"an error page cut after its body", 2, "<html><body>Down</body></ht", 503, "", End::Kept, "503"},
        {"an error page cut in its text", 2, "<html>Service unavai", 503, "", End::Cut, "</body>"},
        {"a whole error text", 2, "Internal error\n", 503, "", End::Kept, "503"},
        {"an error text cut short", 2, "Internal err", 503, "", End::Cut, "последняя строка"},
        {"a gzip error page cut short", 2, Compressed(errorPage).substr(0, 20), 500, "gzip", End::Cut,
         "не закончены"},
        {"a whole answer of no form", 6, "_r\tRAJ2000\tDEJ2000\n0.5\t180.0\t60.0\n", 200, "", End::Kept,
         "не распознан"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::deque<ScriptedPoll> answer = Answer(c.answer, c.status);
        answer.back().coding = c.coding;
        const auto m = RunOverAnEarlierExtract(answer, c.code, "earlier page");
        EXPECT_EQ(m->engine.ExitCode(), kExitFailed);
        ASSERT_EQ(m->face.failures.size(), 1u);
        EXPECT_NE(m->face.failures[0].find(c.said), std::string::npos) << m->face.failures[0];
        EXPECT_EQ(m->face.failures[0].rfind("Ответ каталожной службы оборван: ", 0) == 0, c.end == End::Cut)
            << m->face.failures[0];
        EXPECT_EQ(m->folder.Read("vyb3.bin"), kEarlierExtract);
        EXPECT_TRUE(m->folder.Read("br.html") == (c.end == End::Kept ? c.answer : "earlier page"));
    }
}

TEST(RequestMachine, PageThatNamesStarsButYieldsNoneFails)
{
    // The count may stand anywhere on the page; the extract of an earlier
    // line stays as it was.
    for (int code : {2, 3, 4}) {
        const std::string page = "<html><body><EM>12 </EM> stars<PRE>\n" + std::string(200, '-') +
                                 "\nno star on this line\n</PRE></body></html>\n";
        const auto run = RunOverAnEarlierExtract(Answer(page), code);
        const Machine& m = *run;
        EXPECT_EQ(m.engine.ExitCode(), kExitFailed) << code;
        ASSERT_EQ(m.face.failures.size(), 1u) << code;
        EXPECT_NE(m.face.failures[0].find("звёзд: 12,"), std::string::npos) << m.face.failures[0];
        EXPECT_EQ(m.folder.Read("vyb3.bin"), kEarlierExtract) << code;
        EXPECT_EQ(m.folder.Read("br.html"), page) << code;
        EXPECT_TRUE(m.face.served.empty()) << code;
    }
}

TEST(RequestMachine, AnswerWhoseStarLinesDoNotReadIsNotServedOverTheExtract)
{
    // Every line that looks like a star has a decimal comma: the answer is
    // kept as the other refusals keep it, the extract of an earlier line as
    // it was, and the message counts the lines with the first one.
    const std::string bars = Ucac4Answer({10.0, 20.0});
    const std::string commas = Ucac4Answer({10.0}) + "0.5|20,5|20|60.0|30|12.0|12.5|10|-5\n";
    const std::string page = "<html><body><EM>2</EM> stars<PRE>\n" + kTychoHeader + kTychoLine + "\n" + kTychoLine +
                             "\n</PRE></body></html>\n";
    const struct {
        int code;
        std::string answer;
        const char* said;
    } cases[] = {
        {6, std::string(bars).replace(bars.find("10.0|"), 5, "10,0|").replace(bars.find("20.0|"), 5, "20,0|"),
         "Из ответа каталожной службы не прочитано ни одной звезды: строк ответа, похожих на звёзды, не прочитано: "
         "2 (первая — строка 3 в "},
        {2, std::string(page).replace(page.find(" 9.0 "), 5, " 9,0 ").replace(page.rfind(" 9.0 "), 5, " 9,0 "),
         "Страница каталожной службы называет звёзд: 2, но ни одной звезды из неё не прочитано"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        const auto run = RunOverAnEarlierExtract(FramedAnswer(c.answer), c.code);
        ExpectRefusedKeepingTheAnswer(*run, c.answer, c.said);
        EXPECT_NE(run->face.failures.at(0).find("похожих на звёзды, не прочитано: 2 (первая — строка "),
                  std::string::npos)
            << run->face.failures[0];
    }
    // Some lines read: served with those, the others counted.
    const auto run = RunOverAnEarlierExtract(FramedAnswer(commas), 6);
    const Machine& m = *run;
    EXPECT_EQ(m.engine.ExitCode(), kExitServed) << m.face.failures.at(0);
    EXPECT_EQ(m.Stars(), 1u);
    const std::string unread = "строк ответа, похожих на звёзды, не прочитано: 1 (первая — строка 4 в " +
                               m.folder.Folder() + "br.html)";
    ASSERT_EQ(m.face.served.size(), 1u);
    EXPECT_NE(m.face.served[0].find("Записано звёзд: 1 в "), std::string::npos) << m.face.served[0];
    EXPECT_NE(m.face.served[0].find("; " + unread), std::string::npos) << m.face.served[0];
    EXPECT_EQ(m.face.notes, std::vector<std::string>{unread});
}

TEST(RequestMachine, AnAnswerTheServiceStoppedOrThatCountsOtherStarsSaysSo)
{
    // A page whose stated count differs from the rows read, or an answer
    // that the service says it stopped, is served with what read and says
    // so; with no star read, an answer said stopped changes no extract. A
    // note after the count leaves the count: an empty field is served.
    const std::string tycho = "<html><body><EM>%s</EM> stars found <EM>Note:</EM> x<PRE>\n" + kTychoHeader;
    const auto page = [&](const char* count, const std::string& rows) {
        std::string p = tycho;
        p.replace(p.find("%s"), 2, count);
        return p + rows + "</PRE></body></html>\n";
    };
    const std::string stopped = Ucac4Answer({10.0, 20.0}) + "#ERROR time limit exceeded\n";
    const struct {
        const char* name;
        int code;
        std::string answer;
        int exitCode;
        std::size_t stars;
        const char* said; // in the note, or the failure; empty: no note
    } cases[] = {
        {"three stars named, two rows", 2, page("3", kTychoLine + "\n" + kTychoLine + "\n"), kExitServed, 2,
         "страница называет звёзд: 3, а строк её таблицы прочитано: 2"},
        {"two stars named, two rows", 2, page("2", kTychoLine + "\n" + kTychoLine + "\n"), kExitServed, 2, ""},
        {"none named, none read, a note after the count", 2, page("0", ""), kExitServed, 0, ""},
        {"a list stopped after its second row", 6, stopped, kExitServed, 1, "каталожная служба прервала ответ (строка 5 в "},
        {"a list stopped before its first row", 6, Ucac4Answer({}) + "#ERROR time limit exceeded\n", kExitFailed, 0,
         "Из ответа каталожной службы не прочитано ни одной звезды: каталожная служба прервала ответ (строка 3 в "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto run = RunOverAnEarlierExtract(FramedAnswer(c.answer), c.code);
        const Machine& m = *run;
        EXPECT_EQ(m.engine.ExitCode(), c.exitCode) << (m.face.failures.empty() ? "" : m.face.failures[0]);
        EXPECT_EQ(m.folder.Read("br.html"), c.answer);
        if (c.exitCode == kExitFailed) {
            ExpectRefusedKeepingTheAnswer(m, c.answer, c.said);
            continue;
        }
        EXPECT_EQ(m.Stars(), c.stars);
        const std::string served = m.face.served.size() == 1 ? m.face.served[0] : "";
        EXPECT_NE(served.find("Записано звёзд: " + std::to_string(c.stars) + " в "), std::string::npos) << served;
        const std::string note = m.face.notes.size() == 1 ? m.face.notes[0] : "";
        if (*c.said) {
            EXPECT_NE(note.find(c.said), std::string::npos) << note;
            EXPECT_NE(served.find(c.said), std::string::npos) << served;
        } else {
            EXPECT_TRUE(m.face.notes.empty()) << note;
        }
    }
}

TEST(RequestMachine, CodedAnswerCutShortChangesNothing)
{
    // Cut where the connection closed, a coded answer is told as cut like
    // any other: br.html and the extract stay as they were.
    const std::string coded = testing_support::Slurp(testing_support::TestDataPath("downloader") + "/answer-2.gz");
    const std::string bars = Ucac4Answer({10.0, 20.0});
    const struct {
        int code;
        std::string answer;
    } cases[] = {{2, coded.substr(0, coded.size() / 2)}, {6, bars.substr(0, bars.size() - 3)}};
    for (const auto& c : cases) {
        std::deque<ScriptedPoll> answer = Answer(c.answer);
        answer.back().coding = "gzip";
        const auto m = RunOverAnEarlierExtract(answer, c.code, "earlier page");
        EXPECT_EQ(m->engine.ExitCode(), kExitFailed);
        ASSERT_EQ(m->face.failures.size(), 1u);
        EXPECT_EQ(m->face.failures[0].rfind("Ответ каталожной службы оборван: ", 0), 0u) << m->face.failures[0];
        EXPECT_EQ(m->folder.Read("vyb3.bin"), kEarlierExtract);
        EXPECT_EQ(m->folder.Read("br.html"), "earlier page");
    }
}

TEST(RequestMachine, AnswerCutInsideItsLastLineChangesNothing)
{
    // An answer that ends where the connection closed has nothing but its
    // last line end to show that it came whole.
    const std::string& tycho = kTychoLine;
    const std::string page =
        "<html><body><EM>2</EM> stars<PRE>\n" + kTychoHeader + tycho + "\n" + tycho + "\n</PRE></body></html>\n";
    const std::string bars = Ucac4Answer({10.0, 20.0});
    const struct {
        int code;
        std::string answer;
    } cases[] = {
        {6, bars.substr(0, bars.size() - 2)},                      // "...|10|-": the last star would read pmDE -0
        {6, bars.substr(0, bars.find('\n', bars.size() / 2) + 9)}, // inside a line halfway
        {2, page.substr(0, page.rfind("</body>") + 4)},            // all stars there, the page unfinished
        {2, page.substr(0, page.find(tycho) + tycho.size() - 5)},   // inside the first star
    };
    for (const auto& c : cases) {
        const auto run = RunOverAnEarlierExtract(Answer(c.answer), c.code);
        const Machine& m = *run;
        EXPECT_EQ(m.engine.ExitCode(), kExitFailed) << c.answer;
        ASSERT_EQ(m.face.failures.size(), 1u) << c.answer;
        EXPECT_NE(m.face.failures[0].find("оборван"), std::string::npos) << m.face.failures[0];
        EXPECT_EQ(m.folder.Read("vyb3.bin"), kEarlierExtract) << c.answer;
        EXPECT_FALSE(m.folder.Exists("br.html")) << c.answer;
        EXPECT_TRUE(m.face.served.empty()) << c.answer;
    }
}

TEST(RequestMachine, FramedPageIsWholeWithoutItsLastLineEnd)
{
    // The same stars as the page with its last line end: its closing tags,
    // not its line end, tell that it came whole.
    const std::string page = "<html><body><EM>2</EM> stars<PRE>\n" + kTychoHeader + kTychoLine + "\n" + kTychoLine +
                             "\n</PRE></body></html>\n";
    const struct {
        int code;
        std::string whole; // ends with its line end
    } cases[] = {{2, page}};
    for (const auto& c : cases) {
        Machine ended({FramedAnswer(c.whole)});
        ended.folder.Write("strsfi.txt", RequestLine(c.code, 720, 2700));
        ASSERT_TRUE(ended.engine.LoadRequestList());
        ended.RunToEnd();
        ASSERT_EQ(ended.engine.ExitCode(), kExitServed) << c.whole;
        ASSERT_EQ(ended.Stars(), 2u) << c.whole;

        const std::string open = c.whole.substr(0, c.whole.size() - 1);
        Machine m({FramedAnswer(open)});
        m.folder.Write("strsfi.txt", RequestLine(c.code, 720, 2700));
        ASSERT_TRUE(m.engine.LoadRequestList());
        m.RunToEnd();
        EXPECT_EQ(m.engine.ExitCode(), kExitServed) << open;
        EXPECT_TRUE(m.face.failures.empty()) << m.face.failures.at(0);
        EXPECT_EQ(m.folder.Read("vyb3.bin"), ended.folder.Read("vyb3.bin")) << open;
        EXPECT_EQ(m.folder.Read("br.html"), open);
    }
}

TEST(RequestMachine, PageEndedByTheConnectionNeedsItsClosingTag)
{
    // Cut at a line end, the page's lines all end: only its closing body
    // tag, written after the table, tells that it came whole.
    std::string head = "<HTML><BODY>\n<EM>3</EM> stars found\n<PRE>\n" + kTychoHeader;
    std::string table = head;
    for (int i = 0; i < 3; ++i)
        table += kTychoLine + "\n";
    const std::string whole = table + "</PRE>\n</BODY></HTML>\n";
    const struct {
        std::string answer;
        bool whole;
    } cases[] = {
        {head, false},                                                     // after the header
        {head + kTychoLine + "\n", false},                                 // after one star
        {table, false},                                                    // after the last star
        {table + "</PRE>\n", false},                                       // after the table
        {whole, true},
        {whole.substr(0, whole.size() - 1), true},                         // no line end after the page
        {table + "</PRE>\n</body >\n", true},                              // any case, a blank before '>'
        {"<html><body><EM>0</EM> stars<PRE>\n</PRE></body></html>\n", true}, // an empty field
    };
    for (const auto& c : cases) {
        const auto run = RunOverAnEarlierExtract(Answer(c.answer), 2);
        const Machine& m = *run;
        if (c.whole) {
            EXPECT_EQ(m.engine.ExitCode(), kExitServed) << c.answer;
            EXPECT_TRUE(m.face.failures.empty()) << m.face.failures.at(0);
            EXPECT_EQ(m.folder.Read("br.html"), c.answer);
            continue;
        }
        EXPECT_EQ(m.engine.ExitCode(), kExitFailed) << c.answer;
        ASSERT_EQ(m.face.failures.size(), 1u) << c.answer;
        EXPECT_EQ(m.face.failures[0].rfind("Ответ каталожной службы оборван: страница кончается без закрывающего "
                                           "тега </body>", 0),
                  0u)
            << m.face.failures[0];
        EXPECT_NE(m.face.failures[0].find("vyb3.bin не изменён, повторите запрос"), std::string::npos);
        EXPECT_EQ(m.folder.Read("vyb3.bin"), kEarlierExtract) << c.answer;
        EXPECT_FALSE(m.folder.Exists("br.html")) << c.answer;
        EXPECT_TRUE(m.face.served.empty()) << c.answer;
    }
}

TEST(RequestMachine, ConnectFailuresAreRetriedThenGiveUp)
{
    // The retries wait whole ticks of the engine, doubling up to the cap:
    // 300, 600 and 1000 ms (not 1200) are 3, 6 and 10 ticks, however fast the
    // ticks come.
    DownloaderSettings settings;
    settings.ConnectAttempts = 4;
    settings.RetryDelayMs = 300;
    settings.MaxRetryDelayMs = 1000;
    // The first tick takes the line, the second sends it.
    const std::vector<int> sendTicks = {2, 5, 11, 21};
    // Ticks the machine to its end; the tick of each send.
    const auto run = [](Machine& m) {
        std::vector<int> ticks;
        for (int tick = 1; tick <= 100 && !m.engine.Ended(); ++tick) {
            const std::size_t before = m.log->sent.size();
            m.engine.OnTimer();
            if (m.log->sent.size() != before)
                ticks.push_back(tick);
        }
        return ticks;
    };
    std::deque<std::deque<ScriptedPoll>> answers;
    for (int i = 0; i < 3; ++i)
        answers.push_back({{"", Progress::ConnectFailed}});
    answers.push_back(Answer(Ucac4Answer({1.0})));
    Machine recovers(answers, settings);
    recovers.folder.Write("strsfi.txt", RequestLine(6, 40, 600));
    ASSERT_TRUE(recovers.engine.LoadRequestList());
    EXPECT_EQ(run(recovers), sendTicks);
    EXPECT_EQ(recovers.engine.ExitCode(), kExitServed);
    EXPECT_EQ(recovers.Stars(), 1u);

    answers.pop_back();
    answers.push_back({{"", Progress::ConnectFailed}});
    Machine givesUp(answers, settings);
    givesUp.folder.Write("strsfi.txt", RequestLine(6, 40, 600));
    ASSERT_TRUE(givesUp.engine.LoadRequestList());
    EXPECT_EQ(run(givesUp), sendTicks);
    EXPECT_EQ(givesUp.engine.ExitCode(), kExitFailed);
    ASSERT_EQ(givesUp.face.failures.size(), 1u);
    EXPECT_EQ(givesUp.face.failures[0].rfind("Нет соединения", 0), 0u);
    EXPECT_FALSE(givesUp.folder.Exists("br.html"));
}

TEST(RequestMachine, BrokenTransferConvertsNothing)
{
    Machine m({Answer(Ucac4Answer({1.0})), {{"0.5|2.0|20|60", Progress::Running}, {"", Progress::Failed}}});
    m.folder.Write("strsfi.txt", RequestLine(6, 40, 600) + RequestLine(6, 40, 600));
    ASSERT_TRUE(m.engine.LoadRequestList());
    m.RunToEnd();
    EXPECT_EQ(m.engine.ExitCode(), kExitFailed);
    // The first line's extract stays as it was; nothing of the cut answer.
    EXPECT_EQ(m.Stars(), 1u);
    EXPECT_EQ(m.folder.Read("br.html"), Ucac4Answer({1.0}));
}

TEST(RequestMachine, BrokenTransferSaysWhatHappened)
{
    using Failure = AnswerExchange::Failure;
    const struct {
        Failure failure;
        const char* said;
    } cases[] = {
        {Failure::CutShort, "оборван"},      {Failure::Reset, "сбросила соединение"},
        {Failure::Redirects, "по кругу"},    {Failure::TooSlow, "медленнее 100 байт/с дольше 180 с"},
        {Failure::Stalled, "прервался"},     {Failure::NoAnswer, "не ответила за 120000 мс"},
        {Failure::Other, "scripted failure"},
    };
    for (const auto& c : cases) {
        Machine m({{{"0.5|2.0|20|60", Progress::Running}, {"", Progress::Failed, 200, c.failure}}});
        m.folder.Write("strsfi.txt", RequestLine(6, 40, 600));
        ASSERT_TRUE(m.engine.LoadRequestList());
        m.RunToEnd();
        EXPECT_EQ(m.engine.ExitCode(), kExitFailed) << c.said;
        ASSERT_EQ(m.face.failures.size(), 1u) << c.said;
        EXPECT_NE(m.face.failures[0].find(c.said), std::string::npos) << m.face.failures[0];
        // Connected and then broken is not "no connection".
        EXPECT_EQ(m.face.failures[0].find("Нет соединения"), std::string::npos) << m.face.failures[0];
    }
}

TEST(RequestMachine, CancelDropsTheTransferUnderWay)
{
    Machine m({{{"0.5|2.0|20|60.0|30|12.0|12.5|10|-5\n", Progress::Running}}});
    m.folder.Write("strsfi.txt", RequestLine(6, 40, 600));
    ASSERT_TRUE(m.engine.LoadRequestList());
    m.engine.OnTimer();
    m.engine.OnTimer();
    m.engine.OnTimer();
    m.engine.Cancel();
    EXPECT_TRUE(m.engine.Ended());
    EXPECT_EQ(m.engine.ExitCode(), kExitCancelled);
    EXPECT_GE(m.log->aborts, 1);
    // Neither file, nor a temporary left behind.
    EXPECT_EQ(m.folder.Files(), std::vector<std::string>{"strsfi.txt"});
    m.engine.OnTimer(); // a tick after the end does nothing
    EXPECT_EQ(m.log->sent.size(), 1u);
}

TEST(RequestMachine, HtmlAnswerShowsTheStarCount)
{
    Machine m({{{"<html><body>", Progress::Running},
                {"<EM>0</EM>", Progress::Running},
                {"<EM>1234</EM><PRE>\n", Progress::Running},
                {"</PRE></body></html>\n", Progress::Complete}}});
    m.folder.Write("strsfi.txt", RequestLine(2, 720, 2700));
    ASSERT_TRUE(m.engine.LoadRequestList());
    m.RunToEnd();
    // The page names 1234 stars and holds none.
    EXPECT_EQ(m.engine.ExitCode(), kExitFailed);
    // "0" while no count has come, nothing for a count that reads 0, then
    // the count at every read.
    const std::vector<std::string> expected = {"Connection...", "0 stars are downloaded.",
                                               "1234 stars are downloaded.", "1234 stars are downloaded."};
    EXPECT_EQ(m.face.statuses, expected);
}

TEST(RequestMachine, AnswerThatCannotBeStoredFails)
{
    // A folder in the way of either file.
    for (const char* blocked : {"br.html", "vyb3.bin"}) {
        Machine m({Answer(Ucac4Answer({1.0}))});
        m.folder.Write("strsfi.txt", RequestLine(6, 40, 600));
        std::filesystem::create_directory(m.folder.Path(blocked));
        ASSERT_TRUE(m.engine.LoadRequestList());
        m.RunToEnd();
        EXPECT_EQ(m.engine.ExitCode(), kExitFailed) << blocked;
        ASSERT_EQ(m.face.failures.size(), 1u) << blocked;
        EXPECT_NE(m.face.failures[0].find(blocked), std::string::npos) << m.face.failures[0];
        EXPECT_TRUE(std::filesystem::is_directory(m.folder.Path("vyb3.bin")) ||
                    !m.folder.Exists("vyb3.bin"));
    }
}

TEST(RequestMachine, NetworkThatCannotBeSetUpFails)
{
    TempFolder folder;
    RecordingFace face;
    CRubifexDlg engine(folder.Folder(), DownloaderSettings{}, face, nullptr);
    folder.Write("strsfi.txt", RequestLine(6, 40, 600));
    ASSERT_TRUE(engine.LoadRequestList());
    for (int i = 0; i < 10 && !engine.Ended(); ++i)
        engine.OnTimer();
    EXPECT_EQ(engine.ExitCode(), kExitFailed);
    ASSERT_EQ(face.failures.size(), 1u);
    EXPECT_NE(face.failures[0].find("Сеть не удаётся настроить"), std::string::npos);
    EXPECT_EQ(folder.Files(), std::vector<std::string>{"strsfi.txt"});
}

TEST(RequestMachine, AnAnswerPastItsLimitIsStoppedAndChangesNothing)
{
    // An answer that never ends is stopped at the limit with a message that
    // states it; neither file changes, whatever its form.
    DownloaderSettings settings;
    settings.MaxAnswerBytes = 20000;
    std::string rows;
    while (rows.size() < 1000)
        rows += "0.5|180.0|20|60.0|30|12.0|12.5|10|-5\n";
    std::string pageRows;
    while (pageRows.size() < 1000)
        pageRows += kTychoLine + "\n";
    const struct {
        int code;
        std::string head, again;
    } cases[] = {
        {6, ListHeader('6'), rows},
        {2, "<html><body><EM>9999</EM> stars<PRE>\n" + kTychoHeader, pageRows},
    };
    for (const auto& c : cases) {
        std::deque<ScriptedPoll> endless = {{c.head, Progress::Running}};
        for (int i = 0; i < 40; ++i)
            endless.push_back({c.again, Progress::Running});
        Machine m({endless}, settings);
        m.folder.Write("strsfi.txt", RequestLine(c.code, 720, 2700));
        m.folder.Write("vyb3.bin", kEarlierExtract);
        m.folder.Write("br.html", "earlier page");
        ASSERT_TRUE(m.engine.LoadRequestList());
        m.RunToEnd();
        EXPECT_EQ(m.engine.ExitCode(), kExitFailed) << c.code;
        ASSERT_EQ(m.face.failures.size(), 1u) << c.code;
        EXPECT_EQ(m.face.failures[0].rfind("Ответ каталожной службы длиннее предела в 20000 байт "
                                           "(RUBIFEX_MAX_ANSWER_BYTES): приём прерван",
                                           0),
                  0u)
            << m.face.failures[0];
        EXPECT_NE(m.face.failures[0].find("br.html и vyb3.bin не изменены"), std::string::npos);
        EXPECT_GE(m.log->aborts, 1);
        EXPECT_LT(m.log->polls, 30);
        EXPECT_EQ(m.folder.Read("vyb3.bin"), kEarlierExtract);
        EXPECT_EQ(m.folder.Read("br.html"), "earlier page");
        EXPECT_EQ(m.folder.Files().size(), 3u);
    }
}

TEST(RequestMachine, APageShorterThanItsLengthSaysIsCut)
{
    // Framed by a length that falls short of the page, a page without its
    // closing body tag is cut all the same: neither file changes.
    const std::string page = "<html><body><EM>3</EM> stars<PRE>\n" + kTychoHeader + kTychoLine + "\n" + kTychoLine + "\n" +
                             kTychoLine + "\n</PRE></body></html>\n";
    const std::string cuts[] = {
        page.substr(0, page.find(kTychoLine) + kTychoLine.size() + 1),
        page.substr(0, page.find("</PRE>") + 7),
        page.substr(0, page.find("<PRE>") + 3),
    };
    for (const std::string& cut : cuts) {
        SCOPED_TRACE(cut);
        ExpectRefusedOverEarlierFiles(*RunOverAnEarlierExtract(FramedAnswer(cut), 2, "earlier page"),
                                      "Ответ каталожной службы оборван: страница кончается без закрывающего тега "
                                      "</body>");
    }
}

TEST(RequestMachine, ACompressedAnswerPastTheLimitIsTooLarge)
{
    // Ended by the close, a compressed answer that inflates past the limit
    // is told as too large, not as corrupted; neither file changes.
    std::deque<ScriptedPoll> answer = Answer(InflatesPastOneGibibyte());
    answer.back().coding = "gzip";
    ExpectRefusedOverEarlierFiles(*RunOverAnEarlierExtract(answer, 6, "earlier page"),
                                  "Ответ каталожной службы больше предела: его сжатые данные распаковываются больше "
                                  "чем в 1024 МиБ");
}

TEST(RequestMachine, AnswersWhoseTablesCannotBeReadSaySoAndChangeNothing)
{
    // No header to read the lines by, a header without a column the record
    // takes, lines whose fields are quoted: refused, the answer kept in
    // br.html, the extract as it was, and the message says why.
    const std::string quoted = ListHeader('6') + "0.5|\"180.0\"|20|\"60.0\"|30|12.0|12.5|10|-5\n";
    const struct {
        int code;
        std::string answer;
        const char* said;
    } cases[] = {
        {6, "#RESOURCE=yCat_1322\n0.5|180.0|20|60.0|30|12.0|12.5|10|-5\n",
         "Из ответа каталожной службы не прочитано ни одной звезды: строк таблицы без строки имён столбцов: 1 "
         "(первая — строка 2 в "},
        {6, "_r|RAJ2000|e_RAJ2000|DEJ2000|e_DEJ2000|f.mag|a.mag|pmRA\n0.5|180.0|20|60.0|30|12.0|12.5|10\n",
         "Из ответа каталожной службы не прочитано ни одной звезды: таблица с именами столбцов в строке 1 "},
        {6, quoted,
         "Из ответа каталожной службы не прочитано ни одной звезды: строк ответа, похожих на звёзды, не прочитано: 1 "
         "(первая — строка 4 в "},
        {2, "<html><body><EM>1</EM> stars<PRE>\n" + kTychoLine + "\n</PRE></body></html>\n",
         "Страница каталожной службы называет звёзд: 1, но ни одной звезды из неё не прочитано"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        ExpectRefusedKeepingTheAnswer(*RunOverAnEarlierExtract(FramedAnswer(c.answer), c.code), c.answer, c.said);
    }
    EXPECT_NE(RunOverAnEarlierExtract(FramedAnswer(cases[1].answer), 6)->face.failures.at(0).find(" не читается: нет "
                                                                                                   "столбцов pmDE"),
              std::string::npos);
    EXPECT_NE(RunOverAnEarlierExtract(FramedAnswer(cases[3].answer), 2)
                  ->face.failures.at(0)
                  .find("строк таблицы без строки имён столбцов: 1 (первая — строка 2 в "),
              std::string::npos);
}

TEST(RequestMachine, PaddedListsReadTheirStars)
{
    // A list padded with "&#160;" or Latin-1 no-break spaces is served with
    // the plain list's stars.
    const std::string plain = Ucac4Answer({10.0, 20.0});
    std::string entity = plain, latin1 = plain;
    for (std::string* padded : {&entity, &latin1})
        for (std::size_t at = padded->find("10.0|"); at != std::string::npos; at = padded->find("60.0|", at + 8))
            padded->insert(at, padded == &entity ? "&#160;" : "\xA0");
    const auto served = [](const std::string& answer) { return RunOverAnEarlierExtract(FramedAnswer(answer), 6); };
    const auto plainRun = served(plain);
    ASSERT_EQ(plainRun->Stars(), 2u);
    for (const std::string& padded : {entity, latin1}) {
        const auto run = served(padded);
        EXPECT_EQ(run->engine.ExitCode(), kExitServed) << padded;
        EXPECT_EQ(run->folder.Read("vyb3.bin"), plainRun->folder.Read("vyb3.bin")) << padded;
    }
}

TEST(RequestMachine, AListThatEndsInsideALineIsCutWhateverItsLengthSays)
{
    // A '|' list shows its end by nothing but its last line end: framed by
    // a length or a last chunk that falls short of it, or ended by the
    // close, a list whose last line is open is cut, however many stars came
    // before. Neither file changes.
    const std::string plain = Ucac4Answer({10.0, 20.0, 30.0});
    const std::string cuts[] = {
        plain + "0.5|40.0|20|60.0|30|12.0|12.5|10",  // at a field's end: pmDE would read as blank
        plain.substr(0, plain.size() - 1),           // all stars there, the last line end missing
        plain.substr(0, plain.rfind("|-5\n") + 2),   // pmDE -5 would read as -0
    };
    for (const std::string& cut : cuts) {
        SCOPED_TRACE(cut);
        for (bool framed : {true, false})
            ExpectRefusedOverEarlierFiles(*RunOverAnEarlierExtract(framed ? FramedAnswer(cut) : Answer(cut), 6,
                                                                   "earlier page"),
                                          "Ответ каталожной службы оборван: его последняя строка не закончена");
    }
}
