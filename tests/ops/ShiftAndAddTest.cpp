#include "ops/ShiftAndAdd.h"

#include "ScopedFolders.h"
#include "TestData.h"
#include "frame/ImageFrame.h"
#include "frame/SyntheticFrames.h"
#include "ops/SyntheticImages.h"
#include "platform/ByteOrder.h"
#include "platform/ProgressTracker.h"
#include "platform/ScriptedPrompter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using ops::AffineMap;
using testing_support::ScopedFolders;

std::vector<std::vector<double>> Rows(const std::string& path)
{
    std::vector<std::vector<double>> rows;
    std::istringstream in(testing_support::Slurp(path));
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::vector<double> row;
        double v = 0;
        while (fields >> v)
            row.push_back(v);
        if (!row.empty())
            rows.push_back(row);
    }
    return rows;
}

void SetTime(CImageFrame& f, const double* t)
{
    f.m_nYear = static_cast<int>(t[0]);
    f.m_nMonth = static_cast<int>(t[1]);
    f.m_nDay = static_cast<int>(t[2]);
    f.m_nHour = static_cast<int>(t[3]);
    f.m_nMinute = static_cast<int>(t[4]);
    f.m_dSecond = t[5];
}

void Map(const AffineMap& m, double x, double y, double& xs, double& ys)
{
    xs = m[ops::kXx] * x + m[ops::kXy] * y + m[ops::kX0];
    ys = m[ops::kYx] * x + m[ops::kYy] * y + m[ops::kY0];
}

// The inverse of u = a[0]·x + a[1]·y + a[2], v = a[3]·x + a[4]·y + a[5],
// in the same order.
std::array<double, 6> InvertAffine(const std::array<double, 6>& a)
{
    const double det = a[0] * a[4] - a[1] * a[3];
    const double xu = a[4] / det, xv = -a[1] / det, yu = -a[3] / det, yv = a[0] / det;
    return {xu, xv, -(xu * a[2] + xv * a[5]), yu, yv, -(yu * a[2] + yv * a[5])};
}

// A loaded frame of rows × cols with the given plate (both directions) about
// a field centre, at an exposure start.
void PlateFrame(CImageFrame& f, int rows, int cols, const FramePlateConstants& plate, double ra, double dec,
                const double* time)
{
    synthetic::Fill(f, 16, rows, cols, [](int, int) { return 100.0; });
    f.m_bLoaded = 1;
    f.m_bPlateSolved = 1;
    f.m_plate = plate;
    const auto inv = InvertAffine({plate.xi_x, plate.xi_y, plate.xi_0, plate.eta_x, plate.eta_y, plate.eta_0});
    f.m_inversePlate = InversePlateConstants{inv[0], inv[3], inv[1], inv[4], inv[2], inv[5]};
    f.m_dCentreRa = ra;
    f.m_dCentreDec = dec;
    SetTime(f, time);
}

TEST(ShiftAndAdd, MotionAndItsComponents)
{
    const struct {
        double dx, dy, rate, angle;
    } back[] = {{0, 0, 0, 270},          {3, 4, 5, 36.869897645844},   {-3, 4, 5, 323.130102354156},
                {3, -4, 5, 143.130102354156}, {-3, -4, 5, 216.869897645844}, {2, 0, 2, 90},
                {-2, 0, 2, 270},         {0, -1.5, 1.5, 180}};
    for (const auto& c : back) {
        double rate = -1, angle = -1;
        ops::MotionFromComponents(c.dx, c.dy, rate, angle);
        EXPECT_NEAR(rate, c.rate, 1e-12) << c.dx << ", " << c.dy;
        EXPECT_NEAR(angle, c.angle, 1e-9) << c.dx << ", " << c.dy;
    }
    const struct {
        double rate, angle, dx, dy;
    } forth[] = {{2, 90, 2, 0}, {1.5, 180, 0, -1.5}, {5, 36.869897645844, 3, 4}, {1, 0, 0, 1}};
    for (const auto& c : forth) {
        double dx = 0, dy = 0;
        ops::MotionComponents(c.rate, c.angle, dx, dy);
        EXPECT_NEAR(dx, c.dx, 1e-12) << c.angle;
        EXPECT_NEAR(dy, c.dy, 1e-12) << c.angle;
    }
    // Hours of RA before the division by cos(dec), and degrees.
    const ops::MotionPerMinute v = ops::MotionPerMinuteOf(36, 90);
    EXPECT_NEAR(v.ra, 36.0 / 3600 / 15, 1e-18);
    EXPECT_NEAR(v.dec, 0, 1e-18);
}

