// Star-list matching between frames: the reference list found again in a
// longer list after a turn, a shift or a mirror image; too little support,
// a confirmation fit that is off by exactly a pixel, and lists that give no
// pair to vote with.
#include "measure/StarListMatch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace {

using measure::MatchStarLists;

struct Stars {
    std::vector<double> x, y;
};

// Positions spread over a field of size × size by a fixed sequence.
Stars Field(int n, double size, std::uint32_t seed)
{
    Stars s;
    for (int i = 0; i < n; ++i) {
        seed = seed * 214013u + 2531011u;
        s.x.push_back(20 + (size - 40) * ((seed >> 8) & 0xFFFF) / 65535.0);
        seed = seed * 214013u + 2531011u;
        s.y.push_back(20 + (size - 40) * ((seed >> 8) & 0xFFFF) / 65535.0);
    }
    return s;
}

// B star i is A star pick[i] moved by map; stars of B past pick are extra
// stars with no counterpart.
Stars Moved(const Stars& a, const std::vector<int>& pick, const std::function<void(double&, double&)>& map)
{
    Stars b;
    for (int k : pick) {
        double x = a.x[static_cast<std::size_t>(k)], y = a.y[static_cast<std::size_t>(k)];
        map(x, y);
        b.x.push_back(x);
        b.y.push_back(y);
    }
    return b;
}

std::vector<int> Match(const Stars& a, const Stars& b, std::uint8_t searchScale = 0)
{
    std::vector<int> match(b.x.size(), 7);
    EXPECT_EQ(MatchStarLists(1.0, 1.0, static_cast<int>(a.x.size()), static_cast<int>(b.x.size()), searchScale,
                             a.x.data(), a.y.data(), b.x.data(), b.y.data(), match.data()),
              1);
    return match;
}

std::string Text(const std::vector<int>& v)
{
    std::string s;
    for (int x : v)
        s += std::to_string(x) + " ";
    return s;
}

TEST(StarListMatchTest, ReferenceStarsFoundOrRefusedAsTheirSupportAllows)
{
    const Stars a = Field(60, 1000, 11);
    const std::vector<int> ten = {3, 8, 15, 16, 23, 31, 42, 47, 50, 58};
    const double turn = 37.0 * 3.141592653589793 / 180.0;
    const auto turned = [&](double& x, double& y) {
        const double u = std::cos(turn) * x - std::sin(turn) * y + 30;
        y = std::sin(turn) * x + std::cos(turn) * y - 12;
        x = u;
    };
    const auto mirrored = [](double& x, double&) { x = 1000 - x; };
    const auto none = std::vector<int>(10, -1);

    // Three counterparts and seven stars that are nowhere in A: each of the
    // three has only two consistent pairs.
    Stars three = Moved(a, {3, 8, 15}, turned);
    const Stars strangers = Field(7, 1000, 977);
    three.x.insert(three.x.end(), strangers.x.begin(), strangers.x.end());
    three.y.insert(three.y.end(), strangers.y.begin(), strangers.y.end());

    struct Case {
        const char* name;
        Stars b;
        std::vector<int> expected;
    };
    const Case cases[] = {
        {"shifted by (30, -12) and turned by 37 degrees", Moved(a, ten, turned), ten},
        {"mirrored left to right", Moved(a, ten, mirrored), ten},
        {"unchanged", Moved(a, ten, [](double&, double&) {}), ten},
        // Rounding leaves the directions of an unturned field a hair on
        // either side of 0 degrees: the votes must meet in one class.
        {"shifted only", Moved(a, ten, [](double& x, double& y) { x += 7.3, y -= 4.1; }), ten},
        {"three counterparts only", three, none},
        // Pairs longer than any of A look in the last bucket and find
        // nothing there.
        {"drawn half as large again", Moved(a, ten, [](double& x, double& y) { x *= 1.5, y *= 1.5; }), none},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Match(a, c.b), c.expected) << c.name << ": got " << Text(Match(a, c.b));
}

