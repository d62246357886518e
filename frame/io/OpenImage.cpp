// Opening an image file into a frame: the choice of the reader by the file's
// first bytes or its extension, the per-image resets, the date of a file that
// gives none, the display levels and bright points of the new image, and
// "phw.bin". Also the reader of ".log" result files, whose measurement
// records are added to the frame already loaded.
#include "frame/ImageFrame.h"
#include "frame/io/ImageReaderSupport.h"
#include "frame/io/ImageReaders.h"

#include "settings/Properties.h"
#include "astro/Dates.h"
#include "astro/TextNumbers.h"
#include "platform/AtomicFile.h"
#include "platform/ByteOrder.h"
#include "platform/CRuntime.h"
#include "platform/File.h"
#include "platform/FileError.h"
#include "platform/Prompter.h"
#include "platform/FileTimes.h"
#include "platform/Folders.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <utility>

namespace {

// ---- The readers ------------------------------------------------------------
// The frame's reader members as the entries of the reader table.

int SbigReader(CImageFrame& frame, const std::string& path)
{
    return frame.ReadSbig(path);
}

int FitsReader(CImageFrame& frame, const std::string& path)
{
    return frame.ReadFits(path);
}

int BmpReader(CImageFrame& frame, const std::string& path)
{
    return frame.ReadBmp(path);
}

int PartialFrameReader(CImageFrame& frame, const std::string& path)
{
    return frame.ReadPartialFrame(path);
}

int ImgReader(CImageFrame& frame, const std::string& path)
{
    return frame.ReadImg(path);
}

int JpegReader(CImageFrame& frame, const std::string& path)
{
    return frame.ReadJpeg(path);
}

int TiffIntelReader(CImageFrame& frame, const std::string& path)
{
    return frame.ReadTiffIntel(path);
}

int TiffMotorolaReader(CImageFrame& frame, const std::string& path)
{
    return frame.ReadTiffMotorola(path);
}

frame::ImageReaders g_readers = frame::DefaultImageReaders();

// The extension of the file name in path (after its last '.', when that is
// not the name's first character), in lower case; empty when none. Only the
// name counts: a folder such as "run.logs" says nothing about the file.
std::string LowerExtension(const std::string& path)
{
    const std::size_t slash = path.find_last_of("/\\");
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const std::size_t dot = path.rfind('.');
    if (dot == std::string::npos || dot <= nameStart)
        return {};
    std::string ext = path.substr(dot + 1);
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext;
}

// Records the size of the image opened last in "phw.bin" (DataFolder): its
// columns and rows as little-endian 32-bit integers, written through the
// atomic replace. A file that already holds them (a batch of frames of one
// camera) is left as it is: a new file of the same bytes cost more than
// reading a small frame, waiting for the disc or not.
void RecordImageSize(int cols, int rows)
{
    const std::string path = platform::DataFolder() + "phw.bin";
    std::string size;
    platform::AppendLE<std::int32_t>(size, cols);
    platform::AppendLE<std::int32_t>(size, rows);
    std::string held(size.size() + 1, '\0');
    platform::File file;
    if (file.TryOpen(path, platform::File::Mode::Read))
        held.resize(file.Read(held.data(), held.size()));
    file.Close();
    if (held != size)
        platform::ReplaceFileAtomically(path, size);
}

} // namespace

namespace frame {

ImageReaders DefaultImageReaders()
{
    return ImageReaders{SbigReader, FitsReader, BmpReader,       PartialFrameReader,
                        ImgReader,  JpegReader, TiffIntelReader, TiffMotorolaReader};
}

ImageReaders SetImageReaders(const ImageReaders& readers)
{
    const ImageReaders previous = g_readers;
    g_readers = readers;
    return previous;
}

} // namespace frame

void CImageFrame::SwapContents(CImageFrame& other)
{
    CImageFrame held(std::move(other));
    other = std::move(*this);
    *this = std::move(held);
    // held still points at the chart that *this took over.
    held.m_pSkyChart = nullptr;
}

namespace {

// Tells once per DataFolder that "phw.bin" cannot be written there (an
// installed program's read-only folder): the image opens all the same, and
// the meteor search then reads an older size or none.
void ReportSizeFileOnce(const platform::FileError& error)
{
    static std::string toldFor;
    if (toldFor == platform::DataFolder())
        return;
    toldFor = platform::DataFolder();
    platform::ShowFileError(error, platform::MessageIcon::Exclamation);
}

// What the frame keeps from one image to the next of the same night: the
// site dark already read (about 75 MB), the zenith camera's star tables and
// the previous path. The fresh frame an image is read into takes them for
// the read, and hands them back when the read fails.
void MoveOpenCaches(CImageFrame& to, CImageFrame& from)
{
    to.m_siteDarkBlock = std::move(from.m_siteDarkBlock);
    to.m_ppSiteDark = std::exchange(from.m_ppSiteDark, nullptr);
    to.m_strSiteDarkName = std::move(from.m_strSiteDarkName);
    from.m_strSiteDarkName.clear();
    to.m_siteDarkSteps = std::exchange(from.m_siteDarkSteps, {});
    to.m_dSiteDarkStepsScale = std::exchange(from.m_dSiteDarkStepsScale, 0);
    to.m_nSiteDarkStepsSide = std::exchange(from.m_nSiteDarkStepsSide, 0);
    to.m_zenithStarTables = std::move(from.m_zenithStarTables);
    for (std::vector<double>& table : from.m_zenithStarTables)
        table.clear();
    to.m_strPreviousPath = std::move(from.m_strPreviousPath);
    from.m_strPreviousPath.clear();
}

// Gives the caches back to the frame shown unless the new image was taken.
class OpenCachesLent {
public:
    OpenCachesLent(CImageFrame& shown, CImageFrame& next) : m_shown(shown), m_next(next)
    {
        MoveOpenCaches(m_next, m_shown);
    }
    ~OpenCachesLent()
    {
        if (!m_taken)
            MoveOpenCaches(m_shown, m_next);
    }
    OpenCachesLent(const OpenCachesLent&) = delete;
    OpenCachesLent& operator=(const OpenCachesLent&) = delete;
    void Taken() { m_taken = true; }

private:
    CImageFrame& m_shown;
    CImageFrame& m_next;
    bool m_taken = false;
};

} // namespace

