#include "settings/Properties.h"

#include "platform/ByteOrder.h"
#include "platform/File.h"
#include "platform/FileFinder.h"
#include "platform/Folders.h"
#include "settings/EphemerisFiles.h"

CProperties::CProperties()
{
    ProbeEphemerisFiles();
    ReadFieldCorrection();
}

void CProperties::ProbeEphemerisFiles()
{
    m_bEphemerisAvailable = settings::EphemerisFilesFound() ? 1 : 0;
}

void CProperties::ReadFieldCorrection()
{
    m_bFieldCorrectionLoaded = 0;
    m_nFieldCorrHeader = 1;
    m_nFieldCorrNx = 0;
    m_nFieldCorrNy = 0;
    m_ppFieldCorrX.clear();
    m_ppFieldCorrY.clear();

    platform::File file;
    if (!file.TryOpen(platform::DataFolder() + "corrfld.bin", platform::File::Mode::Read))
        return;
    const std::int64_t length = file.Length();
    std::int32_t header = 0, nx = 0, ny = 0;
    if (!platform::ReadLE(file, header) || !platform::ReadLE(file, nx) || !platform::ReadLE(file, ny))
        return;
    // The counts are checked against the file's size before anything is
    // allocated: a grid that does not fit is treated as a missing file.
    if (nx <= 0 || ny <= 0)
        return;
    const std::int64_t nodes = static_cast<std::int64_t>(nx) * ny;
    if (nodes > (length - 12) / 8)
        return;

    std::vector<unsigned char> body(static_cast<std::size_t>(nodes) * 8);
    if (file.Read(body.data(), body.size()) != body.size())
        return;
    std::vector<std::vector<std::int32_t>> gx(nx, std::vector<std::int32_t>(ny));
    std::vector<std::vector<std::int32_t>> gy(nx, std::vector<std::int32_t>(ny));
    const unsigned char* p = body.data();
    for (std::int32_t i = 0; i < nx; ++i) {
        for (std::int32_t j = 0; j < ny; ++j) {
            gx[i][j] = platform::ReadLE<std::int32_t>(p);
            gy[i][j] = platform::ReadLE<std::int32_t>(p + 4);
            p += 8;
        }
    }
    m_nFieldCorrHeader = header;
    m_nFieldCorrNx = nx;
    m_nFieldCorrNy = ny;
    m_ppFieldCorrX = std::move(gx);
    m_ppFieldCorrY = std::move(gy);
    m_bFieldCorrectionLoaded = 1;
}

void CProperties::SetLoadLatest(std::uint8_t loadLatest, int reloadSeconds, const std::string& watchFolder)
{
    m_bLoadLatest = loadLatest;
    m_nReloadSeconds = reloadSeconds;
    m_strWatchFolder = watchFolder;
}

void CProperties::GetLoadLatest(std::uint8_t* loadLatest, int* reloadSeconds, std::string* watchFolder) const
{
    *loadLatest = m_bLoadLatest;
    *reloadSeconds = m_nReloadSeconds;
    *watchFolder = m_strWatchFolder;
}

int CProperties::DoModal()
{
    const int result = RunPropertySheet();
    // The user has now seen and confirmed every value: a refused orvela.prp
    // may be replaced by the next save, and so may a cat.prp that could not be read.
    if (result == IDOK)
        m_bPrpRefused = m_bCatRefused = false;
    return result;
}

int CProperties::RunPropertySheet()
{
    PropertySheetPrompt prompt;
    prompt.properties = this;
    return platform::CurrentPrompter().RunDialog("CIPropertySheet", prompt) ? IDOK : IDCANCEL;
}
