#pragma once
// The remembered inputs of dialogs: small files of a fixed size in the
// DataFolder, read whole and replaced whole.
#include "platform/AtomicFile.h"
#include "platform/File.h"
#include "platform/FileError.h"

#include <array>
#include <cstddef>
#include <string>

namespace platform {

// Reads up to Size bytes of path and decodes them into s with
// decode(bytes, got, s). A missing, unreadable or undecodable file gives
// Settings{} and false, never a half-read block; never throws.
template <std::size_t Size, class Settings, class Decode>
bool LoadFixedSettingsFile(const std::string& path, Settings& s, Decode decode)
{
    s = Settings{};
    try {
        platform::File file;
        if (!file.TryOpen(path, platform::File::Mode::Read))
            return false;
        unsigned char bytes[Size];
        const std::size_t got = file.Read(bytes, sizeof bytes);
        return decode(bytes, got, s);
    } catch (const platform::FileError&) {
        s = Settings{};
        return false;
    }
}

// Replaces path whole with bytes (atomic replace); throws
// platform::FileError when it cannot be written.
template <std::size_t Size>
void SaveFixedSettingsFile(const std::string& path, const std::array<unsigned char, Size>& bytes)
{
    platform::ReplaceFileAtomically(path, std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

} // namespace platform
