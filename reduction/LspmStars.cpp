// The star list of large proper motions, marked on an image.
#include "reduction/LspmStars.h"

#include "astro/AstroConstants.h"
#include "catalog/TextCatalogues.h"
#include "frame/ImageFrame.h"
#include "platform/File.h"
#include "platform/ProgressTracker.h"

#include <cmath>

namespace reduction {

namespace {

// The next line of the file, at most kLspmLineChars characters kept; a run
// of CR and LF ends it. False at the end of the file with nothing read.
bool NextLine(platform::File& file, std::string& line)
{
    line.clear();
    unsigned char c = 0;
    bool any = false;
    while (file.ReadByte(c)) {
        any = true;
        if (c == '\r' || c == '\n') {
            // The rest of the run belongs to this line's end.
            while (file.ReadByte(c)) {
                if (c != '\r' && c != '\n') {
                    file.Seek(file.Position() - 1);
                    break;
                }
            }
            return true;
        }
        if (line.size() < static_cast<std::size_t>(kLspmLineChars))
            line.push_back(static_cast<char>(c));
    }
    return any;
}

bool OnImage(const CImageFrame& f, double x, double y)
{
    return x >= 0 && x < f.m_nCols && y >= 0 && y < f.m_nRows;
}

} // namespace

LspmStar ParseLspmLine(std::string_view line)
{
    LspmStar s;
    if (line.size() > 6)
        s.label = std::string(line.substr(6, 9));
    s.ra = catalog::ColumnReal(line, 127, 136);
    s.dec = catalog::ColumnReal(line, 138, 147);
    s.pmRa = catalog::ColumnReal(line, 157, 163);
    s.pmDec = catalog::ColumnReal(line, 165, 171);
    return s;
}

int MarkLspmStars(CImageFrame* frame, const std::string& path, double years, int radius)
{
    platform::File file(path, platform::File::Mode::Read);
    platform::CProgressTracker tracker;
    const bool marking = frame && frame->IsLoaded();
    std::string line;
    // A shorter list ends with its file: the rounds after it would only
    // repeat what the last line left behind.
    for (int i = 0; i < kLspmLines && NextLine(file, line); ++i) {
        if (!tracker.Step(static_cast<double>(i) / kLspmLines))
            return platform::kStoppedByUser;
        if (!marking)
            continue;
        CImageFrame& f = *frame;
        const LspmStar s = ParseLspmLine(line);
        double x = -1, y = -1;
        f.SkyToPixel(s.ra / 15.0, s.dec, x, y);
        if (OnImage(f, x, y)) {
            f.AddMarkedObject(x, y, radius);
            f.AddObjectLabel(static_cast<int>(x), static_cast<int>(y), s.label.c_str());
        }
        const double ra = s.ra + years * s.pmRa / (std::cos(s.dec * astro::Rad) * 3600.0);
        const double dec = s.dec + years * s.pmDec / 3600.0;
        f.SkyToPixel(ra / 15.0, dec, x, y);
        if (OnImage(f, x, y))
            f.AddMarkedObject(x, y, radius);
    }
    return 0;
}

} // namespace reduction
