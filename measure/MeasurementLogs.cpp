// Appending measurement records to their log files, with the cut of the
// cumulative profile log.
#include "measure/MeasurementRecord.h"

#include "platform/steps/ResultsStep.h"
#include "platform/AtomicFile.h"
#include "platform/File.h"
#include "platform/FileError.h"

#include <algorithm>
#include <string>
#include <vector>

namespace measure {

namespace {

constexpr const char* kChangedWhileCut =
    "другая программа изменила журнал, пока его сокращали: он не сокращён, запись в него не добавлена";

// Replaces the log, longer than kProfileLogLimit bytes, by its last
// kProfileLogKeep bytes followed by text. The caller holds the log's
// AppendLock, so that no record of another appender goes into the old file
// or is cut off with it. Records of other instances' running steps are kept
// whole, those in the part cut off before the rest.
void CutLog(platform::File& log, std::int64_t length, const std::string& text)
{
    const std::string& path = log.Path();
    // Read from the file held, and put in its place only while it stands
    // there as read: an editor that saves it meanwhile (without the lock)
    // keeps what it saved.
    platform::FileIdentity before;
    platform::File old;
    if (!platform::IdentifyOpenFile(log, before) || before.length != length ||
        !platform::OpenReaderOf(path, before, old))
        throw platform::FileError(path, kChangedWhileCut);
    const std::vector<platform::StepRange> others = platform::StepRangesOf(log);
    std::int64_t dropped = length - kProfileLogKeep;
    for (auto range = others.rbegin(); range != others.rend(); ++range)
        if (range->from < dropped && dropped < range->to)
            dropped = range->from;
    std::string kept;
    std::vector<platform::KeptPiece> pieces;
    for (const platform::StepRange& range : others) {
        if (range.to > dropped)
            continue;
        const std::size_t at = kept.size();
        pieces.push_back({range.from, range.to, static_cast<std::int64_t>(at)});
        kept.resize(at + static_cast<std::size_t>(range.to - range.from));
        if (old.ReadAt(range.from, kept.data() + at, kept.size() - at) != kept.size() - at)
            throw platform::FileError(path, kChangedWhileCut);
    }
    const std::int64_t prefix = static_cast<std::int64_t>(kept.size());
    pieces.push_back({dropped, length, prefix});
    kept.resize(kept.size() + static_cast<std::size_t>(length - dropped));
    if (old.ReadAt(dropped, kept.data() + prefix, kept.size() - static_cast<std::size_t>(prefix)) !=
        kept.size() - static_cast<std::size_t>(prefix))
        throw platform::FileError(path, kChangedWhileCut);
    // A last record without its line end (torn, or typed) stays a line of
    // its own, as an append leaves it.
    const std::string_view start = platform::LineStartAfter(kept.back());
    platform::FileIdentity after;
    platform::AtomicFileWriter cut(path);
    cut.Write(kept);
    cut.Write(start.data(), start.size());
    cut.Write(text);
    // The records of the work and of other steps that are still in the
    // kept part can be taken back from the new file; the text is its end.
    // The records name them before the new file is in place.
    platform::IdentifyOpenFile(cut.Stream(), after);
    const std::int64_t from = static_cast<std::int64_t>(kept.size());
    const std::int64_t to = from + static_cast<std::int64_t>(start.size() + text.size());
    const std::uint64_t checksum = platform::AppendChecksum(start, text);
    const platform::steps::Rewrite rewrite{path, before, after, pieces};
    platform::steps::TellRewrite(rewrite, others);
    const std::size_t anchor = kept.size() - std::min(kept.size(), static_cast<std::size_t>(platform::steps::kAnchorBytes));
    platform::ResultsStep::RecordComing(path, {after, from, to, checksum}, text, kept.substr(anchor));
    if (!platform::ReplaceHeld(log, before, cut))
        throw platform::FileError(path, kChangedWhileCut);
    platform::steps::NoteRewritten(rewrite);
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
            platform::ResultsLock lock(open[i]);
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
