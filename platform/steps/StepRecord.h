#pragma once
// The form of a step's record: the file in the StepFolder that names, while
// a step runs, every byte it appends (with the bytes themselves), what it
// commits with, and what other holders moved of it. One writer and one
// reader for each kind of line; every other part of the steps goes
// through them.
#include "platform/File.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

// The folder of the steps' records: DataFolder() + "steps/"; empty when no
// DataFolder is set.
std::string StepFolder();

namespace steps {

constexpr const char* kRecordHeader = "orvela step 2";
// Records of the version before, whose appends did not all carry their
// bytes: they are read, and what they prove is taken back.
constexpr const char* kEarlierRecordHeader = "orvela step 1";
constexpr const char* kRecordSuffix = ".step";
// A record larger than this is no record of the program's; an append that
// would make its step's record larger is refused before it is written.
constexpr std::int64_t kMaxRecordBytes = std::int64_t{1} << 30;
// How many bytes before an append its record keeps: an append that an
// editor moved is found only behind them, never in a copy of the same bytes
// that stood in the file before the step.
constexpr std::int64_t kAnchorBytes = 32;

bool SameFile(const FileIdentity& a, const FileIdentity& b);

// A field of a record line: no blank, control character or '%' stands as
// it is.
std::string Escaped(std::string_view text);
bool Unescaped(std::string_view field, std::string& out);
std::string Hex(std::uint64_t value);

// The line start of the given length ("\r\n", "\n" or none) that begins an
// append.
std::string_view LineStartOf(int length);

// An append that a record names: bytes [from, to) of the file (device and
// inode) at path, with their checksum; bytes holds them, line start first,
// when the record carries them (every record of this version does).
struct RecordedAppend {
    std::string path;
    FileIdentity file;
    std::int64_t from = 0, to = 0;
    std::uint64_t checksum = 0;
    bool hasBytes = false;
    // The length of the line start that begins it; -1 when not known.
    int startLength = -1;
    // The bytes that stood before it when it was made (kAnchorBytes, fewer
    // at the file's start); hasAnchor false when the record does not say.
    bool hasAnchor = false;
    std::string anchor;
    std::string bytes;
    // The record's last append: the one a kill may have torn.
    bool last = false;
};

// A move of appended bytes: bytes [from, to) of before now stand at `at`
// of after (a file replaced at its path by one that keeps them).
struct RecordedMove {
    FileIdentity before, after;
    std::int64_t from = 0, to = 0, at = 0;
};

// A file of other steps' bytes (kept) that takes path once the step
// stands, in place of the file before (device, inode and the length it had
// when its bytes were read; length -1 when the record does not say).
struct RecordedKeep {
    std::string kept, path;
    FileIdentity before;
};

// What a record says, as its lines leave it.
struct StepRecord {
    std::vector<RecordedAppend> appends;
    // Set-asides (aside, target) whose presence means the step's work stands.
    std::vector<std::pair<std::string, std::string>> commits;
    std::vector<RecordedKeep> keeps;
    // The files the user has been told keep the step's bytes.
    std::vector<std::string> told;
    bool done = false;
};

// The lines, each ending with "\n".
std::string HeaderLine();
// An append and its bytes (start: the line start's length, anchor: the
// bytes before its place); written before any of its bytes.
std::string AppendLines(const std::string& path, const AppendPlace& place, int start, const std::string& anchor,
                        std::string_view bytes);
std::string MoveLine(const RecordedMove& move);
// The append [from, to) of file was taken back: the record no longer
// claims it, should the same bytes come to the same place again.
std::string TakenBackLine(const FileIdentity& file, std::int64_t from, std::int64_t to);
std::string CommitLine(const std::string& aside, const std::string& target);
std::string KeepLine(const RecordedKeep& keep);
std::string DoneLine();
std::string ToldLine(const std::string& path);

// Reads a record of the step id; false when it is not a record of this
// program. A last line without its line end was cut while it was written
// and counts for nothing; an append that names no results file is left
// alone.
bool ReadRecord(std::string_view text, const std::string& id, StepRecord& record);
// The moves that the lines of text (whole lines of a record) name.
std::vector<RecordedMove> MovesIn(std::string_view text);

// The record file of the step id in the StepFolder, and back; false for a
// file that is no record.
std::string RecordName(const std::string& id);
bool RecordIdOf(const std::string& name, std::string& id);

// Whether path names a file the program keeps results in: a full path in
// the data or the results folder. A record names no other file.
bool IsResultsFile(const std::string& path);
// Whether aside may be a file of the step id: a results file whose name
// holds the id between dots, as every step names its own.
bool IsOwnAside(const std::string& aside, const std::string& id);

// Bytes [from, to) of the record open as fd, fewer where it ends sooner.
std::string RecordText(int fd, std::int64_t from, std::int64_t to);
// Whether the record open as fd is a record of the user running the
// program (a regular file of theirs, no larger than a record may be); its
// length in length.
bool IsUsersRecord(int fd, std::int64_t& length);
// Writes lines to the record open as fd in one call to the system (a
// holder's own appends to it never cut another's line in two); throws
// FileError naming what when it is not written whole.
void WriteRecordLines(int fd, const std::string& lines, const std::string& what);

} // namespace steps
} // namespace platform
