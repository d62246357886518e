#pragma once
// The settings block of orvela: every user setting (observatory, telescope,
// measurement, identification, moving-object search, plate solution, catalogue
// folders, a few interface switches) and two facts found at start-up (whether
// the ephemeris and orbit files are present, and the field-correction grid).
// One instance lives in the view; frames and engines keep a pointer to it and
// read its members directly. Whoever changes a setting calls Save at once;
// nothing is written at exit.
//
// Files, all in the DataFolder:
//   orvela.prp   the binary settings file, read by Load, rewritten whole by Save
//   cat.prp      nine catalogue folders as "\r\n" lines, written with orvela.prp
//   orvela.dpr   default values in the layout of orvela.prp, only read
//   corrfld.bin  the field-correction grid, only read
//
// Flags named m_b... of type std::int32_t are 32-bit 0/1 values in memory and
// one byte in orvela.prp. Texts are UTF-8 in memory; the fixed-width names of
// orvela.prp are stored as CP1251 bytes, folders as the file system's bytes.
#include "platform/Prompter.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>


namespace platform {
class File;
}

class CProperties {
public:
    // Results of DoModal and RunPropertySheet.
    static constexpr int IDOK = 1;
    static constexpr int IDCANCEL = 2;

    // The fixed part of orvela.prp (items 5 to 64) and the head before the
    // watch folder (items 1 to 3), in bytes.
    static constexpr std::size_t kPrpHeadSize = 9;
    static constexpr std::size_t kPrpTailSize = 267;
    // The longest watch folder a settings file may hold (the longest path any
    // system allows); a longer one marks the file as damaged.
    static constexpr std::size_t kMaxWatchFolder = 32767;

    // How ApplyFileImage took a settings image.
    enum class PrpStatus {
        Complete,  // every item was present
        Short,     // the image ended early; the later items kept their values
        Misfit,    // the watch-folder length is negative, longer than kMaxWatchFolder or
                   // runs past the end of the image; nothing was taken
    };

    // Sets the start values, probes the ephemeris and orbit files and reads
    // corrfld.bin from the DataFolder (a missing or misfitting grid leaves
    // m_bFieldCorrectionLoaded 0).
    CProperties();

    // Reads orvela.prp and cat.prp from the DataFolder. A missing or
    // unreadable orvela.prp throws platform::FileError (the program cannot
    // start without it). A shorter file leaves the later items at their
    // values. A file whose watch-folder length cannot fit its size leaves
    // every item at its start value, shows a message and keeps Save from
    // rewriting orvela.prp until the user confirms the settings sheet. A
    // number outside its range (settings/SettingRanges.h) keeps its start
    // value alone: one message names each such setting with the value read
    // and the value used, and every other item is taken. A missing cat.prp
    // gives the default folders (DataFolder + "ucac2/1cd", ...), written to a
    // new cat.prp when possible; one that is there but cannot be read gives
    // the default folders for this run, a message, and is kept as it is
    // until the user confirms the settings sheet.
    void Load();

    // Writes orvela.prp and cat.prp whole (each but one that Load kept), each
    // through an atomic replace so that a failure leaves the old file intact. Throws platform::FileError
    // when either cannot be written (orvela.prp first: its failure leaves
    // cat.prp unwritten); the values stay in memory.
    void Save();

    // Stores / returns the three load-latest values.
    void SetLoadLatest(std::uint8_t loadLatest, int reloadSeconds, const std::string& watchFolder);
    void GetLoadLatest(std::uint8_t* loadLatest, int* reloadSeconds, std::string* watchFolder) const;

    // Runs the settings sheet; IDOK or IDCANCEL. An IDOK allows the next Save
    // to replace an orvela.prp or a cat.prp that Load kept.
    int DoModal();
    // Runs the settings sheet through the prompter's dialog "CIPropertySheet"
    // (data: PropertySheetPrompt) and returns IDOK or IDCANCEL; without a
    // registered face the sheet is cancelled.
    int RunPropertySheet();

    // The next line of a text file: the bytes up to CR, LF or CR LF (the
    // terminator consumed, not returned) or the end of the file. Each
    // terminator ends exactly one line, so an empty line reads as an empty
    // text; at the end of the file the result is empty.
    static std::string ReadLine(platform::File* file);

