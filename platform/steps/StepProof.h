#pragma once
// Which bytes of a file are a step's own: proven by the bytes its record
// holds, at their place or, alone in the file, where an editor moved them.
// Nothing is proven through another file or by a place alone.
#include "platform/File.h"
#include "platform/steps/StepRecord.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace platform::steps {

using Ranges = std::vector<std::pair<std::int64_t, std::int64_t>>;

// An append to prove, and how far: torn, a start of its bytes counts at its
// place (the last append of a step that a kill cut); search, it is looked
// for where an editor may have moved it.
struct ProofAsked {
    const RecordedAppend* append = nullptr;
    bool torn = false;
    bool search = false;
};

// What a file holds of the appends asked.
struct Proof {
    // The ranges proven theirs, in order and apart; the line end that
    // started an append stays where text now follows it, so that the lines
    // around it stay apart.
    Ranges proven;
    // Bytes that may be theirs but that no single place proves (found in
    // two places, or not behind the bytes that stood before them): they stay
    // and the user is told.
    Ranges doubtful;
};

// The length of the start of the append's bytes that the file (open and
// locked, identity now) holds at the append's place: all of it, proven by
// its checksum; with torn, as far as its recorded bytes match. 0 when none.
std::int64_t HeldAtPlace(File& file, const FileIdentity& now, const RecordedAppend& append, bool torn);

// Proves the appends asked in the file (open and locked, identity now).
Proof ProveAppends(File& file, const FileIdentity& now, const std::vector<ProofAsked>& asked);

// The checksum of bytes [from, to) of file; false when they cannot all be
// read.
bool ChecksumOf(File& file, std::int64_t from, std::int64_t to, std::uint64_t& checksum);

// The numbers (from 1) of the first and the last line that bytes [from, to)
// of the file touch; {0, 0} when they cannot be read.
std::pair<std::int64_t, std::int64_t> LinesOf(File& file, std::int64_t from, std::int64_t to);

} // namespace platform::steps
