// Request lines and the query bodies sent to the catalogue service. The
// expected bodies are written out here piece by piece; the service relies on
// every byte of them.
#include "DownloaderTestSupport.h"

#include "downloader/StarFieldRequest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

using namespace downloader;
using downloader_test::RequestLine;

namespace {


// BodyOf passes this host to BuildQueryBody for each body the tests build. The expected
// '|'-separated bodies don't use the constant: BarHead and the Gaia DR2 golden text spell the same
// host out inside their percent-encoded portal address, so a change here has to be made in both of
// those as well.
const std::string kPortal = "cdsportal.u-strasbg.fr";

// The '|'-separated body up to its column pieces, for source S, table T,
// catalogue C and navigation table N, centre and radius texts.
std::string BarHead(const std::string& s, const std::string& t, const std::string& c, const std::string& n,
                    const std::string& centre, const std::string& radius)
{
    // The source and the table each go in twice, the source again inside -nav and the table again
    // as -source near the end. Within the -nav value the separators are written %26 and %3D, so
    // the whole navigation query stays one parameter until the plain "&-c=". The "-c.r%3D++2" in
    // there is fixed text; the field's own radius appears only in the later "-c.r=".
    return "-ref=REF0c19d3a7b2e6&-to=4&-from=-2&-this=-2&%2F%2Fsource=" + s + "&%2F%2Ftables=" + t +
           "&-out.max=unlimited&%2F%2FCDSportal=http%3A%2F%2Fcdsportal.u-strasbg.fr%2FStoreVizierData.html"
           "&-out.form=%7C+-Separated-Values&-out.add=_r&_RAJ%2C_DEJ=&%2F%2Foutaddvalue=default&-sort=_r"
           "&-oc.form=dec&-nav=cat%3A" +
           c + "%26tab%3A%7B" + n + "%7D%26key%3Asource%3D" + s +
           "%26HTTPPRM%3A%26%26-ref%3DREF0c19d3a7b2e6%26-out.max%3Dunlimited%26-out.form%3D%7C+-Separated-Values"
           "%26-out.add%3D_r%26-out.add%3D_RAJ%2C_DEJ%26-sort%3D_r%26-order%3DI%26-oc.form%3Ddec%26-meta.foot%3D1"
           "%26-meta%3D1%26-meta.ucd%3D2%26-c.eq%3DJ2000%26-c.r%3D++2%26-c.u%3Darcmin%26-c.geom%3Dr%26-usenav%3D1"
           "%26-bmark%3DPOST%26&-c=" +
           centre + "&-c.eq=J2000&-c.r=" + radius + "&-c.u=arcmin&-c.geom=r&-source=" + t + "&-order=I&3UC=";
}

// Both -file=. and -meta come twice, with -meta=1 first and -meta=2 last. The comparison is by
// bytes, so neither the repeats nor their order can be tidied.
const std::string kBarTail = "&catflg=&g=&c=&LEDA=&2MX=&%2F%2Fnoneucd1p=on&-file=.&-meta.ucd=2&-meta=1"
                             "&-meta.foot=1&-usenav=1&-bmark=POST&-file=.&-meta=2";

// "-out=X" asks for a column, while a bare "X=" is an empty constraint on it. The two don't always
// pair up: here e_pmDE is asked for but has no constraint entry.
const std::string kUcac3Columns =
    "&-out=RAJ2000&RAJ2000=&-out=e_RAJ2000&e_RAJ2000=&-out=DEJ2000&DEJ2000=&-out=e_DEJ2000&e_DEJ2000=&ePos="
    "&EpRA=&EpDE=&-out=f.mag&-out=a.mag&f.mag=&a.mag=&e_a.mag=&ot=&db=&Na=&Nu=&Ca=&Cu=&-out=pmRA&pmRA="
    "&-out=e_pmRA&e_pmRA=&-out=pmDE&pmDE=&-out=e_pmDE&MPOS=&2Mkey=&Jmag=&e_Jmag=&q_Jmag=&Hmag=&e_Hmag=&q_Hmag="
    "&Kmag=&e_Kmag=&q_Kmag=&sc=&Bmag=&q_Bmag=&R2mag=&q_R2mag=&Imag=&q_Imag=";
// Nearly the UCAC3 list, but e_pmRA is only an empty constraint here and e_pmDE is absent, so the
// two can't share one constant.
const std::string kUcac4Columns =
    "&-out=RAJ2000&RAJ2000=&-out=e_RAJ2000&e_RAJ2000=&-out=DEJ2000&DEJ2000=&-out=e_DEJ2000&e_DEJ2000=&ePos="
    "&EpRA=&EpDE=&-out=f.mag&-out=a.mag&f.mag=&a.mag=&e_a.mag=&ot=&db=&Na=&Nu=&Ca=&Cu=&-out=pmRA&pmRA="
    "&e_pmRA=&-out=pmDE&pmDE=&MPOS=&2Mkey=&Jmag=&e_Jmag=&q_Jmag=&Hmag=&e_Hmag=&q_Hmag="
    "&Kmag=&e_Kmag=&q_Kmag=&sc=&Bmag=&q_Bmag=&R2mag=&q_R2mag=&Imag=&q_Imag=";
const std::string kUcac5Columns = "&-out=RAgaia&=RAgaia&-out=e_RAgaia&=e_RAgaia&-out=DEgaia&=DEgaia"
                                  "&-out=e_DEgaia&=e_DEgaia&-out=Gmag&=Gmag&-out=f.mag&=f.mag&-out=pmRA&=pmRA"
                                  "&-out=pmDE&=pmDE";
// The angle brackets of <Gmag> stay unescaped, although other reserved characters in the same body
// are percent-encoded.
const std::string kGaiaDr1Columns =
    "&-out=_RAJ2000&_RAJ2000=&-out=_DEJ2000&_DEJ2000=&-out=RA_ICRS&RA_ICRS=&-out=e_RA_ICRS&e_RA_ICRS="
    "&-out=DE_ICRS&DE_ICRS=&-out=e_DE_ICRS&e_DE_ICRS=&-out=e_Plx&e_Plx=&-out=<Gmag>&<Gmag>=&ePos=&EpRA=&EpDE="
    "&-out=Plx&-out=a.mag&Plx=&a.mag=&e_a.mag=&-out=pmRA&pmRA=&e_pmRA=&-out=pmDE&pmDE=";
// Beyond the DR1 columns this asks for e_Gmag, RV, e_RV and Teff, and writes Gmag without
// brackets. It also leaves out DR1's empty a.mag and e_a.mag constraints while still asking for
// a.mag.
const std::string kGaiaDr2Columns =
    "&-out=_RAJ2000&_RAJ2000=&-out=_DEJ2000&_DEJ2000=&-out=RA_ICRS&RA_ICRS=&-out=e_RA_ICRS&e_RA_ICRS="
    "&-out=DE_ICRS&DE_ICRS=&-out=e_DE_ICRS&e_DE_ICRS=&-out=e_Plx&e_Plx=&-out=Gmag&Gmag=&-out=e_Gmag&e_Gmag="
    "&-out=RV&RV=&-out=e_RV&e_RV=&-out=Teff&Teff=&ePos=&EpRA=&EpDE=&-out=Plx&-out=a.mag&Plx=&-out=pmRA&pmRA="
    "&e_pmRA=&-out=pmDE&pmDE=";

// The ascii-table base with its blank already written as %20.
std::string AsciiHead(const std::string& centre, const std::string& radius)
{
    // The centre is inserted as given, so callers must pass it with its blanks already turned into
    // %20. Compared with BarHead the row limit is 9999 instead of unlimited, coordinates are
    // sexagesimal, and the geometry is b instead of r, which is why the radius text differs too.
    return "-to=4&-from=-3&-this=-3&-out.max=9999&-out.form=ascii%20table&-order=I&-c=" + centre +
           "&-c.eq=J2000&-oc.form=sexa&-c.r=" + radius +
           "&-c.u=arcmin&-c.geom=b&-out.add=_RA*-c.eq,_DE*-c.eq&-sort=_r";
}

// Follows AsciiHead directly, so it begins with its own "&-source=". Unconstrained columns carry
// an encoded blank here, not the empty value of the '|'-separated bodies, and the slashes of the
// table name are left plain.
const std::string kTycho2Pieces =
    "&-source=I/259/tyc2&recno=%20&TYC1=%20&TYC2=%20&TYC3=%20&pflag=%20&-out=RAmdeg&-out=DEmdeg&-out=pmRA"
    "&-out=pmDE&-out=e_RAmdeg&-out=e_DEmdeg&-out=e_pmRA&-out=e_pmDE&-out=BTmag&-out=VTmag&RAmdeg=%20&DEmdeg=%20"
    "&pmRA=%20&pmDE=%20&e_RAmdeg=%20&e_DEmdeg=%20&e_pmRA=%20&e_pmDE=%20&EpRAm=%20&EpDEm=%20&Num=%20"
    "&q_RAmdeg=%20&q_DEmdeg=%20&q_pmRA=%20&q_pmDE=%20&BTmag=%20&e_BTmag=%20&VTmag=%20&e_VTmag=%20&prox=%20"
    "&TYC=%20&HIP=%20&CCDM=%20&RA(ICRS)=%20&DE(ICRS)=%20&EpRA-1990=%20&EpDE-1990=%20&e_RAdeg=%20&e_DEdeg=%20"
    "&posflg=%20&corr=%20";
const std::string kUsnoPieces =
    "&-source=I/284/out&-out=e_RAdeg&-out=e_DEdeg&-out=pmRA&-out=pmDE&-out=B1mag&-out=R1mag&-out=B2mag"
    "&-out=R2mag&USNO-B1_0=%20&RAJ2000=%20&DEJ2000=%20&e_RAdeg=%20&e_DEdeg=%20&Epoch=%20&pmRA=%20&pmDE=%20"
    "&Ndet=%20&B1mag=%20&R1mag=%20&B2mag=%20&R2mag=%20&Imag=%20";

std::string BodyOf(const std::string& line)
{
    // Goes through the parser as well, so a body test also fails when a column of the request line
    // is misread.
    return BuildQueryBody(ReadStarFieldRequest(line), kPortal);
}

} // namespace

