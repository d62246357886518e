#include "catalog/CatalogExtractor.h"

#include "platform/Drives.h"
#include "platform/File.h"
#include "platform/FileError.h"
#include "platform/ProgressTracker.h"
#include "platform/Prompter.h"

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
    try {
        switch (request.Code) {
        case CatalogHipparcos:
            // The Hipparcos reader's own result is not passed on: a field
            // without stars still counts as written. A file error is, and so
            // is the user's Abort, after which there is no extract.
            if (readers.Hipparcos(request) == platform::kStoppedByUser)
                return platform::kStoppedByUser;
            return kExtractOk;
        case CatalogTycho2: return readers.Tycho2(request);
        case CatalogUsnoA: return readers.Usno(request);
        case CatalogUcac2: return readers.Ucac2(request);
        case CatalogUcac3: return readers.Ucac3(request);
        case CatalogUcac4: return readers.Ucac4(request);
        default: return kExtractOk;
        }
    } catch (const platform::FileError& error) {
        // A reader's throwing open of a catalogue or index file would otherwise
        // leave the command with a half-written extract behind it.
        platform::ShowMessage(std::string("Error! ") + error.what(), platform::MessageButtons::Ok,
                              platform::MessageIcon::Stop);
        platform::RemoveFile(CatalogExtractPath());
        m_nStars = 0;
        return kExtractMissingFile;
    }
}

} // namespace catalog
