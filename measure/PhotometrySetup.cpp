/*
 * Turns what the photometry dialog holds, its list texts and the open frame, into plain values for
 * a run, without touching a window. BuildStarKinds asks LargestStarNumber for the array size and
 * then lets ApplyStarList write the three lists into it, so the order of those calls decides which
 * kind a star in two lists keeps. TakeStarSnapshot copies marks, catalogue magnitudes and links
 * out of the frame. No function keeps state between calls.
 */
#include "measure/PhotometrySetup.h"

#include "frame/ImageFrame.h"
#include "platform/CRuntime.h"
#include "platform/Paths.h"

#include <algorithm>
#include <cmath>

namespace measure {

namespace {

// The counting part of a list: its first kStarListLength bytes.
std::string CountingPart(const std::string& text)
{
    // LargestStarNumber and ApplyStarList both cut the text here, so the array is sized from the
    // same bytes that later mark it.
    return text.substr(0, std::min(text.size(), kStarListLength));
}

// Neighbouring separators give empty pieces, "1,,3" becoming "1", "" and "3"; the result holds at
// least one piece, even for an empty text.
std::vector<std::string> Split(const std::string& text, const char* separators)
{
    std::vector<std::string> pieces;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find_first_of(separators, start);
        pieces.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            return pieces;
        start = end + 1;
    }
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

} // namespace

int LargestStarNumber(const std::string& text)
{
    const std::string part = CountingPart(text);
    if (part.empty())
        return 0;
    int largest = 0;
    // Hyphens cut here too, so "3-12-40" gives 40 although ApplyStarList marks only 3 to 12; the
    // array can be larger than the marks need.
    for (const std::string& piece : Split(part, ",-"))
        largest = std::max(largest, platform::CrtAtoi(piece));
    return std::min(largest, kMaxStarNumber);
}

void ApplyStarList(const std::string& text, std::uint8_t kind, std::vector<std::uint8_t>& kinds)
{
    const std::string part = CountingPart(text);
    if (part.empty())
        return;
    const auto mark = [&](int first, int last) {
        // Clamped to the array: the loop never runs past what exists.
        const long long end = std::min<long long>(last, static_cast<long long>(kinds.size()) - 1);
        // An empty array gives an end of -1, so the loop does not run.
        for (long long n = first; n <= end; ++n)
            kinds[static_cast<std::size_t>(n)] = kind;
    };
    for (const std::string& piece : Split(part, ",")) {
        const std::size_t hyphen = piece.find('-');
        if (hyphen == std::string::npos) {
            const int n = platform::CrtAtoi(piece);
            if (n > 0)
                mark(n, n);
            continue;
        }
        const int first = platform::CrtAtoi(piece.substr(0, hyphen));
        const int last = platform::CrtAtoi(piece.substr(hyphen + 1));
        if (first > 0 && first < last)
            mark(first, last);
    }
}

std::vector<std::uint8_t> BuildStarKinds(const StarLists& lists, int& largestStarNumber)
{
    largestStarNumber = std::max({LargestStarNumber(lists.target), LargestStarNumber(lists.comparison),
                                  LargestStarNumber(lists.check)});
    // Star numbers serve directly as indexes, hence the extra entry; entry 0 stays kNoKind because
    // ApplyStarList takes only numbers above 0.
    std::vector<std::uint8_t> kinds(static_cast<std::size_t>(largestStarNumber) + 1, kNoKind);
    ApplyStarList(lists.check, kCheckStar, kinds);
    ApplyStarList(lists.comparison, kComparisonStar, kinds);
    ApplyStarList(lists.target, kTargetStar, kinds);
    return kinds;
}

bool SetDefaultStarLists(int marks, StarLists& lists)
{
    if (marks < 2)
        return false;
    lists.target = "1";
    lists.comparison = marks == 2 ? "2" : "2,3";
    lists.check.clear();
    // Four marks need their own case: "4-4" would mark nothing, since ApplyStarList takes a range
    // only when first < last. Five marks give "4-5".
    if (marks == 4)
        lists.check = "4";
    else if (marks > 4)
        lists.check = platform::Format("4-%d", marks);
    return true;
}

std::string SeriesMask(const std::string& fileName)
{
    std::string mask = fileName;
    // Once set, this stays set, so digits of the extension are masked too: "12a3.f4" becomes
    // "12a?.f?".
    bool afterNonDigit = false;
    for (char& c : mask) {
        if (!IsDigit(c))
            afterNonDigit = true;
        else if (afterNonDigit)
            c = '?';
    }
    return mask;
}

std::string SeriesPathMask(const std::string& path)
{
    return platform::UpToLastSeparator(path) + SeriesMask(platform::FileNameOf(path));
}

StarSnapshot TakeStarSnapshot(const CImageFrame& frame)
{
    StarSnapshot s;
    const auto& marks = frame.m_MarkedObjects;
    // The count is kept apart from the columns, so it is held to 0..Capacity() before it bounds
    // any index.
    s.stars = std::max(0, std::min<int>(frame.m_nMarkedObjects, static_cast<int>(marks.Capacity())));
    const auto n = static_cast<std::size_t>(s.stars);
    s.startX.resize(n), s.startY.resize(n), s.radius.resize(n), s.x.assign(n, 0), s.y.assign(n, 0);
    for (auto& column : s.catalog)
        column.assign(n, kNoCatalogValue);
    const auto& catalog = frame.m_CatalogStars;
    // The shorter column sets the limit, because one row number indexes both.
    const std::size_t catalogRows = std::min(catalog.Mag1.size(), catalog.Mag2.size());
    for (std::size_t i = 0; i < n; ++i) {
        s.startX[i] = platform::TruncToInt(marks.x[i]);
        s.startY[i] = platform::TruncToInt(marks.y[i]);
        s.radius[i] = platform::TruncToInt(marks.radius[i]);
        const int row = marks.catalogIndex[i];
        if (row >= 0 && static_cast<std::size_t>(row) < catalogRows) {
            s.catalog[0][i] = catalog.Mag1[static_cast<std::size_t>(row)];
            s.catalog[1][i] = catalog.Mag2[static_cast<std::size_t>(row)];
        }
    }
    const auto& links = frame.m_CompanionLinks;
    s.links = std::max(0, std::min<int>(frame.m_nCompanionLinks, static_cast<int>(links.Capacity())));
    s.linkPrimary.assign(links.primary.begin(), links.primary.begin() + s.links);
    s.linkCompanion.assign(links.companion.begin(), links.companion.begin() + s.links);
    return s;
}

bool StartAllowed(int files, const CImageFrame* frame, bool running)
{
    return files >= 1 && frame && frame->IsLoaded() && frame->m_nMarkedObjects >= 2 && !running;
}

DialogPlacement PlaceBesideMainWindow(int screenWidth, int maximizedHeight, int dialogWidth)
{
    DialogPlacement p;
    // A 1280 pixel screen with a 400 pixel dialog gives 879 and resizes; 1024 with 300 gives 723,
    // so the main window is left alone while the dialog still goes to x = 724.
    const int mainWidth = screenWidth - dialogWidth - 1;
    if (mainWidth > 784) {
        p.resizeMain = true;
        p.mainWidth = mainWidth;
        p.mainHeight = maximizedHeight;
    }
    p.dialogX = screenWidth - dialogWidth;
    p.dialogY = 0;
    return p;
}

} // namespace measure