TEST(StarFieldRequest, ReadsEachNumberWithinItsOwnColumns)
{
    const StarFieldRequest r = ReadStarFieldRequest(RequestLine(9, 720, 2700, 4, 30, 8, 16));
    EXPECT_EQ(r.CatalogCode, '9');
    EXPECT_EQ(r.RaMinutes, 720.0);
    EXPECT_EQ(r.DecArcmin, 2700.0);
    EXPECT_EQ(r.RaExtentMinutes, 4.0);
    EXPECT_EQ(r.DecExtentArcmin, 30.0);
    EXPECT_EQ(r.MagMin, 8.0);
    EXPECT_EQ(r.MagMax, 16.0);

    // Digits run on across a column border: each column reads only its own.
    const StarFieldRequest packed = ReadStarFieldRequest("   5 123456789012345123456789012345");
    // The thirty digits fill positions 5 to 34, counted from 0. The right ascension ends at
    // position 19, the digit 1 at position 20 is dropped, and the declination starts with the 2 at
    // position 21. Fifteen digits still fit a double exactly, so plain equality holds.
    EXPECT_EQ(packed.RaMinutes, 123456789012345.0);
    EXPECT_EQ(packed.DecArcmin, 23456789012345.0); // position 20 is the separator column
    // A short line: the columns past its end are empty, a cut column is read as far as it goes.
    const StarFieldRequest shortLine = ReadStarFieldRequest("   2       720.00000     -27");
    EXPECT_EQ(shortLine.CatalogCode, '2');
    EXPECT_EQ(shortLine.DecArcmin, -27.0);
    EXPECT_EQ(shortLine.RaExtentMinutes, 0.0);
    EXPECT_EQ(shortLine.MagMax, 0.0);
    // The code is looked for at position 3 only. This line ends at position 2, so its 9 is not
    // taken and the code stays '\0', which is not a served code.
    EXPECT_EQ(ReadStarFieldRequest("  9").CatalogCode, '\0');
    // The run-time's rules: "12-34" is 12, "+-1" is 0.
    const StarFieldRequest odd = ReadStarFieldRequest("   6           12-34             +-1");
    // A number ends at the first character that can't continue it, and one sign is all it may
    // have, so "+-1" has no digits to read.
    EXPECT_EQ(odd.RaMinutes, 12.0);
    EXPECT_EQ(odd.DecArcmin, 0.0);
}

