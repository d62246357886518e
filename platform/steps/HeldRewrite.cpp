/*
 * Builds a new version of a file that is held open, partly from pieces of the old one, and puts it
 * at the old path only if the old file is still as it was read. Copy and Write append to the new
 * file and track its length, Tell then describes the finished result, and Place does the exchange.
 * m_changed is the shared verdict: once a step finds the old file altered it stays set, and Place
 * refuses without touching the path.
 */
#include "platform/steps/HeldRewrite.h"

#include "platform/AtomicFile.h"
#include "platform/FileError.h"
#include "platform/IoSeam.h"
#include "platform/steps/StepProof.h"

#include <algorithm>
#include <cerrno>

namespace platform::steps {

namespace {

constexpr std::int64_t kCopyBlock = std::int64_t{1} << 20;

// What the file that a rename over the path would replace must be: the
// file held, unchanged since it was read. seen tells that a file stood
// there to be asked of.
std::function<bool(const FileIdentity&)> HeldAsRead(const File& held, const FileIdentity& read,
                                                    const std::function<bool()>& unchanged, bool& seen)
{
    // Everything is captured by reference, so the function must not outlive the call it is made
    // for. The caller's own check comes last, as it may read the whole file and is pointless once
    // the identity differs.
    return [&held, &read, &unchanged, &seen](const FileIdentity& replaced) {
        seen = true;
        return SameFile(replaced, read) && !ChangedSince(held, read) && (!unchanged || unchanged());
    };
}

} // namespace

bool ChangedSince(const File& held, const FileIdentity& read)
{
    FileIdentity now;
    // A file that cannot be identified counts as changed.
    return !IdentifyOpenFile(held, now) || now != read;
}

bool CoarseTime(std::int64_t nanoseconds)
{
    // Such a time may come from a clock or file system too coarse to tell two quick saves apart,
    // so it does not prove the content unchanged. 123000000 is coarse, 123456789 is not; a finely
    // kept time may end in zeros by chance, which costs only an extra check.
    return nanoseconds % 1000000 == 0;
}

bool PutWhereNoneIs(const std::string& name, const std::string& path)
{
    if (io::RenameNoReplace(name.c_str(), path.c_str()) == 0)
        return true;
    // Saved at once, before another call can overwrite errno.
    const int error = errno;
    if (error == EEXIST)
        return false;
    if (error != EINVAL && error != ENOSYS && error != EOPNOTSUPP)
        throw FileError(path, error);
    // A file system that cannot refuse to replace: the look just before the
    // rename is all there is.
    FileIdentity there;
    if (IdentifyFile(path, there))
        return false;
    RenameFile(name, path);
    return true;
}

Placed PutInPlaceOfHeld(AtomicFileWriter& writer, const File& held, const FileIdentity& read,
                        const std::function<bool()>& unchanged)
{
    bool seen = false;
    if (writer.CommitIf(HeldAsRead(held, read, unchanged, seen)))
        return Placed::AtPath;
    // The condition was never asked when no file stood at the path, which tells Missing from
    // Changed.
    return seen ? Placed::Changed : Placed::Missing;
}

Placed PutInPlaceOfHeld(const std::string& name, const File& held, const FileIdentity& read,
                        const std::function<bool()>& unchanged, bool takeWhenMissing)
{
    bool seen = false;
    if (RenameOverIf(name, held.Path(), HeldAsRead(held, read, unchanged, seen)))
        return Placed::AtPath;
    if (seen)
        return Placed::Changed;
    if (!takeWhenMissing)
        return Placed::Missing;
    // A file that turned up at the path in the meantime is not replaced and counts as Changed.
    return PutWhereNoneIs(name, held.Path()) ? Placed::AtPath : Placed::Changed;
}

// Only the address of the target is kept, so it must outlive this object. This constructor sets
// m_writer and the next one m_into; Write and Tell choose by which is set.
HeldRewrite::HeldRewrite(File& held, const FileIdentity& read, AtomicFileWriter& into)
    : m_held(held), m_writer(&into), m_rewrite{held.Path(), read, {}, {}}
{
}

HeldRewrite::HeldRewrite(File& held, const FileIdentity& read, File& into)
    : m_held(held), m_into(&into), m_rewrite{held.Path(), read, {}, {}}
{
}

void HeldRewrite::ReadAs(std::uint64_t checksum)
{
    // The caller's checksum saves reading the file a second time. It has to come before Copy,
    // whose own call would otherwise take the sum first and make this one do nothing.
    ReadWhole(&checksum);
}

void HeldRewrite::ReadWhole(const std::uint64_t* read)
{
    if (m_asRead || m_changed || !CoarseTime(m_rewrite.before.modifiedNanoseconds))
        return;
    // Set before the attempt, so the sum is taken once at most; a failure is remembered in
    // m_changed instead.
    m_asRead = true;
    try {
        if (!OpenReaderOf(m_rewrite.path, m_rewrite.before, m_whole))
            m_changed = true;
        else if (read)
            m_checksum = *read;
        else if (!ChecksumOf(m_whole, 0, m_rewrite.before.length, m_checksum))
            m_changed = true;
    } catch (const FileError&) {
        m_changed = true;
    }
}

bool HeldRewrite::ReadAsBefore()
{
    if (!m_asRead)
        return true;
    std::uint64_t now = 0;
    try {
        // The length is compared too, since the sum covers only the old length and would miss
        // bytes appended after it.
        FileIdentity seen;
        return IdentifyOpenFile(m_whole, seen) && seen.length == m_rewrite.before.length &&
               ChecksumOf(m_whole, 0, m_rewrite.before.length, now) && now == m_checksum;
    } catch (const FileError&) {
        return false;
    }
}

std::function<bool()> HeldRewrite::AsBefore(const std::function<bool()>& unchanged)
{
    // With a fine enough time no sum was taken, and the identity check has to do.
    if (!m_asRead)
        return unchanged;
    // Holds unchanged by reference, so the result may be used only while the caller's function
    // lives, as it does within Place.
    return [this, &unchanged] { return ReadAsBefore() && (!unchanged || unchanged()); };
}

void HeldRewrite::Copy(const std::vector<KeptPiece>& pieces)
{
    // Read before any piece is copied: a save in place after this is seen
    // at the place, however its time was kept.
    ReadWhole();
    if (m_changed || pieces.empty())
        return;
    // Read through a descriptor of its own: the file held may be open to
    // append only. One that is no longer at the path cannot take it back.
    File source;
    if (!OpenReaderOf(m_rewrite.path, m_rewrite.before, source)) {
        m_changed = true;
        return;
    }
    std::int64_t total = 0;
    for (const KeptPiece& piece : pieces)
        total += piece.to - piece.from;
    // At most 1 MiB and at least one byte: pieces of 300 bytes in all get a 300-byte buffer, 5 MiB
    // are copied through a buffer of 1 MiB.
    std::string block(static_cast<std::size_t>(std::clamp<std::int64_t>(total, 1, kCopyBlock)), '\0');
    for (const KeptPiece& piece : pieces) {
        // Noted before the copy, while m_length is still the place where the piece will begin.
        // After 10 written bytes, piece 100 to 150 is noted at 10 and the next one at 60.
        m_rewrite.pieces.push_back({piece.from, piece.to, m_length});
        for (std::int64_t at = piece.from; at < piece.to;) {
            const std::size_t count =
                static_cast<std::size_t>(std::min<std::int64_t>(piece.to - at, static_cast<std::int64_t>(block.size())));
            if (source.ReadAt(at, block.data(), count) != count) {
                // Cut shorter in place since it was read.
                m_changed = true;
                // The new file is left incomplete here, but m_changed keeps Place from using it.
                return;
            }
            Write(std::string_view(block.data(), count));
            at += static_cast<std::int64_t>(count);
        }
    }
}

void HeldRewrite::Write(std::string_view bytes)
{
    // An empty view has no last byte for m_last below.
    if (bytes.empty())
        return;
    if (m_writer)
        m_writer->Write(bytes.data(), bytes.size());
    else
        m_into->Write(bytes.data(), bytes.size());
    m_length += static_cast<std::int64_t>(bytes.size());
    m_last = bytes.back();
}

const Rewrite& HeldRewrite::Tell(const std::vector<StepRange>& others)
{
    const File& into = m_writer ? m_writer->Stream() : *m_into;
    // Identified only now, since each Write alters the length and time; a Write after this would
    // make the description stale.
    if (!IdentifyOpenFile(into, m_rewrite.after))
        throw FileError(m_rewrite.path, errno);
    TellRewrite(m_rewrite, others);
    return m_rewrite;
}

Placed HeldRewrite::Place(const std::function<bool()>& unchanged)
{
    if (m_changed)
        return Placed::Changed;
    // Needs the object made with an AtomicFileWriter, as m_writer is used unchecked; a new file
    // known by its name goes through the other Place.
    return PutInPlaceOfHeld(*m_writer, m_held, m_rewrite.before, AsBefore(unchanged));
}

Placed HeldRewrite::Place(const std::string& name, const std::function<bool()>& unchanged, bool takeWhenMissing)
{
    if (m_changed)
        return Placed::Changed;
    return PutInPlaceOfHeld(name, m_held, m_rewrite.before, AsBefore(unchanged), takeWhenMissing);
}

} // namespace platform::steps