    // orvela.prp image of the settings: items 1 to 64 in file order,
    // 9 + N + 267 bytes.
    std::string EncodeFileImage() const;
    // Takes items 1 to 64 from an orvela.prp (or orvela.dpr) image into the
    // members; see PrpStatus. Does not apply the field-correction rule of Load.
    PrpStatus ApplyFileImage(std::string_view image);

    // cat.prp image: the nine stored folders, each followed by "\r\n".
    std::string EncodeCatalogFolders() const;
    // Sets the nine stored folders to DataFolder + their default subfolders.
    void SetDefaultCatalogFolders();
    // The nine default folders in cat.prp order (UCAC2 discs 1 to 3, USNO,
    // Tycho-2, UCAC3 discs 1, 2, UCAC4 discs 1, 2): DataFolder + "ucac2/1cd", ...
    static std::array<std::string, 9> DefaultCatalogFolders();

    // Whether Load refused orvela.prp and Save keeps its hands off it.
    bool SettingsFileRefused() const { return m_bPrpRefused; }

    // Members in declaration order.
    std::uint8_t m_bFieldCorrectionLoaded = 0;  // corrfld.bin was read
    std::uint8_t m_bEphemerisAvailable = 0;     // DE405 files and an orbit file present
    std::int32_t m_nFieldCorrHeader = 1;        // first integer of corrfld.bin, as read
    std::int32_t m_nFieldCorrNx = 0;            // first dimension of the grid
    std::int32_t m_nFieldCorrNy = 0;            // second dimension of the grid
    // Grid node values [i][j], i < Nx, j < Ny; empty without a grid.
    std::vector<std::vector<std::int32_t>> m_ppFieldCorrX;
    std::vector<std::vector<std::int32_t>> m_ppFieldCorrY;
    std::int32_t m_nBlinkFrequency = 10;  // blink period in units of 10 ms, 1..500
    std::string m_strUcac2Folder1;        // cat.prp lines 1 to 3
    std::string m_strUcac2Folder2;
    std::string m_strUcac2Folder3;
    std::string m_strUsnoFolder;        // cat.prp line 4
    std::string m_strTycho2Folder;      // cat.prp line 5
    std::string m_strHipparcosFolder;   // not stored: a copy of the Tycho-2 folder
    std::string m_strUcac3Folder1;      // cat.prp lines 6, 7
    std::string m_strUcac3Folder2;
    std::string m_strUcac4Folder1;      // cat.prp lines 8, 9
    std::string m_strUcac4Folder2;
    double m_dExtractCenterRa = -1.0;   // hours, centre of the latest catalogue extraction, -1 none
    double m_dExtractCenterDec = -1.0;  // degrees, -1 none
    std::int32_t m_bUseOverexposed = 1;  // star detection uses over-exposed stars
    // (The one-page form that the block once showed had its three controls
    // here; the settings sheet replaced it, and only its two texts remain.)
    std::string m_strReloadTime;
    std::string m_strWorkingDirectory;
    std::int32_t m_bVariableExponent = 0;   // the profile exponent is fitted
    std::int32_t m_bLorentzProfile = 0;     // Lorentz-type profile
    std::int32_t m_bMoffatProfile = 0;      // Moffat-type profile
    std::int32_t m_bEllipticImages = 0;     // elliptic star images
    std::int32_t m_bFloatingAperture = 0;   // the aperture may move during the fit
    std::int32_t m_bCommonAB = 0;           // common A, B for interacting images
    std::int32_t m_bApertureCentring = 0;   // centre the aperture
    std::int32_t m_bFieldCorrection = 0;    // apply the grid; 0 after Load without a grid
    std::int32_t m_nAperture = 0;           // aperture radius, pixels, 0..100
    double m_dExponent = 0.0;               // profile exponent
    std::string m_strTelescopeName;         // at most 8 characters
    double m_dFocalLength = 0.0;            // mm
    double m_dScaleX = 0.0;                 // arc seconds per pixel along x
    double m_dScaleY = 0.0;                 // arc seconds per pixel along y
    double m_dPixelSizeX = 0.0;             // mm
    double m_dPixelSizeY = 0.0;             // mm
    std::int32_t m_nLatDeg = 0;             // latitude degrees (negative south)
    std::int32_t m_nLatMin = 0;
    std::int32_t m_nLatSec = 0;
    std::int32_t m_nLonDeg = 0;             // longitude degrees (negative west)
    std::int32_t m_nLonMin = 0;
    std::int32_t m_nLonSec = 0;
    std::string m_strObservatoryName;       // at most 30 characters
    double m_dHeight = 0.0;                 // metres above sea level
    std::int32_t m_bRefraction = 0;         // refraction in the plate solution; off after every start
    double m_dTimeCorrection = 0.0;         // seconds added to image times
    double m_dTemperature = 0.0;            // degrees Celsius
    double m_dPressure = 0.0;               // mbar
    std::int32_t m_bEightConstants = 0;     // eight-constant plate model
    std::int32_t m_bNewScale = 1;           // a new instrument scale was entered
    std::string m_strMpcCode;               // MPC observatory code, at most 3 characters
    // The members below up to m_dLocalMaxEmptySector are normally set by Load;
    // their start values stand when orvela.prp ends before them.
    std::int32_t m_nFrameStars = 30;        // stars taken from the frame, 5..100
    std::int32_t m_nCatalogStars = 60;      // stars taken from the catalogue, 5..200
    double m_dIdentMaxResidual = 1.0;       // pixels, 0.01..100
    std::int32_t m_nIdentMinStars = 6;      // fewest matched stars, 4..100
    double m_dMinMotion = 2.0;              // pixels, 0.5..200
    double m_dMotionMaxResidual = 1.0;      // pixels
    double m_dSignalLevel = 3.0;            // sigma
    std::uint8_t m_bLoadLatest = 0;         // load-latest-file mode
    std::int32_t m_nReloadSeconds = 10;     // period of the load-latest mode
    std::string m_strWatchFolder;           // folder watched by the load-latest mode
    std::int32_t m_bLoadPartOfImage = 0;    // ask for a part of large images
    std::int32_t m_nResidualUnit = 0;       // 0 pixels, 1 arc seconds, 2 sigma
    double m_dCoordMaxResidual = 1.0;       // in m_nResidualUnit, 0..100000
    std::int32_t m_nSolutionOrder = 1;      // degree of the plate polynomial, 1..4
    std::uint32_t m_nLocalMinStars = 10;    // fewest stars of a local solution, 4..1000
    double m_dLocalMaxEmptySector = 90.0;   // degrees, 1..180
    std::int32_t m_bWriteWcs = 1;           // write WCS cards after identification
    std::int32_t m_bExternalCatalogModule = 0;  // catalogue stars through the external module; cleared by Load
    std::int32_t m_bVeryManyStars = 0;          // very crowded fields; cleared by Load
    std::int32_t m_bMpcIncludeMagnitude = 1;    // MPC lines carry the magnitude
    std::int32_t m_bMpcExtraDigit = 1;          // MPC lines carry one more digit
    std::int32_t m_bMpcExtraInfo = 0;           // also write MpcReportOr.txt
    std::int32_t m_bNoDesignationDialog = 0;    // do not ask for a designation when marking
    std::int32_t m_bLonPositive = 1;            // longitude text has no minus sign
    std::int32_t m_bLatPositive = 1;            // latitude text has no minus sign
    // 0 "Слабые объекты", 1 "Слабые объекты (мягкий)", 2 "Визуально-двойные "
    std::int16_t m_nAutoContrastStyle = 0;
    std::int32_t m_bOpticalCentreAtImageCentre = 0;  // optical centre = middle of the image
    bool m_bUseOrientation = false;         // identification uses the expected orientation
    double m_dTheta = 0.0;                  // expected orientation, degrees, -90..90
    double m_dThetaTolerance = 1.0;         // degrees, 0.1..20

private:
    void ProbeEphemerisFiles();
    void ReadFieldCorrection();
    void LoadCatalogFolders();

    // Load refused orvela.prp: Save leaves that file alone until the sheet's OK.
    bool m_bPrpRefused = false;
    // Load could not read cat.prp: Save leaves it alone until the sheet's OK.
    bool m_bCatRefused = false;
};

// What the settings sheet's face receives: the block whose copies it edits;
// the face writes them back only when it ends with OK.
struct PropertySheetPrompt : platform::PromptData {
    CProperties* properties = nullptr;
};
