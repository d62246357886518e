// What the information window says about the object nearest the cursor: the
// choice between marked, measured, reference and solved objects, the exact
// line formats, and catalogue rows the stored columns do not hold.
#include "frame/ImageFrame.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Two catalogue stars and one object of every kind, apart from each other.
void FillScene(CImageFrame& f)
{
    CatalogStarColumns c;
    //           RA [h]                              Dec     PmRa     PmDec  Mag1   Mag2  ErrRa  ErrDec ErrPmRa ErrPmDec
    c.Ra = {5 + 3 / 60.0 + 2.5 / 3600, 23.5};
    c.Dec = {-0.25, 45.5};
    c.PmRa = {1.5, -12.345};
    c.PmDec = {-2.25, 0.5};
    c.Mag1 = {12.34, 9.87};
    c.Mag2 = {11.5, 0};
    c.ErrRa = {0.012, 0.001};
    c.ErrDec = {0.034, 0.002};
    c.ErrPmRa = {0.5, 1};
    c.ErrPmDec = {0.75, 2};
    f.StoreCatalogStarColumns(std::move(c));

    f.AddMarkedObjectWithIndex(100, 100, 3, 0);   // also measured (row 0)
    f.AddMarkedObject(300, 50, 3);                // no catalogue star
    f.AddMarkedObjectWithIndex(400.7, 400.2, 3, 7);   // a row the columns do not hold
    f.AddMarkedObject(251, 250, 3);               // beside the solved object
    f.AddMeasuredObject(101.5, 100.5, 1, 1, 800, 150.4, 1, 1, 0, 0, 0);
    f.AddMeasuredObject(201, 200, 1, 1, 10, 20, 1, 1, 1, 0, 0);
    f.AddReferenceStar(200, 200, 4, 0.123, -0.456);
    f.AddSolvedObject(250, 250, 2, 12.25, -30.5);
}

TEST(ObjectDescription, NearestObjectAndItsLines)
{
    CImageFrame f;
    FillScene(f);
    const std::string keep = "keep";
    const std::string row0[3] = {"RA=  5  3  2.500+/- 0.012 mura=  1.500+/- 0.500",
                                 "DC= -0 15  0.000+/- 0.034 mudc= -2.250+/- 0.750", "m1=12.34 m2=11.50"};
    const std::string row1[3] = {"RA= 23 30  0.000+/- 0.001 mura=-12.345+/- 1.000",
                                 "DC= 45 30  0.000+/- 0.002 mudc=  0.500+/- 2.000", "m1= 9.87 m2= 0.00"};
    struct Case {
        const char* what;
        double x, y, radius;
        std::string lines[4];
    } cases[] = {
        // A marked star that is also measured shows as measured.
        {"measured", 102, 100, 5,
         {"Measured star N     1 x=  101.500 y=  100.500 max=  950", row0[0], row0[1], row0[2]}},
        {"star without catalogue", 300, 51, 5, {"Star N     2 x=  300 y=   50", keep, keep, keep}},
        {"star with catalogue row outside the columns", 401, 401, 5,
         {"Star N     3 x=  400 y=  400", keep, keep, keep}},
        // The catalogue lines come from the measured object under the
        // reference star.
        {"reference", 200, 201, 5,
         {"Reference star N     5 x=  200.000 y=  200.000 dsx= 0.12 dsy=-0.46", row1[0], row1[1], row1[2]}},
        // A solved object hides the marked star beside it.
        {"solved", 251, 250, 5, {"Object N     3 x=  250.000 y=  250.000", "RA= 12 15  0.000", "DC=-30 30  0.000", keep}},
        {"nothing near", 700, 700, 5, {keep, keep, keep, keep}},
        // The solved object exactly at the radius blocks the marked star
        // nearer than it: nothing is said.
        {"solved exactly at the radius", 255, 250, 5, {keep, keep, keep, keep}},
        {"zero radius", 100, 100, 0, {keep, keep, keep, keep}},
    };
    for (const Case& c : cases) {
        std::string t[4] = {keep, keep, keep, keep};
        f.DescribeObjectsNear(c.x, c.y, c.radius, t[0], t[1], t[2], t[3]);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(t[i], c.lines[i]) << c.what << ", line " << i + 1;
    }
}

// Seconds just below a whole minute carry into the minutes, the hours (the
// RA into 0 h past 24 h) and the degrees at the printed millisecond, and
// never print 60; a Dec just north of -1 degree that carries to it keeps
// its sign.
TEST(ObjectDescription, SecondsCarryAtThePrintedMillisecond)
{
    struct Case {
        double ra, dec;
        const char* raLine;
        const char* decLine;
    } cases[] = {
        {5 + 59 / 60.0 + 59.9996 / 3600, 10 + 29 / 60.0 + 59.9997 / 3600, "RA=  6  0  0.000", "DC= 10 30  0.000"},
        {23 + 59 / 60.0 + 59.9998 / 3600, -(59 / 60.0 + 59.9996 / 3600), "RA=  0  0  0.000", "DC= -1  0  0.000"},
        {12 + 59.9994 / 3600, -(30 / 60.0 + 59.9995001 / 3600), "RA= 12  0 59.999", "DC= -0 31  0.000"},
    };
    for (const Case& c : cases) {
        CImageFrame f;
        f.AddSolvedObject(250, 250, 2, c.ra, c.dec);
        std::string t[4];
        f.DescribeObjectsNear(250, 250, 5, t[0], t[1], t[2], t[3]);
        EXPECT_EQ(t[1], c.raLine);
        EXPECT_EQ(t[2], c.decLine);
    }
}

TEST(ObjectDescription, EmptyListsAndShortColumnsWriteNothingUnsafe)
{
    CImageFrame empty;
    std::string t[4] = {"a", "b", "c", "d"};
    empty.DescribeObjectsNear(0, 0, 1e6, t[0], t[1], t[2], t[3]);
    EXPECT_EQ(t[0] + t[1] + t[2] + t[3], "abcd");

    // Catalogue columns of unequal length (one short by a row): the row that
    // not every column holds gives no catalogue lines.
    CImageFrame f;
    CatalogStarColumns c;
    for (auto* column : {&c.Ra, &c.Dec, &c.PmRa, &c.PmDec, &c.Mag1, &c.Mag2, &c.ErrRa, &c.ErrDec, &c.ErrPmRa})
        column->assign(2, 1.0);
    c.ErrPmDec.assign(1, 1.0);
    f.StoreCatalogStarColumns(std::move(c));
    f.AddMarkedObjectWithIndex(10, 10, 2, 1);
    f.AddMarkedObjectWithIndex(50, 50, 2, 0);
    std::string u[4] = {"a", "b", "c", "d"};
    f.DescribeObjectsNear(10, 10, 3, u[0], u[1], u[2], u[3]);
    EXPECT_EQ(u[0], "Star N     1 x=   10 y=   10");
    EXPECT_EQ(u[1] + u[2] + u[3], "bcd");
    f.DescribeObjectsNear(50, 50, 3, u[0], u[1], u[2], u[3]);
    EXPECT_EQ(u[3], "m1= 1.00 m2= 1.00");
}

} // namespace
