#pragma once
// The local catalogue extractor: fills the catalogue extract `vyb3.bin` with
// the stars of one field from a catalogue stored on a disc in a drive or on
// the hard disc. One extractor serves one extraction: construct it with the
// settings block, optionally set m_bScanDrives, call Extract once, read
// GetStarCount, destroy it. Between extractions it holds nothing; the result
// lives only in `vyb3.bin`.
#include "catalog/CatalogStarRecord.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

class CProperties;

namespace catalog {

// The number of a catalogue in every catalogue request. 1 to 6 are read from
// local copies by CCatalogExtractor; 7 to 9 come only from the internet
// through the downloader.
enum CatalogCode : int {
    CatalogHipparcos = 1,
    CatalogTycho2 = 2,
    CatalogUsnoA = 3,  // USNO-B1.0 when fetched over the internet
    CatalogUcac2 = 4,
    CatalogUcac3 = 5,
    CatalogUcac4 = 6,
    CatalogUcac5 = 7,
    CatalogGaiaDr1 = 8,
    CatalogGaiaDr2 = 9,
};

// Where an extraction reads its catalogue.
enum ExtractionSource : int {
    SourceDisc = 1,      // a disc in a drive: ExtractionRequest::Folder
    SourceHardDisc = 2,  // the catalogue folders of the settings block
    SourceInternet = 3,  // the downloader; never reaches CCatalogExtractor
};

// One field to extract, passed by value.
struct ExtractionRequest {
    int Code = 0;           // CatalogCode
    double RaCenter = 0;    // field centre RA, minutes of time
    double DecCenter = 0;   // field centre Dec, arcminutes
    double RaSize = 0;      // full extent in RA, minutes of time
    double DecSize = 0;     // full extent in Dec, arcminutes
    double MagMin = 0;      // smallest accepted Mag1
    double MagMax = 0;      // largest accepted Mag1
    std::string Folder;     // folder or mount point of the catalogue disc (Source 1);
                            // a mount point found by the drive scan ends in '/'
    int Source = 0;         // ExtractionSource
};

// Results of the readers and of Extract.
inline constexpr int kExtractOk = 1;
inline constexpr int kExtractNotCovered = -5;   // UCAC2 does not cover the field
inline constexpr int kExtractMissingFile = -6;  // a catalogue or index file is missing

// The message of a catalogue or index file that cannot be read: the
// catalogue's name, the fault ("<path>: <cause>") and the settings page
// where its folder is set.
std::string MissingCatalogueMessage(int code, const std::string& fault);

// What an extract in `vyb3.bin` was made from: the catalogue, the source,
// the disc folder and every catalogue folder of the settings, each with its
// state (its identity and time, or that it is missing), one per line. An
// extract is reused only for the same text: a catalogue folder changed,
// removed or emptied since means another catalogue, or none.
std::string ExtractSourceKey(const ExtractionRequest& request, const CProperties* settings);
// The note beside `vyb3.bin` (DataFolder + "vyb3.src") of what it was made
// from: the key, then the extract's length and modification time, so that
// an extract written since by anything else is not taken for it.
inline constexpr const char* kExtractSourceName = "vyb3.src";
void StoreExtractSource(const ExtractionRequest& request, const CProperties* settings);
// Whether `vyb3.bin` is the extract of a local catalogue that request would
// read now (the note is there and agrees). Requests over the internet name
// no local folder: true for them.
bool ExtractMatchesSource(const ExtractionRequest& request, const CProperties* settings);

// The same for a catalogue counting in 0.1 mas per year: value * sec / 150.
inline double PmRaTenthsToMsPerYear(double tenthMasPerYearCosDec, double secant)
{
    return tenthMasPerYearCosDec * secant / 150.0;
}

// The field window of a request: RA from RaCenter - RaSize/2 to
// RaCenter + RaSize/2 (minutes of time), Dec from DecCenter - DecSize/2 to
// DecCenter + DecSize/2 (arcminutes), magnitudes [MagMin, MagMax].
struct FieldWindow {
    double Ra1 = 0, Ra2 = 0;    // minutes of time
    double Dec1 = 0, Dec2 = 0;  // arcminutes
    double MagMin = 0, MagMax = 0;