TEST(StarFieldRequest, ServedCodes)
{
    // The bound stays below 127 because a signed char could never exceed it, and "<= 127" would
    // loop forever. The cast prints a failing code as a number.
    for (char c = 0; c < 127; ++c)
        EXPECT_EQ(IsServedCatalogCode(c), c >= '2' && c <= '9') << int(c);
    // The paths divide the codes as the bodies do: 2 to 4 are ascii tables, 5 to 9 are
    // '|'-separated.
    EXPECT_STREQ(QueryPath('2'), "/viz-bin/VizieR-4");
    EXPECT_STREQ(QueryPath('4'), "/viz-bin/VizieR-4");
    EXPECT_STREQ(QueryPath('5'), "/viz-bin/asu-tsv");
    EXPECT_STREQ(QueryPath('9'), "/viz-bin/asu-tsv");
}

TEST(StarFieldRequest, CentreAndRadiusTexts)
{
    struct Case {
        std::string line;
        const char* centre;
        // The larger extent goes out whole for codes 2 to 4, but reduced for codes 5 to 9. The
        // expected values fit a division by 1.7: 42.43 gives 25.0, 51.96 gives 30.6 and 30.00
        // gives 17.6.
        const char* radius;
    } cases[] = {
        // 12 h, +45 deg; cos 45 x 4 x 15 = 42.43' beats 30'.
        {RequestLine(9, 720, 2700, 4, 30, 8, 16), "180.000000+45.000000", "25.0"},
        {RequestLine(3, 720, 2700, 4, 30, 8, 16), "12 0 0.000 +45 0 0.00", "42.4"},
        // South in decimal degrees: "+-".
        {RequestLine(6, 40, -1800, 4, 30, 8, 16), "10.000000+-30.000000", "30.6"},
        {RequestLine(9, 720, -30, 2, 10, 8, 16), "180.000000+-0.500000", "17.6"},
        // Between -1 and 0 degrees the sign still comes from the declination.
        {RequestLine(2, 723.76130, -30, 2, 10, 8, 16), "12 3 45.678 -0 30 0.00", "30.0"},
        {RequestLine(2, 723.76130, -306.1315, 1, 10, 8, 16), "12 3 45.678 -5 6 7.89", "14.9"},
        // Equal extents: 1 minute of time on the equator is 15 arcminutes.
        {RequestLine(4, 0, 0, 1, 15, 8, 16), "0 0 0.000 +0 0 0.00", "15.0"},
    };
    for (const Case& c : cases) {
        const StarFieldRequest r = ReadStarFieldRequest(c.line);
        // Codes 5 to 9 get decimal degrees, 40 minutes of time being 10 degrees, with a '+'
        // between the numbers whatever the sign. Codes 2 to 4 get sexagesimal parts: 723.7613
        // minutes is 12 h 3 min and 0.7613 x 60 = 45.678 s.
        EXPECT_EQ(CentreText(r), c.centre) << c.line;
        EXPECT_EQ(RadiusText(r), c.radius) << c.line;
    }
}

