#pragma once
// The O-C report: the observations of a report in the MPC's 80-column
// layout compared with the ephemeris, as the text of "O-C.txt".
#include <functional>
#include <string>
#include <vector>

namespace ephem {

// One taken observation line (columns from 1 in the comments).
struct OcObservation {
    std::string number;       // columns 1-5
    std::string designation;  // columns 6-12
    std::string station;      // columns 78-80
    std::string object;       // the text the ephemeris is asked for
    std::string field;        // the table's first column (8 characters or more)
    double year = 0, month = 0, day = 0;
    double raH = 0, raM = 0, raS = 0;
    double decD = 0, decM = 0, decS = 0;
    bool south = false;
    bool found = false;
    double ocRa = 0, ocDec = 0;  // arc seconds; RA times cos(dec)
    std::string key;             // station, field, "%4.0f%2.0f%9.6f"; 26 'z' when not found
};

// The place of object seen from station at the UTC date and hours: right
// ascension and declination [rad]; 0 when found.
using OcEphemeris = std::function<int(const std::string& object, const std::string& station, int year, int month,
                                      int day, double hours, double& ra, double& dec)>;

// Reads line (at most its first 100 characters, no line end) as an
// observation: false unless it has 80 characters and '.' in columns 26, 41
// and 54.
bool ReadOcObservation(const std::string& line, OcObservation& out);

// Sorts by the first 26 characters of the key; equal keys keep their order.
void SortObservations(std::vector<OcObservation>& observations);

// The text of "O-C.txt" for the report text: the heading, then the
// observations sorted and grouped into nights and objects with their
// statistics (the report shorter than 799920 bytes and not empty), else in
// file order without blocks. progress(fraction) before each line: false
// stops the report there (the text so far is returned, complete set to
// false).
std::string OcReportText(const std::string& report, const OcEphemeris& ephemeris,
                         const std::function<bool(double)>& progress, bool& complete);

} // namespace ephem
