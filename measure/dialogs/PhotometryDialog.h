#pragma once
// The modeless photometry dialog "Фотометрия": which frames to process (a
// folder and mask, optionally with subfolders), the dark-frame and
// flat-field libraries to calibrate them with, and which marked stars are
// targets, comparisons and checks. On "Старт" it takes the snapshot of the
// open frame's marked stars, lists the files, indexes both libraries and
// asks the view to run; the run reads the arrays below directly and
// advances m_nCurrentFile.
//
// The dialog reaches the view only by posting WM_PHOTOMETRY_CMD with a code
// (PhotometryCode); the view owns the dialog and deletes it on code 3.
#include "measure/PhotometryFiles.h"
#include "measure/PhotometrySetup.h"
#include "measure/StarListMatch.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/WindowMessages.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class CImageFrame;

namespace platform {
class CProgressTracker;
}
namespace platform::ui {
class ProgramWindowLink;
}

// The dialog's message to the view; the code travels in wParam, lParam is 0.
inline constexpr unsigned WM_PHOTOMETRY_CMD = platform::ui::kWmUser + 112;
enum PhotometryCode : unsigned {
    kPhotometryClosed = 3,          // Cancel or the close box: destroy and delete the dialog
    kPhotometryStarsFromCatalog = 4, // identify the frame, then ReloadStarLists
    kPhotometryStart = 5,           // run over m_ppFiles
    kPhotometryStop = 6,            // "Стоп", or the run's own end
    kPhotometryMeasureOpenFrame = 7, // measure the open frame and write its photometry
};

class CFotom : public platform::ui::CDialog {
    Q_OBJECT
public:
    static constexpr int kResourceId = 268;
    static constexpr const char* kCaption = "Фотометрия";
    // Control ids.
    static constexpr int kStart = 1, kCancel = 2;
    static constexpr int kSubfolders = 1003, kPathMask = 1004, kDarkLibrary = 1005, kFlatLibrary = 1006;
    static constexpr int kCheckStars = 1007, kComparisonStars = 1008, kTargetStars = 1009;
    static constexpr int kFieldRotates = 1010, kApertureCentring = 1013, kFileCount = 1015;
    static constexpr int kStarsFromCatalog = 1039, kBrowseDark = 1040, kBrowseFlat = 1041;
    static constexpr int kMeasureOpenFrame = 1042, kStop = 1043, kFileNames = 1045;
    // The dialog's own timer, ticking once a second while it exists.
    static constexpr unsigned kTimerId = 1001;
    static constexpr int kTimerPeriodMs = 1000;
    // Sent by other programs: the record's payload is the text to show.
    static constexpr unsigned kWmCopyData = 0x004A;
    // Accepted and ignored.
    static constexpr unsigned kWmIgnored = platform::ui::kWmUser + 116;

    // view: the receiver of WM_PHOTOMETRY_CMD; currentFrame: the document's
    // current frame (may give null).
    CFotom(QObject* view, std::function<CImageFrame*()> currentFrame);
    ~CFotom() override;

    // Star-list matching between frames of a turning field
    // (measure/StarListMatch.h); uses none of the dialog's members.
    static int MatchStarLists(double sx, double sy, int nA, int nB, std::uint8_t searchScale, const double* xA,
                              const double* yA, const double* xB, const double* yB, int* match)
    {
        return measure::MatchStarLists(sx, sy, nA, nB, searchScale, xA, yA, xB, yB, match);
    }

    // Creates and shows the window without a parent; the tag starts at 0.
    // The arguments are not used.
    bool Create(int, int);