    explicit FieldWindow(const ExtractionRequest& request);
    // Whether a star lies in the window; every bound is included. The
    // comparisons are combined without short cuts, which would only add
    // branches (a NaN fails each of them alike).
    bool Accepts(double raMinutes, double decArcmin, double mag1) const
    {
        return (Ra1 <= raMinutes) & (raMinutes <= Ra2) & (Dec1 <= decArcmin) & (decArcmin <= Dec2) &
               (MagMin <= mag1) & (mag1 <= MagMax);
    }
};

// Columns first to last (0-based, both included) of a text line, as the
// text-catalogue readers take their fields. Positions beyond the line (or from
// its first NUL byte on, or below 0) count as blanks, so a short line never
// makes a reader look past its end. Empty when last < first.
std::string Substring(std::string_view line, int first, int last);

// A marker file that identifies a catalogue folder: its name and byte size; a
// size of 0 or less accepts a file of any size.
struct CatalogMarker {
    std::string Name;
    std::int64_t Size = 0;
};

class CCatalogExtractor {
public:
    // Keeps the settings block (not owned), clears m_bScanDrives and m_nStars.
    explicit CCatalogExtractor(CProperties* settings);
    virtual ~CCatalogExtractor();
    CCatalogExtractor(const CCatalogExtractor&) = delete;
    CCatalogExtractor& operator=(const CCatalogExtractor&) = delete;

    // Extracts the requested field into `vyb3.bin` with the reader of the
    // request's catalogue. Returns 1 when the extract was written (also when no
    // star qualified, and at once, leaving `vyb3.bin` alone, for codes outside
    // 1 to 6), -5 when UCAC2 does not cover the field, -6 when a catalogue or
    // index file is missing. A file error inside a reader is reported to the
    // user with the file's name, deletes `vyb3.bin` and gives -6. 21 when the
    // user stopped a reader (no extract is left).
    int Extract(ExtractionRequest request);

    // Records written by the last extraction.
    int GetStarCount() const { return m_nStars; }

    // Copies entry index (0 to 999) of the first-stars arrays: RaMinutes,
    // DecArcmin, Mag1. Returns false and leaves the outputs alone for an index
    // outside 0 to 999.
    bool GetStar(int index, double& ra, double& dec, double& mag) const;

    // The catalogue readers. Each extracts the request's field (Source is
    // taken from m_nSource) into `vyb3.bin` with the record layout and the
    // conventions of this header and returns 1, -5 (UCAC2 only) or -6.
    // They are defined beside the catalogue formats they read.
    //
    // Hipparcos and Tycho-2 (text lines of 452 and 208 bytes, or 451 and 207
    // in copies that end lines with LF alone) start from the index files
    // `tabhip.fdb` and `tabtyco2.fdb` in the DataFolder; a missing one is
    // built from the catalogue (with progress) and stored. They return 1, or
    // 21 (platform::kStoppedByUser) when the user stopped them, leaving no
    // extract. A catalogue file that is missing or not of its catalogue
    // throws platform::FileError naming it, which Extract reports as -6.
    // Neither reads across 0 h of RA: stars beyond it are missed.
    //
    // Hipparcos: Source 1 reads Folder + "/CATS/HIP_main.dat", otherwise the
    // settings' Hipparcos folder + "/hip_main.dat" (names found without
    // regard to case). Lines without a position are skipped.
    int ReadHipparcos(const ExtractionRequest& request);
    // Tycho-2: Source 1 reads Folder + "/DATA/catalog.dat"; otherwise the
    // settings' Tycho-2 folder + "/catalog.dat", else + "/DATA/catalog.dat",
    // and when "tyc2.dat.00" is there the split files (ReadTycho2Split). When
    // none is there the folder discovery runs once and the folder is tried
    // again. Stars without a mean position are skipped.
    int ReadTycho2(const ExtractionRequest& request);
    // Tycho-2 from the split files "tyc2.dat.00" to "tyc2.dat.19" of the
    // settings' Tycho-2 folder (127,000 lines each; a region read goes on
    // across file ends). Results as ReadTycho2.
    int ReadTycho2Split(const ExtractionRequest& request);
    //
    // USNO-A: the 24 zones of 7.5° ("zone0000" to "zone1725", data ".cat" and
    // accelerator ".acc") that the field's Dec window overlaps, from Folder
    // (Source 1, one notice "Insert CD N %d" per change of disc unless
    // m_bScanDrives) or the settings' USNO folder (one folder discovery when
    // a zone's files are missing). Blue magnitude as Mag1, red as Mag2, no
    // proper motions, errors 1. Returns 1 or -6 (a missing zone file, named
    // in a message; no extract is left).
    int ReadUsno(const ExtractionRequest& request);
    // UCAC2: zones of 0.5° from Folder + "/u2" (Source 1, a notice
    // "Insert CD with original UCAC2 N %d" per change of disc unless
    // m_bScanDrives) or from the settings' UCAC2 folders of discs 1 to 3
    // (their "u2" sub-folder or themselves; one folder discovery when a zone
    // is missing); zones 108 to 288 from the compact form when there is one
    // ("ucac2.dat" in the DataFolder, else in its "ucac2" sub-folder or a
    // UCAC2 folder; "ucac2/ucac2.dat" on a disc). Returns 1, -5 when the field
    // lies north of zone 287 (with a notice and no extract, unless
    // m_bScanDrives) or -6 (a missing file, named in a message; no extract).
    int ReadUcac2(const ExtractionRequest& request);
    // UCAC3 and UCAC4: the index ("u4index.unf", else "../u4i/u4index.unf";
    // "u3index.unf", else "UCAC3B/u3index.unf") and the zone files "zNNN"
    // (UCAC3's second half also in "UCAC3B") from Folder (Source 1, one
    // prompt per missing file) or from the settings' first, then second
    // folder (one folder discovery per extraction, after which it starts
    // again). Fields across 0 h are read in two passes. Return 1 or -6 (a
    // missing or short index, a missing zone file, named in a message; no
    // extract).
    int ReadUcac3(const ExtractionRequest& request);
    int ReadUcac4(const ExtractionRequest& request);

