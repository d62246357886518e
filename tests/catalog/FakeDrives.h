#pragma once
// Fake drives for the catalogue tests: a mount table listing given folders
// with given file-system types, installed as the platform's mount table for
// the lifetime of the object; and the trees of files they hold.
#include "NoMachineDrives.h"
#include "platform/Drives.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

class FakeDrives {
public:
    // mounts: (mount point, file-system type), e.g. {"/media/cd", "iso9660"}.
    explicit FakeDrives(const std::vector<std::pair<std::string, std::string>>& mounts)
    {
        m_path = (std::filesystem::temp_directory_path() /
                  ("orvela-mountinfo-" + std::to_string(::getpid()) + "-" +
                   std::to_string(reinterpret_cast<std::uintptr_t>(this))))
                     .string();
        std::ofstream out(m_path, std::ios::binary);
        int id = 30;
        out << "1 0 0:1 / / rw - rootfs rootfs rw\n";
        for (const auto& [mountPoint, type] : mounts) {
            std::string escaped;
            for (char c : mountPoint)
                escaped += c == ' ' ? std::string("\\040") : std::string(1, c);
            out << id << " 1 8:" << id << " / " << escaped << " rw,relatime shared:1 - " << type << " /dev/sd"
                << id << " rw\n";
            ++id;
        }
        platform::SetMountInfoSource(m_path);
    }
    ~FakeDrives()
    {
        platform::SetMountInfoSource(testing_support::kNoMachineDrives);
        std::filesystem::remove(m_path);
    }
    FakeDrives(const FakeDrives&) = delete;
    FakeDrives& operator=(const FakeDrives&) = delete;

private:
    std::string m_path;
};

// A temporary folder standing for a disc or a catalogue folder, with sparse
// files of the catalogues' sizes.
struct TempTree {
    std::filesystem::path root;
    TempTree()
    {
        root = std::filesystem::temp_directory_path() /
               ("orvela-cattree-" + std::to_string(::getpid()) + "-" +
                std::to_string(reinterpret_cast<std::uintptr_t>(this)));
        std::filesystem::create_directories(root);
    }
    ~TempTree() { std::filesystem::remove_all(root); }
    // Creates a file of size bytes (sparse) at relative path, with its folders.
    std::string File(const std::string& rel, std::int64_t size)
    {
        const std::filesystem::path p = root / rel;
        std::filesystem::create_directories(p.parent_path());
        { std::ofstream(p, std::ios::binary); }
        std::filesystem::resize_file(p, static_cast<std::uintmax_t>(size));
        return p.string();
    }
    std::string Folder(const std::string& rel)
    {
        std::filesystem::create_directories(root / rel);
        return (root / rel).string();
    }
    std::string operator/(const std::string& rel) const { return (root / rel).string(); }
};
