// The WCS card set of a plate solution and its writing into the image file:
// in place into the file's own header when the cards fit, otherwise by
// replacing the file with the new header and the file's own data unit.
#include "frame/ImageFrame.h"
#include "frame/io/FitsWcs.h"
#include "frame/io/FitsWriting.h"

#include "platform/AtomicFile.h"
#include "platform/File.h"
#include "platform/ProgressTracker.h"
#include "platform/Prompter.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kBlock = 2880;
// A header is looked for only this far: a damaged file must not be taken
// into memory whole.
constexpr std::size_t kMaxHeaderBytes = kBlock * 20000;
constexpr std::size_t kCopyChunk = std::size_t{1} << 20;

constexpr const char* kRewriteQuestion =
    "It is impossible to save WCS system without rewriting the file.\r\nRewrite?";

bool Digits(const std::string& s, std::size_t from, std::size_t to)
{
    if (from >= to)
        return false;
    for (std::size_t i = from; i < to; ++i)
        if (s[i] < '0' || s[i] > '9')
            return false;
    return true;
}

// Keywords of another linear part, projection parameter or distortion that
// wcslib would apply on top of the program's cards: PVi_m of either axis
// and the SIP coefficients (A_p_q, B_p_q, AP_p_q, BP_p_q, their _ORDER and
// _DMAX).
bool ForeignWcsKeyword(const std::string& key)
{
    if ((key.rfind("PV1_", 0) == 0 || key.rfind("PV2_", 0) == 0) && Digits(key, 4, key.size()))
        return true;
    for (const char* prefix : {"A_", "B_", "AP_", "BP_"}) {
        const std::string p = prefix;
        if (key.rfind(p, 0) != 0)
            continue;
        const std::string rest = key.substr(p.size());
        if (rest == "ORDER" || rest == "DMAX")
            return true;
        const std::size_t underscore = rest.find('_');
        if (underscore != std::string::npos && Digits(rest, 0, underscore) &&
            Digits(rest, underscore + 1, rest.size()))
            return true;
    }
    return false;
}

// The keywords of the program's own set and of the linear parts it replaces.
bool ReplacedWcsKeyword(const std::string& key)
{
    for (const char* own : {"WCSAXES", "CTYPE1", "CRPIX1", "CRVAL1", "CDELT1", "CUNIT1", "CTYPE2", "CRPIX2",
                            "CRVAL2", "CDELT2", "CUNIT2", "CROTA1", "CROTA2", "CD1_1", "CD1_2", "CD2_1",
                            "CD2_2", "PC1_1", "PC1_2", "PC2_1", "PC2_2", "PC001001", "PC001002", "PC002001",
                            "PC002002", "LONPOLE", "LATPOLE"})
        if (key == own)
            return true;
    return ForeignWcsKeyword(key);
}

// Takes every card of a replaced keyword out of header and returns them in
// their order, each without its trailing blanks.
std::vector<std::string> TakeReplacedWcsCards(std::string& header)
{
    std::vector<std::string> taken;
    std::size_t offset = 0;
    while (offset + 80 <= header.size()) {
        std::string key = header.substr(offset, 8);
        key.erase(key.find_last_not_of(' ') + 1);
        if (ReplacedWcsKeyword(key)) {
            std::string card = header.substr(offset, 80);
            card.erase(card.find_last_not_of(' ') + 1);
            taken.push_back(std::move(card));
            header.erase(offset, 80);
        } else {
            offset += 80;
        }
    }
    return taken;
}

// Keeps the file's own cards, which the program's set replaces, as HISTORY
// text: a reader applies none of them, and nothing the file said is lost.
// A card longer than a HISTORY text goes on as many lines as it takes.
void KeepAsHistory(std::string& header, const std::vector<std::string>& cards)
{
    constexpr std::size_t kHistoryText = 72;
    frame::AppendHistoryCard(header, frame::kReplacedWcsHistory);
    for (const std::string& card : cards)
        for (std::size_t from = 0; from < card.size(); from += kHistoryText)
            frame::AppendHistoryCard(header, card.substr(from, kHistoryText));
}

bool Finite(const FramePlateConstants& p)
{
    return std::isfinite(p.xi_x) && std::isfinite(p.eta_x) && std::isfinite(p.xi_y) && std::isfinite(p.eta_y) &&
           std::isfinite(p.xi_0) && std::isfinite(p.eta_0);
}

bool UsablePlate(const FramePlateConstants& p)
{
    const double det = p.xi_x * p.eta_y - p.xi_y * p.eta_x;
    return Finite(p) && std::isfinite(det) && det != 0;
}

// The header of the image file as it stands on disc.
struct DiscHeader {
    std::string text;       // the blocks up to and including the one with END
    std::int64_t bytes = 0; // their length: where the data unit starts
    int bitpix = 0, naxis = 0, naxis1 = 0, naxis2 = 0;
};