    // Copies zones 108 to 288 of UCAC2 from its discs (Source 1: Folder +
    // "/u2/zNNN", a notice "Insert CD N %d" before each disc unless
    // m_bScanDrives; otherwise the DataFolder's "ucac2/<disc>cd/u2/zNNN") into
    // the compact form in the DataFolder: "ucac2.dat" (22-byte records),
    // "ucac2sd.bin" (zone and first record per zone), "ucac2us.bin" (719
    // half-degree RA entries per zone) and "ucac2/us/NNN" (one zone's
    // entries). A file that cannot be read or written is named in a message
    // and the three compact files are removed. Sets m_nStars to 0.
    void CompactUcac2(const ExtractionRequest& request);

    // Catalogue-folder discovery. Each searches the fixed file systems for the
    // markers of its catalogue, stores the folders found into the settings
    // block (a folder not found leaves its setting as it was) and saves the
    // settings when it stored at least one. Called by a reader at most once per
    // hard-disc extraction when its files are not where the settings say.
    void FindTycho2Folder();
    void FindUcac2Folders();
    void FindUsnoFolder();
    void FindUcac3Folders();
    void FindUcac4Folders();

    // Searches the fixed file systems, in the platform's stable order, for the
    // marker files of two lists and gives one folder per marker (the folder
    // that holds it, without a trailing '/', "/" for the root; empty when not
    // found). Stops after about 10 s of the clock (whole seconds), on the first
    // file system where every marker of the first list, or every marker of a
    // non-empty second list, has been found. Shows progress; Abort does not
    // shorten it.
    void FindCatalogFolder(const std::vector<CatalogMarker>& first, const std::vector<CatalogMarker>& second,
                           std::vector<std::string>& firstFolders, std::vector<std::string>& secondFolders);

    // The settings block (not owned).
    CProperties* m_pSettings = nullptr;
    // The Source of the running extraction.
    int m_nSource = 0;
    // Set by the caller for identifications that run without a user: Extract
    // then takes the first optical disc as the request's Folder, and the
    // readers leave out their notice dialogs.
    bool m_bScanDrives = false;
    // RaMinutes, DecArcmin and Mag1 of the first 1000 stars written by the
    // Hipparcos, Tycho-2, USNO-A and UCAC2 readers.
    std::array<double, 1000> m_dRa{};
    std::array<double, 1000> m_dDec{};
    std::array<double, 1000> m_dMag{};
    // Records written by the last extraction.
    int m_nStars = 0;

    // The clock of the discovery, in whole seconds; the system clock unless a
    // test sets another.
    std::function<std::int64_t()> m_secondsClock;

protected:
    // The readers Extract hands a request to, one per catalogue code 1 to 6.
    using Reader = std::function<int(const ExtractionRequest&)>;
    struct Readers {
        Reader Hipparcos, Tycho2, Usno, Ucac2, Ucac3, Ucac4;
    };
    // Extract with the given readers: the drive scan, m_nSource and m_nStars,
    // the dispatch by code and the handling of file errors.
    int ExtractWith(ExtractionRequest request, const Readers& readers);

    // Shared state of one FindCatalogFolder call.
    struct SearchState {
        std::int64_t StartTime = 0;         // whole seconds
        std::int64_t LastProgressTime = 0;  // whole seconds
        double Elapsed = 0;                 // seconds; 1e7 ends the search
        std::uint64_t Device = 0;           // file system being walked
        std::function<void(double)> Progress;
    };
    // FindCatalogFolder over the given file-system roots, in their order.
    void SearchRoots(const std::vector<std::string>& roots, const std::vector<CatalogMarker>& first,
                     const std::vector<CatalogMarker>& second, std::vector<std::string>& firstFolders,
                     std::vector<std::string>& secondFolders);
    // One step of the walk: tests the markers in folder, then lists folder and
    // descends into its sub-folders (not into linked ones) up to the depth and
    // entry limits.
    void SearchFolder(const std::vector<CatalogMarker>& first, const std::vector<CatalogMarker>& second,
                      std::vector<std::string>& firstFolders, std::vector<std::string>& secondFolders,
                      SearchState& state, const std::string& folder, int depth);
};

} // namespace catalog