// Seconds just below a whole minute carry into the minutes, the hours (the
// RA into 0 h past 24 h) and the degrees at the printed millisecond (RA) and
// hundredth (Dec), and never print 60.
TEST(StarFieldRequest, CentreSecondsCarryAtThePrintedPrecision)
{
    struct Case {
        // In the last case 59.9994 s rounds to 59.999 and stays, while 59.9951 arcseconds rounds
        // to 60.00 and turns 42 arcminutes into 43. In the second the carry lifts 0 degrees to 1
        // and the minus sign must survive it.
        double raHours, decDegrees;
        const char* centre;
    } cases[] = {
        {5 + 59 / 60.0 + 59.9996 / 3600, 22 + 59 / 60.0 + 59.997 / 3600, "6 0 0.000 +23 0 0.00"},
        {23 + 59 / 60.0 + 59.9998 / 3600, -(59 / 60.0 + 59.996 / 3600), "0 0 0.000 -1 0 0.00"},
        {12 + 59.9994 / 3600, -(16 + 42 / 60.0 + 59.9951 / 3600), "12 0 59.999 -16 43 0.00"},
    };
    for (const Case& c : cases) {
        StarFieldRequest r;
        // Any code from 2 to 4 selects the sexagesimal text; from 5 up the centre would print as
        // decimal degrees and no carry would be tested. The fields are set directly so that no
        // text column rounds the seconds first.
        r.CatalogCode = '3';
        r.RaMinutes = c.raHours * 60;
        r.DecArcmin = c.decDegrees * 60;
        EXPECT_EQ(CentreText(r), c.centre);
    }
}