int CImageFrame::Open(const std::string& path, CProperties* settings)
{
    const std::string extension = LowerExtension(path);
    if (extension == "log") {
        m_bHasXyPosition = 0;
        ReadObjectLog(path);
        return 0;
    }

    // The new image is read into a fresh frame and taken over only when its
    // reader succeeded, so that a file that fails loses nothing of the frame
    // shown (its image, marks and title). The fresh frame starts with the
    // cleared state of a new image.
    m_pSettings = settings;
    CImageFrame next;
    next.m_dScaleX = -1;
    next.m_dScaleY = -1;
    next.m_pSettings = settings;
    OpenCachesLent caches(*this, next);

    char magic[3] = {0, 0, 0};
    {
        platform::File file(path, platform::File::Mode::Read);
        for (char& m : magic) {
            unsigned char byte = 0;
            if (!file.ReadByte(byte))
                break;
            m = static_cast<char>(byte);
        }
        next.m_fileStatus.fullName = path;
        next.m_fileStatus.size = file.Length();
        platform::ModificationTime(path, next.m_fileStatus.modifiedTime);
        platform::CreationTime(path, next.m_fileStatus.createdTime);
    }
    auto magicIs = [&magic](const char* text) { return std::strncmp(magic, text, std::strlen(text)) == 0; };

    const frame::ImageReaders readers = g_readers;
    bool called = false;
    auto call = [&](frame::ImageReaders::Reader reader) {
        called = true;
        return reader(next, path);
    };

    int result = -1;
    if (magicIs("ST-") || magicIs("SBI"))
        result = call(readers.sbig);
    else if (magicIs("SIM"))
        result = call(readers.fits);
    else if (magicIs("BM"))
        result = call(readers.bmp);
    else if (magicIs("ORV"))
        result = call(readers.partialFrame);
    // TIFF files, which the frame reads as well, by their byte-order mark
    // and the first byte of 42.
    else if (std::memcmp(magic, "II*", 3) == 0)
        result = call(readers.tiffIntel);
    else if (std::memcmp(magic, "MM\0", 3) == 0)
        result = call(readers.tiffMotorola);
    // The name is asked only when no magic chose a reader: a FITS file named
    // .img or .jpg that fails is not read again as something else.
    if (!called && extension == "img")
        result = call(readers.img);
    if (!called && extension == "jpg") {
        result = call(readers.jpeg);
        // JPEG frames span their whole value range (kept in memory only).
        if (settings)
            settings->m_nAutoContrastStyle = 2;
    }
    if (result != 0)
        return result;

    // The old image's sky chart belongs to it; the new one gets its own
    // when asked.
    if (m_pSkyChart) {
        if (SkyChartReleaser release = GetSkyChartReleaser())
            release(m_pSkyChart);
        m_pSkyChart = nullptr;
    }
    SwapContents(next);
    caches.Taken();

    if (m_nYear < 1) {
        if (!m_bHasXyPosition) {
            AskDateTime();
        } else {
            const platform::LocalTime t = platform::ToLocalTime(m_fileStatus.modifiedTime);
            frame::SetObservationTime(*this, t.day, t.month, t.year, t.hour, t.minute, t.second);
        }
    }
    m_bLoaded = 1;
    ComputeDisplayLevels(settings ? settings->m_nAutoContrastStyle : 0);
    FindBrightPoints();
    try {
        RecordImageSize(m_nCols, m_nRows);
    } catch (const platform::FileError& error) {
        ReportSizeFileOnce(error);
    }
    return 0;
}

void CImageFrame::ReadObjectLog(const std::string& path)
{
    platform::File file(path, platform::File::Mode::Read);
    while (astro::HasMoreText(file)) {
        double type = 0;
        double subType = 0;
        astro::ReadReals2(file, type, subType);
        if (type == 1.0) {
            double v[9] = {};
            astro::ReadReals9(file, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8]);
            AddMeasuredObject(v[7], v[8], 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, -1, 0.0, 0.0);
        }
        astro::SkipLine(file);
    }
}