TEST(ShiftAndAdd, MotionFileIsTwoLittleEndianDoubles)
{
    const std::string bytes = ops::EncodeShiftMotion(1.25, -90.5);
    ASSERT_EQ(bytes.size(), 16u);
    EXPECT_EQ(bytes.substr(0, 8), std::string("\x00\x00\x00\x00\x00\x00\xf4\x3f", 8));
    EXPECT_EQ(bytes.substr(8), std::string("\x00\x00\x00\x00\x00\xa0\x56\xc0", 8));

    const struct {
        std::string bytes;
        double rate, angle;
    } cases[] = {{bytes, 1.25, -90.5},
                 {bytes.substr(0, 12), 1.25, 0},
                 {bytes.substr(0, 7), 0, 0},
                 {std::string(8, '\xff') + bytes.substr(8), 0, -90.5},
                 {bytes + "more", 1.25, -90.5}};
    for (const auto& c : cases) {
        double rate = -1, angle = -1;
        ops::DecodeShiftMotion(c.bytes, rate, angle);
        EXPECT_EQ(rate, c.rate) << c.bytes.size();
        EXPECT_EQ(angle, c.angle) << c.bytes.size();
    }

    ScopedFolders folders;
    const std::string path = platform::DataFolder() + ops::kShiftMotionName;
    double rate = -1, angle = -1;
    EXPECT_FALSE(ops::ReadShiftMotion(path, rate, angle));
    EXPECT_EQ(rate, 0);
    EXPECT_EQ(angle, 0);
    ops::WriteShiftMotion(path, 0.75, 212.5);
    EXPECT_EQ(folders.Read(std::string("data/") + ops::kShiftMotionName), ops::EncodeShiftMotion(0.75, 212.5));
    EXPECT_TRUE(ops::ReadShiftMotion(path, rate, angle));
    EXPECT_EQ(rate, 0.75);
    EXPECT_EQ(angle, 212.5);
}

// The fits against astropy.wcs sky mappings of the same plate constants and
// numpy's least squares over the same 121 points: the maps agree within
// 1e-6 px over the frame (its corners and centre). Cases: motion 0, east
// only, south with a frame taken before the reference, other field
// centres, high declination across midnight, a field across 0 h.
TEST(ShiftAndAdd, FitsAgreeWithAstropyAndLstsq)
{
    const auto rows = Rows(testing_support::TestDataPath("shiftadd/fits.txt"));
    ASSERT_EQ(rows.size(), 6u);
    for (std::size_t n = 0; n < rows.size(); ++n) {
        const std::vector<double>& v = rows[n];
        ASSERT_EQ(v.size(), 44u);
        const int W = static_cast<int>(v[0]), H = static_cast<int>(v[1]);
        CImageFrame reference, frame;
        FramePlateConstants plate;
        plate.xi_x = v[2];
        plate.xi_y = v[3];
        plate.xi_0 = v[4];
        plate.eta_x = v[5];
        plate.eta_y = v[6];
        plate.eta_0 = v[7];
        PlateFrame(reference, H, W, plate, v[8], v[9], &v[10]);
        // The frame's inverse constants as given; its forward set is unused.
        PlateFrame(frame, H, W, FramePlateConstants{1, 0, 0, 1, 0, 0}, v[22], v[23], &v[24]);
        frame.m_inversePlate = InversePlateConstants{v[16], v[19], v[17], v[20], v[18], v[21]};
        AffineMap forward{}, inverse{}, wantForward{}, wantInverse{};
        for (int t = 0; t < 6; ++t) {
            wantForward[t] = v[32 + t];
            wantInverse[t] = v[38 + t];
        }
        ASSERT_TRUE(ops::FitShiftedTransform(reference, frame, ops::MotionPerMinuteOf(v[30], v[31]),
                                             ops::MinutesBetween(reference, frame), forward, inverse))
            << "case " << n;
        for (const auto& p : std::vector<std::array<double, 2>>{{0, 0}, {1.0 * W, 0}, {0, 1.0 * H}, {1.0 * W, 1.0 * H},
                                                               {W / 2.0, H / 2.0}}) {
            double gx, gy, wx, wy;
            Map(forward, p[0], p[1], gx, gy);
            Map(wantForward, p[0], p[1], wx, wy);
            EXPECT_NEAR(gx, wx, 1e-6) << "case " << n << " forward at " << p[0] << ", " << p[1];
            EXPECT_NEAR(gy, wy, 1e-6) << "case " << n << " forward at " << p[0] << ", " << p[1];
            double bx, by, cx, cy;
            Map(inverse, wx, wy, bx, by);
            Map(wantInverse, wx, wy, cx, cy);
            EXPECT_NEAR(bx, cx, 1e-6) << "case " << n << " inverse at " << wx << ", " << wy;
            EXPECT_NEAR(by, cy, 1e-6) << "case " << n << " inverse at " << wx << ", " << wy;
        }
    }
}

