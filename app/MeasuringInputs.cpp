// Readers of the measuring commands' inputs: measurement profiles, sample
// records, the designation label and the start pixel of a click measurement.
#include "app/MeasuringInputs.h"

#include "astro/TextNumbers.h"
#include "frame/ImageFrame.h"
#include "platform/CRuntime.h"
#include "platform/File.h"
#include "platform/Paths.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

// Radii of profiles written for full frames, used on partial frames.
constexpr double kPartialFrameScale = 23.0 / 12.0;

bool OpenForReading(platform::File& file, const std::string& path)
{
    return file.TryOpen(path, platform::File::Mode::Read);
}

bool AtEnd(const platform::File& file)
{
    return file.Position() >= file.Length();
}

} // namespace

int SaturatedFloor(double v)
{
    if (!(v == v))
        return INT_MIN;
    return static_cast<int>(std::clamp(std::floor(v), static_cast<double>(INT_MIN), static_cast<double>(INT_MAX)));
}

std::string SeriesNameOf(const std::string& imagePath)
{
    const std::size_t separator = platform::LastSeparator(imagePath);
    const std::size_t nameStart = separator == std::string::npos ? 0 : separator + 1;
    std::size_t dot = imagePath.rfind('.');
    // A dot of a folder name is not the file's extension.
    if (dot == std::string::npos || dot < nameStart)
        dot = imagePath.size();
    if (dot - nameStart < 4)
        return std::string();
    return imagePath.substr(nameStart, dot - 4 - nameStart);
}

ProfileRead ReadMeasurementProfile(const std::string& stem, bool partialFrame, MeasurementProfile& profile)
{
    profile = MeasurementProfile();
    platform::File file;
    if (!OpenForReading(file, stem + ".prf"))
        return ProfileRead::NotFound;
    const double scale = partialFrame ? kPartialFrameScale : 1.0;

    int n = 0;
    astro::ReadIntEndLine(file, n);
    if (n < 1 || n > 4)
        return ProfileRead::Damaged;
    profile.components = n;
    for (int i = 1; i < n; ++i)
        astro::ReadRealsLine2(file, profile.rho[i], profile.theta[i]);
    int m = 0;
    astro::ReadIntEndLine(file, m);

    auto component = [n](long long c) { return c >= 0 && c < n; };
    int measured = 0;
    bool first = true;
    while (measured < m && !AtEnd(file)) {
        ProfileEntry e;
        astro::ReadInts2(file, e.first, e.count);
        astro::ReadReals2(file, e.radius, e.exponent);
        e.radius *= scale;
        if (e.first == 1001) {
            e.halo = true;
            int i1 = 0, i3 = 0;
            astro::ReadIntsLine3(file, i1, e.haloComponent2, i3);
            e.haloRadius1 = i1 * scale;
            e.haloRadius2 = i3 * scale;
            if (!component(e.count) || !(std::isfinite(e.exponent) && component(SaturatedFloor(e.exponent)))
                || !component(e.haloComponent2))
                return profile.entries.clear(), ProfileRead::Damaged;
            profile.entries.push_back(std::move(e));
            continue;
        }
        int f[5] = {0, 0, 0, 0, 0};
        astro::ReadIntsLine5(file, f[0], f[1], f[2], f[3], f[4]);
        for (int k = 0; k < 5; ++k)
            e.switches[k] = f[k] != 0 ? 1 : 0;
        if (e.count < 1 || !component(e.first) || static_cast<long long>(e.first) + e.count > n)
            return profile.entries.clear(), ProfileRead::Damaged;
        e.radii.assign(e.count, e.radius);
        if (first) {
            platform::File radii;
            if (OpenForReading(radii, stem + ".prr"))
                for (double& r : e.radii) {
                    astro::ReadRealEndLine(radii, r);
                    r *= scale;
                }
            platform::File elliptic;
            e.circleMinusSecond = OpenForReading(elliptic, stem + ".prd") ? 1 : 0;
            first = false;
        }
        profile.entries.push_back(std::move(e));
        ++measured;
    }
    return ProfileRead::Read;
}

std::string DesignationLabel(const std::string& number, const std::string& provisional)
{
    // An empty field is no designation either.
    if (!number.empty() && number != "00000")
        return "MP -        (" + number + ")";
    if (provisional.empty() || provisional == "0000000")
        return std::string();
    const char c = provisional[0];
    return std::string(c == 'P' || c == 'D' || c == 'C' ? 5 : 13, ' ') + provisional;
}

void MeasureStartPixel(const CImageFrame& frame, double x, double y, int aperture, bool centring, int& column,
                       int& row)
{
    column = SaturatedFloor(x);
    row = SaturatedFloor(y);
    if (!centring)
        return;
    // The best starts at 0: only a positive pixel moves the start.
    double best = 0.0;
    const long long c0 = column, r0 = row;
    for (int dc = -aperture; dc <= aperture; ++dc) {
        for (int dr = -aperture; dr <= aperture; ++dr) {
            const long long c = c0 + dc, r = r0 + dr;
            if (c < 0 || c >= frame.m_nCols || r < 0 || r >= frame.m_nRows)
                continue;
            const double v = frame.GetPixel(static_cast<int>(r), static_cast<int>(c));
            if (v > best) {
                best = v;
                column = static_cast<int>(c);
                row = static_cast<int>(r);
            }
        }
    }
}

std::vector<SampleRecord> ParseSampleRecords(const std::string& bytes)
{
    std::vector<SampleRecord> records;
    std::size_t pos = 0;
    auto field = [&](std::size_t width) {
        const std::string text = bytes.substr(pos, std::min(width, bytes.size() - pos));
        pos += text.size();
        return platform::CrtAtof(text);
    };
    while (pos < bytes.size()) {
        SampleRecord r;
        r.values[0] = field(10);
        r.values[1] = field(11);
        r.values[2] = field(6);
        const std::size_t lineFeed = bytes.find('\n', pos);
        const std::size_t end = lineFeed == std::string::npos ? bytes.size() : lineFeed;
        r.text = bytes.substr(pos, std::min<std::size_t>(end - pos, 1256));
        pos = lineFeed == std::string::npos ? bytes.size() : lineFeed + 1;
        r.catalogue = !r.text.empty() && r.text[0] == '0';
        records.push_back(std::move(r));
    }
    return records;
}

std::string TextColumns(const std::string& text, std::size_t first, std::size_t count)
{
    if (first >= text.size())
        return std::string();
    return text.substr(first, count);
}
