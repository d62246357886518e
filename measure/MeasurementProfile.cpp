// The measurement profiles of series and nights: the companion pattern at
// their head and the measurement entries after it.
#include "measure/MeasurementProfile.h"

#include "astro/AstroConstants.h"
#include "astro/TextNumbers.h"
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

// NaN gives INT_MIN and values beyond int stop at its ends, so the conversion is always defined:
// 2.7 gives 2, -0.5 gives -1, 1e12 gives INT_MAX.
int SaturatedFloor(double v)
{
    if (!(v == v))
        return INT_MIN;
    return static_cast<int>(std::clamp(std::floor(v), static_cast<double>(INT_MIN), static_cast<double>(INT_MAX)));
}

// Drops the folder, the extension and the last four characters before it: "dir/ab0012.fit" gives
// "ab".
std::string SeriesNameOf(const std::string& imagePath)
{
    const std::size_t separator = platform::LastSeparator(imagePath);
    const std::size_t nameStart = separator == std::string::npos ? 0 : separator + 1;
    std::size_t dot = imagePath.rfind('.');
    // A dot of a folder name is not the file's extension.
    if (dot == std::string::npos || dot < nameStart)
        dot = imagePath.size();
    // Here dot is at least nameStart, so the unsigned difference cannot wrap; a name shorter than
    // four characters would wrap the length passed to substr below.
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

    CompanionPattern pattern;
    // The limit of 4 also bounds what the copies below write into profile.rho and profile.theta.
    if (!ReadCompanionPattern(file, 4, pattern))
        return ProfileRead::Damaged;
    const int n = pattern.points;
    profile.components = n;
    std::copy(pattern.rho.begin(), pattern.rho.end(), profile.rho);
    std::copy(pattern.theta.begin(), pattern.theta.end(), profile.theta);
    int m = 0;
    astro::ReadIntEndLine(file, m);

    auto component = [n](long long c) { return c >= 0 && c < n; };
    int measured = 0;
    bool first = true;
    // Only measurement entries count towards m; halo entries come on top. A file that ends early
    // still gives Read, with the entries found so far.
    while (measured < m && !AtEnd(file)) {
        ProfileEntry e;
        astro::ReadInts2(file, e.first, e.count);
        astro::ReadReals2(file, e.radius, e.exponent);
        e.radius *= scale;
        // In a halo entry the count and exponent fields hold component indices instead, so both
        // are checked against the pattern.
        if (e.first == 1001) {
            e.halo = true;
            int i1 = 0, i3 = 0;
            astro::ReadIntsLine3(file, i1, e.haloComponent2, i3);
            e.haloRadius1 = i1 * scale;
            e.haloRadius2 = i3 * scale;
            // The index stored as a real is checked by its floor: with n = 3, 2.4 passes as 2 and
            // 3.0 is refused.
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
        // The components first to first + count - 1 must exist: with n = 3, first 1 and count 2
        // pass, count 3 does not. The sum is taken in long long so that it cannot overflow.
        if (e.count < 1 || !component(e.first) || static_cast<long long>(e.first) + e.count > n)
            return profile.entries.clear(), ProfileRead::Damaged;
        e.radii.assign(e.count, e.radius);
        // The side files apply to the first measurement entry only; halo entries before it leave
        // the flag set.
        if (first) {
            platform::File radii;
            if (OpenForReading(radii, stem + ".prr"))
                for (double& r : e.radii) {
                    astro::ReadRealEndLine(radii, r);
                    r *= scale;
                }
            platform::File elliptic;
            // Only the presence of the .prd file matters; nothing is read from it.
            e.circleMinusSecond = OpenForReading(elliptic, stem + ".prd") ? 1 : 0;
            first = false;
        }
        profile.entries.push_back(std::move(e));
        ++measured;
    }
    return ProfileRead::Read;
}


// Point 0 is the reference and keeps zero rho and theta, so the file has lines for points 1 to n -
// 1 only. On a bad count the pattern stays default-constructed.
bool ReadCompanionPattern(platform::File& file, int maxPoints, CompanionPattern& pattern)
{
    pattern = CompanionPattern();
    int n = 0;
    astro::ReadIntEndLine(file, n);
    if (n < 1 || n > maxPoints)
        return false;
    pattern.points = n;
    pattern.rho.assign(n, 0.0);
    pattern.theta.assign(n, 0.0);
    for (int i = 1; i < n; ++i)
        astro::ReadRealsLine2(file, pattern.rho[i], pattern.theta[i]);
    return true;
}

// The angle is measured from the second axis: at 0 degrees s is 0 and c is rho, so only m12 and
// m22 contribute.
void SeriesOffsetMatrix::Offset(double rho, double thetaDegrees, double scale, double& dx, double& dy)
{
    const double t = thetaDegrees * astro::pi / 180.0;
    const double s = rho * std::sin(t), c = rho * std::cos(t);
    dx = m11 * scale * s + m12 * scale * c;
    dy = m21 * scale * s + m22 * scale * c;
}