// With the same plate on both frames the forward map moves a point by the
// motion over the time between them: east for 90°, south for 180°, and the
// other way for a frame taken before the reference.
TEST(ShiftAndAdd, ForwardMapMovesAlongThePositionAngle)
{
    const double at[6] = {2024, 1, 10, 20, 0, 0};
    // West to the right, north up, turned a little; the tangent point at
    // pixel (500, 400).
    FramePlateConstants p;
    p.xi_x = -2.0;
    p.xi_y = 0.01;
    p.eta_x = 0.01;
    p.eta_y = 2.0;
    p.xi_0 = -(p.xi_x * 500 + p.xi_y * 400);
    p.eta_0 = -(p.eta_x * 500 + p.eta_y * 400);
    const struct {
        double angle, minutes, east, north; // arc seconds expected at 1.5 ″/min
    } cases[] = {{90, 60, 90, 0}, {180, 60, 0, -90}, {90, -40, -60, 0}, {0, 20, 0, 30}, {0, 0, 0, 0}};
    for (const auto& c : cases) {
        CImageFrame reference, frame;
        PlateFrame(reference, 600, 800, p, 3.0, 40.0, at);
        const double later[6] = {2024, 1, 10, 20 + std::floor(c.minutes / 60), std::fmod(c.minutes + 120, 60), 0};
        PlateFrame(frame, 600, 800, p, 3.0, 40.0, later);
        ASSERT_NEAR(ops::MinutesBetween(reference, frame), c.minutes, 1e-6);
        AffineMap forward{}, inverse{};
        ASSERT_TRUE(ops::FitShiftedTransform(reference, frame, ops::MotionPerMinuteOf(1.5, c.angle), c.minutes,
                                             forward, inverse));
        double x = 0, y = 0, ra0 = 0, dec0 = 0, ra1 = 0, dec1 = 0;
        Map(forward, 300, 250, x, y);
        reference.PixelToSky(ra0, dec0, 300, 250);
        frame.PixelToSky(ra1, dec1, x, y);
        EXPECT_NEAR((ra1 - ra0) * 15 * 3600 * std::cos(dec0 * M_PI / 180), c.east, 1e-3) << c.angle << " " << c.minutes;
        EXPECT_NEAR((dec1 - dec0) * 3600, c.north, 1e-3) << c.angle << " " << c.minutes;
        // The inverse takes the point back.
        double bx = 0, by = 0;
        Map(inverse, x, y, bx, by);
        EXPECT_NEAR(bx, 300, 1e-6);
        EXPECT_NEAR(by, 250, 1e-6);
    }
}

