#pragma once
// What the photometry dialog decides without its window: the star lists and
// the kind of every star, the default lists and the file mask taken from the
// open frame, the snapshot of the marked stars that a run measures, the rule
// of the "Старт" button and the dialog's place beside the main window.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

class CImageFrame;

namespace measure {

// Kind codes of the stars of a run, printed in every photometry record.
enum StarKind : std::uint8_t {
    kNoKind = 0,
    kTargetStar = 1,     // "Номера определяемых звезд"
    kComparisonStar = 2, // "Номера звезд сравнения"
    kCheckStar = 3,      // "Номера контрольных (тестируемых на переменность) звезд"
};

// Only this many leading bytes of a star-list text count.
inline constexpr std::size_t kStarListLength = 2048;
// Star numbers above this are ignored: they are indexes of marked objects,
// and a typed "1-2000000000" must not ask for gigabytes of kinds.
inline constexpr int kMaxStarNumber = 1000000;

// The largest integer value (as atoi reads it) of the pieces of text cut at
// commas and hyphens; 0 for an empty text. Limited to kMaxStarNumber.
int LargestStarNumber(const std::string& text);

// Sets kinds[n] = kind for every star number n the list text means: pieces
// cut at commas; a piece without '-' is the number atoi reads from it when
// above 0; a piece with '-' is the range from the value before its first '-'
// to the value after it, taken only when 0 < first < last. Numbers beyond
// the end of kinds are ignored.
void ApplyStarList(const std::string& text, std::uint8_t kind, std::vector<std::uint8_t>& kinds);

// The three lists of the dialog.
struct StarLists {
    std::string target;
    std::string comparison;
    std::string check;
};

// The kinds of a run: largest + 1 entries (largest = the largest star number
// over the three lists), the check list applied first, then the comparison
// list, then the target list, so that a target star stays a target.
std::vector<std::uint8_t> BuildStarKinds(const StarLists& lists, int& largestStarNumber);

// The lists offered for marks marked objects: target "1", comparison "2"
// (two marks) or "2,3" (more), check "4" (four marks), "4-<marks>" (more),
// else empty. With fewer than two marks the lists are left as they are and
// false is returned.
bool SetDefaultStarLists(int marks, StarLists& lists);

// fileName with every digit that follows its first non-digit character
// turned into '?' ("m31_0001.fit" gives "m31_????.fit", "0012.fit" stays).
std::string SeriesMask(const std::string& fileName);
// The folder of path (up to and including its last separator) followed by
// the series mask of its file name.
std::string SeriesPathMask(const std::string& path);

// The marked stars of the frame at Start, as the run reads them.
struct StarSnapshot {
    int stars = 0;                            // marked objects
    std::vector<int> startX, startY, radius;  // truncated toward zero
    std::vector<int> x, y;                    // filled by the run; zero here
    int links = 0;                            // companion links
    std::vector<int> linkPrimary, linkCompanion;
    // Catalogue values: 1 and 2 the row's Mag1 and Mag2, 3 and 4 unused.
    std::array<std::vector<double>, 4> catalog;
};

// Catalogue value of a star without a catalogue row, and of values 3 and 4.
inline constexpr double kNoCatalogValue = 99.99999;

// The snapshot of frame's marked objects and companion links. A catalogue
// index past the frame's catalogue columns counts as no row.
StarSnapshot TakeStarSnapshot(const CImageFrame& frame);

// Whether "Старт" may be pressed: at least one file counted, the frame
// loaded with at least two marked objects, and no run going.
bool StartAllowed(int files, const CImageFrame* frame, bool running);

// Where the dialog and the main window go when the dialog opens.
struct DialogPlacement {
    bool resizeMain = false;      // the main window goes to (0, 0) with this size
    int mainWidth = 0, mainHeight = 0;
    int dialogX = 0, dialogY = 0; // the dialog keeps its size
};

// The dialog at the right screen edge; the main window narrowed beside it
// when that leaves it wider than 784 pixels. screenWidth: the screen's
// width; maximizedHeight: the height of a maximized window; dialogWidth:
// the dialog's outer width.
DialogPlacement PlaceBesideMainWindow(int screenWidth, int maximizedHeight, int dialogWidth);

} // namespace measure
