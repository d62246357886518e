// orvela.prp: items 1 to 64, packed little-endian, no header, no padding.
// One list of the items (VisitItems) drives both the writer and the reader,
// so their orders cannot drift apart.
#include "settings/Properties.h"

#include "platform/AtomicFile.h"
#include "platform/ByteOrder.h"
#include "platform/Cp1251.h"
#include "platform/File.h"
#include "platform/Folders.h"
#include "platform/Prompter.h"
#include "settings/SettingRanges.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace {

template <class Io, class P>
void VisitItems(Io& io, P& p)
{
    io.Int32(p.m_nReloadSeconds);        // 1
    io.Byte(p.m_bLoadLatest);            // 2
    io.WatchFolder(p.m_strWatchFolder);  // 3, 4
    io.Flag(p.m_bVariableExponent);      // 5
    io.Flag(p.m_bLorentzProfile);
    io.Flag(p.m_bMoffatProfile);
    io.Flag(p.m_bEllipticImages);
    io.Flag(p.m_bFloatingAperture);
    io.Flag(p.m_bCommonAB);
    io.Flag(p.m_bApertureCentring);      // 11
    io.Int32(p.m_nAperture);
    io.Double(p.m_dExponent);
    io.Text(p.m_strTelescopeName, 8);    // 14
    io.Double(p.m_dFocalLength);
    io.Double(p.m_dPixelSizeX);
    io.Double(p.m_dPixelSizeY);
    io.Double(p.m_dScaleX);
    io.Double(p.m_dScaleY);
    io.Double(p.m_dHeight);              // 20
    io.Int32(p.m_nLatDeg);
    io.Int32(p.m_nLatMin);
    io.Int32(p.m_nLatSec);
    io.Int32(p.m_nLonDeg);
    io.Int32(p.m_nLonMin);
    io.Int32(p.m_nLonSec);
    io.Text(p.m_strObservatoryName, 30); // 27
    io.Double(p.m_dTimeCorrection);
    io.Double(p.m_dPressure);
    io.Flag(p.m_bRefraction);            // 30
    io.Double(p.m_dTemperature);
    io.Flag(p.m_bEightConstants);
    io.Text(p.m_strMpcCode, 3);
    io.Flag(p.m_bNewScale);
    io.Int32(p.m_nIdentMinStars);        // 35
    io.Double(p.m_dIdentMaxResidual);
    io.Int32(p.m_nCatalogStars);
    io.Int32(p.m_nFrameStars);
    io.Double(p.m_dMinMotion);
    io.Double(p.m_dMotionMaxResidual);   // 40
    io.Double(p.m_dSignalLevel);
    io.Flag(p.m_bFieldCorrection);
    io.Flag(p.m_bLoadPartOfImage);
    io.Int32(p.m_nResidualUnit);
    io.Double(p.m_dCoordMaxResidual);    // 45
    io.Int32(p.m_nSolutionOrder);
    io.UInt32(p.m_nLocalMinStars);
    io.Double(p.m_dLocalMaxEmptySector);
    io.Int32(p.m_nBlinkFrequency);
    io.Flag(p.m_bWriteWcs);              // 50
    io.Flag(p.m_bMpcIncludeMagnitude);
    io.Flag(p.m_bMpcExtraDigit);
    io.Flag(p.m_bMpcExtraInfo);
    io.Flag(p.m_bNoDesignationDialog);
    io.Flag(p.m_bLatPositive);           // 55
    io.Flag(p.m_bLonPositive);
    io.Int16(p.m_nAutoContrastStyle);
    io.Flag(p.m_bOpticalCentreAtImageCentre);
    io.Flag(p.m_bUseOrientation);
    io.Double(p.m_dTheta);               // 60
    io.Double(p.m_dThetaTolerance);
    io.Flag(p.m_bUseOverexposed);
    io.Flag(p.m_bExternalCatalogModule);
    io.Flag(p.m_bVeryManyStars);         // 64
}

class Writer {
public:
    std::string bytes;

    void Byte(std::uint8_t v) { platform::AppendLE<std::uint8_t>(bytes, v); }
    void Flag(std::int32_t v) { Byte(v != 0 ? 1 : 0); }
    void Flag(bool v) { Byte(v ? 1 : 0); }
    void Int16(std::int16_t v) { platform::AppendLE<std::int16_t>(bytes, v); }
    void Int32(std::int32_t v) { platform::AppendLE<std::int32_t>(bytes, v); }
    void UInt32(std::uint32_t v) { platform::AppendLE<std::uint32_t>(bytes, v); }
    void Double(double v) { platform::AppendLE<double>(bytes, v); }
    void WatchFolder(const std::string& folder)
    {
        Int32(static_cast<std::int32_t>(folder.size()));
        bytes += folder;
    }
    // CP1251, cut to width or padded with blanks, no terminator.
    void Text(const std::string& text, std::size_t width) { bytes += platform::Cp1251Field(text, width); }
};

// Reads the items of an image; an item that is not wholly inside the image
// ends the reading and it and the later items keep their values, except that
// a text takes the bytes that are there.
class Reader {
public:
    explicit Reader(std::string_view image) : m_image(image) {}
    bool Ended() const { return m_ended; }

