// Appending measurement records to their log files, with the cut of the
// cumulative profile log.
#include "measure/MeasurementRecord.h"

#include "platform/AppendSteps.h"
#include "platform/AtomicFile.h"
#include "platform/File.h"
#include "platform/FileError.h"

#include <string>
#include <vector>

namespace measure {

namespace {

// Replaces the log, longer than kProfileLogLimit bytes, by its last
// kProfileLogKeep bytes followed by text. The caller holds the log's
// AppendLock, so that no record of another appender goes into the old file
// or is cut off with it.
void CutLog(platform::File& log, std::int64_t length, const std::string& text)
{
    const std::string& path = log.Path();
    platform::File old(path, platform::File::Mode::Read);
    old.Seek(length - kProfileLogKeep);
    std::string tail(static_cast<std::size_t>(kProfileLogKeep), '\0');
    const std::size_t got = old.Read(tail.data(), tail.size());
    if (got != tail.size())
        throw platform::FileError(path, "the log changed while it was cut");
    // A last record without its line end (torn, or typed) stays a line of
    // its own, as an append leaves it.
    const std::string_view start = platform::LineStartAfter(tail.back());
    platform::FileIdentity before, after;
    platform::IdentifyOpenFile(log, before);
    platform::AtomicFileWriter cut(path);
    cut.Write(tail);
    cut.Write(start.data(), start.size());
    cut.Write(text);
    // The records of the work that are still in the kept tail can be taken
    // back from the new file; the text is its end. A step's record names
    // them before the new file is in place.
    platform::IdentifyOpenFile(cut.Stream(), after);
    const std::int64_t from = kProfileLogKeep;
    const std::int64_t to = from + static_cast<std::int64_t>(start.size() + text.size());
    const std::uint64_t checksum = platform::AppendChecksum(start, text);
    platform::AppendJournal::RecordReplacement(path, before, after, length - kProfileLogKeep, from, to, checksum);
    cut.Commit();
    platform::AppendJournal::NoteReplaced(path, before, after, length - kProfileLogKeep);
    platform::AppendJournal::Note(path, after, from, to, checksum);
}

} // namespace

void AppendToLogs(const std::vector<LogAppend>& logs)
{
    std::vector<platform::File> open(logs.size());
    for (std::size_t i = 0; i < logs.size(); ++i)
        open[i].Open(logs[i].path, platform::File::Mode::Append);
    // A log that cannot be written takes the call's earlier appends back:
    // the measurement that fails here is made again, and its records would
    // stand twice in the logs written before.
    platform::AppendJournal journal;
    try {
        for (std::size_t i = 0; i < logs.size(); ++i) {
            // The length that decides the cut is the one no other appender changes.
            platform::AppendLock lock(open[i]);
            const std::int64_t length = logs[i].trim ? open[i].Length() : 0;
            if (length > kProfileLogLimit)
                CutLog(open[i], length, logs[i].text);
            else
                platform::AppendWholeNoted(open[i], logs[i].text);
        }
    } catch (...) {
        journal.TakeBack();
        throw;
    }
}

} // namespace measure
