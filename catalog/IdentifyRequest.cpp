/*
 * Turns the settings, a frame's header and plate constants, and the remembered query into the
 * numbers an identification starts from. SignedMinutes serves both the header pointing and the
 * remembered centre, so IsNearRequest and IsSameRequest can subtract them without conversion. The
 * scale FieldScale finds sizes the field in DefaultFieldExtents, and PairCount feeds the time
 * model. Most of it is plain arithmetic; FieldScale, however, may write into the settings, and
 * FindCatalogModule tries files on disk.
 */
#include "catalog/IdentifyRequest.h"

#include "astro/AstroConstants.h"
#include "frame/ImageFrame.h"
#include "settings/Properties.h"
#include "platform/CRuntime.h"
#include "platform/File.h"
#include "platform/Folders.h"

#include <cmath>

namespace identify {

double SignedMinutes(int degrees, int minutes, double seconds, bool south)
{
    // The flag is needed because an int cannot hold -0: 0° 30' south comes as 0, 30 and south, and
    // gives -30. The sign is applied to the sum of absolute parts, so -5° 30' gives -(300 + 30) =
    // -330, where a plain sum would give -270.
    if (degrees < 0 || south)
        return -(std::fabs(degrees * 60.0) + std::fabs(static_cast<double>(minutes)) + std::fabs(seconds / 60.0));
    return degrees * 60.0 + minutes + seconds / 60.0;
}

double FieldScale(CProperties& settings, const CImageFrame& frame)
{
    // One scale below the limit fails the test for both, and the next block then overwrites both,
    // including the one that was usable.
    if (settings.m_dScaleX >= 0.00001 && settings.m_dScaleY >= 0.00001)
        return settings.m_dScaleX;
    if (settings.m_dFocalLength > 0 && settings.m_dPixelSizeX > 0 && settings.m_dPixelSizeY > 0) {
        // Pixel size over focal length is an angle in radians, so both must be in the same unit,
        // here millimetres: 0.009 mm at 1000 mm gives about 1.856 arc seconds per pixel.
        const double k = astro::Arcs206265 / settings.m_dFocalLength;
        // Once stored, scales of at least 0.00001 are returned by the first test of later calls,
        // and the focal length is not consulted again until one of them is reset.
        settings.m_dScaleX = settings.m_dPixelSizeX * k;
        settings.m_dScaleY = settings.m_dPixelSizeY * k;
        return settings.m_dScaleX;
    }
    if (frame.m_bPlateSolved) {
        const FramePlateConstants& p = frame.m_plate;
        // The determinant is the area one pixel covers, and its root the mean side, whatever the
        // rotation; fabs takes care of a mirrored frame. A quarter turn with xi_y = 2, eta_x = -2
        // and zeros elsewhere gives sqrt(4) = 2.
        const double scale = std::sqrt(std::fabs(p.xi_x * p.eta_y - p.xi_y * p.eta_x));
        if (std::isfinite(scale) && scale > 0)
            return scale;
    }
    return 0;
}

std::string NotIdentifiedMessage(double scaleX, double scaleY, const CProperties& settings)
{
    std::string text = "Звездное поле не отождествлено.\r\n";
    text += platform::Format("Принятый масштаб: %.3f\"/px по X, %.3f\"/px по Y", scaleX, scaleY);
    // Sizes are kept in millimetres and shown in micrometres, hence the factor 1000: 0.009 is
    // printed as 9.0.
    if (settings.m_dFocalLength > 0 && settings.m_dPixelSizeX > 0)
        text += platform::Format(" (фокусное расстояние %.1f мм, пиксель %.1f x %.1f мкм)", settings.m_dFocalLength,
                                 settings.m_dPixelSizeX * 1000.0, settings.m_dPixelSizeY * 1000.0);
    text += ".\r\nЧаще всего причина - неверный масштаб: проверьте фокусное расстояние и размер пикселя "
            "(Настройки → Свойства, страница \"Телескоп\").";
    return text;
}

void HeaderPointing(const CImageFrame& frame, double& raMinutes, double& decArcmin)
{
    raMinutes = frame.m_nRaHours * 60.0 + frame.m_nRaMinutes + frame.m_dRaSeconds / 60.0;
    decArcmin = SignedMinutes(frame.m_nDecDegrees, frame.m_nDecMinutes, frame.m_dDecSeconds, frame.m_bDecNegative != 0);
}

void DefaultFieldExtents(int columns, int rows, double scaleX, bool veryManyStars, double& width, double& height)
{
    // Both from the x scale: the catalogue field is square in pixels of x.
    width = 2.0 * columns * scaleX;
    height = 2.0 * rows * scaleX;
    if (veryManyStars) {
        // The 0.5 cancels the doubling above and leaves the frame's own size plus a tenth: 1000
        // columns at 2 arc seconds give 4000, reduced to 2200.
        width *= 0.5 * 1.1;
        height *= 0.5 * 1.1;
    }
}

catalog::ExtractionRequest RememberedRequest(const catalog::CatalogQuerySettings& s)
{
    catalog::ExtractionRequest r;
    r.Code = s.Catalog;
    r.RaCenter = std::fabs(s.RaHours * 60.0 + s.RaMinutes + s.RaSeconds / 60.0);
    r.DecCenter = SignedMinutes(s.DecDegrees, s.DecMinutes, s.DecSeconds, s.DecNegative != 0);
    r.RaSize = s.SizeRa;
    r.DecSize = s.SizeDec;
    r.MagMin = s.MagMin;
    r.MagMax = s.MagMax;
    r.Source = s.Source;
    return r;
}

bool IsNearRequest(double raMinutes, double decArcmin, const catalog::ExtractionRequest& previous)
{
    // A field never confirmed has no extent to compare with.
    if (!(previous.RaSize > 0) || !(previous.DecSize > 0))
        return false;
    // The differences are divided by the extents, so each pair must share a unit. With an extent
    // of 4 and a centre of 100, 100.7 is near (0.175) and 101 is not (0.25).
    return std::fabs(raMinutes - previous.RaCenter) / previous.RaSize < 0.2 &&
           std::fabs(decArcmin - previous.DecCenter) / previous.DecSize < 0.2;
}

bool IsSameRequest(const catalog::ExtractionRequest& request, const catalog::ExtractionRequest& previous)
{
    constexpr double kOneSixtieth = 1.0 / 60.0;
    // A NaN in either request makes its comparison false, so such a request never counts as the
    // same.
    return std::fabs(request.RaCenter - previous.RaCenter) < kOneSixtieth &&
           std::fabs(request.DecCenter - previous.DecCenter) < kOneSixtieth &&
           std::fabs(request.RaSize - previous.RaSize) < kOneSixtieth &&
           std::fabs(request.DecSize - previous.DecSize) < kOneSixtieth &&
           std::fabs(request.MagMin - previous.MagMin) < 0.1 && std::fabs(request.MagMax - previous.MagMax) < 0.1 &&
           request.Code == previous.Code && request.Source == previous.Source;
}

bool FindCatalogModule(bool enabled, std::string& folder, std::int64_t& length)
{
    if (!enabled)
        return false;
    // The first file that opens ends the search, even a placeholder of a few bytes, which thus
    // hides a real module in a later folder. The name is appended directly, so the folders must
    // end with a separator. Without a find, folder and length keep the caller's values.
    for (const std::string* f : {&platform::DataFolder(), &platform::ProgramFolder(), &platform::ResultsFolder()}) {
        platform::File file;
        if (file.TryOpen(*f + "catalog.exe", platform::File::Mode::Read)) {
            folder = *f;
            length = file.Length();
            return true;
        }
    }
    return false;
}

std::int64_t PairCount(std::int64_t n)
{
    if (n < 2)
        return 0;
    // Halve the even factor first: exact over the whole range that fits.
    return n % 2 == 0 ? (n / 2) * (n - 1) : n * ((n - 1) / 2);
}

IdentificationTimeModel ComputeIdentificationTimeModel(int rows, int columns, int frameStars, int catalogStars,
                                                       bool newScale)
{
    const std::int64_t pf = PairCount(frameStars);
    const std::int64_t pc = PairCount(catalogStars);
    IdentificationTimeModel m;
    // Multiplying by 0.67 first makes the product a double, so rows times columns cannot overflow
    // an int.
    m.detection = rows * 0.67 * columns / 25000000.0;
    m.measured = frameStars * 6.68 / 100.0;
    // 197,995,050 is the pair-of-pairs count of 200 catalogue stars.
    // Beyond about 3e9 pairs (a settings file far outside the dialog's
    // range) the count of pairs of pairs leaves 64 bits; there the real
    // product serves.
    const double pairsOfPairs = pc < 3000000000LL ? static_cast<double>(PairCount(pc))
                                                  : static_cast<double>(pc) * static_cast<double>(pc - 1) / 2.0;
    // Scaled so that 200 catalogue stars weigh 8.6: they form 19900 pairs, and those form
    // 197,995,050 pairs of pairs.
    m.catalogPairs = pairsOfPairs * 8.6 / 197995050.0;
    // 4950 is the pair count of 100 frame stars.
    m.imagePairs1 = static_cast<double>(pf) * 27.0 / 4950.0;
    m.imagePairs2 = static_cast<double>(pf) * 2.0 / 4950.0;
    const double imageFactor = newScale ? 200.0 : 1.0;
    // Only the total carries the factor; the stored image weights stay those of a single scale.
    // For 100 frame stars the image part adds 27 + 2 = 29, or 5800 with a new scale.
    m.total = m.detection + m.measured + m.catalogPairs + imageFactor * m.imagePairs1 + imageFactor * m.imagePairs2;
    return m;
}

} // namespace identify
