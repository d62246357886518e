// cat.prp: the nine stored catalogue folders, one "\r\n" line each.
#include "settings/Properties.h"

#include "platform/AtomicFile.h"
#include "platform/File.h"
#include "platform/FileError.h"
#include "platform/Folders.h"
#include "platform/Prompter.h"

#include <array>
#include <utility>

namespace {

// The stored folders in file order.
template <class P>
auto StoredFolders(P& p)
{
    return std::array{&p.m_strUcac2Folder1, &p.m_strUcac2Folder2, &p.m_strUcac2Folder3,
                      &p.m_strUsnoFolder,   &p.m_strTycho2Folder, &p.m_strUcac3Folder1,
                      &p.m_strUcac3Folder2, &p.m_strUcac4Folder1, &p.m_strUcac4Folder2};
}

constexpr std::array<const char*, 9> kDefaultSubfolders = {
    "ucac2/1cd", "ucac2/2cd", "ucac2/3cd", "usno", "tyco2", "ucac3/1dvd", "ucac3/2dvd", "ucac4/1dvd", "ucac4/2dvd"};

} // namespace

std::string CProperties::ReadLine(platform::File* file)
{
    std::string line;
    unsigned char byte;
    while (file->ReadByte(byte)) {
        if (byte == '\n')
            break;
        if (byte == '\r') {
            // CR LF is one terminator; a lone CR ends the line by itself.
            const std::int64_t after = file->Position();
            unsigned char next;
            if (file->ReadByte(next) && next != '\n')
                file->Seek(after);
            break;
        }
        line.push_back(static_cast<char>(byte));
    }
    return line;
}

std::string CProperties::EncodeCatalogFolders() const
{
    std::string bytes;
    for (const std::string* folder : StoredFolders(*this)) {
        bytes += *folder;
        bytes += "\r\n";
    }
    return bytes;
}

std::array<std::string, 9> CProperties::DefaultCatalogFolders()
{
    std::array<std::string, 9> folders;
    for (std::size_t i = 0; i < folders.size(); ++i)
        folders[i] = platform::DataFolder() + kDefaultSubfolders[i];
    return folders;
}

void CProperties::SetDefaultCatalogFolders()
{
    const auto folders = StoredFolders(*this);
    const auto defaults = DefaultCatalogFolders();
    for (std::size_t i = 0; i < folders.size(); ++i)
        *folders[i] = defaults[i];
}

void CProperties::LoadCatalogFolders()
{
    const std::string path = platform::DataFolder() + "cat.prp";
    m_bCatRefused = false;
    platform::File file;
    if (file.TryOpen(path, platform::File::Mode::Read)) {
        try {
            // Read whole before any folder is taken: a read error half-way
            // leaves no mixture of the file's folders and the defaults.
            std::array<std::string, 9> lines;
            for (std::string& line : lines)
                line = ReadLine(&file);
            const auto folders = StoredFolders(*this);
            for (std::size_t i = 0; i < folders.size(); ++i)
                *folders[i] = std::move(lines[i]);
            m_strHipparcosFolder = m_strTycho2Folder;
            return;
        } catch (const platform::FileError&) {
            // Read as a file that cannot be opened.
        }
    }
    SetDefaultCatalogFolders();
    // The Hipparcos folder follows the Tycho-2 folder at once, as it will at
    // every later start.
    m_strHipparcosFolder = m_strTycho2Folder;
    if (platform::FileExists(path)) {
        // The user's folders are in there: only a confirmed sheet replaces it.
        m_bCatRefused = true;
        platform::ShowMessage(path + ": файл папок каталогов не удаётся прочитать. Файл оставлен как есть, "
                                     "в этом сеансе взяты папки по умолчанию. Откройте файл для чтения и "
                                     "перезапустите программу; подтверждение настроек (Настройки → Свойства, OK) "
                                     "заменит файл папками со страницы \"Папки каталогов\".",
                              platform::MessageButtons::Ok, platform::MessageIcon::Exclamation);
        return;
    }
    try {
        platform::ReplaceFileAtomically(path, EncodeCatalogFolders());
    } catch (const platform::FileError&) {
        // The folders stay in memory; the next save tries again.
    }
}
