// The real program in batch mode against the fake catalogue service, one row
// per way the service can answer: exit code, br.html, vyb3.bin and the
// request as the service received it.
#include "DownloaderTestSupport.h"
#include "FakeCatalogService.h"
#include "ProgramRunner.h"
#include "TestData.h"

#include "downloader/RubifexDlg.h"
#include "downloader/StarFieldRequest.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>

using namespace downloader;
using namespace downloader_test;
using testing_support::RunningProgram;

namespace {

// The field round Sirius of the fixtures, all magnitudes.
std::string Line(int code)
{
    // The centre is given in minutes, not degrees: 405.14862 / 4 = 101.287155 degrees of right
    // ascension and -1002.96696 / 60 = -16.716116 degrees of declination, the position that the
    // made-up rows of these tests carry. The magnitude limits -1.5 and 13.0 are repeated in the
    // range used by convert below; change both together, or the expected extracts no longer match
    // the request.
    return RequestLine(code, 405.14862, -1002.96696, 0.2, 3.0, -1.5, 13.0);
}

// Binary mode keeps gzip bytes and line ends as stored, since the tests compare whole files byte
// for byte. A name that cannot be opened gives an empty string rather than a failure, so a
// mistyped fixture shows up only in the checks that use it.
std::string Fixture(const std::string& name)
{
    std::ifstream in(testing_support::TestDataPath("downloader/" + name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Frames the body as HTTP/1.1 chunks of up to 1000 bytes, each led by its length in hexadecimal. A
// body of 2500 bytes goes out as chunks headed "3e8", "3e8" and "1f4". With lines shorter than a
// chunk, the chunk borders fall inside star lines, so the receiver has to join them before
// reading.
std::string Chunked(const std::string& body)
{
    std::string out = FakeReply::StatusLine(200) + "Content-Type: text/plain\r\nTransfer-Encoding: chunked\r\n\r\n";
    for (std::size_t at = 0; at < body.size(); at += 1000) {
        // The last chunk takes what is left; an empty body skips the loop and consists of the
        // closing chunk alone.
        const std::size_t n = std::min<std::size_t>(1000, body.size() - at);
        char size[32];
        std::snprintf(size, sizeof size, "%zx\r\n", n);
        out += size + body.substr(at, n) + "\r\n";
    }
    // The chunk of length zero is the end mark of the body. Without it the transfer would count as
    // cut, however many bytes had arrived.
    return out + "0\r\n\r\n";
}

// Where the star lines of a fixture's page start: after its table's names,
// units and rule lines.
std::size_t FirstStarLine(const std::string& page)
{
    // The 6 is the length of "<PRE>\n", so the search starts on the table's first line. The page
    // must hold that tag with a line end right behind it.
    std::size_t at = page.find("<PRE>\n") + 6;
    // Three line ends are passed: names, units and rule. The position returned is the first byte
    // of the first star.
    for (int i = 0; i < 3; ++i)
        at = page.find('\n', at) + 1;
    return at;
}

// What a run must leave in one of its two files. For br.html everything but Absent means a
// comparison with servedBodies; for vyb3.bin everything but Absent and Empty means a comparison
// with the stored extract of the row's code. So Answer belongs to the first file, and Fixture and
// Empty to the second.
enum class Expect { Absent, Empty, Fixture, Answer };

// One row of the table in the next test. Rows are filled in by position, and the last three fields
// may be left out, so a new field belongs at the end with a default.
struct Scenario {
    const char* name;
    int code;
    // Builds the service's answer from the request it received. Rows that redirect look at the
    // request line to tell the first request from the one sent on.
    std::function<FakeReply(const RecordedRequest&, int)> reply;
    int exitCode;
    Expect brHtml;  // Answer: the bytes served; Absent: no file
    Expect vyb3;    // Fixture: expected-<code>.bin
    // Variables for this row alone. The loop clears the values of the row before, then sets these,
    // before the program starts.
    std::vector<std::pair<std::string, std::string>> env = {};
    // The exact number of requests the service must have recorded. The default of 1 also states
    // that an answer which breaks off is not asked for again; redirects raise the number.
    std::size_t requests = 1;
    const char* said = nullptr; // what the failure message says happened
};

// Takes its set-up unchanged from ProgramEnvironment: short retry delays, an offscreen display and
// a service address where nothing is expected to answer until a test sets its own.
class ExchangeScenarios : public ProgramEnvironment {};

} // namespace

// Each row gets its own service, folder and process, so no file or recorded request carries over
// to the next. The program must have ended before the files, the output and the recorded requests
// are compared. The rows cover three questions: whether the transfer was whole, whether the text
// is recognised, and what is then left on disk.
TEST_F(ExchangeScenarios, EveryWayTheServiceAnswers)
{
    // The number in a fixture's name is the request code it answers, and expected-<code>.bin holds
    // its stars. Codes 2, 3 and 4 are answered by HTML pages with a table, codes 5, 6 and 9 by
    // lists with '|' between the fields. The two forms have different marks for a whole answer: a
    // closing body tag, or a finished last line.
    const std::string answer9 = Fixture("answer-9.txt");
    const std::string answer6 = Fixture("answer-6.txt");
    const std::string answer5 = Fixture("answer-5.txt");
    const std::string answer2 = Fixture("answer-2.txt");
    const std::string answer3 = Fixture("answer-3.txt");
    const std::string answer4 = Fixture("answer-4.txt");
    const std::string answer2Gzip = Fixture("answer-2.gz");
    // A list's names, units and rule lines with no star below. It is a valid answer with nothing
    // in it, so the program ends as served and writes an empty vyb3.bin. The large and the endless
    // list start with it too.
    const std::string headerOnly = "#\n#RESOURCE=yCat_1322\n\n_r|RAJ2000|e_RAJ2000|DEJ2000|e_DEJ2000|f.mag|a.mag|"
                                   "pmRA|pmDE\narcmin|deg|mas|deg|mas|mag|mag|mas/yr|mas/yr\n------|-|-|-|-|-|-|-|-\n";
    const std::string errorPage = "<html><body><h1>500 Internal Server Error</h1></body></html>\n";
    // Looks like a star list but has tabs where '|' belongs. The answer arrives whole, so it is
    // kept in br.html, yet the run fails and writes no stars.
    const std::string tabs = "_r\tRAJ2000\tDEJ2000\n0.1\t101.28\t-16.71\n";
    // A page that names its stars, and none of its lines reads as one.
    const std::string claimsStars = "<html><body><EM>57</EM> stars found<PRE>\nno star here\n</PRE></body></html>\n";
    // Each added row is 61 bytes long, so five million bytes make close to 82,000 stars. The check
    // on this row relies on there being more than 50,000.
    std::string big = headerOnly;
    while (big.size() < 5'000'000)
        big += "0.123|101.287155|12|-16.716116|13|8.44|8.50|-546.01|-1223.07\n";
    // The body is captured by copy, because the reply is called by the service long after this
    // helper has returned.
    auto served = [](std::string body) {
        return [body](const RecordedRequest&, int) { return FakeReply::WithLength(body); };
    };
    // Neither a length nor chunks: the answer ends where the service closes.
    auto closeDelimited = [](std::string body) {
        // The braces nest a reply, its list of pieces, and one piece made of bytes and a pause in
        // milliseconds that comes before them.
        return [body](const RecordedRequest&, int) {
            return FakeReply{{{FakeReply::StatusLine(200) + "Connection: close\r\n\r\n" + body, 0}}};
        };
    };
    // The service's error page: words, not a count, in the count's markers.
    const std::string errorInCount = "<html><body><h1>Error</h1><p><EM>Query failed</EM>: the service is "
                                     "overloaded.</p></body></html>";
    // Cut inside its last line ("...|1.75" read as "...|1"), and inside a
    // line about halfway.
    const std::string cutInLastLine = answer5.substr(0, answer5.size() - 4);
    // Cuts 29 bytes into a line: the search finds the first line end at or after the middle, and
    // 30 more bytes take in that line end and the start of the next line.
    const std::string cutHalfway = answer5.substr(0, answer5.find('\n', answer5.size() / 2) + 30);
    // The last line without its line end: the page after "</HTML>" (whole
    // by its closing tags), the list after its last star (cut).
    const std::string pageOpen = answer2.substr(0, answer2.size() - 1);
    // A list has no closing mark, so a last line without its end cannot be told from a number that
    // was cut. It is therefore refused even when the chunks themselves arrive complete, while the
    // page without its last line end is served.
    const std::string listOpen = answer6.substr(0, answer6.size() - 1);
    // The page with "</BODY>" in a comment of its head, whole and cut at the
    // line end after 60 stars.
    const std::string commented = std::string(answer2).insert(answer2.find("<HEAD>") + 6,
                                                              "<!-- the page ends with </BODY></HTML> -->");
    // Neither a length nor chunks over HTTP/1.0.
    auto closeDelimited10 = [](std::string body) {
        // HTTP/1.0 closes the connection after the answer by default, so no Connection header is
        // needed to mark where the body ends.
        return [body](const RecordedRequest&, int) { return FakeReply{{{"HTTP/1.0 200 OK\r\n\r\n" + body, 0}}}; };
    };
    // Sent on by a redirect, then ended where the service closes.
    auto movedCloseDelimited = [](std::string body) {
        // The first request has no "/moved/" in its path and is sent on; the second has it and
        // gets the body. Such a row therefore expects two requests.
        return [body](const RecordedRequest& r, int) {
            if (r.requestLine.find("/moved/") == std::string::npos)
                return FakeReply::WithLength("", 301, "Location: /moved/viz-bin/asu-tsv\r\n");
            return FakeReply{{{FakeReply::StatusLine(200) + "Connection: close\r\n\r\n" + body, 0}}};
        };
    };
    // A page cut at the line end after its first stars, under its header.
    const auto pageCutAfter = [](const std::string& page, int stars) {
        // With 0 stars the page ends right after the rule line. The cut always falls on a line
        // end, so no half line gives it away: the missing closing body tag is the only sign, and
        // the rows look for that tag in the message.
        std::size_t at = FirstStarLine(page);
        for (int i = 0; i < stars; ++i)
            at = page.find('\n', at) + 1;
        return page.substr(0, at);
    };

    // The name of a row is also its key in servedBodies, so a row that expects Answer needs an
    // entry there; a missing one makes the lookup throw. Many replies capture the strings above by
    // reference, which holds because those strings live until the end of the test.
    const std::vector<Scenario> scenarios = {
        // A system proxy that would refuse everything: the service on this machine is reached directly.
        {"content-length", 9, served(answer9), kExitServed, Expect::Answer, Expect::Fixture,
         {{"http_proxy", "http://127.0.0.1:9"}, {"HTTP_PROXY", "http://127.0.0.1:9"}}},
        {"chunked", 6,
         [&](const RecordedRequest&, int) { return FakeReply{{{Chunked(answer6), 0}}}; }, kExitServed,
         Expect::Answer, Expect::Fixture},
        {"close-delimited", 5,
         [&](const RecordedRequest&, int) {
             // The body comes in two parts 50 ms apart, so a pause between pieces must not be
             // taken for the end of an answer whose end is only the closing of the connection.
             return FakeReply{{{FakeReply::StatusLine(200) + "Connection: close\r\n\r\n" + answer5.substr(0, 3000), 0},
                               {answer5.substr(3000), 50}}};
         },
         kExitServed, Expect::Answer, Expect::Fixture},
        {"html tycho-2", 2, served(answer2), kExitServed, Expect::Answer, Expect::Fixture},
        {"html usno-b1", 3, served(answer3), kExitServed, Expect::Answer, Expect::Fixture},
        {"html ucac2", 4, served(answer4), kExitServed, Expect::Answer, Expect::Fixture},
        {"empty result", 6, served(headerOnly), kExitServed, Expect::Answer, Expect::Empty},
        {"empty body", 6, served(""), kExitFailed, Expect::Answer, Expect::Absent},
        {"server error", 6,
         [&](const RecordedRequest&, int) { return FakeReply::WithLength(errorPage, 500); }, kExitFailed,
         Expect::Answer, Expect::Absent},
        {"moved", 9,
         [&](const RecordedRequest& r, int) {
             // Many HTTP clients turn a POST into a GET on a 301. Here the request must be sent on
             // as a POST with the same body, which the loop over the recorded requests checks for
             // both.
             if (r.requestLine.find("/moved/") == std::string::npos)
                 return FakeReply::WithLength("", 301, "Location: /moved/viz-bin/asu-tsv\r\n");
             return FakeReply::WithLength(answer9);
         },
         kExitServed, Expect::Answer, Expect::Fixture, {}, 2},
        {"redirect loop", 9,
         [&](const RecordedRequest&, int i) {
             // Each target is a new address, so the loop cannot be noticed by an address coming
             // back; it has to be ended by a count. Four requests are expected: the first and
             // three redirects followed.
             return FakeReply::WithLength("", 302, "Location: /loop" + std::to_string(i) + "\r\n");
         },
         kExitFailed, Expect::Absent, Expect::Absent, {}, 4, "по кругу"},
        {"slow first byte", 6,
         [&](const RecordedRequest&, int) {
             FakeReply r = FakeReply::WithLength(answer6);
             // Waits 1500 ms before the first byte, three times the idle limit of 500 ms set for
             // this row, and must still be served: the idle limit does not govern the wait for the
             // answer to begin.
             r.pieces[0].pauseMs = 1500;
             return r;
         },
         kExitServed, Expect::Answer, Expect::Fixture, {{"RUBIFEX_IDLE_TIMEOUT_MS", "500"}}},
        {"stall mid-body", 6,
         [&](const RecordedRequest&, int) {
             FakeReply r = FakeReply::WithLength(answer6);
             // A copy is needed here, since the next statement replaces the pieces this text comes
             // from.
             const std::string all = r.pieces[0].bytes;
             // The first 2000 bytes, headers included, come at once and the rest 4 seconds later.
             // With an idle limit of 500 ms the program gives up in between, and the part already
             // received must not reach br.html.
             r.pieces = {{all.substr(0, 2000), 0}, {all.substr(2000), 4000}};
             return r;
         },
         kExitFailed, Expect::Absent, Expect::Absent, {{"RUBIFEX_IDLE_TIMEOUT_MS", "500"}}, 1, "прервался"},
        {"close mid-body", 6,
         [&](const RecordedRequest&, int) {
             FakeReply r = FakeReply::WithLength(answer6);
             // The Content-Length was written for the whole body, so dropping 100 bytes from the
             // end makes the connection close before the promised length.
             r.pieces[0].bytes.resize(r.pieces[0].bytes.size() - 100);
             return r;
         },
         kExitFailed, Expect::Absent, Expect::Absent, {}, 1, "оборван"},
        {"reset mid-body", 6,
         [&](const RecordedRequest&, int) {
             FakeReply r = FakeReply::WithLength(answer6);
             // Half of the reply is sent and the connection is then reset rather than closed. The
             // message must name the reset, where the row above speaks of a cut answer.
             r.pieces[0].bytes.resize(r.pieces[0].bytes.size() / 2);
             r.reset = true;
             return r;
         },
         kExitFailed, Expect::Absent, Expect::Absent, {}, 1, "сбросила соединение"},
        // One byte every 200 ms: never silent for the idle wait, and it
        // would take minutes to end.
        {"drip", 6,
         [&](const RecordedRequest&, int) {
             // One byte every 200 ms is 5 bytes a second, against a limit of 100 bytes a second
             // that may be missed for 2 seconds. Only the speed limit can end this transfer early,
             // because the length is right and bytes keep coming.
             FakeReply r{{{FakeReply::StatusLine(200) + "Content-Length: " + std::to_string(answer6.size()) +
                               "\r\n\r\n",
                           0}}};
             for (char c : answer6)
                 r.pieces.push_back({std::string(1, c), 200});
             return r;
         },
         kExitFailed, Expect::Absent, Expect::Absent,
         {{"RUBIFEX_LOW_SPEED_LIMIT", "100"}, {"RUBIFEX_LOW_SPEED_TIME_S", "2"}}, 1, "медленнее 100 байт/с"},
        {"page names stars, none converted", 2, served(claimsStars), kExitFailed, Expect::Answer, Expect::Absent,
         {}, 1, "57"},
        {"tab-separated", 6, served(tabs), kExitFailed, Expect::Answer, Expect::Absent},
        {"five megabytes", 6, served(big), kExitServed, Expect::Answer, Expect::Absent},
        {"html error page", 2, served(errorInCount), kExitFailed, Expect::Answer, Expect::Absent, {}, 1,
         "не распознан"},
        {"close-delimited, cut in its last line", 5, closeDelimited(cutInLastLine), kExitFailed, Expect::Absent,
         Expect::Absent, {}, 1, "оборван"},
        {"close-delimited, cut halfway", 5, closeDelimited(cutHalfway), kExitFailed, Expect::Absent, Expect::Absent,
         {}, 1, "оборван"},
        {"content-length, page without its last line end", 2, served(pageOpen), kExitServed, Expect::Answer,
         Expect::Fixture},
        {"chunked, last star without its line end", 6,
         [&](const RecordedRequest&, int) { return FakeReply{{{Chunked(listOpen), 0}}}; }, kExitFailed,
         Expect::Absent, Expect::Absent, {}, 1, "оборван: его последняя строка не закончена"},
        {"close-delimited page", 2, closeDelimited(answer2), kExitServed, Expect::Answer, Expect::Fixture},
        {"close-delimited page cut before its stars", 2, closeDelimited(pageCutAfter(answer2, 0)), kExitFailed,
         Expect::Absent, Expect::Absent, {}, 1, "</body>"},
        {"close-delimited page cut after 1 star", 2, closeDelimited(pageCutAfter(answer2, 1)), kExitFailed,
         Expect::Absent, Expect::Absent, {}, 1, "</body>"},
        {"close-delimited page cut after 12 stars", 4, closeDelimited(pageCutAfter(answer4, 12)), kExitFailed,
         Expect::Absent, Expect::Absent, {}, 1, "</body>"},
        {"close-delimited page cut after 49 stars", 3, closeDelimited(pageCutAfter(answer3, 49)), kExitFailed,
         Expect::Absent, Expect::Absent, {}, 1, "</body>"},
        // Whole by its closing body tag, no line end after "</HTML>".
        {"close-delimited page without its last line end", 2, closeDelimited(pageOpen), kExitServed, Expect::Answer,
         Expect::Fixture},
        {"http/1.0 page without its last line end", 2, closeDelimited10(pageOpen), kExitServed, Expect::Answer,
         Expect::Fixture},
        {"redirected page without its last line end", 2, movedCloseDelimited(pageOpen), kExitServed, Expect::Answer,
         Expect::Fixture, {}, 2},
        {"close-delimited page with </body> in a comment", 2, closeDelimited(commented), kExitServed, Expect::Answer,
         Expect::Fixture},
        // A coding the program did not ask for: the bytes are no text.
        {"gzip page", 2,
         [&](const RecordedRequest&, int) {
             // The row expects br.html to hold the compressed bytes exactly as they were sent,
             // though the run fails.
             return FakeReply::WithLength(answer2Gzip, 200, "Content-Encoding: gzip\r\n");
         },
         kExitFailed, Expect::Answer, Expect::Absent, {}, 1, "не распознан"},
        {"identity page", 2,
         [&](const RecordedRequest&, int) {
             // The coding "identity" means the body is not coded at all, so the page must be read
             // like one without the header.
             return FakeReply::WithLength(answer2, 200, "Content-Encoding: identity\r\n");
         },
         kExitServed, Expect::Answer, Expect::Fixture},
        // The connection closes before the headers' empty line.
        {"cut after its status line", 2,
         [&](const RecordedRequest&, int) { return FakeReply{{{FakeReply::StatusLine(200), 0}}}; }, kExitFailed,
         Expect::Absent, Expect::Absent, {}, 1, "оборван"},
        {"cut inside its headers", 6,
         [&](const RecordedRequest&, int) {
             // The cut falls inside a header's name, so no body ever began and nothing may be
             // written.
             return FakeReply{{{FakeReply::StatusLine(200) + "Content-Type: text/plain\r\nContent-Len", 0}}};
         },
         kExitFailed, Expect::Absent, Expect::Absent, {}, 1, "оборван"},
        {"redirected, cut after its status line", 9,
         [&](const RecordedRequest& r, int) {
             if (r.requestLine.find("/moved/") == std::string::npos)
                 return FakeReply::WithLength("", 301, "Location: /moved/viz-bin/asu-tsv\r\n");
             // The redirect itself was complete; only the second answer breaks off. It must be
             // judged by that last answer, not by the whole one before it.
             return FakeReply{{{FakeReply::StatusLine(200), 0}}};
         },
         kExitFailed, Expect::Absent, Expect::Absent, {}, 2, "оборван"},
        {"close-delimited page with </body> in a comment, cut after 60 stars", 2,
         closeDelimited(pageCutAfter(commented, 60)), kExitFailed, Expect::Absent, Expect::Absent, {}, 1, "</body>"},
        // An answer that does not end: stopped at the stated limit.
        {"endless list", 6,
         [&](const RecordedRequest&, int) {
             FakeReply r{{{FakeReply::StatusLine(200) + "Connection: close\r\n\r\n" + headerOnly, 0}}};
             std::string rows;
             // Ends with 66 rows of 61 bytes, 4026 bytes in a piece.
             while (rows.size() < 4000)
                 rows += "0.123|101.287155|12|-16.716116|13|8.44|8.50|-546.01|-1223.07\n";
             // 200 pieces make about 805,000 bytes. The limit of 100,000 is passed in the 25th
             // piece, so the program has to stop while the service still has most of the answer to
             // send.
             for (int i = 0; i < 200; ++i)
                 r.pieces.push_back({rows, 0});
             return r;
         },
         kExitFailed, Expect::Absent, Expect::Absent, {{"RUBIFEX_MAX_ANSWER_BYTES", "100000"}}, 1,
         "длиннее предела в 100000 байт (RUBIFEX_MAX_ANSWER_BYTES): приём прерван"},
    };
    // The bytes br.html must hold after each row that expects Answer, as they were served and
    // before any decoding. Rows that expect no br.html have no entry.
    const std::map<std::string, std::string> servedBodies = {
        {"content-length", answer9}, {"chunked", answer6},      {"close-delimited", answer5},
        {"html tycho-2", answer2},   {"html usno-b1", answer3}, {"html ucac2", answer4},
        {"empty result", headerOnly}, {"empty body", ""},        {"server error", errorPage},
        {"moved", answer9},          {"slow first byte", answer6}, {"tab-separated", tabs},
        {"five megabytes", big},     {"page names stars, none converted", claimsStars},
        {"html error page", errorInCount},
        {"content-length, page without its last line end", pageOpen},
        {"close-delimited page", answer2},
        {"close-delimited page without its last line end", pageOpen},
        {"http/1.0 page without its last line end", pageOpen},
        {"redirected page without its last line end", pageOpen},
        {"close-delimited page with </body> in a comment", commented},
        {"gzip page", answer2Gzip},
        {"identity page", answer2},
    };
    for (const Scenario& s : scenarios) {
        SCOPED_TRACE(s.name);
        FakeCatalogService service(s.reply, 10, 60000);
        // An ASSERT leaves the whole test, so the rows after this one are not run; the EXPECT
        // checks further down report a difference and go on.
        ASSERT_TRUE(service.Valid());
        ::setenv("RUBIFEX_SERVICE", service.Url().c_str(), 1);
        // The environment belongs to the test process and outlasts a row, so what an earlier row
        // set has to go first. Without this the idle limit of one row would still apply to the
        // next.
        for (const char* name : {"RUBIFEX_IDLE_TIMEOUT_MS", "RUBIFEX_LOW_SPEED_LIMIT", "RUBIFEX_LOW_SPEED_TIME_S",
                                 "RUBIFEX_MAX_ANSWER_BYTES", "http_proxy", "HTTP_PROXY"})
            ::unsetenv(name);
        for (const auto& [name, value] : s.env)
            ::setenv(name.c_str(), value.c_str(), 1);
        // A new folder for each row makes "no file" a real statement: a br.html left by the row
        // before would spoil it.
        TempFolder data;
        data.Write("strsfi.txt", Line(s.code));
        RunningProgram program({"--batch", data.Folder()}, m_runtime.Folder());
        ASSERT_TRUE(program.Started());
        // The output, the files and the service's record are complete only once the program has
        // ended, so this wait comes before all checks on them.
        EXPECT_EQ(program.Wait(60000), s.exitCode) << program.Err();
        if (s.said) {
            EXPECT_NE(program.Err().find(s.said), std::string::npos) << program.Err();
        }
        // The batch tells how many stars it wrote.
        if (s.exitCode == kExitServed) {
            // The count is worked out from the file, at 160 bytes a star, so the message and the
            // file are checked against each other: 320 bytes must be told as 2 stars, an empty
            // file as 0.
            const std::string written = "Записано звёзд: " + std::to_string(data.Read("vyb3.bin").size() / 160) +
                                        " в " + data.Folder() + "vyb3.bin";
            EXPECT_NE(program.Out().find(written), std::string::npos) << program.Out();
        }
        // The contents are compared inside EXPECT_TRUE, here and below, so that a difference does
        // not print whole pages or binary data into the test log.
        if (s.brHtml == Expect::Absent)
            EXPECT_FALSE(data.Exists("br.html"));
        else
            EXPECT_TRUE(data.Read("br.html") == servedBodies.at(s.name)) << "br.html differs";
        switch (s.vyb3) {
        case Expect::Absent:
            // This row has generated stars and no stored extract, so its Absent is read
            // differently: the file must be there, hold whole records, and hold more than 50,000
            // of them.
            if (std::string(s.name) == "five megabytes") {
                EXPECT_EQ(data.Read("vyb3.bin").size() % 160, 0u);
                EXPECT_GT(data.Read("vyb3.bin").size(), 160u * 50000);
            } else {
                EXPECT_FALSE(data.Exists("vyb3.bin"));
            }
            break;
        // An answer without stars still writes the file. Its existence is checked apart from its
        // size, because the two together tell "no stars found" from "nothing written".
        case Expect::Empty:
            EXPECT_TRUE(data.Exists("vyb3.bin"));
            EXPECT_EQ(data.Read("vyb3.bin").size(), 0u);
            break;
        // Covers Fixture. The call is to the function that reads a file; the enumerator of the
        // same name is reached only through its enum.
        default: EXPECT_TRUE(data.Read("vyb3.bin") == Fixture("expected-" + std::to_string(s.code) + ".bin"));
        }
        const auto requests = service.Requests();
        // Must hold before requests[0] is used below, hence an ASSERT.
        ASSERT_EQ(requests.size(), s.requests);
        // The expected body is built by the program's own functions from the same request line. So
        // this checks that the body travels unchanged, not that the query is worded rightly.
        const std::string body = BuildQueryBody(ReadStarFieldRequest(Line(s.code)), kDefaultPortalHost);
        for (const RecordedRequest& r : requests) {
            // A search backwards from position 0 can only match at the start, so this asks whether
            // the line begins with "POST /".
            EXPECT_EQ(r.requestLine.rfind("POST /", 0), 0u) << r.requestLine;
            // Header gives a list of values, and comparing it with a list of one also fails when
            // the header is sent twice.
            EXPECT_EQ(r.Header("Host"), std::vector<std::string>{"127.0.0.1:" + std::to_string(service.Port())});
            EXPECT_EQ(r.Header("Content-Type"), std::vector<std::string>{"application/x-www-form-urlencoded"});
            EXPECT_EQ(r.Header("Content-Length"), std::vector<std::string>{std::to_string(body.size())});
            EXPECT_EQ(r.Header("User-Agent"), std::vector<std::string>{"rubifex"});
            // An Expect header asks the server for an interim reply before the body is sent. The
            // request must go out without it.
            EXPECT_TRUE(r.Header("Expect").empty());
            EXPECT_TRUE(r.body == body) << "the body differs";
        }
        // Only the first request carries the path chosen by the code; the ones after a redirect go
        // where the Location header sent them. Adding the code to '0' works for a single digit: 6
        // becomes '6'.
        EXPECT_EQ(requests[0].requestLine,
                  std::string("POST ") + QueryPath(static_cast<char>('0' + s.code)) + " HTTP/1.1");
    }
}

// There are three outcomes to tell apart. A served answer replaces both files. An answer that
// arrived whole but is refused replaces br.html and leaves the stars of the earlier line. An
// answer that was cut, or grew too large, leaves both files as they were.
TEST_F(ExchangeScenarios, AnswersThatEarlierVersionsReadAndCutOnesOverEarlierFiles)
{
    // Over the files of an earlier line: each answer is served with its
    // stars, or refused with br.html and vyb3.bin as the refusals keep them.
    const std::string answer6 = Fixture("answer-6.txt");
    const std::string answer2 = Fixture("answer-2.txt");
    const std::string answer2Gzip = Fixture("answer-2.gz");
    // The earlier extract has the length of one record, 160 bytes, and a content that no answer
    // here produces, so it is plain whether the file was touched.
    const std::string earlierPage = "earlier page", earlierExtract(160, 'x');
    // Field `field` of every star line of a '|' answer (the lines after the
    // rule line) replaced by with, on every line or every second one.
    auto barField = [](const std::string& answer, int field, const std::string& with, int every = 1) {
        std::string out;
        // The star lines begin after the rule line, which is found by its six dashes. Every line
        // of the answer, the last included, must have its line end, as the loop steps from one to
        // the next.
        std::size_t at = answer.find("\n", answer.find("------")) + 1;
        out = answer.substr(0, at);
        for (int line = 0; at < answer.size(); ++line) {
            const std::size_t end = answer.find('\n', at) + 1;
            std::string text = answer.substr(at, end - at);
            // With every = 2 the first, third and fifth star lines are changed and those between
            // are kept, so good and spoiled lines stand side by side.
            if (line % every == 0) {
                std::size_t from = 0;
                // Passes one '|' for each field before the wanted one, counting from 0: in
                // "0.1|101.5|12" field 1 starts at position 4.
                for (int i = 0; i < field; ++i)
                    from = text.find('|', from) + 1;
                // The field ends at the next '|' or at the line end, so the last field can be
                // replaced too, with its line end kept.
                text.replace(from, text.find_first_of("|\n", from) - from, with);
            }
            out += text;
            at = end;
        }
        return out;
    };
    // A ':' after the VT magnitude of every second star of the page.
    std::string flagged = answer2;
    int star = 0;
    // Runs until a line begins with "</PRE>". The colon is inserted just before the line end, and
    // the step searches for that line end afresh, so the longer line does not upset the walk.
    for (std::size_t at = FirstStarLine(flagged); flagged.compare(at, 6, "</PRE>") != 0;
         at = flagged.find('\n', at) + 1)
        if (star++ % 2 == 0)
            flagged.insert(flagged.find('\n', at), ":");
    const std::string pageEnd = "</BODY></HTML>\n";
    // Puts bytes after the page's closing tags. The rows that use it expect the page still to
    // count as whole, and br.html to keep the added bytes.
    auto withTail = [&](const std::string& tail) { return answer2 + tail; };
    // The head is put among the headers as it stands, so it must be empty or end with its own
    // "\r\n".
    auto servedWith = [](std::string head, std::string body) {
        return [head, body](const RecordedRequest&, int) { return FakeReply::WithLength(body, 200, head); };
    };
    auto closeDelimited = [](std::string head, std::string body) {
        return [head, body](const RecordedRequest&, int) {
            return FakeReply{{{FakeReply::StatusLine(200) + head + "Connection: close\r\n\r\n" + body, 0}}};
        };
    };
    // Gives the extract the program's converters make of an answer, for altered answers that have
    // no stored extract. Where a row spoils a field, the expected stars come from the same answer
    // with that field empty: "NaN" as pmRA must give exactly what no pmRA gives.
    auto convert = [](int code, const std::string& answer) {
        std::string bytes;
        // The same magnitude limits as in the request line, -1.5 to 13.0; others would let a
        // different set of stars through.
        const ConversionRange range{static_cast<char>('0' + code), -1.5, 13.0};
        // Appends the records in the order they are converted, so the order of the stars is
        // compared as well.
        const RecordSink sink = [&bytes](const catalog::CatalogStarRecord& r) {
            const auto b = catalog::EncodeCatalogStarRecord(r);
            bytes.append(reinterpret_cast<const char*>(b.data()), b.size());
        };
        // The code decides which converter fits: the table of an HTML page or the '|' list.
        if (IsAsciiTableCode(static_cast<char>('0' + code)))
            ConvertAsciiAnswer(answer, range, sink);
        else
            ConvertBarAnswer(answer, range, sink);
        return bytes;
    };
    std::string withScript = answer2;
    // The script's text holds a "</BODY>" in quotes, after the star table. The page must still be
    // read as whole with all its stars.
    withScript.insert(withScript.find("</HTML>"), "<SCRIPT>count('</BODY>');</SCRIPT>");
    // Each star line of a '|' answer with its field `field` rewritten by
    // edit, or (field -1) without its last field.
    auto barEdit = [](const std::string& answer, int field, const std::function<std::string(std::string)>& edit) {
        // Works on the same star lines as barField, but hands the old value to edit, so a field
        // can be wrapped instead of replaced.
        std::size_t at = answer.find("\n", answer.find("------")) + 1;
        std::string out = answer.substr(0, at);
        while (at < answer.size()) {
            const std::size_t end = answer.find('\n', at);
            std::string text = answer.substr(at, end - at);
            if (field < 0) {
                text.erase(text.rfind('|'));
            } else {
                std::size_t from = 0;
                for (int i = 0; i < field; ++i)
                    from = text.find('|', from) + 1;
                // The line was taken without its line end, so the last field has no mark behind
                // it; the search then finds nothing and the end of the text is used.
                const std::size_t to = std::min(text.find('|', from), text.size());
                text.replace(from, to - from, edit(text.substr(from, to - from)));
            }
            out += text + "\n";
            at = end + 1;
        }
        return out;
    };
    // Every line is now one field short of the header. No star may be read from such a list,
    // although all the numbers left in it are good.
    const std::string noPmDe = barEdit(answer6, -1, nullptr);
    // The two bytes are the UTF-8 form of the no-break space. The row expects the same stars as
    // for the untouched list, so the space must be skipped as a blank.
    const std::string nbspRa = barEdit(answer6, 1, [](std::string v) { return "\xC2\xA0" + v; });
    // Here the no-break space is written as an HTML entity, on both sides of the number and inside
    // a '|' list rather than a page.
    const std::string entityPmRa = barEdit(answer6, 7, [](std::string v) { return "&nbsp;" + v + "&nbsp;"; });
    // The first stars of a page, cut at a line end.
    const auto pageCutAfter = [](const std::string& page, int stars) {
        std::size_t at = FirstStarLine(page);
        for (int i = 0; i < stars; ++i)
            at = page.find('\n', at) + 1;
        return page.substr(0, at);
    };
    std::string selfClosedScript = answer2;
    // HTML gives "/>" no meaning on a script tag, so a strict reader would take the rest of the
    // page for script and miss both the table and the closing body tag. The row expects the page
    // to be served in full.
    selfClosedScript.insert(selfClosedScript.find("</HEAD>"), "<script src=\"/counter.js\"/>");
    std::string bodyInAttribute = answer2;
    // The 3 is the length of "<A ", so the new attribute lands between the tag's name and HREF.
    // Its value holds closing tags that must not end the page: whole, the page is served; cut
    // after 30 stars, it must still be refused.
    bodyInAttribute.insert(bodyInAttribute.find("<A HREF") + 3, "title=\"</BODY></HTML>\" ");
    const std::string errorPage = "<html><body><h1>500 Internal Server Error</h1></body></html>\n";
    const std::string answer6Gzip = Compressed(answer6);
    // The whole body sent after a Content-Length that falls short of it.
    auto shortLength = [](std::string body, std::size_t length) {
        // All of the body is sent, but a client that keeps to Content-Length stops early and sees
        // a transfer that ended properly. Only the text itself can show that something is missing.
        return [body, length](const RecordedRequest&, int) {
            return FakeReply{{{FakeReply::StatusLine(200) + "Content-Length: " + std::to_string(length) +
                                   "\r\nConnection: close\r\n\r\n" + body,
                               0}}};
        };
    };
    // An error status whose body has no stated length, so whether the error page arrived whole
    // must be told from the page's own end.
    auto closeDelimitedStatus = [](int status, std::string body) {
        return [status, body](const RecordedRequest&, int) {
            return FakeReply{{{FakeReply::StatusLine(status) + "Connection: close\r\n\r\n" + body, 0}}};
        };
    };
    // Rows hold their bodies by value and are filled in by position. A null said means that no
    // message is looked for.
    const struct {
        const char* name;
        int code;
        std::function<FakeReply(const RecordedRequest&, int)> reply;
        // What br.html holds at the end: the bytes served when the answer is kept, or earlierPage
        // when it is not.
        std::string body;
        int exitCode;
        std::string extract; // what vyb3.bin holds at the end
        const char* said;    // in the standard output when served, else in the error stream
    } cases[] = {
        {"NaN in every pmRA", 6, servedWith("", barField(answer6, 7, "NaN")), barField(answer6, 7, "NaN"),
         kExitServed, convert(6, barField(answer6, 7, "")), nullptr},
        {"null and --- in every second magnitude", 6, servedWith("", barField(barField(answer6, 5, "null", 2), 6, "---", 2)),
         barField(barField(answer6, 5, "null", 2), 6, "---", 2), kExitServed,
         convert(6, barField(barField(answer6, 5, "", 2), 6, "", 2)), nullptr},
        {"flags on half the magnitudes", 2, servedWith("", flagged), flagged, kExitServed, Fixture("expected-2.bin"),
         nullptr},
        {"a decimal comma in every RA", 6, servedWith("", barField(answer6, 1, "101,5")), barField(answer6, 1, "101,5"),
         kExitFailed, earlierExtract, "не прочитано ни одной звезды"},
        {"a decimal comma in every second RA", 6, servedWith("", barField(answer6, 1, "101,5", 2)),
         barField(answer6, 1, "101,5", 2), kExitServed, convert(6, barField(answer6, 1, "101,5", 2)),
         "похожих на звёзды, не прочитано: 49 (первая — строка 8 в "},
        {"page and a script", 2, closeDelimited("", withTail("<script>var n = 1;</script>\n")),
         withTail("<script>var n = 1;</script>\n"), kExitServed, Fixture("expected-2.bin"), nullptr},
        {"page and a beacon", 2, closeDelimited("", withTail("<img src=\"/c.gif\" width=1 height=1>")),
         withTail("<img src=\"/c.gif\" width=1 height=1>"), kExitServed, Fixture("expected-2.bin"), nullptr},
        {"page and NULs", 2, closeDelimited("", withTail(std::string(3, '\0'))), withTail(std::string(3, '\0')),
         kExitServed, Fixture("expected-2.bin"), nullptr},
        {"page and a form feed", 2, closeDelimited("", withTail("\f")), withTail("\f"), kExitServed,
         Fixture("expected-2.bin"), nullptr},
        {"a script between the closing tags", 2, closeDelimited("", withScript), withScript, kExitServed,
         Fixture("expected-2.bin"), nullptr},
        {"an empty Content-Encoding", 2, servedWith("Content-Encoding: \r\n", answer2), answer2, kExitServed,
         Fixture("expected-2.bin"), nullptr},
        {"a Content-Encoding of blanks", 2, servedWith("Content-Encoding:   \r\n", answer2), answer2, kExitServed,
         Fixture("expected-2.bin"), nullptr},
        {"a cut gzip page", 2, closeDelimited("Content-Encoding: gzip\r\n", answer2Gzip.substr(0, 600)), earlierPage,
         kExitFailed, earlierExtract, "оборван"},
        {"a cut gzip list", 6, closeDelimited("Content-Encoding: gzip\r\n", answer2Gzip.substr(0, 600)), earlierPage,
         kExitFailed, earlierExtract, "оборван"},
        // Lines short of their header's fields are counted, never read; a
        // no-break space around a number hides nothing.
        {"no pmDE on any star line", 6, servedWith("", noPmDe), noPmDe, kExitFailed, earlierExtract,
         "не прочитано ни одной звезды"},
        {"a no-break space before every RA", 6, servedWith("", nbspRa), nbspRa, kExitServed, Fixture("expected-6.bin"),
         nullptr},
        {"&nbsp; around every pmRA", 6, servedWith("", entityPmRa), entityPmRa, kExitServed,
         Fixture("expected-6.bin"), nullptr},
        // Cut before its form's mark: neither file changes.
        {"a page cut in its first 60 bytes", 2, closeDelimited("", answer2.substr(0, 50)), earlierPage, kExitFailed,
         earlierExtract, "оборван"},
        {"a list cut in its first line", 6, closeDelimited("", answer6.substr(0, 10)), earlierPage, kExitFailed,
         earlierExtract, "оборван"},
        {"a list cut before its names line", 6, closeDelimited("", answer6.substr(0, answer6.find("_r|"))),
         earlierPage, kExitFailed, earlierExtract, "оборван"},
        // A whole coded answer framed by the close is refused and kept.
        {"a whole gzip page framed by the close", 2, closeDelimited("Content-Encoding: gzip\r\n", answer2Gzip),
         answer2Gzip, kExitFailed, earlierExtract, "не распознан"},
        {"a whole gzip list framed by the close", 6, closeDelimited("Content-Encoding: gzip\r\n", answer6Gzip),
         answer6Gzip, kExitFailed, earlierExtract, "не распознан"},
        // An error page is kept only when whole.
        {"an error page cut short", 6, closeDelimitedStatus(500, errorPage.substr(0, 30)), earlierPage, kExitFailed,
         earlierExtract, "оборван"},
        {"a whole error page framed by the close", 6, closeDelimitedStatus(500, errorPage), errorPage, kExitFailed,
         earlierExtract, "500"},
        // Tags that the page's end is told by.
        {"a self-closed script before the table", 2, closeDelimited("", selfClosedScript), selfClosedScript,
         kExitServed, Fixture("expected-2.bin"), nullptr},
        {"</body> in an attribute, whole", 2, closeDelimited("", bodyInAttribute), bodyInAttribute, kExitServed,
         Fixture("expected-2.bin"), nullptr},
        {"</body> in an attribute, cut after 30 stars", 2, closeDelimited("", pageCutAfter(bodyInAttribute, 30)),
         earlierPage, kExitFailed, earlierExtract, "оборван"},
        // Lengths that fall short of the answer: the page and the list are
        // cut.
        {"a page longer than its length", 2, shortLength(answer2, pageCutAfter(answer2, 42).size()), earlierPage,
         kExitFailed, earlierExtract, "оборван: страница кончается без закрывающего тега </body>"},
        {"a list whose length cuts its last line", 6, shortLength(answer6, answer6.rfind('|')), earlierPage,
         kExitFailed, earlierExtract, "оборван: его последняя строка не закончена"},
        {"a list whose length cuts a line halfway", 6, shortLength(answer6, answer6.find('\n', answer6.size() / 2) + 20),
         earlierPage, kExitFailed, earlierExtract, "оборван: его последняя строка не закончена"},
        // Far too much inflated: told as too large.
        {"a gzip answer past the limit framed by the close", 6,
         closeDelimited("Content-Encoding: gzip\r\n", InflatesPastOneGibibyte()), earlierPage, kExitFailed,
         earlierExtract, "больше предела: его сжатые данные распаковываются больше чем в 1024 МиБ"},
    };
    // No row here sets variables of its own, so only the service address changes from one to the
    // next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeCatalogService service(c.reply, 10, 60000);
        ASSERT_TRUE(service.Valid());
        ::setenv("RUBIFEX_SERVICE", service.Url().c_str(), 1);
        TempFolder data;
        data.Write("strsfi.txt", Line(c.code));
        // Both earlier files must be in place before the program starts, or an untouched file
        // could not be told from one that was not written.
        data.Write("br.html", earlierPage);
        data.Write("vyb3.bin", earlierExtract);
        RunningProgram program({"--batch", data.Folder()}, m_runtime.Folder());
        ASSERT_TRUE(program.Started());
        EXPECT_EQ(program.Wait(60000), c.exitCode) << program.Err();
        EXPECT_TRUE(data.Read("br.html") == c.body) << "br.html differs";
        EXPECT_TRUE(data.Read("vyb3.bin") == c.extract) << "vyb3.bin differs: " << data.Read("vyb3.bin").size();
        if (c.exitCode == kExitServed) {
            // Guards the table itself: if the converter used for the expected extract gave
            // nothing, an empty vyb3.bin would match it. At least 40 stars, 6400 bytes, are
            // required.
            EXPECT_GE(c.extract.size(), 160u * 40);
            const std::string written = "Записано звёзд: " + std::to_string(c.extract.size() / 160) + " в ";
            EXPECT_NE(program.Out().find(written), std::string::npos) << program.Out();
        }
        if (c.said) {
            // A served run tells of skipped lines on its standard output; a failed one gives its
            // reason on the error stream.
            EXPECT_NE((c.exitCode == kExitServed ? program.Out() : program.Err()).find(c.said), std::string::npos)
                << program.Out() << program.Err();
        }
    }
}

// Refused attempts are retried after the short delays set by the fixture, so the run ends soon,
// with a message that there is no connection and with neither file created.
TEST_F(ExchangeScenarios, NoListenerIsNotConnection)
{
    // A port that was just free: every attempt is refused.
    int port = 0;
    {
        // The probe is there only to be given a port number. The inner block ends its life before
        // the program starts, so that nothing listens on that port any more.
        FakeCatalogService probe([](const RecordedRequest&, int) { return FakeReply{}; }, 0, 0);
        port = probe.Port();
    }
    ::setenv("RUBIFEX_SERVICE", ("http://127.0.0.1:" + std::to_string(port)).c_str(), 1);
    TempFolder data;
    data.Write("strsfi.txt", Line(9));
    RunningProgram program({"--batch", data.Folder()}, m_runtime.Folder());
    EXPECT_EQ(program.Wait(60000), kExitFailed);
    EXPECT_NE(program.Err().find("Нет соединения"), std::string::npos) << program.Err();
    EXPECT_FALSE(data.Exists("br.html"));
    EXPECT_FALSE(data.Exists("vyb3.bin"));
}

// Here two addresses are involved, one that answers and one that refuses. The message must blame
// the second and still name the first, as otherwise the user would look for the trouble in the
// wrong place.
TEST_F(ExchangeScenarios, RedirectToARefusingPortNamesThatAddress)
{
    int refusing = 0;
    {
        FakeCatalogService probe([](const RecordedRequest&, int) { return FakeReply{}; }, 0, 0);
        refusing = probe.Port();
    }
    const std::string target = "http://127.0.0.1:" + std::to_string(refusing) + "/viz-bin/asu-tsv";
    // The reply captures target by reference; target is declared first and so outlives the service
    // that uses it.
    FakeCatalogService service(
        [&](const RecordedRequest&, int) { return FakeReply::WithLength("", 302, "Location: " + target + "\r\n"); },
        30, 60000);
    ASSERT_TRUE(service.Valid());
    ::setenv("RUBIFEX_SERVICE", service.Url().c_str(), 1);
    ::setenv("RUBIFEX_CONNECT_ATTEMPTS", "2", 1);
    TempFolder data;
    data.Write("strsfi.txt", Line(9));
    RunningProgram program({"--batch", data.Folder()}, m_runtime.Folder());
    EXPECT_EQ(program.Wait(60000), kExitFailed);
    // The service did answer; the address it sent the request to refused.
    EXPECT_NE(program.Err().find("Нет соединения с адресом " + target), std::string::npos) << program.Err();
    EXPECT_NE(program.Err().find(service.Url()), std::string::npos) << program.Err();
    // The general message about the catalogue service must be missing, since that service was
    // reached.
    EXPECT_EQ(program.Err().find("Нет соединения с каталожной службой"), std::string::npos) << program.Err();
    // With two attempts allowed, the service is asked twice: each new attempt begins again at the
    // service instead of repeating only the step to the refusing address.
    EXPECT_EQ(service.Requests().size(), 2u);
    EXPECT_FALSE(data.Exists("br.html"));
    EXPECT_FALSE(data.Exists("vyb3.bin"));
}

// A stop signal has to break the wait for more bytes. If it were noticed only when data arrives,
// the program would sit through the 30 seconds of silence.
TEST_F(ExchangeScenarios, SigtermDuringAStallEndsAtOnce)
{
    // Promises 100,000 bytes, sends the start of one star line and then falls silent for 30
    // seconds.
    FakeCatalogService stalling(
        [](const RecordedRequest&, int) {
            return FakeReply{{{FakeReply::StatusLine(200) + "Content-Length: 100000\r\n\r\n0.5|1.0|2", 0},
                              {"0", 30000}}};
        },
        2, 60000);
    ::setenv("RUBIFEX_SERVICE", stalling.Url().c_str(), 1);
    TempFolder data;
    data.Write("strsfi.txt", Line(6));
    RunningProgram program({"--batch", data.Folder()}, m_runtime.Folder());
    // Waits up to 500 * 20 ms = 10 seconds for the request to come in, since a signal sent while
    // the program is still starting would test something else.
    for (int i = 0; i < 500 && stalling.Requests().empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(stalling.Requests().size(), 1u);
    // Gives the first bytes time to reach the program, so that the signal falls in the middle of
    // the body.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto sentAt = std::chrono::steady_clock::now();
    ::kill(program.Pid(), SIGTERM);
    EXPECT_EQ(program.Wait(10000), kExitCancelled);
    // Three seconds leave room for a slow machine and are still far below the 30 seconds of the
    // pause, so passing means the wait was broken off.
    EXPECT_LT(std::chrono::steady_clock::now() - sentAt, std::chrono::seconds(3));
    // A cancelled run leaves neither stars nor the part of the answer it had received.
    EXPECT_FALSE(data.Exists("vyb3.bin"));
    EXPECT_FALSE(data.Exists("br.html"));
}

// Without "--batch" the program runs with its window, on the offscreen platform set by the
// fixture. It must work through both request lines and then end by itself with the exit code of a
// served run.
TEST_F(ExchangeScenarios, WindowFaceServesTwoLinesInOrder)
{
    const std::string answer6 = Fixture("answer-6.txt");
    const std::string answer9 = Fixture("answer-9.txt");
    FakeCatalogService service(
        [&](const RecordedRequest& r, int) {
            // The answer is picked by the query's text, not by the order of arrival, so a wrong
            // order shows up in the checks on the requests below and does not mix up the answers.
            return FakeReply::WithLength(r.body.find("gaia2") != std::string::npos ? answer9 : answer6);
        },
        4, 60000);
    ::setenv("RUBIFEX_SERVICE", service.Url().c_str(), 1);
    TempFolder data;
    data.Write("strsfi.txt", Line(6) + Line(9));
    RunningProgram program({data.Folder()}, m_runtime.Folder());
    EXPECT_EQ(program.Wait(60000), kExitServed) << program.Err();
    const auto requests = service.Requests();
    // Both entries are read by index next, so the number is asserted first.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_TRUE(requests[0].body == BuildQueryBody(ReadStarFieldRequest(Line(6)), kDefaultPortalHost));
    EXPECT_TRUE(requests[1].body == BuildQueryBody(ReadStarFieldRequest(Line(9)), kDefaultPortalHost));
    // The last line's answer and stars stay.
    EXPECT_TRUE(data.Read("br.html") == answer9);
    // The second extract replaces the first rather than being added to it: the file holds the
    // stars of code 9 alone.
    EXPECT_TRUE(data.Read("vyb3.bin") == Fixture("expected-9.bin"));
}