    void Byte(std::uint8_t& v)
    {
        if (const char* p = Take(1))
            v = static_cast<std::uint8_t>(*p);
    }
    void Flag(std::int32_t& v)
    {
        if (const char* p = Take(1))
            v = *p != 0 ? 1 : 0;
    }
    void Flag(bool& v)
    {
        if (const char* p = Take(1))
            v = *p != 0;
    }
    void Int16(std::int16_t& v)
    {
        if (const char* p = Take(2))
            v = platform::ReadLE<std::int16_t>(p);
    }
    void Int32(std::int32_t& v)
    {
        if (const char* p = Take(4))
            v = platform::ReadLE<std::int32_t>(p);
    }
    void UInt32(std::uint32_t& v)
    {
        if (const char* p = Take(4))
            v = platform::ReadLE<std::uint32_t>(p);
    }
    void Double(double& v)
    {
        if (const char* p = Take(8))
            v = platform::ReadLE<double>(p);
    }
    // Exactly N bytes; ApplyFileImage has checked that they are there.
    void WatchFolder(std::string& folder)
    {
        const char* p = Take(4);
        if (!p)
            return;
        const auto n = platform::ReadLE<std::int32_t>(p);
        if (const char* text = Take(static_cast<std::size_t>(n)))
            folder.assign(text, static_cast<std::size_t>(n));
    }
    // The CP1251 bytes up to the first zero byte; the padding blanks stay.
    void Text(std::string& text, std::size_t width)
    {
        if (m_ended)
            return;
        const std::size_t available = std::min(width, m_image.size() - m_pos);
        std::string_view field = m_image.substr(m_pos, available);
        m_pos += available;
        if (available < width)
            m_ended = true;
        const std::size_t zero = field.find('\0');
        if (zero != std::string_view::npos)
            field = field.substr(0, zero);
        text = platform::Cp1251ToUtf8(std::string(field));
    }

private:
    const char* Take(std::size_t count)
    {
        if (m_ended || count > m_image.size() - m_pos) {
            m_ended = true;
            return nullptr;
        }
        const char* p = m_image.data() + m_pos;
        m_pos += count;
        return p;
    }

    std::string_view m_image;
    std::size_t m_pos = 0;
    bool m_ended = false;
};

std::string SettingsPath()
{
    return platform::DataFolder() + "orvela.prp";
}

// The start of the settings file, no longer than the largest layout: bytes
// past it are never read, so a huge file allocates nothing huge.
std::string ReadSettingsFile(const std::string& path)
{
    platform::File file(path, platform::File::Mode::Read);
    constexpr std::int64_t kLargest =
        CProperties::kPrpHeadSize + CProperties::kMaxWatchFolder + CProperties::kPrpTailSize;
    const std::int64_t length = std::min(file.Length(), kLargest);
    std::string bytes(static_cast<std::size_t>(length), '\0');
    bytes.resize(file.Read(bytes.data(), bytes.size()));
    return bytes;
}

} // namespace

std::string CProperties::EncodeFileImage() const
{
    Writer writer;
    VisitItems(writer, *this);
    return std::move(writer.bytes);
}

CProperties::PrpStatus CProperties::ApplyFileImage(std::string_view image)
{
    // The watch-folder length must fit the image before anything is taken:
    // a length that runs past the end marks a damaged file, not a short one.
    if (image.size() >= kPrpHeadSize) {
        const auto n = platform::ReadLE<std::int32_t>(image.data() + 5);
        if (n < 0 || static_cast<std::size_t>(n) > kMaxWatchFolder ||
            static_cast<std::size_t>(n) > image.size() - kPrpHeadSize)
            return PrpStatus::Misfit;
    }
    Reader reader(image);
    VisitItems(reader, *this);
    return reader.Ended() ? PrpStatus::Short : PrpStatus::Complete;
}

void CProperties::Load()
{
    m_bExternalCatalogModule = 0;
    m_bVeryManyStars = 0;

    const std::string path = SettingsPath();
    const std::string image = ReadSettingsFile(path);
    // Taken into a copy: a misfitting file leaves every item at its start
    // value, and an item out of its range goes back to its start value.
    CProperties taken(*this);
    if (taken.ApplyFileImage(image) == PrpStatus::Misfit) {
        m_bPrpRefused = true;
        platform::ShowMessage(path + ": the settings file is damaged. The program starts with default settings; "
                                     "the file is kept until the settings are confirmed in Properties.",
                              platform::MessageButtons::Ok, platform::MessageIcon::Exclamation);
    } else {
        const std::vector<settings::SettingReset> resets = settings::ResetOutOfRange(taken, *this);
        *this = std::move(taken);
        m_bPrpRefused = false;
        if (!resets.empty()) {
            std::string text = path + ": эти настройки вне допустимых пределов, взяты значения по умолчанию:\r\n";
            for (const settings::SettingReset& reset : resets)
                text += "    " + reset.name + ": в файле " + reset.read + ", взято " + reset.used + "\r\n";
            text += "Остальные настройки загружены из файла. Проверьте названные настройки "
                    "(Настройки → Свойства) и подтвердите их кнопкой OK.";
            platform::ShowMessage(text, platform::MessageButtons::Ok, platform::MessageIcon::Exclamation);
        }
    }
    if (!m_bFieldCorrectionLoaded)
        m_bFieldCorrection = 0;
    LoadCatalogFolders();
}

void CProperties::Save()
{
    if (!m_bPrpRefused)
        platform::ReplaceFileAtomically(SettingsPath(), EncodeFileImage());
    // Told like orvela.prp's failure: folders confirmed but not stored would
    // be gone at the next start without a word.
    if (!m_bCatRefused)
        platform::ReplaceFileAtomically(platform::DataFolder() + "cat.prp", EncodeCatalogFolders());
}
