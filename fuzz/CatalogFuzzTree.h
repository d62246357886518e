#pragma once
// The catalogue tree of a fuzz target: a temporary folder standing for a
// catalogue disc or folder and for the DataFolder, the quiet prompter, and an
// empty mount table, so that a folder discovery finds nothing at once instead
// of walking the machine's discs.
#include "FuzzInput.h"
#include "platform/Drives.h"
#include "platform/Folders.h"
#include "platform/Prompter.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

namespace fuzzing {

class CatalogFuzzTree {
public:
    explicit CatalogFuzzTree(const char* tag)
    {
        // Inside the private folder, which goes when the process ends.
        m_root = std::filesystem::path(Folder()) / tag;
        std::filesystem::create_directories(m_root / "data");
        platform::SetDataFolder((m_root / "data").string());
        const std::string mounts = (m_root / "mountinfo").string();
        std::ofstream(mounts, std::ios::binary) << "1 0 0:1 / / rw - rootfs rootfs rw\n";
        platform::SetMountInfoSource(mounts);
        platform::SetPrompter(&m_prompter);
    }

    // Writes bytes to the file at rel (relative to the tree), replacing it:
    // a new file each time, so that no reader takes it for the one it read
    // before.
    std::string Write(const std::string& rel, const void* bytes, std::size_t size) const
    {
        const std::filesystem::path p = m_root / rel;
        std::filesystem::create_directories(p.parent_path());
        std::filesystem::remove(p);
        std::ofstream(p, std::ios::binary).write(static_cast<const char*>(bytes), static_cast<std::streamsize>(size));
        return p.string();
    }
    void Remove(const std::string& rel) const { std::filesystem::remove(m_root / rel); }
    std::string Path(const std::string& rel) const { return (m_root / rel).string(); }

private:
    std::filesystem::path m_root;
    QuietPrompter m_prompter;
};

// The input taken apart: a flags byte, a part whose length is given by the
// next two bytes (little-endian), and the rest.
struct FuzzInput {
    std::uint8_t flags = 0;
    std::string part;
    std::string rest;

    FuzzInput(const std::uint8_t* data, std::size_t size)
    {
        if (size < 3)
            return;
        flags = data[0];
        const std::size_t length = std::min<std::size_t>(data[1] | std::size_t{data[2]} << 8, size - 3);
        part.assign(reinterpret_cast<const char*>(data + 3), length);
        rest.assign(reinterpret_cast<const char*>(data + 3 + length), size - 3 - length);
    }
};

// bytes repeated up to size bytes (zeros when bytes is empty).
inline std::string Tiled(const std::string& bytes, std::size_t size)
{
    std::string out(size, '\0');
    if (!bytes.empty())
        for (std::size_t i = 0; i < size; ++i)
            out[i] = bytes[i % bytes.size()];
    return out;
}

} // namespace fuzzing