    // After the identification that code 4 asked for: default lists for the
    // new number of marked objects (when at least two), shown; then the tag
    // from the catalogue of the last accepted catalogue query ("dlg1.prp");
    // a file that cannot be read keeps the tag and is reported.
    void ReloadStarLists();
    // Posts code 6, disables "Стоп" and ends the running state.
    void OnStop();
    // Releases the file list, both indexes, the kinds and the star arrays.
    void FreeStarArrays();
    // Enables "Старт" exactly when StartAllowed holds; touches the button
    // only when that differs from m_bStartEnabled.
    void UpdateStartButton();
    // Recounts the files of the path and mask for the display.
    void RefreshFileList();
    // Lists the run's files into m_ppFiles (appending).
    void BuildFileList(const std::string& folder, const std::string& mask);
    // The library indexes; with a tracker, stepped over start to start +
    // share and stopped by Abort (then platform::kStoppedByUser, else 0).
    int IndexDarkLibrary(platform::CProgressTracker* tracker = nullptr, double start = 0, double share = 1);
    int IndexFlatLibrary(platform::CProgressTracker* tracker = nullptr, double start = 0, double share = 1);
    // The main window, by "- orvela" in its title; null when there is none.
    static QWidget* FindMainWindow();
    // The registration under the caption; null while the dialog is hidden.
    platform::ui::ProgramWindowLink* Link() const { return m_link; }

    QObject* m_pView = nullptr;
    std::function<CImageFrame*()> m_currentFrame;
    std::vector<std::uint8_t> m_pKinds;         // kind by star number; entry 0 never set
    std::array<std::string, 3> m_strFirstFiles; // names of the first three files counted
    std::array<std::string, 3> m_strLastFiles;  // names of the last three, oldest first
    // Files counted, then files listed for the run. A recount while a run
    // goes changes it: the run bounds itself by m_ppFiles.size().
    int m_nFiles = 0;
    std::string m_strDataFolder;
    int m_nMaxStarNumber = 0;
    std::vector<std::string> m_ppFiles;         // full paths of the run's files
    int m_nIndexBlock = 100;                    // first room of the file list and the indexes
    int m_nCurrentFile = 0;                     // next file of the run
    measure::LibraryIndex m_darkIndex;
    measure::LibraryIndex m_flatIndex;
    std::vector<int> m_pStartX, m_pStartY;      // marked positions at Start, truncated
    int m_nStars = 0;
    std::vector<int> m_pRadius;
    std::vector<int> m_pX, m_pY;                // positions on the frame being measured
    std::vector<int> m_pLinkPrimary, m_pLinkCompanion;
    int m_nLinks = 0;
    std::vector<double> m_pCatalog1, m_pCatalog2, m_pCatalog3, m_pCatalog4;
    std::array<int, 20> m_refX{}, m_refY{};     // reference stars of a rotating field (the view's)
    int m_bStartEnabled = 0;
    std::uint8_t m_bRunning = 0;
    int m_nTag = 0;

    platform::ui::CButton m_buttonStart, m_buttonStop;
    platform::ui::CListCtrl m_listFileNames;
    platform::ui::CEdit m_editPathMask;
    std::string m_strPathMask;
    int m_bSubfolders = 0;
    std::string m_strFileCount;
    std::string m_strDarkLibrary;
    std::string m_strFlatLibrary;
    std::string m_strTargetStars;
    std::string m_strComparisonStars;
    std::string m_strCheckStars;
    int m_bFieldRotates = 0;
    int m_bApertureCentring = 0;

protected:
    void BuildControls() override;
    void DoDataExchange(platform::ui::CDataExchange* pDX) override;
    bool OnInitDialog() override;
    // "Старт".
    void OnOK() override;
    // "Cancel" and the close box: code 3, then the window goes.
    void OnCancel() override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

    void OnTimer(unsigned id);
    // Shows the text another program sent.
    void OnCopyData();
    void OnPathMaskChanged() { RefreshFileList(); }
    void OnSubfoldersClicked() { RefreshFileList(); }
    void OnBrowseDark() { BrowseLibrary(kDarkLibrary, m_strDarkLibrary); }
    void OnBrowseFlat() { BrowseLibrary(kFlatLibrary, m_strFlatLibrary); }
    void OnStarsFromCatalog() { Post(kPhotometryStarsFromCatalog); }
    void OnMeasureOpenFrame();

private:
    CImageFrame* CurrentFrame() const { return m_currentFrame ? m_currentFrame() : nullptr; }
    void Post(PhotometryCode code);
    void BrowseLibrary(int id, std::string& field);
    // Kinds from the three lists and the snapshot of the frame's marked
    // stars: what both Start and the open-frame measurement hand over.
    void TakeStarsForRun();
    void SetDefaultLists(int marks);
    void PlaceBesideMainWindow();

    platform::ui::ProgramWindowLink* m_link = nullptr;
};
