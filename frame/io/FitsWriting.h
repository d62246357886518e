#pragma once
// Helpers of the FITS writer shared by its parts, its benchmark and its
// tests: the WCS card set, card removal, and the body of a save.
#include "frame/ImageFrame.h"

#include <string>

namespace platform { class File; }

namespace frame {

// Writes the program's WCS card set for a plate about the tangent point
// (RA in hours, Dec in degrees) into header: the comment kOwnWcsComment when
// the text lacks it, then WCSAXES = 2, CTYPE1 'RA---TAN', CRPIX1, CRVAL1,
// CUNIT1 'deg', CTYPE2 'DEC--TAN', CRPIX2, CRVAL2, CUNIT2 'deg', CD1_1,
// CD1_2, CD2_1, CD2_2 (14 cards with the comment). The cards follow the FITS
// standard, so that wcslib places every pixel where the plate constants put
// it: CRPIX counts from 1 at the centre of the frame's pixel (0, 0), and the
// CD matrix (degrees per pixel) is the plate's linear part, rotation, mirror
// and skew included. Every earlier card of these keywords, and the cards of
// another linear part or distortion that would change the placing (CDELTi,
// CROTAi, PCi_j, PC00i00j, LONPOLE, LATPOLE, PVi_m, SIP), is removed first,
// so that WCSAXES precedes the set. When the header does not yet hold the
// program's set, the cards removed are kept after the comment as HISTORY
// cards: kReplacedWcsHistory, then each card's text without its trailing
// blanks, 72 characters a line. Returns false and leaves header unchanged
// when the plate is not invertible or not finite.
bool WriteWcsCardSet(std::string& header, const FramePlateConstants& plate, double centreRaHours,
                     double centreDecDegrees);

// The HISTORY line before the file's own WCS cards that the set replaced.
inline constexpr const char* kReplacedWcsHistory = "WCS cards of the file replaced by ORVELA's plate solution:";

// Appends "HISTORY " + text (cut to 72 characters, blank-padded) before the
// END card, or at the end of a text without one.
void AppendHistoryCard(std::string& header, const std::string& text);

// Removes every whole card whose keyword field (columns 1 to 8) equals
// keyword blank-padded to 8 characters; returns how many were removed.
int RemoveCards(std::string& header, const std::string& keyword);

// The header text followed by the data unit and its zero padding, at the
// file's position: what a save writes after BuildFitsHeader. 0 written, 21
// stopped by the user, 1 the frame holds no pixels of a known type.
int WriteFitsImage(CImageFrame& frame, platform::File& file);

// A line for the identification's report when SaveWcs wrote nothing the
// user did not decline (NotFits, NoPlate, Stopped); empty otherwise.
std::string WcsSaveReportText(WcsSaveResult result);

} // namespace frame