// Reads the file's primary header; false when the file is not FITS (no
// SIMPLE = T, no END card).
bool ReadDiscHeader(const std::string& path, DiscHeader& out)
{
    platform::File file(path, platform::File::Mode::Read);
    std::string block(kBlock, ' ');
    if (file.Read(block.data(), kBlock) != kBlock)
        return false;
    std::string simple;
    CImageFrame::ReadStringCard(block, "SIMPLE  ", simple);
    if (block.compare(0, 9, "SIMPLE  =") != 0 || simple.find('T') == std::string::npos)
        return false;
    std::string text = block;
    bool ended = CImageFrame::HasEndCard(block);
    while (!ended && text.size() < kMaxHeaderBytes) {
        if (file.Read(block.data(), kBlock) != kBlock)
            return false;
        ended = CImageFrame::HasEndCard(block);
        text += block;
    }
    if (!ended)
        return false;
    out.text = std::move(text);
    out.bytes = static_cast<std::int64_t>(out.text.size());
    CImageFrame::ReadIntCard(out.text, "BITPIX  ", out.bitpix);
    CImageFrame::ReadIntCard(out.text, "NAXIS   ", out.naxis);
    CImageFrame::ReadIntCard(out.text, "NAXIS1  ", out.naxis1);
    CImageFrame::ReadIntCard(out.text, "NAXIS2  ", out.naxis2);
    return true;
}

// Whether the file on disc holds the image this frame was loaded from: the
// same pixel type, two axes or more, and room for the loaded part at its
// corner.
bool IsImageOfFrame(const DiscHeader& d, const CImageFrame& f)
{
    const int bitpix = f.m_nBitpix == 17 ? 16 : f.m_nBitpix;
    return d.bitpix == bitpix && d.naxis >= 2 &&
           static_cast<std::int64_t>(d.naxis1) >= std::int64_t{f.m_nPartLeft} + f.m_nCols &&
           static_cast<std::int64_t>(d.naxis2) >= std::int64_t{f.m_nPartTop} + f.m_nRows;
}

bool UserAgrees(int quiet)
{
    if (quiet)
        return true;
    return platform::ShowMessage(kRewriteQuestion, platform::MessageButtons::YesNo, platform::MessageIcon::Question) ==
           platform::MessageAnswer::Yes;
}

// Replaces the file by header (blank-padded to whole blocks) followed by the
// file's own bytes from dataStart on, copied unchanged.
WcsSaveResult RewriteHeader(const std::string& path, std::string header, std::int64_t dataStart)
{
    header.resize((header.size() + kBlock - 1) / kBlock * kBlock, ' ');
    platform::File source(path, platform::File::Mode::Read);
    const std::int64_t length = source.Length();
    platform::AtomicFileWriter writer(path);
    writer.Write(header);
    platform::CProgressTracker tracker;
    std::vector<unsigned char> buffer(kCopyChunk);
    source.Seek(dataStart);
    for (std::int64_t done = dataStart; done < length;) {
        if (!tracker.Step(static_cast<double>(done - dataStart) / static_cast<double>(length - dataStart)))
            return WcsSaveResult::Stopped;
        const std::size_t got = source.Read(buffer.data(), buffer.size());
        if (got == 0)
            break;
        writer.Write(buffer.data(), got);
        done += static_cast<std::int64_t>(got);
    }
    writer.Commit();
    return WcsSaveResult::HeaderRewritten;
}

} // namespace

