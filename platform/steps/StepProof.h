#pragma once
// Which bytes of a file are a step's own: one rule, which the look that
// takes a cut step back and the holders that keep other steps' bytes both
// ask. A place is proven by the append's own bytes (their checksum, or
// their blocks' for a large append): at the place its record names, or,
// where the file changed (an editor's save), at the one place that holds
// them, the appends of one step found in order, each at the end of the one
// before when it was made there. Only the record's last append may be
// torn, and a torn start counts only where nothing follows it, or, when it
// is the lone "\r" of its line start, only the line end that an editor gave
// its line: of a step whose holder is gone, or, at its place, of one whose
// record is still held (a holder killed in the write lets go of the file's
// lock before the system lets go of its record). Bytes that may be the
// step's and that no single place proves are doubtful: they stay, and the
// user is told.
#include "platform/File.h"
#include "platform/steps/StepRecord.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace platform::steps {

using Ranges = std::vector<std::pair<std::int64_t, std::int64_t>>;

// Bytes [from, to) of the file proven the append's at index `append` of
// the record asked.
struct OwnRange {
    std::int64_t from = 0, to = 0;
    std::size_t append = 0;
};

// What a file holds of a step's appends.
struct Proof {
    // In order and apart, each append's whole (its line start with it).
    std::vector<OwnRange> proven;
    // Bytes that may be the step's but that no single place proves: they
    // stay, and the user is told.
    Ranges doubtful;
};

// The step whose bytes are asked for: its record, whether its holder still
// holds it (every append of a live step is whole, but for a torn start of
// its last at its place, which only the caller's hold of the file's lock
// tells from a write in progress), and the bytes of the block of a large
// append that it was writing (its tail file; empty when none).
struct StepAsked {
    const StepRecord* record = nullptr;
    bool live = false;
    std::string tail;
};

// Proves the step's appends to the file at path (open, locked by the
// caller, identity now).
Proof ProveStep(File& file, const FileIdentity& now, const std::string& path, const StepAsked& step);

// The length of the start of the append's bytes that the file (open and
// locked, identity now) holds at the append's place: all of it, proven by
// its checksum (a large append's, by its blocks); 0 when not.
std::int64_t HeldWholeAtPlace(File& file, const FileIdentity& now, const RecordedAppend& append);

// The checksum of bytes [from, to) of file; false when they cannot all be
// read.
bool ChecksumOf(File& file, std::int64_t from, std::int64_t to, std::uint64_t& checksum);

// The numbers (from 1) of the first and the last line that bytes [from, to)
// of the file touch, a line end that starts them not counted as theirs;
// {0, 0} when they cannot be read.
std::pair<std::int64_t, std::int64_t> LinesOf(File& file, std::int64_t from, std::int64_t to);

} // namespace platform::steps
