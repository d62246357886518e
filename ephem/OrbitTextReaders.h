#pragma once
// The readers of the two published orbit catalogues, MPCORB.dat and
// astorb.dat, as the orbit-catalogue installation drives them: Prepare reads
// the first line and learns the record length and the number of rows (and
// refuses a text it cannot read safely), then ReadRows fills the engine's
// columns record by record under a progress tracker.
#include <memory>
#include <string>

class EphemerisEngine;

namespace ephem {

class OrbitTextReader {
public:
    virtual ~OrbitTextReader() = default;
    // Opens the text at path and reads its first record. False when the text
    // cannot be read: it does not open, holds no complete first record, its
    // record length exceeds 1024 characters or falls short of the fields
    // every record holds, or it gives no rows.
    virtual bool Prepare(const std::string& path) = 0;
    // Rows the text gives, from its size and record length.
    int Rows() const { return m_rows; }
    // Fills rows 0 .. Rows() - 1 of the engine's columns (allocated for
    // Rows() rows) in file order; returns the number of rows filled, fewer
    // when the user pressed Abort (aborted set) or the text ended early.
    virtual int ReadRows(EphemerisEngine& engine, bool& aborted) = 0;

protected:
    int m_rows = 0;
};

std::unique_ptr<OrbitTextReader> MakeMpcorbReader();
std::unique_ptr<OrbitTextReader> MakeAstorbReader();

// The MPC's packed epoch (K239D) as yyyymmdd (20230913): year 2000 for 'K',
// 1900 for any other century letter, plus the two digits; month and day
// '1'..'9', then 'A' on for 10 on.
double MpcPackedEpoch(const char* packed);

} // namespace ephem