TEST(StarListMatchTest, ScaleSearchFindsAShrunkenField)
{
    const Stars a = Field(50, 1000, 5);
    const std::vector<int> twelve = {0, 4, 9, 13, 17, 21, 25, 29, 33, 37, 41, 45};
    // B drawn 4 % larger: scale 1 gives no separation within 1 %.
    const Stars b = Moved(a, twelve, [](double& x, double& y) { x *= 1.04, y *= 1.04; });
    EXPECT_EQ(Match(a, b, 0), std::vector<int>(12, -1));
    EXPECT_EQ(Match(a, b, 1), twelve);
}

TEST(StarListMatchTest, AStarRejectedByTheFitKeepsItsCounterpart)
{
    // A compact group and one star far off whose counterpart is two pixels
    // away from where the group's fit puts it: its pairs stay within the
    // separation window, the fit drops it, and the match keeps it.
    Stars a;
    const double group[][2] = {{400, 400}, {470, 420}, {430, 480}, {520, 470}, {450, 540},
                               {560, 400}, {380, 520}, {500, 560}};
    for (const auto& p : group) {
        a.x.push_back(p[0]);
        a.y.push_back(p[1]);
    }
    a.x.push_back(950);
    a.y.push_back(60);
    const Stars filler = Field(20, 1000, 1234);
    a.x.insert(a.x.end(), filler.x.begin(), filler.x.end());
    a.y.insert(a.y.end(), filler.y.begin(), filler.y.end());

    std::vector<int> nine = {0, 1, 2, 3, 4, 5, 6, 7, 8};
    Stars b = Moved(a, nine, [](double& x, double& y) { x += 15, y -= 25; });
    b.x[8] += 2.0;
    EXPECT_EQ(Match(a, b), nine) << Text(Match(a, b));
}

TEST(StarListMatchTest, AWorstResidualOfExactlyOnePixelFails)
{
    // A rectangle and one star off its centre (so that the rectangle's half
    // turn does not fit as well), turned by 90 degrees (exact in binary),
    // the x of B bent by a saddle of ±e on the corners: no affine map takes
    // the saddle up, so the corners' residuals are e.
    const auto field = [](double e) {
        Stars a, b;
        const double xs[] = {0, 1024, 0, 1024, 256}, ys[] = {0, 0, 512, 512, 128};
        const double saddle[] = {1, -1, -1, 1, 0};
        for (int i = 0; i < 5; ++i) {
            a.x.push_back(xs[i]);
            a.y.push_back(ys[i]);
            b.x.push_back(ys[i] + e * saddle[i]);
            b.y.push_back(-xs[i]);
        }
        return std::pair{a, b};
    };
    const std::vector<int> all = {0, 1, 2, 3, 4};
    for (const double e : {0.5, 0.999})
        EXPECT_EQ(Match(field(e).first, field(e).second), all) << e;
    // The fit keeps every star at exactly one pixel, and one pixel is not
    // below the limit.
    EXPECT_EQ(Match(field(1.0).first, field(1.0).second), std::vector<int>(5, -1));
}

TEST(StarListMatchTest, ListsWithoutAPairToVoteWithMatchNothing)
{
    const Stars b = Field(20, 1000, 3);
    // Every A star at one place, as on a frame where nothing was detected.
    Stars flat;
    flat.x.assign(100, -1.0);
    flat.y.assign(100, -1.0);
    EXPECT_EQ(Match(flat, b), std::vector<int>(20, -1));
    // One star in either list.
    Stars one;
    one.x = {5};
    one.y = {6};
    EXPECT_EQ(Match(one, b), std::vector<int>(20, -1));
    EXPECT_EQ(Match(b, one), std::vector<int>(1, -1));
}

TEST(StarListMatchTest, RepeatedPositionsTakePartLikeOtherStars)
{
    // The reference list of a frame with two stars fewer than asked for:
    // the rest at (-1, -1), a pair of no length; they vote with the others
    // and the others are still found.
    const Stars a = Field(40, 1000, 21);
    Stars b = Moved(a, {1, 5, 9, 12, 18, 22, 27, 30, 35, 39}, [](double& x, double& y) { x += 7, y += 3; });
    for (int i = 0; i < 2; ++i) {
        b.x.push_back(-1);
        b.y.push_back(-1);
    }
    const std::vector<int> got = Match(a, b);
    EXPECT_EQ(std::vector<int>(got.begin(), got.begin() + 10),
              (std::vector<int>{1, 5, 9, 12, 18, 22, 27, 30, 35, 39}))
        << Text(got);
}

} // namespace