namespace frame {

bool WriteWcsCardSet(std::string& header, const FramePlateConstants& p, double centreRaHours,
                     double centreDecDegrees)
{
    if (!UsablePlate(p) || !std::isfinite(centreRaHours) || !std::isfinite(centreDecDegrees))
        return false;
    const double det = p.xi_x * p.eta_y - p.xi_y * p.eta_x;
    // The tangent point (xi = eta = 0) in the frame's pixels; FITS counts
    // from 1 at the centre of the first pixel.
    const double x0 = (p.xi_y * p.eta_0 - p.eta_y * p.xi_0) / det;
    const double y0 = (p.eta_x * p.xi_0 - p.xi_x * p.eta_0) / det;
    double ra = std::fmod(centreRaHours * 15, 360.0);
    if (ra < 0)
        ra += 360;

    // A header that already holds the program's set holds the file's own
    // cards as HISTORY since that first set.
    const bool firstSet = header.find(kOwnWcsComment) == std::string::npos;
    const std::vector<std::string> replaced = TakeReplacedWcsCards(header);

    if (firstSet) {
        CImageFrame::SetCommentCard(header, kOwnWcsComment);
        if (!replaced.empty())
            KeepAsHistory(header, replaced);
    }
    // WCSAXES first: the standard wants it before every other WCS card, and
    // the reader tells this set from the former convention by it.
    CImageFrame::SetIntCard(header, kStandardWcsMarkerKey, 2);
    CImageFrame::SetStringCard(header, "CTYPE1", "RA---TAN");
    CImageFrame::SetPreciseDoubleCard(header, "CRPIX1", x0 + 1);
    CImageFrame::SetPreciseDoubleCard(header, "CRVAL1", ra);
    CImageFrame::SetStringCard(header, "CUNIT1", "deg");
    CImageFrame::SetStringCard(header, "CTYPE2", "DEC--TAN");
    CImageFrame::SetPreciseDoubleCard(header, "CRPIX2", y0 + 1);
    CImageFrame::SetPreciseDoubleCard(header, "CRVAL2", centreDecDegrees);
    CImageFrame::SetStringCard(header, "CUNIT2", "deg");
    // The standard's intermediate coordinates are xi and eta themselves, in
    // degrees: the CD matrix is the plate's matrix divided by 3600. It holds
    // rotation, mirror and skew alike, which CDELT with CROTA cannot.
    CImageFrame::SetPreciseDoubleCard(header, "CD1_1", p.xi_x / 3600);
    CImageFrame::SetPreciseDoubleCard(header, "CD1_2", p.xi_y / 3600);
    CImageFrame::SetPreciseDoubleCard(header, "CD2_1", p.eta_x / 3600);
    CImageFrame::SetPreciseDoubleCard(header, "CD2_2", p.eta_y / 3600);
    return true;
}

std::string WcsSaveReportText(WcsSaveResult result)
{
    switch (result) {
    case WcsSaveResult::NotFits:
        return "WCS system was not written: the image file is not a FITS file of this frame";
    case WcsSaveResult::NoPlate:
        return "WCS system was not written: the frame has no plate solution";
    case WcsSaveResult::Stopped:
        return "WCS system was not written: stopped by the user";
    default:
        return std::string();
    }
}

} // namespace frame

WcsSaveResult CImageFrame::SaveWcs(int quiet)
{
    if (!m_bPlateSolved || !UsablePlate(m_plate))
        return WcsSaveResult::NoPlate;

    // Saving the frame writes its current pixels (processed, or only the
    // loaded part) under the file's name: only when the user says so, never
    // quietly.
    auto saveFrame = [this]() {
        struct WcsFlag {
            std::uint8_t& flag;
            explicit WcsFlag(std::uint8_t& f) : flag(f) { flag = 1; }
            ~WcsFlag() { flag = 0; }
        } wcsFlag(m_bWcsInHeader);
        return SaveFits() == 0 ? WcsSaveResult::FrameSaved : WcsSaveResult::Stopped;
    };

    if (m_strHeader.empty()) {
        if (quiet)
            return WcsSaveResult::NotFits;
        return UserAgrees(quiet) ? saveFrame() : WcsSaveResult::Declined;
    }

    frame::WriteWcsCardSet(m_strHeader, m_plate, m_dCentreRa, m_dCentreDec);

    DiscHeader disc;
    if (!ReadDiscHeader(m_strPath, disc) || !IsImageOfFrame(disc, *this)) {
        if (quiet)
            return WcsSaveResult::NotFits;
        return UserAgrees(quiet) ? saveFrame() : WcsSaveResult::Declined;
    }

    // The file's pixels: a loaded part starts at its corner.
    FramePlateConstants filePlate = m_plate;
    filePlate.xi_0 -= filePlate.xi_x * m_nPartLeft + filePlate.xi_y * m_nPartTop;
    filePlate.eta_0 -= filePlate.eta_x * m_nPartLeft + filePlate.eta_y * m_nPartTop;
    std::string header = disc.text;
    frame::WriteWcsCardSet(header, filePlate, m_dCentreRa, m_dCentreDec);

    if (static_cast<std::int64_t>(header.size()) <= disc.bytes) {
        // The block that holds END tells every reader where the data unit
        // starts: when cards were removed, blank cards keep END in the last
        // block of the old header. Whole blocks over the old ones, so that no
        // left-over card follows the new END.
        const std::size_t lastBlock = static_cast<std::size_t>(disc.bytes) - kBlock;
        const std::size_t end = header.size() - 80;
        if (end < lastBlock)
            header.insert(end, lastBlock - end, ' ');
        header.resize(static_cast<std::size_t>(disc.bytes), ' ');
        platform::File file(m_strPath, platform::File::Mode::Write);
        file.Write(header);
        file.Flush();
        file.Close();
        return WcsSaveResult::WrittenInPlace;
    }
    if (!UserAgrees(quiet))
        return WcsSaveResult::Declined;
    return RewriteHeader(m_strPath, std::move(header), disc.bytes);
}
