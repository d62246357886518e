/*
 * Packs the remembered coordinate search into 28 bytes and back, checks typed positions and
 * converts them to and from decimal hours and degrees. The conversion to decimal values checks no
 * ranges, so CheckCoordSearchPosition has to run first where they matter. The sign of Dec travels
 * in South, since zero degrees cannot carry one.
 */
#include "catalog/CoordSearch.h"

#include "astro/Angles.h"
#include "catalog/FixedSettingsFile.h"
#include "platform/ByteOrder.h"
#include "platform/Cp1251.h"
#include "platform/Folders.h"

#include <cmath>
#include <cstring>

namespace catalog {

std::array<unsigned char, kCoordSearchFileSize> EncodeCoordSearchSettings(const CoordSearchSettings& s)
{
    std::array<unsigned char, kCoordSearchFileSize> b{};
    // The copies below take exactly 5 and 7 bytes, so the converted texts must be at least that
    // long.
    const std::string number = platform::Utf8ToCp1251(PadWithZeros(s.Number, 5));
    const std::string designation = platform::Utf8ToCp1251(PadWithZeros(s.Designation, 7));
    std::memcpy(b.data(), number.data(), 5);
    std::memcpy(b.data() + 5, designation.data(), 7);
    platform::WriteLE<double>(b.data() + 12, s.Ra);
    platform::WriteLE<double>(b.data() + 20, s.Dec);
    return b;
}

bool DecodeCoordSearchSettings(const unsigned char* bytes, std::size_t size, CoordSearchSettings& s)
{
    // Tested before the first assignment, so a refused input leaves s as it was.
    if (size < kCoordSearchFileSize)
        return false;
    // The length is given because the stored text has no terminator.
    s.Number = platform::Cp1251ToUtf8(std::string(reinterpret_cast<const char*>(bytes), 5));
    s.Designation = platform::Cp1251ToUtf8(std::string(reinterpret_cast<const char*>(bytes) + 5, 7));
    s.Ra = platform::ReadLE<double>(bytes + 12);
    s.Dec = platform::ReadLE<double>(bytes + 20);
    return true;
}

std::string CoordSearchSettingsPath() { return platform::DataFolder() + kCoordSearchFileName; }

bool LoadCoordSearchSettings(CoordSearchSettings& s)
{
    // A short file would leave the position half read: it counts as missing.
    return detail::LoadFixedSettingsFile<kCoordSearchFileSize>(CoordSearchSettingsPath(), s,
                                                               DecodeCoordSearchSettings);
}

void SaveCoordSearchSettings(const CoordSearchSettings& s)
{
    detail::SaveFixedSettingsFile(CoordSearchSettingsPath(), EncodeCoordSearchSettings(s));
}

std::string CheckCoordSearchPosition(const CentrePosition& p)
{
    // The limits here and below are inclusive, so 24 hours or 60 minutes pass.
    if (p.RaHours < 0 || p.RaHours > 24)
        return "Invalid R. a. hour";
    if (p.RaMinutes < 0 || p.RaMinutes > 60)
        return "Invalid R. a. minutes";
    // Comparisons with NaN are false, so the negated form refuses it where a plain "< 0" would let
    // it through.
    if (!(p.RaSeconds >= 0) || p.RaSeconds > 60)
        return "Invalid R. a. seconds";
    if (p.DecDegrees < -90 || p.DecDegrees > 90)
        return "Invalid Dec. deg.";
    if (p.DecMinutes < 0 || p.DecMinutes > 60)
        return "Invalid Dec. minutes";
    if (!(p.DecSeconds >= 0) || p.DecSeconds > 60)
        return "Invalid Dec. seconds";
    return {};
}

void CoordSearchPositionValue(const CentrePosition& p, double& raHours, double& decDegrees)
{
    raHours = p.RaHours + p.RaMinutes / 60.0 + p.RaSeconds / 3600.0;
    // The parts are summed as absolute values and the sign is applied once: 5 degrees 30 minutes
    // south gives 5.5, then -5.5. Adding minutes to -5 would give -4.5.
    decDegrees = AbsInt(p.DecDegrees) + AbsInt(p.DecMinutes) / 60.0 + std::fabs(p.DecSeconds) / 3600.0;
    if (p.South)
        decDegrees = -decDegrees;
}

CentrePosition CoordSearchPositionFromValues(double raHours, double decDegrees)
{
    // Rounded at the millisecond the centre line prints: a cut second would
    // print 60.
    const astro::RoundedSexagesimal r = astro::RoundSexagesimal(raHours, 3, 24);
    const astro::RoundedSexagesimal d = astro::RoundSexagesimal(decDegrees, 3);
    CentrePosition p;
    // RA has no separate sign flag, so its hours come from the signed whole.
    p.RaHours = r.SignedWhole();
    p.RaMinutes = r.minutes;
    p.RaSeconds = r.seconds;
    p.DecDegrees = static_cast<int>(d.whole);
    p.DecMinutes = d.minutes;
    p.DecSeconds = d.seconds;
    // Taken from the value before rounding, so a tiny negative Dec whose parts all round to zero
    // is still south.
    p.South = decDegrees < 0;
    return p;
}

} // namespace catalog