// Which slots get a transform: loaded frames other than the current one and
// not left out; the rest carry the marker in the first forward table.
TEST(ShiftAndAdd, FillMarksSlotsWithoutTransform)
{
    const double at[6] = {2024, 1, 10, 20, 0, 0};
    const FramePlateConstants plate{2.0, 0, 0, 2.0, -1000, -800};
    std::vector<std::unique_ptr<CImageFrame>> owned;
    for (int i = 0; i < 5; ++i) {
        owned.push_back(std::make_unique<CImageFrame>());
        PlateFrame(*owned.back(), 100, 120, plate, 6.0, 10.0, at);
    }
    owned[3]->m_bLoaded = 0;
    // slots: 0 frame, 1 empty, 2 current, 3 unloaded, 4 left out, 5 frame
    std::vector<CImageFrame*> slots = {owned[0].get(), nullptr, owned[1].get(), owned[3].get(), owned[2].get(),
                                       owned[4].get()};
    ops::TransformTables forward, inverse;
    ops::FillShiftTransforms(slots, *owned[1], 1.0, 45.0, {4}, forward, inverse);
    ASSERT_EQ(forward.size(), 6u);
    ASSERT_EQ(inverse.size(), 6u);
    for (int t = 0; t < 6; ++t) {
        ASSERT_EQ(forward[t].size(), slots.size());
        ASSERT_EQ(inverse[t].size(), slots.size());
    }
    const bool has[] = {true, false, false, false, false, true};
    for (std::size_t s = 0; s < slots.size(); ++s) {
        if (has[s]) {
            EXPECT_NEAR(forward[ops::kXx][s], 1.0, 1e-9) << s;
            EXPECT_NEAR(inverse[ops::kYy][s], 1.0, 1e-9) << s;
        } else {
            EXPECT_GE(forward[ops::kXx][s], ops::kNoFrameTransform) << s;
        }
    }
}

CImageFrame* LoadInt16(CImageFrame& f, const std::string& bytes, std::size_t& offset, int rows, int cols)
{
    synthetic::Fill(f, 16, rows, cols, [&](int r, int c) {
        return platform::ReadLE<std::int16_t>(bytes.data() + offset + 2 * (static_cast<std::size_t>(r) * cols + c));
    });
    offset += 2 * static_cast<std::size_t>(rows) * cols;
    f.m_bLoaded = 1;
    f.m_strPath = "/night/frame.fit";
    return &f;
}

struct SumFixture {
    CImageFrame reference, frames[3], unloaded, marked;
    std::vector<CImageFrame*> slots;
    ops::TransformTables forward, inverse;

    SumFixture()
    {
        const std::string bytes = testing_support::Slurp(testing_support::TestDataPath("shiftadd/sum.bin"));
        const auto maps = Rows(testing_support::TestDataPath("shiftadd/sum.txt"));
        if (bytes.size() != 2u * (80 + 3 * 108) || maps.size() != 3u) {
            ADD_FAILURE() << "shiftadd fixture incomplete";
            return;
        }
        std::size_t offset = 0;
        LoadInt16(reference, bytes, offset, 8, 10);
        for (CImageFrame& f : frames)
            LoadInt16(f, bytes, offset, 9, 12);
        std::size_t none = 0;
        LoadInt16(marked, bytes, none, 8, 10);
        // slots: frame, empty, reference, frame, marked without transform,
        // frame, an unloaded frame (no pixels, marked too)
        slots = {&frames[0], nullptr, &reference, &frames[1], &marked, &frames[2], &unloaded};
        forward.assign(6, std::vector<double>(slots.size(), 0.0));
        inverse.assign(6, std::vector<double>(slots.size(), 0.0));
        const int at[3] = {0, 3, 5};
        for (int i = 0; i < 3; ++i) {
            const auto& m = maps[static_cast<std::size_t>(i)];
            forward[ops::kXx][at[i]] = m[0];
            forward[ops::kXy][at[i]] = m[1];
            forward[ops::kX0][at[i]] = m[2];
            forward[ops::kYx][at[i]] = m[3];
            forward[ops::kYy][at[i]] = m[4];
            forward[ops::kY0][at[i]] = m[5];
        }
        forward[ops::kXx][4] = ops::kNoFrameTransform;
        forward[ops::kXx][6] = 2 * ops::kNoFrameTransform;
    }
};

