/*
 * Reads the fixed columns of a request line into a StarFieldRequest and builds from it the POST
 * body and the path of the catalogue query. BuildQueryBody picks one of two families by the code:
 * '5' to '9' go through BarBody, the rest start from AsciiTableBase, to which '2', '3' and '4' add
 * their own pieces. Both take the centre and radius from CentreText and RadiusText, which choose
 * their form by the same code. No mutable state is shared.
 */
#include "downloader/StarFieldRequest.h"

#include "astro/Angles.h"
#include "platform/CRuntime.h"
#include "platform/UrlText.h"

#include <cmath>
#include <cstdlib>

namespace downloader {

namespace {

// The value of the columns [start, start + width) of line, as atof reads them
// without looking past the columns.
double ColumnValue(std::string_view line, std::size_t start, std::size_t width)
{
    // substr throws when start lies past the end, so a short line is turned away first; a width
    // that runs over the end is merely cut.
    if (start >= line.size())
        return 0.0;
    const std::string column(line.substr(start, width));
    return platform::CrtAtof(column.c_str());
}

// π as the field size has always used it.
constexpr double kPi = 3.141592653589793;

std::string Join(std::initializer_list<const char*> pieces)
{
    std::string out;
    for (const char* piece : pieces)
        out += piece;
    return out;
}

std::string AsciiTableBase(const StarFieldRequest& request)
{
    // Code '3' depends on -oc.form=sexa, as its reader expects a sexagesimal position. Its columns
    // _RAJ2000 and _DEJ2000 are not named in UsnoB1Pieces: they come from -out.add together with
    // -c.eq=J2000.
    return "-to=4&-from=-3&-this=-3&-out.max=9999&-out.form=ascii table&-order=I&-c=" + CentreText(request) +
           "&-c.eq=J2000&-oc.form=sexa&-c.r=" + RadiusText(request) +
           "&-c.u=arcmin&-c.geom=b&-out.add=_RA*-c.eq,_DE*-c.eq&-sort=_r";
}

std::string Tycho2Pieces()
{
    // Each column named by -out is one that the reader of code '2' looks up by this exact name.
    // Dropping one leaves the answer's header with a missing column, and then none of the rows
    // under it are read.
    return Join({"&-source=I/259/tyc2", "&recno= ", "&TYC1= ", "&TYC2= ", "&TYC3= ", "&pflag= ", "&-out=RAmdeg",
                 "&-out=DEmdeg", "&-out=pmRA", "&-out=pmDE", "&-out=e_RAmdeg", "&-out=e_DEmdeg", "&-out=e_pmRA",
                 "&-out=e_pmDE", "&-out=BTmag", "&-out=VTmag", "&RAmdeg= ", "&DEmdeg= ", "&pmRA= ", "&pmDE= ",
                 "&e_RAmdeg= ", "&e_DEmdeg= ", "&e_pmRA= ", "&e_pmDE= ", "&EpRAm= ", "&EpDEm= ", "&Num= ",
                 "&q_RAmdeg= ", "&q_DEmdeg= ", "&q_pmRA= ", "&q_pmDE= ", "&BTmag= ", "&e_BTmag= ", "&VTmag= ",
                 "&e_VTmag= ", "&prox= ", "&TYC= ", "&HIP= ", "&CCDM= ", "&RA(ICRS)= ", "&DE(ICRS)= ",
                 "&EpRA-1990= ", "&EpDE-1990= ", "&e_RAdeg= ", "&e_DEdeg= ", "&posflg= ", "&corr= "});
}

std::string UsnoB1Pieces()
{
    return Join({"&-source=I/284/out", "&-out=e_RAdeg", "&-out=e_DEdeg", "&-out=pmRA", "&-out=pmDE",
                 "&-out=B1mag", "&-out=R1mag", "&-out=B2mag", "&-out=R2mag", "&USNO-B1_0= ", "&RAJ2000= ",
                 "&DEJ2000= ", "&e_RAdeg= ", "&e_DEdeg= ", "&Epoch= ", "&pmRA= ", "&pmDE= ", "&Ndet= ",
                 "&B1mag= ", "&R1mag= ", "&B2mag= ", "&R2mag= ", "&Imag= "});
}

std::string Ucac2Pieces(const StarFieldRequest& request)
{
    // Of all the bodies only this one sends the magnitude range: 6 and 14.5 give
    // "&UCmag=6.0-14.5". The reader still checks the range on each star, for this code as for the
    // others.
    return Join({"&-source=I/289/out", "&-out=Kmag", "&2UCAC= ", "&RA(ICRS)= ", "&DE(ICRS)= ", "&e_RAdeg= ",
                 "&e_DEdeg= ", "&UCmag="}) +
           platform::Format("%.1f-%.1f", request.MagMin, request.MagMax) +
           Join({"&No= ", "&Nc= ", "&pmRA= ", "&pmDE= ", "&2Mkey= ", "&Jmag= ", "&Kmag= ", "&-out.all=1"});
}

// The column pieces of the UCAC3 body; UCAC4 asks for the same without the
// proper-motion errors.
std::string UcacColumnPieces(bool withPmErrors)
{
    std::string out = Join({"&-out=RAJ2000", "&RAJ2000=", "&-out=e_RAJ2000", "&e_RAJ2000=", "&-out=DEJ2000",
                            "&DEJ2000=", "&-out=e_DEJ2000", "&e_DEJ2000=", "&ePos=", "&EpRA=", "&EpDE=",
                            "&-out=f.mag", "&-out=a.mag", "&f.mag=", "&a.mag=", "&e_a.mag=", "&ot=", "&db=", "&Na=",
                            "&Nu=", "&Ca=", "&Cu=", "&-out=pmRA", "&pmRA="});
    // The reader of UCAC3 requires both proper-motion error columns; that of UCAC4 has none and
    // stores 1.0 for each error.
    if (withPmErrors)
        out += "&-out=e_pmRA";
    out += Join({"&e_pmRA=", "&-out=pmDE", "&pmDE="});
    if (withPmErrors)
        out += "&-out=e_pmDE";
    out += Join({"&MPOS=", "&2Mkey=", "&Jmag=", "&e_Jmag=", "&q_Jmag=", "&Hmag=", "&e_Hmag=", "&q_Hmag=",
                 "&Kmag=", "&e_Kmag=", "&q_Kmag=", "&sc=", "&Bmag=", "&q_Bmag=", "&R2mag=", "&q_R2mag=", "&Imag=",
                 "&q_Imag="});
    return out;
}

std::string Ucac5ColumnPieces()
{
    return Join({"&-out=RAgaia", "&=RAgaia", "&-out=e_RAgaia", "&=e_RAgaia", "&-out=DEgaia", "&=DEgaia",
                 "&-out=e_DEgaia", "&=e_DEgaia", "&-out=Gmag", "&=Gmag", "&-out=f.mag", "&=f.mag", "&-out=pmRA",
                 "&=pmRA", "&-out=pmDE", "&=pmDE"});
}

// The leading columns common to both Gaia bodies.
std::string GaiaPositionPieces()
{
    return Join({"&-out=_RAJ2000", "&_RAJ2000=", "&-out=_DEJ2000", "&_DEJ2000=", "&-out=RA_ICRS", "&RA_ICRS=",
                 "&-out=e_RA_ICRS", "&e_RA_ICRS=", "&-out=DE_ICRS", "&DE_ICRS=", "&-out=e_DE_ICRS", "&e_DE_ICRS=",
                 "&-out=e_Plx", "&e_Plx="});
}

std::string GaiaDr1ColumnPieces()
{
    // The angle brackets belong to the column's name: the reader of code '8' looks for "<Gmag>",
    // that of code '9' for "Gmag".
    return GaiaPositionPieces() + Join({"&-out=<Gmag>", "&<Gmag>=", "&ePos=", "&EpRA=", "&EpDE=", "&-out=Plx",
                                        "&-out=a.mag", "&Plx=", "&a.mag=", "&e_a.mag=", "&-out=pmRA", "&pmRA=",
                                        "&e_pmRA=", "&-out=pmDE", "&pmDE="});
}

std::string GaiaDr2ColumnPieces()
{
    return GaiaPositionPieces() +
           Join({"&-out=Gmag", "&Gmag=", "&-out=e_Gmag", "&e_Gmag=", "&-out=RV", "&RV=", "&-out=e_RV", "&e_RV=",
                 "&-out=Teff", "&Teff=", "&ePos=", "&EpRA=", "&EpDE=", "&-out=Plx", "&-out=a.mag", "&Plx=",
                 "&-out=pmRA", "&pmRA=", "&e_pmRA=", "&-out=pmDE", "&pmDE="});
}

// The five values that tell the '|'-separated bodies apart.
struct BarCatalogue {
    const char* source;
    // Already percent-encoded ("I%2F315" is I/315), since BuildQueryBody later escapes blanks
    // alone.
    const char* table;
    const char* catalogue;
    const char* navigationTable;
};

BarCatalogue BarCatalogueOf(char code)
{
    switch (code) {
    case '5': return {"ucac3", "I%2F315%2Fout", "I%2F315", "I%2F315%2Fout"};
    case '6': return {"ucac4", "I%2F322A%2Fout", "I%2F322A", "I%2F322A%2Fout"};
    case '7': return {"ucac5", "I%2F340%2Fucac5", "I%2F340", "I%2F340%2Fucac5"};
    // The navigation table of Gaia DR1 is "337A" while the table is "337".
    case '8': return {"gaia", "I%2F337%2Fgaia", "I%2F337", "I%2F337A%2Fgaia"};
    default: return {"gaia2", "I%2F345%2Fgaia2", "I%2F345", "I%2F345%2Fgaia2"};
    }
}

constexpr const char* kReferenceToken = "REF0c19d3a7b2e6";

std::string BarBody(const StarFieldRequest& request, const std::string& portalHost)
{
    const BarCatalogue c = BarCatalogueOf(request.CatalogCode);
    const std::string ref = kReferenceToken;
    std::string body = "-ref=" + ref;
    body += "&-to=4&-from=-2&-this=-2";
    // Joined by plain concatenation: in a Format string the '%' of "%2F" would start a conversion.
    body += std::string("&%2F%2Fsource=") + c.source + "&%2F%2Ftables=" + c.table + "&-out.max=unlimited";
    body += "&%2F%2FCDSportal=http%3A%2F%2F" + portalHost + "%2FStoreVizierData.html";
    body += "&-out.form=%7C+-Separated-Values&-out.add=_r&_RAJ%2C_DEJ=&%2F%2Foutaddvalue=default&-sort=_r"
            "&-oc.form=dec";
    // -nav carries a second query as one encoded value, hence %26 for '&' and %3D for '='. The
    // radius inside it is fixed text and does not follow the request; the request's own centre and
    // radius go into the plain -c pieces below.
    body += std::string("&-nav=cat%3A") + c.catalogue + "%26tab%3A%7B" + c.navigationTable +
            "%7D%26key%3Asource%3D" + c.source + "%26HTTPPRM%3A%26%26-ref%3D" + ref +
            "%26-out.max%3Dunlimited%26-out.form%3D%7C+-Separated-Values%26-out.add%3D_r%26-out.add%3D_RAJ%2C_DEJ"
            "%26-sort%3D_r%26-order%3DI%26-oc.form%3Ddec%26-meta.foot%3D1%26-meta%3D1%26-meta.ucd%3D2%26-c.eq%3D"
            "J2000%26-c.r%3D++2%26-c.u%3Darcmin%26-c.geom%3Dr%26-usenav%3D1%26-bmark%3DPOST%26";
    body += "&-c=" + CentreText(request) + "&-c.eq=J2000&-c.r=" + RadiusText(request) + "&-c.u=arcmin&-c.geom=r";
    body += std::string("&-source=") + c.table + "&-order=I&3UC=";
    switch (request.CatalogCode) {
    case '5': body += UcacColumnPieces(true); break;
    case '6': body += UcacColumnPieces(false); break;
    case '7': body += Ucac5ColumnPieces(); break;
    case '8': body += GaiaDr1ColumnPieces(); break;
    default: body += GaiaDr2ColumnPieces(); break;
    }
    body += "&catflg=&g=&c=&LEDA=&2MX=&%2F%2Fnoneucd1p=on&-file=.&-meta.ucd=2&-meta=1&-meta.foot=1&-usenav=1"
            "&-bmark=POST";
    return body;
}

} // namespace

StarFieldRequest ReadStarFieldRequest(std::string_view line)
{
    StarFieldRequest r;
    // The code is right-aligned in four columns, so its last digit stands at 3: "   5" gives '5'.
    // The single columns between the numbers (4, 20, 36, 47, 58, 69) are separators and are not
    // read.
    r.CatalogCode = line.size() > 3 ? line[3] : '\0';
    r.RaMinutes = ColumnValue(line, 5, 15);
    r.DecArcmin = ColumnValue(line, 21, 15);
    r.RaExtentMinutes = ColumnValue(line, 37, 10);
    r.DecExtentArcmin = ColumnValue(line, 48, 10);
    r.MagMin = ColumnValue(line, 59, 10);
    r.MagMax = ColumnValue(line, 70, 10);
    return r;
}

bool IsServedCatalogCode(char code)
{
    return code >= '2' && code <= '9';
}

double FieldSizeArcmin(const StarFieldRequest& request)
{
    const double decDegrees = request.DecArcmin / 60.0;
    // A minute of RA spans 15 arcminutes at the equator and shrinks with cos(Dec). At Dec 3600 (60
    // degrees) an extent of 8 minutes gives 0.5 * 8 * 15 = 60 arcminutes, which wins over a Dec
    // extent of 50.
    const double raExtent = std::cos(decDegrees * kPi / 180.0) * request.RaExtentMinutes * 15.0;
    return raExtent > request.DecExtentArcmin ? raExtent : request.DecExtentArcmin;
}

std::string CentreText(const StarFieldRequest& request)
{
    const double raHours = request.RaMinutes / 60.0;
    const double decDegrees = request.DecArcmin / 60.0;
    // RA 360 and Dec -600 give "90.000000+-10.000000" here and "6 0 0.000 -10 0 0.00" below.
    if (!IsAsciiTableCode(request.CatalogCode))
        return platform::Format("%.6f+%.6f", raHours * 15.0, decDegrees);
    // Rounded at the printed precision, the carry taken up: a cut second
    // would print 60. The sign comes from the declination itself.
    const astro::RoundedSexagesimal r = astro::RoundSexagesimal(raHours, 3, 24);
    const astro::RoundedSexagesimal d = astro::RoundSexagesimal(decDegrees, 2);
    // At Dec -30 arcminutes the whole degrees are 0 and cannot show the south; the sign put in
    // front gives "-0 30 0.00".
    return platform::Format("%d %d %.3f ", static_cast<int>(r.whole), r.minutes, r.seconds) +
           (decDegrees < 0 ? '-' : '+') +
           platform::Format("%d %d %.2f", static_cast<int>(d.whole), d.minutes, d.seconds);
}

std::string RadiusText(const StarFieldRequest& request)
{
    const double size = FieldSizeArcmin(request);
    // A size of 60 is sent as "60.0" beside the -c.geom=b of the ascii bodies, and as 60 / 1.7,
    // "35.3", beside the -c.geom=r of the others.
    return platform::Format("%.1f", IsAsciiTableCode(request.CatalogCode) ? size : size / 1.7);
}

std::string BuildQueryBody(const StarFieldRequest& request, const std::string& portalHost)
{
    std::string body;
    switch (request.CatalogCode) {
    case '9':
    case '8':
    case '7':
    case '6':
    case '5': body = BarBody(request, portalHost); break;
    case '4': body = AsciiTableBase(request) + Ucac2Pieces(request); break;
    case '3': body = AsciiTableBase(request) + UsnoB1Pieces(); break;
    case '2': body = AsciiTableBase(request) + Tycho2Pieces(); break;
    // Code '1' and unknown codes, the '\0' of a short line among them, get the base without column
    // pieces; IsServedCatalogCode is false for them.
    default: body = AsciiTableBase(request); break;
    }
    // Both families end alike, so a '|'-separated body carries "-file=." twice
    // and both "-meta=1" and "-meta=2": the service takes them as they stand.
    body += "&-file=.&-meta=2";
    // Escaping comes last so that it reaches the blanks of every piece, those from CentreText and
    // in "ascii table" too.
    return platform::EncodeSpacesForUrl(body);
}

const char* QueryPath(char code)
{
    // The same test shapes the centre and radius, so path and body must be built from the same
    // code.
    return IsAsciiTableCode(code) ? "/viz-bin/VizieR-4" : "/viz-bin/asu-tsv";
}

long long FindLastSubstring(std::string_view text, std::string_view pattern)
{
    if (pattern.size() > text.size())
        return -1;
    const std::size_t pos = text.rfind(pattern);
    // "ab" in "abcab" gives 3; npos is unsigned and has to be turned into -1 explicitly.
    return pos == std::string_view::npos ? -1 : static_cast<long long>(pos);
}

} // namespace downloader