TEST(StarFieldRequest, TieOfExtentsKeepsTheDeclinationExtent)
{
    StarFieldRequest r;
    // On the equator the cosine is exactly 1, so 2 minutes of time make exactly 30 arcminutes.
    r.DecArcmin = 0;
    r.RaExtentMinutes = 2;
    r.DecExtentArcmin = 30;
    EXPECT_EQ(FieldSizeArcmin(r), 30.0);
    r.DecExtentArcmin = 29.5;
    EXPECT_EQ(FieldSizeArcmin(r), 30.0); // the RA extent, 2 x 15
    // The RA extent uses 3.141592653589793 for pi.
    r.DecArcmin = 2700;
    r.RaExtentMinutes = 4;
    // The comparison is exact, so the factors keep this order; another grouping could round
    // differently in the last bit. The declination extent is still 29.5, well below the 42.43
    // expected here.
    EXPECT_EQ(FieldSizeArcmin(r), std::cos(45.0 * 3.141592653589793 / 180.0) * 4.0 * 15.0);
}

TEST(QueryBody, GaiaDr2GoldenBytes)
{
    // Written out whole, without BarHead or the column constants, so a slip in those shared pieces
    // can't hide behind itself.
    const std::string expected =
        "-ref=REF0c19d3a7b2e6&-to=4&-from=-2&-this=-2&%2F%2Fsource=gaia2&%2F%2Ftables=I%2F345%2Fgaia2"
        "&-out.max=unlimited&%2F%2FCDSportal=http%3A%2F%2Fcdsportal.u-strasbg.fr%2FStoreVizierData.html"
        "&-out.form=%7C+-Separated-Values&-out.add=_r&_RAJ%2C_DEJ=&%2F%2Foutaddvalue=default&-sort=_r"
        "&-oc.form=dec&-nav=cat%3AI%2F345%26tab%3A%7BI%2F345%2Fgaia2%7D%26key%3Asource%3Dgaia2%26HTTPPRM%3A%26"
        "%26-ref%3DREF0c19d3a7b2e6%26-out.max%3Dunlimited%26-out.form%3D%7C+-Separated-Values%26-out.add%3D_r"
        "%26-out.add%3D_RAJ%2C_DEJ%26-sort%3D_r%26-order%3DI%26-oc.form%3Ddec%26-meta.foot%3D1%26-meta%3D1"
        "%26-meta.ucd%3D2%26-c.eq%3DJ2000%26-c.r%3D++2%26-c.u%3Darcmin%26-c.geom%3Dr%26-usenav%3D1"
        "%26-bmark%3DPOST%26&-c=180.000000+45.000000&-c.eq=J2000&-c.r=25.0&-c.u=arcmin&-c.geom=r"
        "&-source=I%2F345%2Fgaia2&-order=I&3UC="
        "&-out=_RAJ2000&_RAJ2000=&-out=_DEJ2000&_DEJ2000=&-out=RA_ICRS&RA_ICRS=&-out=e_RA_ICRS&e_RA_ICRS="
        "&-out=DE_ICRS&DE_ICRS=&-out=e_DE_ICRS&e_DE_ICRS=&-out=e_Plx&e_Plx=&-out=Gmag&Gmag=&-out=e_Gmag&e_Gmag="
        "&-out=RV&RV=&-out=e_RV&e_RV=&-out=Teff&Teff=&ePos=&EpRA=&EpDE=&-out=Plx&-out=a.mag&Plx=&-out=pmRA&pmRA="
        "&e_pmRA=&-out=pmDE&pmDE="
        "&catflg=&g=&c=&LEDA=&2MX=&%2F%2Fnoneucd1p=on&-file=.&-meta.ucd=2&-meta=1&-meta.foot=1&-usenav=1"
        "&-bmark=POST&-file=.&-meta=2";
    EXPECT_EQ(BodyOf(RequestLine(9, 720, 2700, 4, 30, 8, 16)), expected);
}