// The sum against numpy's nearest-pixel sum, exact in float32: frames in
// slot order, the other frame's mean where the nearest pixel is on its
// border or outside; the reference counted once; marked, empty and unloaded
// slots skipped. The progress runs over count - 1 frames.
TEST(ShiftAndAdd, AlignedSumMatchesNumpy)
{
    SumFixture s;
    const std::string expected = testing_support::Slurp(testing_support::TestDataPath("shiftadd/sum.f32"));
    ASSERT_EQ(expected.size(), 4u * 80);
    platform::ScriptedPrompter script;
    platform::ScopedPrompter use(script);
    platform::CProgressTracker tracker;
    ASSERT_EQ(ops::AddAlignedFrames(s.reference, s.slots, s.forward, s.inverse, tracker, 4), 1);
    ASSERT_EQ(s.reference.m_nBitpix, -32);
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 10; ++c)
            EXPECT_EQ(s.reference.m_ppFloatRows[r][c], platform::ReadLE<float>(expected.data() + 4 * (10 * r + c)))
                << "row " << r << " col " << c;
    EXPECT_EQ(s.reference.m_strPath, "/night/frameSum.fit");
    EXPECT_TRUE(script.Done()) << script.Report();

    // Tables that do not cover a slot (the grid grew since) leave it out.
    SumFixture t;
    for (auto& table : t.forward)
        table.resize(3);
    platform::CProgressTracker second;
    ASSERT_EQ(ops::AddAlignedFrames(t.reference, t.slots, t.forward, t.inverse, second, 4), 1);
    SumFixture u;
    u.forward[ops::kXx][3] = u.forward[ops::kXx][5] = ops::kNoFrameTransform;
    platform::CProgressTracker third;
    ASSERT_EQ(ops::AddAlignedFrames(u.reference, u.slots, u.forward, u.inverse, third, 4), 1);
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 10; ++c)
            ASSERT_EQ(t.reference.m_ppFloatRows[r][c], u.reference.m_ppFloatRows[r][c]) << r << ", " << c;
}

// Abort during the second frame: 0 at once, the first frame stays added.
TEST(ShiftAndAdd, AbortKeepsTheFramesAdded)
{
    SumFixture s;
    platform::ScriptedProgressFace face;
    face.AbortAtStep(8 + 3); // the third row of the second frame
    platform::CProgressTracker tracker;
    EXPECT_EQ(ops::AddAlignedFrames(s.reference, s.slots, s.forward, s.inverse, tracker, 4), 0);
    EXPECT_EQ(face.Steps(), 11);

    SumFixture first;
    first.forward[ops::kXx][3] = first.forward[ops::kXx][5] = ops::kNoFrameTransform;
    platform::CProgressTracker again;
    ASSERT_EQ(ops::AddAlignedFrames(first.reference, first.slots, first.forward, first.inverse, again, 4), 1);
    ASSERT_EQ(s.reference.m_nBitpix, -32);
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 10; ++c)
            ASSERT_EQ(s.reference.m_ppFloatRows[r][c], first.reference.m_ppFloatRows[r][c]) << r << ", " << c;
}

