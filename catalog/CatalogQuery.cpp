/*
 * Holds the logic behind a catalogue query, apart from any dialog. The settings travel between a
 * struct and a packed little-endian file; the centre travels between text, radians and
 * CentrePosition, which keeps absolute declination parts and a separate south flag.
 * CheckCatalogQuery tests a parsed centre together with the typed sizes and magnitudes and returns
 * both the numbers and the messages. The remaining functions derive starting values from an image,
 * namely the field size and the object text, and list the ephemeris files that were not found.
 */
#include "catalog/CatalogQuery.h"

#include "astro/Angles.h"
#include "astro/AstroConstants.h"
#include "astro/NumberTokens.h"
#include "astro/TextFields.h"
#include "catalog/FixedSettingsFile.h"
#include "platform/ByteOrder.h"
#include "platform/CRuntime.h"
#include "platform/File.h"
#include "platform/Folders.h"
#include "settings/EphemerisFiles.h"

#include <climits>
#include <cmath>
#include <string_view>

namespace catalog {

namespace {

// Only A to Z count, and a position past the end is simply no capital, so callers need not check
// the length first.
bool IsCapital(std::string_view name, std::size_t pos)
{
    return pos < name.size() && name[pos] >= 'A' && name[pos] <= 'Z';
}

// atoi of the name from pos on; past the end there is nothing to read.
int LeadingIntFrom(std::string_view name, std::size_t pos)
{
    if (pos >= name.size())
        return 0;
    // The copy gives atoi a terminated string, which a string_view does not promise.
    return platform::CrtAtoi(std::string(name.substr(pos)).c_str());
}

// Spellings are compared byte for byte, so each letter case that should match needs its own text.
struct BodyRow {
    const char* texts[6];
    const char* object;
};

// Searched row by row; a later match replaces an earlier one. The numbers are
// the engine's body numbers.
constexpr BodyRow kBodies[] = {
    {{"Mer", "MER", "mer", "Мер", "МЕР", "мер"}, "-1 Mercury"},
    {{"Ven", "ven", "VEN", "ВЕН", "Вен", "вен"}, "-2 Venus"},
    {{"Mar", "mar", "MAR", "Мар", "МАР", "мар"}, "-4 Mars"},
    {{"Jup", "JUP", "jup", "Юпи", "ЮПИ", "юпи"}, "-5 Jupiter"},
    {{"Sat", "SAT", "sat", "сат", "Сат", "САТ"}, "-6 Saturn"},
    {{"URA", "Ura", "ura", "ура", "Ура", "УРА"}, "-7 Uranus"},
    {{"NEP", "Nep", "nep", "Неп", "НЕП", "неп"}, "-8 Neptune"},
    {{"Plu", "PLU", "plu", "плу", "Плу", "ПЛУ"}, "-9 Pluto"},
    {{"Moo", "MOO", "moo", "Лун", "ЛУН", "лун"}, "-10 Moon"},
};

} // namespace

CatalogQuerySettings DefaultCatalogQuerySettings() { return CatalogQuerySettings{}; }

std::array<unsigned char, kCatalogQueryFileSize> EncodeCatalogQuerySettings(const CatalogQuerySettings& s)
{
    // Fields are written one by one at packed offsets, so struct padding never reaches the file:
    // five integers fill bytes 0 to 19, six doubles 20 to 67, Source 68 to 71 and the south flag
    // byte 72. Moving an offset makes existing files unreadable.
    std::array<unsigned char, kCatalogQueryFileSize> b{};
    unsigned char* p = b.data();
    platform::WriteLE<std::int32_t>(p + 0, s.RaHours);
    platform::WriteLE<std::int32_t>(p + 4, s.RaMinutes);
    platform::WriteLE<std::int32_t>(p + 8, s.DecDegrees);
    platform::WriteLE<std::int32_t>(p + 12, s.DecMinutes);
    platform::WriteLE<std::int32_t>(p + 16, s.Catalog);
    platform::WriteLE<double>(p + 20, s.SizeRa);
    platform::WriteLE<double>(p + 28, s.SizeDec);
    platform::WriteLE<double>(p + 36, s.RaSeconds);
    platform::WriteLE<double>(p + 44, s.DecSeconds);
    platform::WriteLE<double>(p + 52, s.MagMin);
    platform::WriteLE<double>(p + 60, s.MagMax);
    platform::WriteLE<std::int32_t>(p + 68, s.Source);
    p[72] = s.DecNegative;
    return b;
}

bool DecodeCatalogQuerySettings(const unsigned char* bytes, std::size_t size, CatalogQuerySettings& s)
{
    // Too few bytes leave s untouched; bytes beyond the known size are ignored.
    if (size < kCatalogQueryFileSize)
        return false;
    platform::ByteReader r(bytes, size);
    // The reader advances with each call, so the order of these statements is the file layout and
    // must match the offsets in EncodeCatalogQuerySettings.
    CatalogQuerySettings t;
    t.RaHours = r.LE<std::int32_t>();
    t.RaMinutes = r.LE<std::int32_t>();
    t.DecDegrees = r.LE<std::int32_t>();
    t.DecMinutes = r.LE<std::int32_t>();
    t.Catalog = r.LE<std::int32_t>();
    t.SizeRa = r.LE<double>();
    t.SizeDec = r.LE<double>();
    t.RaSeconds = r.LE<double>();
    t.DecSeconds = r.LE<double>();
    t.MagMin = r.LE<double>();
    t.MagMax = r.LE<double>();
    t.Source = r.LE<std::int32_t>();
    t.DecNegative = r.LE<std::uint8_t>();
    s = t;
    return true;
}

// No separator is inserted, so the data folder text has to end with one.
std::string CatalogQuerySettingsPath() { return platform::DataFolder() + kCatalogQueryFileName; }

bool LoadCatalogQuerySettings(CatalogQuerySettings& s)
{
    // A first run has no dlg1.prp, and a file cut short by a full disc must
    // not leave half its fields in force: both start from the defaults.
    return detail::LoadFixedSettingsFile<kCatalogQueryFileSize>(CatalogQuerySettingsPath(), s,
                                                                DecodeCatalogQuerySettings);
}

void SaveCatalogQuerySettings(const CatalogQuerySettings& s)
{
    detail::SaveFixedSettingsFile(CatalogQuerySettingsPath(), EncodeCatalogQuerySettings(s));
}

int AbsInt(int value)
{
    // Negating INT_MIN would overflow, so it is answered with the largest int.
    if (value == INT_MIN)
        return INT_MAX;
    return value < 0 ? -value : value;
}

// Reads six numbers: hours, minutes and seconds of right ascension, then degrees, minutes and
// seconds of declination. Nothing is checked for range here; that is left to CheckCatalogQuery.
CentrePosition ParseCentreLine(const std::string& line)
{
    double v[6];
    astro::ParseNumberTokens(line.data(), static_cast<int>(line.size()), 0, 0, 6, v);
    CentrePosition p;
    p.RaHours = platform::TruncToInt(v[0]);
    p.RaMinutes = platform::TruncToInt(v[1]);
    p.RaSeconds = v[2];
    p.DecDegrees = AbsInt(platform::TruncToInt(v[3]));
    p.DecMinutes = AbsInt(platform::TruncToInt(v[4]));
    p.DecSeconds = std::fabs(v[5]);
    // The sign is looked for in the text because an integer 0 cannot hold it: "05 12 30.5 -00 20
    // 10" has 0 degrees and is still south. A minus anywhere in the line counts.
    p.South = line.find('-') != std::string::npos;
    return p;
}

// Expects absolute declination parts, since the sign is printed from south alone. 5, 7, 9.5,
// south, 0, 20, 10 gives "05 07 09.500 -00 20 10.000", which ParseCentreLine can read back.
std::string FormatCentreLine(int raHours, int raMinutes, double raSeconds, bool south, int decDegrees,
                             int decMinutes, double decSeconds)
{
    return platform::Format("%02d %02d %06.3f", raHours, raMinutes, raSeconds) + (south ? " -" : " +") +
           platform::Format("%02d %02d %06.3f", decDegrees, decMinutes, decSeconds);
}

std::string FormatCentreLine(const CentrePosition& p)
{
    return FormatCentreLine(p.RaHours, p.RaMinutes, p.RaSeconds, p.South, p.DecDegrees, p.DecMinutes,
                            p.DecSeconds);
}

std::string CentreLineFromRadians(double ra, double dec)
{
    // A full circle is 24 hours, so an ra of pi becomes 12 hours.
    const double raHours = ra * 180.0 / (15.0 * astro::pi);
    const double decDegrees = dec * 180.0 / astro::pi;
    // Rounded at the printed millisecond: a cut second would print 60.
    const astro::RoundedSexagesimal r = astro::RoundSexagesimal(raHours, 3, 24);
    const astro::RoundedSexagesimal d = astro::RoundSexagesimal(decDegrees, 3);
    // South is taken from dec itself, because -0.5 degrees has a whole part of 0.
    return FormatCentreLine(r.SignedWhole(), r.minutes, r.seconds, dec < 0, static_cast<int>(d.whole), d.minutes,
                            d.seconds);
}

CatalogQueryCheck CheckCatalogQuery(const CentrePosition& c, const CatalogQueryFields& f)
{
    CatalogQueryCheck r;
    // Reports a coordinate only while everything before it was valid, so one bad centre gives at
    // most one message. Hours out of range give none, yet they clear Valid and so silence the
    // coordinates after them.
    auto coordinate = [&r](bool fails, const char* message) {
        if (!fails)
            return;
        if (r.Valid && message)
            r.Messages.emplace_back(message);
        r.Valid = false;
    };
    // Unlike the coordinates, each failing text field adds its own message.
    auto field = [&r](bool fails, const char* message) {
        if (!fails)
            return;
        r.Messages.emplace_back(message);
        r.Valid = false;
    };
    coordinate(c.RaHours < 0 || c.RaHours > 24, nullptr);
    coordinate(c.RaMinutes < 0 || c.RaMinutes > 60, "Invalid R. a. m");
    // The negated comparison also rejects a NaN, which would pass a plain test for less than 0.
    // The upper limits 24 and 60 themselves are accepted.
    coordinate(!(c.RaSeconds >= 0) || c.RaSeconds > 60, "Invalid R. a. s");
    coordinate(c.DecDegrees < -90 || c.DecDegrees > 90, "Invalid Dec. d");
    coordinate(c.DecMinutes < 0 || c.DecMinutes > 60, "Invalid Dec. '");
    coordinate(!(c.DecSeconds >= 0) || c.DecSeconds > 60, "Invalid Dec. sec");

    bool ok = true;
    r.SizeRa = astro::ParseCheckedRealNoPlus(f.SizeRa, ok);
    field(!ok || r.SizeRa < 0 || f.SizeRa.empty(), "Invalid Size R. a.");
    r.SizeDec = astro::ParseCheckedRealNoPlus(f.SizeDec, ok);
    field(!ok || r.SizeDec < 0 || f.SizeDec.empty(), "Invalid Size Dec.");
    r.MagMin = astro::ParseCheckedRealNoPlus(f.MagMin, ok);
    field(!ok, "Invalid Magnitude min");
    r.MagMax = astro::ParseCheckedRealNoPlus(f.MagMax, ok);
    field(!ok || r.MagMin > r.MagMax, "Invalid Magnitude max");

    // One empty magnitude lifts both limits: "10" with an empty maximum gives -100 to 1000, not 10
    // to 1000.
    if (f.MagMin.empty() || f.MagMax.empty()) {
        r.MagMin = -100;
        r.MagMax = 1000;
    }
    return r;
}

void FieldExtents(double fieldWidth, double fieldHeight, int decDegrees, int decMinutes, double decSeconds,
                  double& sizeRa, double& sizeDec)
{
    const double dec = decDegrees + decMinutes / 60.0 + decSeconds / 3600.0;
    // Arc seconds become arc minutes, then minutes of time, and are widened by the cosine because
    // hour circles draw together towards the poles. A width of 900 at declination 60 gives 900 /
    // 60 / 15 / 0.5 = 2 minutes of time. The cosine is the same north and south, so absolute parts
    // are enough.
    sizeRa = fieldWidth / 60.0 / 15.0 / std::cos(dec * astro::pi / 180.0);
    sizeDec = fieldHeight / 60.0;
}

// Derives the object from the file name alone, ignoring the folders. The cases run from weakest to
// strongest and each match overwrites the one before: leading number, year with two capitals,
// packed designation, body name.
std::string ObjectTextFromImagePath(const std::string& imagePath)
{
    const std::size_t slash = imagePath.find_last_of("/\\");
    const std::string_view name =
        slash == std::string::npos ? std::string_view(imagePath) : std::string_view(imagePath).substr(slash + 1);

    // "433_001.fit" gives "00433"; a name without a leading number gives "00001".
    int n = LeadingIntFrom(name, 0);
    if (n == 0)
        n = 1;
    std::string object = platform::Format("%05d", n);

    // "2004AB12.fit" gives "2004AB12", and "2004AB.fit" gives "2004AB00" because no digits follow
    // the letters.
    if (n > 1920 && n < 2050 && IsCapital(name, 4) && IsCapital(name, 5))
        object = platform::Format("%d%c%c%02d", n, name[4], name[5], LeadingIntFrom(name, 6));

    if (!name.empty() && (name[0] == 'J' || name[0] == 'K')) {
        const int year = LeadingIntFrom(name, 1);
        // "K04A12B.fit" gives "K04A12B". The capital required at position 6 also ensures that
        // seven characters exist to be copied.
        if (year >= 0 && year <= 99 && IsCapital(name, 3) && IsCapital(name, 6))
            object = std::string(name.substr(0, 7));
    }

    for (const BodyRow& row : kBodies) {
        for (const char* text : row.texts) {
            if (name.find(text) != std::string_view::npos) {
                object = row.object;
                // Leaves only this row's spellings; later rows are still tried, so "Mars_Moon.fit"
                // ends as "-10 Moon".
                break;
            }
        }
    }
    return object;
}

// Returns texts meant for display, not paths to open; an empty list means that nothing is missing.
std::vector<std::string> MissingEphemerisFiles()
{
    const settings::EphemerisFilesPresent present = settings::FindEphemerisFiles();
    std::vector<std::string> missing;
    if (!present.de1950)
        missing.push_back("unxp1950.405");
    if (!present.de2000)
        missing.push_back("unxp2000.405");
    if (!present.orbits)
        missing.push_back("файл орбит (MPCORB.DAT, astorb.dat или comet.dat)");
    return missing;
}

} // namespace catalog
