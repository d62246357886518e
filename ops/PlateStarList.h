#pragma once
// Marking a star list measured elsewhere on a plate scan: "konf.txt" gives
// each star's coordinates (u, v) in its own system; the frame's first three
// measured objects are list stars 0, 1 and 2. An affine map from (u, v) to
// pixels through those three ("6cn.dat" keeps it) places every further
// list star, and the offsets of further measured objects from the third
// repeat as a pattern around each.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

class CImageFrame;

namespace ops {

inline constexpr const char* kStarListName = "konf.txt";
inline constexpr const char* kListMapName = "6cn.dat";
// Lines of konf.txt read at most.
inline constexpr int kStarListMaxLines = 1000;
// Pixel values below this carry no weight in the centroid.
inline constexpr double kCentroidThreshold = 1000.0;
// Radii of the centroid discs of list stars and of pattern marks.
inline constexpr double kListStarCentroidRadius = 20.0;
inline constexpr double kPatternCentroidRadius = 15.0;

struct ListStar {
    double u = 0, v = 0;
};

// The affine map x = a[0] + a[1]·u + a[2]·v, y = b[0] + b[1]·u + b[2]·v.
struct ListMap {
    std::array<double, 3> a{}, b{};
    double X(double u, double v) const { return a[0] + a[1] * u + a[2] * v; }
    double Y(double u, double v) const { return b[0] + b[1] * u + b[2] * v; }
};

// Reads konf.txt: per line four numbers (astro::ReadRealsLine4), of which
// the third and fourth are u and v; lines are read while a digit is left in
// the file, at most kStarListMaxLines. Raises platform::FileError when the
// file cannot be opened.
std::vector<ListStar> ReadStarList(const std::string& path);

// Fits the map through three list stars and their pixel positions by least
// squares over four equations per axis (star 2 repeated 0.1 px further):
// exact through stars 0 and 1, 0.05 px beyond star 2. False, map untouched,
// when the three list stars lie on one line.
bool FitListMap(const ListStar (&stars)[3], const double (&x)[3], const double (&y)[3], ListMap& map);

// The 60 bytes of 6cn.dat: a0, b0, a1, b1, a2, b2, each a little-endian
// double followed by two zero filler bytes.
std::string ListMapBytes(const ListMap& map);

// The centroid of the light above kCentroidThreshold in the disc of radius
// r about (x, y) on frame, the frame's background (EstimateBackgroundAndNoise)
// taken off each counted pixel (never below 0); pixel (x + j, y + i) counts
// at that position, not at its centre. False, outputs untouched, when the
// disc's box is not inside the frame's border or nothing is counted.
bool CentroidAboveThreshold(CImageFrame& frame, double x, double y, double r, double& cx, double& cy, double& sum);

// What MarkStarList did; the error is set (and nothing changed) when the
// frame has fewer than three measured objects, the list fewer than three
// stars, or its first three stars lie on one line.
struct StarListResult {
    std::string error;
    ListMap map;
    int marks = 0;
};

// The whole command on frame: fits the map, writes it to mapPath (atomic
// replace), empties the frame's lists and marks list stars 3.. and their
// pattern with radius aperture. Raises platform::FileError when mapPath
// cannot be written (the frame is then unchanged).
StarListResult MarkStarList(CImageFrame& frame, const std::vector<ListStar>& stars, int aperture,
                            const std::string& mapPath);

} // namespace ops
