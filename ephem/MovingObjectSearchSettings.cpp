/*
 * Turns the remembered search inputs into a packed 52-byte record and back, and keeps that record
 * in the DataFolder. Loading hands the decoder to the shared fixed-size file helper; saving gives
 * that helper the encoded array. The encoder and the decoder each spell out the same offsets, so a
 * change of layout must be made in both.
 */
#include "ephem/MovingObjectSearchSettings.h"

#include "platform/ByteOrder.h"
#include "platform/FileError.h"
#include "platform/FixedSettingsFile.h"
#include "platform/Folders.h"

#include <cstdint>

namespace ephem {

std::array<unsigned char, kObjectSearchFileSize> EncodeObjectSearchValues(const ObjectSearchValues& v)
{
    std::array<unsigned char, kObjectSearchFileSize> b{};
    // The fields follow each other without padding: five int32 and four doubles make 5 * 4 + 4 * 8
    // = 52 bytes. The double at 4 ends at 12, where the next int32 begins, so the struct cannot be
    // copied as one block.
    unsigned char* p = b.data();
    platform::WriteLE<std::int32_t>(p + 0, v.noise1);
    platform::WriteLE<double>(p + 4, v.signal1);
    platform::WriteLE<std::int32_t>(p + 12, v.pixels1);
    platform::WriteLE<std::int32_t>(p + 16, v.noise2);
    platform::WriteLE<double>(p + 20, v.signal2);
    platform::WriteLE<std::int32_t>(p + 28, v.pixels2);
    platform::WriteLE<double>(p + 32, v.minShift);
    platform::WriteLE<double>(p + 40, v.maxShift);
    platform::WriteLE<std::int32_t>(p + 48, v.count);
    return b;
}

bool DecodeObjectSearchValues(const unsigned char* p, std::size_t size, ObjectSearchValues& v)
{
    if (size < kObjectSearchFileSize)
        return false;
    v.noise1 = platform::ReadLE<std::int32_t>(p + 0);
    v.signal1 = platform::ReadLE<double>(p + 4);
    v.pixels1 = platform::ReadLE<std::int32_t>(p + 12);
    v.noise2 = platform::ReadLE<std::int32_t>(p + 16);
    v.signal2 = platform::ReadLE<double>(p + 20);
    v.pixels2 = platform::ReadLE<std::int32_t>(p + 28);
    v.minShift = platform::ReadLE<double>(p + 32);
    v.maxShift = platform::ReadLE<double>(p + 40);
    v.count = platform::ReadLE<std::int32_t>(p + 48);
    return true;
}

std::string ObjectSearchFilePath() { return platform::DataFolder() + kObjectSearchFileName; }

bool LoadObjectSearchValues(ObjectSearchValues& v)
{
    // A short file would leave part of the fields unread: it counts as
    // missing.
    return platform::LoadFixedSettingsFile<kObjectSearchFileSize>(ObjectSearchFilePath(), v,
                                                                   DecodeObjectSearchValues);
}

bool SaveObjectSearchValues(const ObjectSearchValues& v)
{
    // Only file errors become false; any other exception reaches the caller.
    try {
        platform::SaveFixedSettingsFile(ObjectSearchFilePath(), EncodeObjectSearchValues(v));
        return true;
    } catch (const platform::FileError&) {
        return false;
    }
}

} // namespace ephem
