// The frame's exchange with the outside ephemeris program.
#include "frame/analysis/ExternalEphemeris.h"

#include "astro/Angles.h"
#include "astro/Dates.h"
#include "astro/TextFields.h"
#include "frame/ImageFrame.h"
#include "frame/analysis/MinorPlanetFiles.h"
#include "platform/AtomicFile.h"
#include "platform/CRuntime.h"
#include "platform/FileError.h"
#include "platform/Folders.h"
#include "platform/Prompter.h"
#include "platform/Registry.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sys/stat.h>

namespace frame {

namespace {

// Writes the frame's field bounds and mid-exposure time into a copy of a template for the outside
// program, and turns that program's answer into marked, labelled objects on the frame. The two
// directions are separate calls that share only the folder argument and the drive mapping. Request
// and answer are fixed-column texts, so widths and offsets matter more than wording. File errors
// travel as platform::FileError up to the two public entry points, which show them and return 0.
constexpr char kDegreeSign = '\xB0'; // code page 1251

// Whole degrees (hours) and minutes of a bound brought to a whole minute:
// "%3d" (or "%2d") text of the degrees and the minutes.
struct BoundParts {
    // Kept as text because an int cannot hold the minus of a bound such as -0°30'.
    std::string degrees;
    int minutes = 0;
};

enum class BoundKind { RaLower, RaUpper, DecLower, DecUpper };

// A bound with seconds gets one minute more outward: the RA upper bound
// always, a Dec bound only when its whole degrees lie on its own side of 0
// (above 0 for the upper, below for the lower). Between -1 and 1 degree the
// minutes stay as split (0°30'20" gives 30'), and 59 minutes may become 60.
BoundParts Bound(double value, BoundKind kind)
{
    int d, m;
    double s;
    astro::SplitDegrees(value, d, m, s);
    const bool ra = kind == BoundKind::RaLower || kind == BoundKind::RaUpper;
    BoundParts out;
    // Between -1 and 0 the split leaves no sign on the degrees: it is put
    // there rather than mirror the bound north.
    out.degrees = astro::SignedDegreesText(value, d, ra ? 2 : 3);
    bool outward = false;
    // Dropping the seconds already moves the other bounds outward. An upper Dec of -5°30'36"
    // becomes -5°30', further north, while +12°30'36" would shrink to 12°30' and so needs 31'.
    switch (kind) {
    case BoundKind::RaLower:
        break;
    case BoundKind::RaUpper:
        outward = true;
        break;
    case BoundKind::DecLower:
        outward = d < 0;
        break;
    case BoundKind::DecUpper:
        outward = d > 0;
        break;
    }
    out.minutes = m + (outward && s > 0 ? 1 : 0);
    return out;
}

// An unmapped drive comes back as an empty path. It is turned into an exception here, so that no
// caller opens a file under an empty name.
std::string MappedPath(const std::string& path)
{
    const std::string mapped = platform::MapDrivePath(path);
    if (mapped.empty())
        throw platform::FileError(path, std::string("диску ") + path[0] + ": не назначена папка (её задаёт " +
                                            platform::DriveMapSetting(path[0]) + ")");
    return mapped;
}

} // namespace

std::string FormatExternalFieldBounds(double raMin, double raMax, double decMin, double decMax)
{
    const BoundParts ra0 = Bound(raMin, BoundKind::RaLower), ra1 = Bound(raMax, BoundKind::RaUpper);
    const BoundParts dec0 = Bound(decMin, BoundKind::DecLower), dec1 = Bound(decMax, BoundKind::DecUpper);
    // Ordinary fields take 13 characters for RA and 7 for each Dec bound, 27 in all. A wider
    // number would shift everything after it.
    return platform::Format("%sh%2dm %sh%2dm%s%c%2d'%s%c%2d'", ra0.degrees.c_str(), ra0.minutes,
                            ra1.degrees.c_str(), ra1.minutes, dec0.degrees.c_str(), kDegreeSign, dec0.minutes,
                            dec1.degrees.c_str(), kDegreeSign, dec1.minutes);
}

std::vector<ExternalFieldObject> ParseExternalFieldAnswer(std::string_view text)
{
    std::vector<ExternalFieldObject> out;
    std::size_t start = 0;
    bool first = true;
    // The search starts one past the break that opens the chunk; otherwise it would find that same
    // break again and never advance. With CR LF endings the CR forms a chunk of its own, dropped
    // as too short, and the LF opens the next record.
    while (start < text.size()) {
        // Every chunk but the first starts with its break character.
        const std::size_t next = text.find_first_of("\r\n", first ? start : start + 1);
        const std::size_t end = next == std::string_view::npos ? text.size() : next;
        std::string chunk(text.substr(start, end - start));
        start = end;
        first = false;
        // Offset 19 is the decimal point of the RA seconds, which tells records from headings and
        // other lines.
        if (chunk.size() < 20 || chunk[19] != '.')
            continue;
        // Padding keeps the substr calls below within the string, since substr throws when its
        // start lies past the end.
        if (chunk.size() < 68)
            chunk.resize(68, ' ');
        const double raH = platform::CrtAtoi(chunk.substr(11, 2));
        const double raM = platform::CrtAtoi(chunk.substr(14, 2));
        const double raS = platform::CrtAtof(chunk.substr(17, 5));
        const std::string degrees = chunk.substr(24, 3);
        const double decD = std::abs(platform::CrtAtoi(degrees));
        const double decM = std::abs(platform::CrtAtoi(chunk.substr(28, 2)));
        const double decS = std::abs(platform::CrtAtof(chunk.substr(31, 4)));
        ExternalFieldObject object;
        object.ra = raH + raM / 60.0 + raS / 3600.0;
        // The sign is taken from the text because "-00" converts to plain 0. With "-05", "30" and
        // "36.0" the sum is 5 + 0.5 + 0.01, giving -5.51.
        object.dec = (degrees.find('-') != std::string::npos ? -1.0 : 1.0) * (decD + decM / 60.0 + decS / 3600.0);
        object.label = MinorPlanetLabel("MP - " + chunk.substr(1, 10) + " " + chunk.substr(64, 4));
        out.push_back(object);
    }
    return out;
}

// An unmapped drive gives false here rather than an exception, and a plain file of that name does
// not count as a folder.
bool ExternalEphemerisFolderSet(const std::string& folder)
{
    const std::string mapped = platform::MapDrivePath(folder);
    struct stat st {};
    return !mapped.empty() && ::stat(mapped.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Both slash kinds end the directory part. For example, "754_12a.fit" leads to "754_12/fr1". The
// folder must end with its separator, as the rest is appended directly.
std::string ExternalAnswerPath(const std::string& folder, const std::string& imagePath)
{
    const std::size_t slash = imagePath.find_last_of("/\\");
    const std::string name = slash == std::string::npos ? imagePath : imagePath.substr(slash + 1);
    if (name.rfind("754_", 0) == 0)
        return platform::DataFolder() + name.substr(0, 6) + "/fr1";
    if (name.rfind("1146_", 0) == 0)
        return platform::DataFolder() + name.substr(0, 7) + "/fr1";
    return folder + "tmp\\fr1";
}

} // namespace frame

// Returns 1 once the request is written, 0 after a message. All editing is done in memory, so an
// error before the final write leaves an earlier request untouched.
int CImageFrame::WriteExternalFieldRequest(const std::string& folder, double correction)
{
    if (m_nYear < 1) {
        platform::ShowMessage("Error in Date!", platform::MessageButtons::Ok, platform::MessageIcon::Information);
        return 0;
    }
    try {
        const std::string templatePath = platform::DataFolder() + "ep_frame.dat";
        std::string request = astro::ReadWholeFile(templatePath);
        const std::string bounds = frame::FormatExternalFieldBounds(m_dRaMin, m_dRaMax, m_dDecMin, m_dDecMax);
        // Ordinary values give 16 characters, so the template must hold at least 663 + 16 = 679
        // bytes.
        const std::string date = platform::Format("%4d %2d %2d %5.2f", m_nYear, m_nMonth, m_nDay,
                                                  astro::MidExposureHours(m_nHour, m_nMinute, m_dSecond,
                                                                          m_nExposure, correction));
        // A template that cannot hold both texts is no request the program
        // could read; writing past its end would make up the missing bytes.
        if (request.size() < frame::kExternalDateOffset + date.size() ||
            request.size() < frame::kExternalBoundsOffset + bounds.size())
            throw platform::FileError(templatePath, platform::Format("too short for the request (%zu bytes, %zu needed)",
                                                                     request.size(),
                                                                     frame::kExternalDateOffset + date.size()));
        // Each text overwrites exactly its own length, so the template keeps its size and the date
        // offset stays valid after the bounds go in.
        request.replace(frame::kExternalBoundsOffset, bounds.size(), bounds);
        request.replace(frame::kExternalDateOffset, date.size(), date);
        platform::ReplaceFileAtomically(frame::MappedPath(folder + "auxil\\ep_frame.dat"), request);
    } catch (const platform::FileError& error) {
        platform::ShowFileError(error);
        return 0;
    }
    return 1;
}

// A result of 0 means either a file error, already shown, or an answer without records.
int CImageFrame::MarkExternalFieldObjects(const std::string& folder, int radius)
{
    try {
        return MarkExternalFieldAnswer(folder, radius);
    } catch (const platform::FileError& error) {
        platform::ShowFileError(error);
        return 0;
    }
}

// Lets FileError pass to its caller. The answer is read and parsed in full before the first mark
// is added, so an unreadable file leaves the frame's marks as they were.
int CImageFrame::MarkExternalFieldAnswer(const std::string& folder, int radius)
{
    const std::vector<frame::ExternalFieldObject> objects = frame::ParseExternalFieldAnswer(
        astro::ReadWholeFile(frame::MappedPath(frame::ExternalAnswerPath(folder, m_strPath))));
    for (const frame::ExternalFieldObject& object : objects) {
        double x = -1, y = -1;
        frame::PlaceOnBrightestPixel(*this, object.ra, object.dec, radius, false, x, y);
        AddMarkedObject(x, y, radius);
        // The label array has a fixed size and need not end in a null character; the string copy
        // supplies the one c_str needs.
        const std::string label(object.label.data(), object.label.size());
        AddObjectLabel(platform::TruncToInt(x), platform::TruncToInt(y), label.c_str());
    }
    return static_cast<int>(objects.size());
}
