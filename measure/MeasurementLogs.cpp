// Appending measurement records to their log files, with the cut of the
// cumulative profile log.
#include "measure/MeasurementRecord.h"

#include "platform/steps/HeldRewrite.h"
#include "platform/steps/ResultsStep.h"
#include "platform/AtomicFile.h"
#include "platform/File.h"
#include "platform/FileError.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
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
    if (!platform::IdentifyOpenFile(log, before) || before.length != length)
        throw platform::FileError(path, kChangedWhileCut);
    const std::vector<platform::StepRange> others = platform::StepRangesOf(log);
    std::int64_t dropped = length - kProfileLogKeep;
    for (auto range = others.rbegin(); range != others.rend(); ++range)
        if (range->from < dropped && dropped < range->to)
            dropped = range->from;
    std::vector<platform::KeptPiece> pieces;
    for (const platform::StepRange& range : others)
        if (range.to <= dropped)
            pieces.push_back({range.from, range.to, 0});
    pieces.push_back({dropped, length, 0});
    platform::AtomicFileWriter cut(path);
    platform::steps::HeldRewrite rewrite(log, before, cut);
    rewrite.Copy(pieces);
    if (rewrite.Changed())
        throw platform::FileError(path, kChangedWhileCut);
    // The bytes the text follows, for its record, as the new file holds them:
    // as many as an append notes, so that the earlier records among them
    // are never taken for the text.
    const std::int64_t kept = rewrite.Length();
    std::string anchor(static_cast<std::size_t>(std::min<std::int64_t>(kept, platform::steps::kBeforeBytes)), '\0');
    if (cut.Stream().ReadAt(kept - static_cast<std::int64_t>(anchor.size()), anchor.data(), anchor.size()) !=
        anchor.size())
        throw platform::FileError(path, kChangedWhileCut);
    // A last record without its line end (torn, or typed) stays a line of
    // its own, as an append leaves it.
    const std::string_view start = platform::LineStartAfter(rewrite.LastByte());
    rewrite.Write(start);
    rewrite.Write(text);
    // The records of the work and of other steps that are still in the
    // kept part can be taken back from the new file; the text is its end.
    // The records name them before the new file is in place.
    const platform::steps::Rewrite& account = rewrite.Tell(others);
    const std::int64_t to = kept + static_cast<std::int64_t>(start.size() + text.size());
    const std::uint64_t checksum = platform::AppendChecksum(start, text);
    const platform::AppendPlace place{account.after, kept, to, checksum};
    platform::ResultsStep::RecordComingWhole(path, place, text, anchor, before);
    // A new log that did not take the path holds the only copy of the
    // record's bytes: the record stops claiming them before it goes.
    bool placed = false;
    try {
        placed = platform::ReplaceHeld(rewrite, cut);
    } catch (const platform::FileError&) {
        platform::ResultsStep::RecordNotLanded(place);
        throw;
    }
    if (!placed) {
        platform::ResultsStep::RecordNotLanded(place);
        throw platform::FileError(path, kChangedWhileCut);
    }
    platform::steps::NoteRewritten(account);
    platform::AppendJournal::Note(path, account.after, kept, to, checksum);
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