TEST(QueryBody, EveryBarSeparatedCatalogue)
{
    // All five requests share one field, 40 minutes of time and -1800 arcminutes, so only the
    // catalogue's own names and columns vary.
    const std::string c = "10.000000+-30.000000", r = "30.6";
    struct Case {
        int code;
        std::string expected;
    } cases[] = {
        {5, BarHead("ucac3", "I%2F315%2Fout", "I%2F315", "I%2F315%2Fout", c, r) + kUcac3Columns + kBarTail},
        {6, BarHead("ucac4", "I%2F322A%2Fout", "I%2F322A", "I%2F322A%2Fout", c, r) + kUcac4Columns + kBarTail},
        {7, BarHead("ucac5", "I%2F340%2Fucac5", "I%2F340", "I%2F340%2Fucac5", c, r) + kUcac5Columns + kBarTail},
        // Gaia DR1's navigation table is "337A", its table "337".
        {8, BarHead("gaia", "I%2F337%2Fgaia", "I%2F337", "I%2F337A%2Fgaia", c, r) + kGaiaDr1Columns + kBarTail},
        {9, BarHead("gaia2", "I%2F345%2Fgaia2", "I%2F345", "I%2F345%2Fgaia2", c, r) + kGaiaDr2Columns + kBarTail},
    };
    for (const Case& k : cases) {
        const std::string body = BodyOf(RequestLine(k.code, 40, -1800, 4, 30, 8, 16));
        EXPECT_EQ(body, k.expected) << "code " << k.code;
        // The quirks the service relies on.
        EXPECT_NE(body.find("&-file=.&-meta.ucd=2&-meta=1"), std::string::npos);
        EXPECT_NE(body.find("&-file=.&-meta=2"), std::string::npos);
        // Blanks inside the '|'-separated bodies are written as '+', as in
        // "%7C+-Separated-Values", so a raw one would mean an unencoded piece.
        EXPECT_EQ(body.find(' '), std::string::npos);
    }
    EXPECT_NE(BodyOf(RequestLine(8, 40, -1800, 4, 30, 8, 16)).find("&-out=<Gmag>&<Gmag>="), std::string::npos);
}

TEST(QueryBody, EveryAsciiTableCatalogue)
{
    // Only the blanks are encoded; the '+' of the declination stays as it is.
    const std::string centre = "12%200%200.000%20+45%200%200.00";
    EXPECT_EQ(BodyOf(RequestLine(2, 720, 2700, 4, 30, 8, 16)),
              AsciiHead(centre, "42.4") + kTycho2Pieces + "&-file=.&-meta=2");
    EXPECT_EQ(BodyOf(RequestLine(3, 720, 2700, 4, 30, 8, 16)),
              AsciiHead(centre, "42.4") + kUsnoPieces + "&-file=.&-meta=2");
    // UCAC2 is the one query that limits the magnitude.
    EXPECT_EQ(BodyOf(RequestLine(4, 720, 2700, 4, 30, 8, 14.5)),
              AsciiHead(centre, "42.4") +
                  "&-source=I/289/out&-out=Kmag&2UCAC=%20&RA(ICRS)=%20&DE(ICRS)=%20&e_RAdeg=%20&e_DEdeg=%20"
                  "&UCmag=8.0-14.5&No=%20&Nc=%20&pmRA=%20&pmDE=%20&2Mkey=%20&Jmag=%20&Kmag=%20&-out.all=1"
                  "&-file=.&-meta=2");
    // A southern centre below one degree.
    EXPECT_EQ(BodyOf(RequestLine(2, 723.76130, -30, 2, 10, 8, 16)),
              AsciiHead("12%203%2045.678%20-0%2030%200.00", "30.0") + kTycho2Pieces + "&-file=.&-meta=2");
}

TEST(FindLastSubstring, Table)
{
    struct Case {
        const char* text;
        const char* pattern;
        // The offset where the last match starts, or -1 for none, hence a signed type. In the
        // first text the second "<EM>" starts at 12 and its "</EM>" at 19. Matches may overlap, so
        // "aa" in "aaaa" is found at 2, and an empty pattern matches at the end, giving the text's
        // length.
        long long expected;
    } cases[] = {
        {"<EM>12</EM> <EM>125</EM>", "<EM>", 12}, {"<EM>12</EM> <EM>125</EM>", "</EM>", 19},
        {"abc", "abcd", -1},  {"abc", "", 3}, {"", "", 0}, {"", "a", -1}, {"aaaa", "aa", 2},
        {"/body", "/body", 0}, {"xyz", "q", -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FindLastSubstring(c.text, c.pattern), c.expected) << c.text << " / " << c.pattern;
}
