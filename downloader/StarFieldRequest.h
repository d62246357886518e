#pragma once
// The star-field request line that orvela writes into strsfi.txt, and the
// catalogue query that the downloader builds from it.
//
// A line holds fixed columns (positions from 0): the catalogue code in 0-3,
// then the field centre RA (minutes of time, 5-19) and Dec (arcminutes,
// 21-35), the field extents in RA (minutes of time, 37-46) and Dec
// (arcminutes, 48-57), and the magnitude range (59-68, 70-79), written as
// "%4d %15.5f %15.5f %10.5f %10.5f %10.5f %10.5f\r\n".
#include <cstddef>
#include <string>
#include <string_view>

namespace downloader {

// The values of one request line.
struct StarFieldRequest {
    char CatalogCode = '0'; // the character at position 3
    double RaMinutes = 0;   // field centre, minutes of time
    double DecArcmin = 0;   // field centre, arcminutes
    double RaExtentMinutes = 0;
    double DecExtentArcmin = 0;
    double MagMin = 0;
    double MagMax = 0;
};

// The line's values: each number is read by the run-time's atof within its own
// columns only; a column past the end of a short line is empty (0). A line
// shorter than 4 characters gives the code '\0'.
StarFieldRequest ReadStarFieldRequest(std::string_view line);

// Whether code names a catalogue the downloader converts: '2' to '9'. Code '1'
// (and any other) has no answer conversion.
bool IsServedCatalogCode(char code);

// Codes below '5' ask for an HTML page with an ascii table; the others for
// '|'-separated values.
inline bool IsAsciiTableCode(char code) { return code < '5'; }

// The larger of the two field extents in arcminutes on the sky (the RA extent
// times 15 cos(Dec)); a tie keeps the Dec extent.
double FieldSizeArcmin(const StarFieldRequest& request);

// The centre as the query writes it: "h m s.sss -d m s.ss" for ascii-table
// codes (the sign taken from the declination itself), "ra.dddddd+dec.dddddd"
// in degrees for the others ("+-" in the south).
std::string CentreText(const StarFieldRequest& request);

// The cone radius: "%.1f" of the field size, divided by 1.7 for the
// '|'-separated codes.
std::string RadiusText(const StarFieldRequest& request);

// The form-encoded POST body of the request's query; portalHost is the host
// named in the '|'-separated bodies. Blanks are written as "%20" and nothing
// else is escaped: the service relies on the body exactly as it stands.
std::string BuildQueryBody(const StarFieldRequest& request, const std::string& portalHost);

// The service path of the request's query, with its leading '/':
// "/viz-bin/VizieR-4" or "/viz-bin/asu-tsv".
const char* QueryPath(char code);

// Index of the last occurrence of pattern in text; -1 when it does not occur
// or is longer than text; an empty pattern gives the text's length.
long long FindLastSubstring(std::string_view text, std::string_view pattern);

} // namespace downloader
