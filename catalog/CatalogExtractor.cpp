#include "catalog/CatalogExtractor.h"

#include "settings/Properties.h"
#include "platform/AtomicFile.h"
#include "platform/CRuntime.h"
#include "platform/Drives.h"
#include "platform/FailureMessages.h"
#include "platform/File.h"
#include "platform/FileError.h"
#include "platform/Folders.h"
#include "platform/ProgressTracker.h"
#include "platform/Prompter.h"
#include "platform/TextLines.h"

#include <ctime>

namespace catalog {

FieldWindow::FieldWindow(const ExtractionRequest& request)
    : Ra1(request.RaCenter - request.RaSize / 2.0), Ra2(request.RaCenter + request.RaSize / 2.0),
      Dec1(request.DecCenter - request.DecSize / 2.0), Dec2(request.DecCenter + request.DecSize / 2.0),
      MagMin(request.MagMin), MagMax(request.MagMax)
{
}

std::string Substring(std::string_view line, int first, int last)
{
    if (last < first)
        return std::string();
    // A fixed-size line buffer ends at its NUL; what lies behind it is not text.
    const std::size_t nul = line.find('\0');
    if (nul != std::string_view::npos)
        line = line.substr(0, nul);
    std::string out(static_cast<std::size_t>(last) - static_cast<std::size_t>(first) + 1, ' ');
    for (int i = first; i <= last; ++i) {
        if (i >= 0 && static_cast<std::size_t>(i) < line.size())
            out[static_cast<std::size_t>(i - first)] = line[static_cast<std::size_t>(i)];
    }
    return out;
}

std::string MissingCatalogueMessage(int code, const std::string& fault)
{
    static const char* const kNames[] = {"", "Hipparcos", "Tycho-2", "USNO-A", "UCAC2", "UCAC3", "UCAC4"};
    const std::string name = code >= 1 && code <= 6 ? kNames[code] : platform::Format("%d", code);
    return "Ошибка! Каталог " + name + ": " + fault +
           "\r\nПапку каталога задайте на странице \"Папки каталогов\" (Настройки → Свойства).";
}

namespace {

// A folder as it is now: a folder removed, renamed or emptied since, or one
// of its files gone, reads otherwise.
std::string FolderState(const std::string& folder)
{
    platform::FileIdentity identity;
    if (folder.empty() || !platform::IdentifyFile(folder, identity))
        return "missing";
    return platform::Format("%llu %llu %lld.%09lld", static_cast<unsigned long long>(identity.device),
                            static_cast<unsigned long long>(identity.inode),
                            static_cast<long long>(identity.modifiedSeconds),
                            static_cast<long long>(identity.modifiedNanoseconds));
}

} // namespace

std::string ExtractSourceKey(const ExtractionRequest& request, const CProperties* settings)
{
    std::string key = platform::Format("catalogue %d\nsource %d\n", request.Code, request.Source);
    key += "disc " + request.Folder + "\t" + FolderState(request.Folder) + "\n";
    if (settings) {
        for (const std::string* folder :
             {&settings->m_strHipparcosFolder, &settings->m_strTycho2Folder, &settings->m_strUsnoFolder,
              &settings->m_strUcac2Folder1, &settings->m_strUcac2Folder2, &settings->m_strUcac2Folder3,
              &settings->m_strUcac3Folder1, &settings->m_strUcac3Folder2, &settings->m_strUcac4Folder1,
              &settings->m_strUcac4Folder2})
            key += "folder " + *folder + "\t" + FolderState(*folder) + "\n";
    }
    return key;
}

namespace {

std::string ExtractSourcePath()
{
    return platform::DataFolder() + kExtractSourceName;
}

// The extract's own state, as the note keeps it; empty when there is none.
std::string ExtractState()
{
    platform::FileIdentity identity;
    if (!platform::IdentifyFile(CatalogExtractPath(), identity))
        return std::string();
    return platform::Format("extract %lld %lld.%09lld\n", static_cast<long long>(identity.length),
                            static_cast<long long>(identity.modifiedSeconds),
                            static_cast<long long>(identity.modifiedNanoseconds));
}

} // namespace

void StoreExtractSource(const ExtractionRequest& request, const CProperties* settings)
{
    const std::string state = ExtractState();
    try {
        if (state.empty())
            platform::RemoveFile(ExtractSourcePath());
        else
            platform::ReplaceFileAtomically(ExtractSourcePath(), ExtractSourceKey(request, settings) + state);
    } catch (const platform::FileError&) {
        // Without the note the extract is made anew next time: slower, not wrong.
        platform::RemoveFile(ExtractSourcePath());
    }
}

bool ExtractMatchesSource(const ExtractionRequest& request, const CProperties* settings)
{
    if (request.Source == SourceInternet)
        return true;
    std::string note;
    if (!platform::ReadWholeFile(ExtractSourcePath(), note))
        return false;
    const std::string state = ExtractState();
    return !state.empty() && note == ExtractSourceKey(request, settings) + state;
}

CCatalogExtractor::CCatalogExtractor(CProperties* settings)
    : m_pSettings(settings), m_bScanDrives(false), m_nStars(0),
      m_secondsClock([] { return static_cast<std::int64_t>(std::time(nullptr)); })
{
}

CCatalogExtractor::~CCatalogExtractor() = default;

bool CCatalogExtractor::GetStar(int index, double& ra, double& dec, double& mag) const
{
    if (index < 0 || index >= static_cast<int>(m_dRa.size()))
        return false;
    ra = m_dRa[static_cast<std::size_t>(index)];
    dec = m_dDec[static_cast<std::size_t>(index)];
    mag = m_dMag[static_cast<std::size_t>(index)];
    return true;
}

int CCatalogExtractor::ExtractWith(ExtractionRequest request, const Readers& readers)
{
    if (m_bScanDrives) {
        // Mount points come in a stable order; the first optical disc wins, as
        // the lowest drive letter did. Without one, Folder stays as given.
        const std::vector<std::string> discs = platform::OpticalDiscFolders();
        if (!discs.empty())
            request.Folder = discs.front();
    }
    m_nSource = request.Source;
    m_nStars = 0;
    // Until this extraction has written its extract, no note may vouch for it.
    platform::RemoveFile(ExtractSourcePath());
    try {
        int result = kExtractOk;
        switch (request.Code) {
        case CatalogHipparcos:
            // The Hipparcos reader's own result is not passed on: a field
            // without stars still counts as written. A file error is, and so
            // is the user's Abort, after which there is no extract.
            if (readers.Hipparcos(request) == platform::kStoppedByUser)
                return platform::kStoppedByUser;
            break;
        case CatalogTycho2: result = readers.Tycho2(request); break;
        case CatalogUsnoA: result = readers.Usno(request); break;
        case CatalogUcac2: result = readers.Ucac2(request); break;
        case CatalogUcac3: result = readers.Ucac3(request); break;
        case CatalogUcac4: result = readers.Ucac4(request); break;
        default: return kExtractOk;
        }
        if (result == kExtractOk)
            StoreExtractSource(request, m_pSettings);
        return result;
    } catch (const platform::FileError& error) {
        // A reader's throwing open of a catalogue or index file would otherwise
        // leave the command with a half-written extract behind it. An extract
        // that cannot be written is no fault of the catalogue's folder: the
        // user is told that the list could not be written and why, not where
        // to look for the catalogue.
        if (error.Path() == CatalogExtractPath())
            platform::TellWriteFailure(error);
        else
            platform::TellStopped(MissingCatalogueMessage(request.Code, error.what()), platform::MessageIcon::Stop);
        platform::RemoveFile(CatalogExtractPath());
        m_nStars = 0;
        return kExtractMissingFile;
    }
}

} // namespace catalog
