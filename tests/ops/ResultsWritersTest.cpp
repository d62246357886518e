// Every writer of the results files after every way an earlier writer may
// have left a file's end: every earlier byte stays, and the new record
// starts a line of its own.
#include "measure/MeasurementRecord.h"
#include "ops/JobMachine.h"
#include "ops/NightSeries.h"
#include "reduction/ResultsFiles.h"

#include "ScopedFolders.h"
#include "TestFiles.h"
#include "platform/File.h"
#include "platform/Folders.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

namespace {

namespace fs = std::filesystem;
using testing_support::ScopedFolders;
using testing_support::Slurp;

TEST(ResultsWriters, EveryWriterKeepsEveryEarlierByteAndStartsALineOfItsOwn)
{
    const std::string record = "  1  0 record " + std::string(40, 'm') + "\r\n";
    const struct {
        const char* what;
        std::string end;  // how the file ends
        std::string join; // what comes before the record
    } ends[] = {
        {"CRLF lines", "a 1\r\n", ""},
        {"LF lines", "a 1\n", ""},
        {"no line end at all", "a 1", "\r\n"},
        {"a typed last line without its end", "a 1\r\nCOM typed by the user", "\r\n"},
        {"a torn record", "a 1\r\n  1  0 rec", "\r\n"},
        {"torn inside its line end", "a 1\r\n  1  0 rec\r", "\n"},
    };
    struct Writer {
        const char* what;
        std::function<void(const std::string& path)> write;
    };
    const Writer writers[] = {
        {"an append", [&](const std::string& path) { platform::AppendWhole(path, record); }},
        {"the results appender",
         [&](const std::string& path) {
             reduction::ResultsAppender appender(fs::path(path).filename().string());
             EXPECT_TRUE(appender.Append(record));
         }},
        {"a measurement's logs", [&](const std::string& path) { measure::AppendToLogs({{path, record, true}}); }},
        {"a progress list",
         [&](const std::string& path) { EXPECT_TRUE(ops::AppendToList(path, record.substr(0, record.size() - 2))); }},
        {"a log move",
         [&](const std::string& path) {
             std::ofstream(platform::ResultsFolder() + "orvela.log", std::ios::binary) << record;
             EXPECT_TRUE(ops::MoveLogToResult(path));
         }},
    };
    for (const Writer& writer : writers)
        for (const auto& end : ends) {
            SCOPED_TRACE(std::string(writer.what) + " after " + end.what);
            ScopedFolders folders;
            const std::string path = platform::ResultsFolder() + "MpcReport.txt";
            std::ofstream(path, std::ios::binary) << end.end;
            writer.write(path);
            EXPECT_EQ(Slurp(path), end.end + end.join + record);
        }
}

// The profile log's cut keeps its last bytes: a last record without its
// line end there stays a line of its own too.
TEST(ResultsWriters, TheProfileLogsCutKeepsALastLineWithoutItsEndApart)
{
    ScopedFolders folders;
    const std::string path = platform::DataFolder() + "pxkQ0001.res";
    std::string before;
    while (before.size() <= static_cast<std::size_t>(measure::kProfileLogLimit))
        before += "  1  0 earlier " + std::string(50, 'e') + "\r\n";
    before += "  1  0 tor";
    std::ofstream(path, std::ios::binary) << before;
    measure::AppendToLogs({{path, "next\r\n", true}});
    EXPECT_EQ(Slurp(path), before.substr(before.size() - measure::kProfileLogKeep) + "\r\nnext\r\n");
}

} // namespace
