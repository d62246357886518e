#pragma once
// Interpretation of a FITS header's keywords into the frame's fields: the
// camera and observation cards, the three date conventions, the exposure,
// BZERO and BSCALE, the pointing and the tangent-plane WCS. Run by
// `CImageFrame::ReadFitsHeader` on the gathered `m_strHeader`; a missing card
// leaves its field as the caller set it (the resets of the FITS read).
#include <string>

class CImageFrame;

namespace frame {

// Reads every keyword, in the fixed order that the fields depend on (later
// cards overwrite earlier ones: TIME-OBS after UT, PEDESTAL after RESPONSE,
// "COMMENT  TExp " after EXPTIME).
void InterpretFitsKeywords(CImageFrame& frame);

// The date of a date text in one of the two card conventions: with a "/"
// (day or month first, the day first only when it exceeds 12) or with a "-"
// (year first; a four-digit year is taken whole, a two-digit one completed:
// below 50 + 2000, otherwise + 1900; a "T" after the day splits off the time
// text). Stores day, month, year and `m_dJulianDate` (MJD of the day at
// 12 h) and may rewrite `m_strDate` and `m_strTime`. Returns whether a
// convention matched; without one the frame is unchanged.
bool ReadDateConventions(CImageFrame& frame);

// The begin-of-exposure comment ("COMMENT  TBegExp ", or DATE-END when
// present), texts such as "Mon Jan 05 21:13:45 2004": day, month, year,
// hour, minute, second and the rewritten texts "YYYY-MM-DD" and "hh:mm:ss".
// Returns whether it matched.
bool ReadBeginOfExposureComment(CImageFrame& frame);

} // namespace frame
