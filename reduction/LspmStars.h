#pragma once
// The star list "lspm_n.dat" of the expert toolbar: stars with large proper
// motions, marked on an image at their catalogue place (J2000.0, labelled)
// and at their place moved to the exposure start (unlabelled).
#include <string>
#include <string_view>

class CImageFrame;

namespace reduction {

// One star of the list; columns counted from 1: 7-15 the label, 128-137 RA
// [deg], 139-148 Dec [deg], 158-164 and 166-172 the proper motions in RA (on
// the sky) and Dec ["/yr]. Each number converts its columns as the run-time's
// atof does; columns past the end of the line read as blanks.
struct LspmStar {
    std::string label;
    double ra = 0, dec = 0, pmRa = 0, pmDec = 0;
};
LspmStar ParseLspmLine(std::string_view line);

// The rounds of the marking: the length of the list.
inline constexpr int kLspmLines = 61977;
// Characters of a line kept; the rest of a longer line is skipped.
inline constexpr int kLspmLineChars = 3999;

// Marks the list at path on frame (nothing is marked when frame is null or
// holds no image): for each of the first kLspmLines lines (fewer when the
// file ends first; any run of CR and LF ends a line), the catalogue place
// through SkyToPixel, marked with radius and labelled when it lies on the
// image, and the place moved by years × the proper motions (RA by
// pmRa / (cos Dec × 3600)), marked without a label when it lies on the
// image. Steps a progress tracker once per line; returns 0, or
// platform::kStoppedByUser when the user stopped it (the marks made stay).
// Throws platform::FileError when the file cannot be opened.
int MarkLspmStars(CImageFrame* frame, const std::string& path, double years, int radius);

} // namespace reduction