// The three synthetic frames of a real star field with their moving object,
// each turned a little further: with the plate constants the generator used
// and the object's known track, the stack along the motion brings the
// object to one peak at its position on the reference (the middle frame),
// at least 2.5 times a single frame's peak above the background.
TEST(ShiftAndAdd, SyntheticObjectAddsUpAlongItsTrack)
{
    const std::string done = testing_support::TestDataPath("synthetic/done");
    const std::string dir = done.substr(0, done.size() - 4);
    ops::TestImageTrack track;
    std::vector<catalog::CatalogStarRecord> records;
    std::string error;
    ASSERT_TRUE(ops::ReadTestTrackFile(dir + "field.bin", track, records, error)) << error;
    CImageFrame frames[3];
    std::array<double, 2> mover[3];
    for (int j = 0; j < 3; ++j) {
        const std::string bytes = testing_support::Slurp(dir + "field_" + std::to_string(j) + ".i16");
        ASSERT_EQ(bytes.size(), 2u * 1024 * 1024);
        std::size_t offset = 0;
        LoadInt16(frames[j], bytes, offset, 1024, 1024);
        ops::SetTestFrameTime(frames[j], track, j);
        ops::SetTestFramePlate(frames[j], track, j);
        const auto pos = Rows(dir + "field_" + std::to_string(j) + ".pos");
        ASSERT_FALSE(pos.empty());
        mover[j] = {pos.back()[0], pos.back()[1]};
    }
    // The track in hours and degrees per day as the motion of the dialog.
    const double dec = track.dec + track.dDec * 20 / 1440;
    double rate = 0, angle = 0;
    ops::MotionFromComponents(track.dRa * 15 * 3600 / 1440 * std::cos(dec * M_PI / 180),
                              track.dDec * 3600 / 1440, rate, angle);

    CImageFrame& reference = frames[1];
    // The highest pixel within 4 px of (x, y) above the median of the ring
    // 15 to 25 px about it (a local sky, the same for every frame).
    auto peakAbove = [](const CImageFrame& f, double x, double y, int& px, int& py) {
        double best = -1e300;
        std::vector<double> ring;
        for (int r = static_cast<int>(y) - 25; r <= static_cast<int>(y) + 25; ++r)
            for (int c = static_cast<int>(x) - 25; c <= static_cast<int>(x) + 25; ++c) {
                const double d = std::hypot(c - x, r - y), v = f.GetPixel(r, c);
                if (d >= 15 && d <= 25)
                    ring.push_back(v);
                if (d <= 4 && v > best) {
                    best = v;
                    px = c;
                    py = r;
                }
            }
        std::nth_element(ring.begin(), ring.begin() + static_cast<std::ptrdiff_t>(ring.size() / 2), ring.end());
        return best - ring[ring.size() / 2];
    };
    int px = 0, py = 0;
    const double single = peakAbove(reference, mover[1][0], mover[1][1], px, py);
    ASSERT_GT(single, 20.0) << "the object should stand out on one frame";

    std::vector<CImageFrame*> slots = {&frames[0], &frames[1], &frames[2]};
    ops::TransformTables forward, inverse;
    ops::FillShiftTransforms(slots, reference, rate, angle, {}, forward, inverse);
    platform::ScriptedPrompter script;
    platform::ScopedPrompter use(script);
    platform::CProgressTracker tracker;
    ASSERT_EQ(ops::AddAlignedFrames(reference, slots, forward, inverse, tracker, 3), 1);
    const double stacked = peakAbove(reference, mover[1][0], mover[1][1], px, py);
    EXPECT_GE(stacked, 2.5 * single) << "single " << single << ", stacked " << stacked;
    EXPECT_LE(std::hypot(px - mover[1][0], py - mover[1][1]), 1.5) << px << ", " << py;

    // Without the motion the stars align and the object smears.
    CImageFrame plain;
    std::size_t offset = 0;
    LoadInt16(plain, testing_support::Slurp(dir + "field_1.i16"), offset, 1024, 1024);
    ops::SetTestFrameTime(plain, track, 1);
    plain.m_plate = reference.m_plate;
    plain.m_inversePlate = reference.m_inversePlate;
    plain.m_dCentreRa = track.ra;
    plain.m_dCentreDec = track.dec;
    slots[1] = &plain;
    ops::FillShiftTransforms(slots, plain, 0, 0, {}, forward, inverse);
    platform::CProgressTracker still;
    ASSERT_EQ(ops::AddAlignedFrames(plain, slots, forward, inverse, still, 3), 1);
    const double smeared = peakAbove(plain, mover[1][0], mover[1][1], px, py);
    EXPECT_LT(smeared, 0.8 * stacked) << "single " << single << ", smeared " << smeared << ", stacked " << stacked;
}

} // namespace
