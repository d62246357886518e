#pragma once
// The program's one view: a scrolling view of the current frame and the hub
// of its commands. It owns the engines that keep state for the whole run, the
// settings block, the display palette read from "head.bm", the private
// messages of the modeless windows and the five timers on which periodic work
// runs, and it is the one entry through which every image is opened
// (OpenImageFile).
#include "app/BlinkDialog.h"
#include "app/DlgSignalShum.h"
#include "app/DisplayLevelsDialog.h"
#include "app/EngineEphemerisService.h"
#include "app/MeasuringInputs.h"
#include "app/ProfileGraphDialog.h"
#include "app/ResidualsDialog.h"
#include "app/ViewCommands.h"
#include "catalog/IdentifyFrame.h"
#include "catalog/OutsideCatalogPrograms.h"
#include "catalog/RemoteRequest.h"
#include "settings/Properties.h"
#include "measure/ProfileFitter.h"
#include "measure/DoubleStarSettings.h"
#include "measure/PhotometryCalibration.h"
#include "measure/dialogs/PhotometryDialog.h"
#include "ops/ArchiveBrowser.h"
#include "ops/AutoProcessingJob.h"
#include "ops/JobMachine.h"
#include "ops/MacroFile.h"
#include "platform/File.h"
#include "platform/FileFinder.h"
#include "platform/ui/CommandTable.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/WindowMessages.h"
#include "reduction/PlateSolver.h"

#include <QColor>
#include <QPoint>
#include <QPointF>
#include <QFont>
#include <QVector>
#include <QRgb>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class CorvelaDoc;
class CImageFrame;
class CConstellationChart;
class QKeyEvent;
class CMessageRelayDialog;
class QMouseEvent;

namespace astro {
class CLeastSquares;
}

namespace reduction {
struct SetAsideOutcome;
}

namespace catalog {
class CCatalogExtractor;
struct ExtractionRequest;
}

namespace platform::ui {
class MainWindow;
}

namespace ops {
struct SeriesMotion;
}

namespace platform {
class CProgressTracker;
}

// Private messages the view answers (sent or posted to the view).
inline constexpr unsigned WM_REFRESH_RESIDUALS = platform::ui::kWmUser + 10;
inline constexpr unsigned WM_RESIDUALS_CLOSED = platform::ui::kWmUser + 11;
inline constexpr unsigned WM_PROFILE_GRAPH_CLOSED = platform::ui::kWmUser + 15;
inline constexpr unsigned WM_INFO_WINDOW_CLOSED = platform::ui::kWmUser + 16;
inline constexpr unsigned WM_DISPLAY_LEVELS_OK = platform::ui::kWmUser + 17;
inline constexpr unsigned WM_DISPLAY_LEVELS_CANCEL = platform::ui::kWmUser + 18;
inline constexpr unsigned WM_DISPLAY_LEVELS_CHANGED = platform::ui::kWmUser + 19;
inline constexpr unsigned WM_DISPLAY_LEVELS_AUTO = platform::ui::kWmUser + 20;
inline constexpr unsigned WM_SET_BLINK_PERIOD = platform::ui::kWmUser + 21;
inline constexpr unsigned WM_CONSTELLATIONS_CHANGED = platform::ui::kWmUser + 31;
inline constexpr unsigned WM_MOVING_OBJECTS_CMD = platform::ui::kWmUser + 111;
// WM_PHOTOMETRY_CMD (WM_USER+112) and its codes: measure/dialogs/PhotometryDialog.h.
inline constexpr unsigned WM_REMOTE_MEASURE = platform::ui::kWmUser + 120;
inline constexpr unsigned WM_REMOTE_IDENTIFY = 0xBB5;
inline constexpr unsigned WM_STOP_DOWNLOAD = 0xBD1;

// Timers of the view.
inline constexpr unsigned ID_TIMER_LOAD_LATEST = 1000;   // m_nReloadSeconds * 1000 ms
inline constexpr unsigned ID_TIMER_JOB = 1001;           // 5 ms (runs at the layer's 10 ms)
inline constexpr unsigned ID_TIMER_EXTERNAL_WAIT = 1002; // 1000 ms
inline constexpr unsigned ID_TIMER_BLINK = 1003;         // m_nBlinkFrequency * 10 ms
inline constexpr unsigned ID_TIMER_AUTOPROCESS = 1004;   // 1000 ms

// Palette index of the parts of the display bitmap outside the image (a
// middle grey that the negative leaves alone).
inline constexpr std::uint8_t kOutsideImageIndex = 128;

// The display template: 14 bytes of file header, then an 8-bit BITMAPINFO
// header (40 bytes) and its 256-entry colour table (blue, green, red, 0).
inline constexpr std::size_t kDisplayHeaderSize = 3400;
inline constexpr std::size_t kPaletteOffset = 14 + 40;

// Builds the display template from the bytes of a "head.bm": the header is
// made here (8 bits per pixel, 256 colours, width and height 0 until a
// paint sets them) and only the colour table is taken from the file; a file
// too short for the whole table gives the black-to-white grey ramp.
std::array<std::uint8_t, kDisplayHeaderSize> BuildDisplayHeader(const std::vector<std::uint8_t>& headBm);
// The 256 colours of a display template, as Qt colours.
QVector<QRgb> DisplayPalette(const std::array<std::uint8_t, kDisplayHeaderSize>& header);

// Reduces zoomX and zoomY by the square root of 2 (at most 500 times) until
// the image of columns × rows fits the screen in at least one direction or a
// zoom falls below 0.02 (the fit of large JPEG images).
void FitZoomToScreen(int columns, int rows, int screenWidth, int screenHeight, double& zoomX, double& zoomY);

// ---- Overlays, status line and information window ------------------------
class CImageInfoDialog;
// ---------------------------------------------------------------------------

class CorvelaView : public platform::ui::ScrollView, public ops::JobHost, public ops::MacroActions {
    Q_OBJECT
public:
    // Builds the engines and reads the start-up files of the DataFolder:
    // "const62.dt" (profile fitter), "orvela.prp" (settings) and "head.bm"
    // (display palette); a missing one raises platform::FileError and the
    // view cannot be made. The load-latest mode starts off and the
    // refraction model off, whatever orvela.prp holds.
    explicit CorvelaView(CorvelaDoc& document, QWidget* parent = nullptr);
    ~CorvelaView() override;

    // The window's creation step: asks whether to replace the output files
    // when any of them exists. Returns 0.
    int OnCreate();
    // Kills the job, wait and blink timers that run (also run by the
    // destructor).
    void OnDestroy();

    CorvelaDoc* GetDocument() const { return &m_document; }

    // Opens path into the document: ".asc" (case-sensitive, after the first
    // character) through the multi-frame reader, anything else through
    // CImageFrame::Open on the current frame. Returns 0 when read, else the
    // reader's code (21: stopped by the user). On success the title, the
    // scroll sizes and m_strLastOpenedPath follow the file; on failure, when
    // no job runs and the user did not stop it, "Unknown format - <path>".
    int OpenImageFile(const std::string& path) override;
    // Opens the newest ".cmp" file of the newest subfolder of the watch
    // folder when it is not the one opened last. "Invalid directory." when
    // the watch folder is empty or lists nothing.
    void OpenNewestFile();
    // Deletes "mpfmpc.bin" of the DataFolder and the output files of the
    // ResultsFolder; missing files are skipped.
    void ResetOutputFiles();
    // The synthetic test frames (ops/SyntheticImages.h): gen.txt and the
    // catalogue into gen.bin, and gen.bin into three frames.
    void PrepareTestImages();
    void GenerateTestImages();

    void LoadSettings();
    void SaveSettings();
    // Command 32783: the settings sheet; after OK the load-latest values come
    // back, are saved, and timer 1000 restarts with the new period.
    void OnProperties();
    void OnToggleLoadLatest();
    // Clears the exclusive click-tool flags.
    void ResetClickTools();

    // ---- Timers and the job machine (ViewJobMachine.cpp) -------------------

    // The one handler of the view's timers. Each tick runs, on the values of
    // that moment (a state an earlier branch sets is taken up by a later one
    // in the same tick): timer 1004 the automatic-processing step; 1003 the
    // blink step while blinking; 1000 the load of the newest file while that
    // mode is on (these two skip the tick while FrameWorkHoldsTimer); 1001
    // the job branches 100, 1, 2, 14, 13, 12, 0, 200-299,
    // 11, 10, each only when the tick busy flag is free, holding it for its
    // work; 1002 the polls of the kortu, downloader and catalogue-module
    // waits.
    void OnTimer(unsigned id);
    // Command 32801: the folder batch over "Q????/????????/<mask>" below the
    // current folder.
    void OnFolderBatch();
    // Command 32841: the FITS batch (open, identify, mark, measure, solve
    // each file of a mask).
    void OnFitsBatch();
    // The main window has closed: the program ends. A job step in hand ends
    // first and no other starts; the job then stops where it stands, as a
    // failure stops a batch but without its end's message (there is no
    // window left to show it over), and the application quits. Qt's own quit
    // on the last window's close is no help here: the modal box of the next
    // step would drop it, and the batch would run on with no window.
    void OnMainWindowClosed();

    // Who holds the tick busy flag m_bTimerBusy. A flag set with no holder
    // named (None) counts as a step's hold.
    // AutoProcessRun: the automatic-processing run of the frame in view
    // between the ticks of its steps.
    enum class TimerHolder : std::uint8_t {
        None,
        JobStep,
        AutoProcessStep,
        CatalogPoll,
        MinorPlanetExport,
        RemoteIdentify,
        AutoProcessRun
    };
    // Takes the busy flag for holder when it is free; false when it is held.
    bool TakeTimerHold(TimerHolder holder);
    // Frees the busy flag when holder holds it; another's hold is left. A
    // remote identification kept meanwhile is posted to the view again; true
    // when one was.
    bool ReleaseTimerHold(TimerHolder holder);
    // Whether a job or automatic-processing step, an automatic-processing
    // run between its ticks or a remote identification holds the busy flag
    // by name: work on the frame in view, which the blink and load-latest
    // ticks would replace under it.
    bool FrameWorkHoldsTimer() const;
    // Whether the automatic-processing run holds the busy flag between its
    // ticks waiting for the outside catalogue program of its frame: the
    // wait's identification is the run's own.
    bool RunAwaitsCatalogue() const;
    // Whether a step holds the busy flag: FrameWorkHoldsTimer, or a flag set
    // with no holder named.
    bool StepHoldsTimer() const;
    TimerHolder m_timerHolder = TimerHolder::None;
    // Whether a job step holds the busy flag.
    bool JobStepHoldsTimer() const;
    // The end OnMainWindowClosed waits for: the job stopped, the timer too,
    // and the application told to quit.
    void EndWithTheMainWindow();
    std::uint8_t m_bMainWindowClosed = 0;

    // Command 32905: "def.isc" of the current folder run line by line by the
    // job machine (state 100); a macro already running is closed and started
    // again from the top. Nothing happens when the file does not open.
    void OnRunMacro();
    // One line of the macro file (job state 100): at its end, or when an
    // open fails, state 0 and the file closed.
    void RunMacroLine();
    // The macro's click: a left click with kFlagsImagePoint at image pixel
    // (x, y).
    void ClickImagePoint(int x, int y) override;

    // Command 32916: the stars of "konf.txt" marked on the current frame
    // through its first three measured objects (ops/PlateStarList.h), the
    // map kept in "6cn.dat", then the frame's partial-frame file saved.
    // Without three measured objects, three list stars or with the three
    // reference stars on one line it says so and changes nothing.
    void OnMarkPlateStarsFromKonf();

    // Steps that the timers run.
    // One step of the automatic processing (timer 1004, ViewAutoProcessing.cpp);
    // tests the busy flag itself.
    void AutoProcessStep();
    // Command 32913: the automatic-processing dialog, then the run on timer
    // 1004; "Invalid directory." when nothing matches.
    void OnAutomaticProcessing();
    // One blink step (timer 1003; ViewBlinking.cpp): the shift of the blink
    // reference frame (chosen as the current one when none is) against the
    // next frame becomes the next paint's pending shift, the alignment
    // message shown once per start when it fails; then the next frame is
    // made current as the Next command does (levels carried by the sky
    // levels while they apply to all images).
    void BlinkStep();
    // One step of the photometry job (job states 200-299).
    void PhotometryJobStep();
    // The night-series processing of a folder of partial frames (path ending
    // in '/'; ViewNightSeries.cpp); ops::ProcessMfkSeries's answer.
    bool ProcessMfkSeries(const std::string& folder) override;

    // What the job machine's walks use of the view (ops::JobHost).
    int FrameLinkCount() const override;
    int FrameMarkCount() const override;
    // Both counts, each within the rows the frame stores.
    void SetFrameCounts(int links, int marks) override;
    void KeepPartialFrameMarks() override;
    void StartJobTimer() override;
    void StopJobTimer() override;
    void CloseMacroFile() override;
    void Redraw() override;
    bool WaitingForCatalog() const override { return m_bWaitCatalog != 0; }
    std::uint64_t FinishedCatalogWaits() const override { return m_nFinishedCatalogWaits; }

    // The batches' walks and lists.
    ops::CJobMachine m_jobMachine{*this, m_nJobState};
    // The FITS batch's files, shared with the night-series command.
    platform::FileFinder& m_fileFinder = m_jobMachine.m_fileFinder;
    // The open macro file while job state 100 runs.
    platform::File m_macroFile;
    // Catalogue waits (downloader or module) that have ended, counted after
    // their identification ran: a step that started one goes on once the
    // count has risen past the value it saw.
    std::uint64_t m_nFinishedCatalogWaits = 0;

    // Shows a command message (CMessageDialog). Tests replace the shower.
    void ShowMessageDialog(const std::string& text) override;
    void SetMessageShower(std::function<void(const std::string&)> shower) { m_showMessage = std::move(shower); }

    void SetStatusBar(platform::ui::MainWindow* statusBar) { m_pStatusBar = statusBar; }

    // ---- Image display --------------------------------------------------------

    // Paints the current frame: grey background without a frame; else the
    // image origin (centred when narrower or lower than the window, then
    // moved by a pending blink shift), light grey margins, the visible part
    // of the frame converted at the current zoom and copied 1:1. Clears the
    // blink shift. Then draws and drops m_transientTexts.
    void OnDraw(platform::ui::DeviceContext& dc) override;
    // Fills height rows of width palette indices (rows[0] the top line) for
    // the window area whose top-left logical position is (x0, y0), sampling
    // the nearest image pixel at the current zoom and origin; positions
    // outside the image get kOutsideImageIndex. Chooses the converter by the
    // frame's pixel type; nothing is written without a loaded frame.
    void ConvertToDisplay(int x0, int y0, int width, int height, std::uint8_t** rows);
    void ConvertShortToDisplay(int x0, int y0, int width, int height, std::uint8_t** rows);
    void ConvertUShortToDisplay(int x0, int y0, int width, int height, std::uint8_t** rows);
    void ConvertIntToDisplay(int x0, int y0, int width, int height, std::uint8_t** rows);
    void ConvertInt64ToDisplay(int x0, int y0, int width, int height, std::uint8_t** rows);
    void ConvertFloatToDisplay(int x0, int y0, int width, int height, std::uint8_t** rows);
    void ConvertDoubleToDisplay(int x0, int y0, int width, int height, std::uint8_t** rows);
    // Zoom up / down by the square root of 2 (each axis on its own, not
    // beyond about 22.63 and 0.015625 from 1.0); scroll sizes follow.
    void OnZoomIn();
    void OnZoomOut();
    // The current frame's display range divided / multiplied by the square
    // root of 2 (integers; darker keeps background + range within the
    // largest stored value).
    void OnLighten();
    void OnDarken();
    void OnNegative();

    // ---- File and navigation commands (ViewFileCommands.cpp) -------------------
    // Their handlers and update rules are attached with every other command
    // of the table in InstallCommands (ViewCommandWiring.cpp).

    // 57601 (Ctrl+O): one or more files; the first success into the current
    // frame, every later file into a new slot; the slots of the later files,
    // with the current one, sorted by observation time.
    void OnFileOpen();
    // 32816: as OnFileOpen, every file into a new slot.
    void OnOpenPlus();
    void OnUpdateOpenPlus(platform::ui::CmdUI& ui);
    // 32898: the files of a folder matching a mask (COpenByMaskDialog).
    void OnOpenByMask();
    // 32818 / 32819: the previous / next frame. While ApplyLevelsToAllImages()
    // is set, the new frame takes the old frame's display levels scaled by
    // the ratio of the two backgrounds; when either frame has no image or a
    // background that gives no finite positive ratio, it keeps its own.
    void OnPreviousImage();
    void OnNextImage();
    void OnUpdatePreviousImage(platform::ui::CmdUI& ui);
    void OnUpdateNextImage(platform::ui::CmdUI& ui);
    // 32821: closes the current frame.
    void OnCloseImage();
    void OnUpdateCloseImage(platform::ui::CmdUI& ui);
    // 32941: closes every occupied slot, leaving one empty frame in slot 0.
    void OnCloseAll();
    void OnUpdateCloseAll(platform::ui::CmdUI& ui);
    // 32854: empties the object lists of the current frame.
    void OnClear() override;
    void OnUpdateClear(platform::ui::CmdUI& ui);
    // 32860: date, time and exposure of the current frame.
    void OnSetDate();
    void OnUpdateSetDate(platform::ui::CmdUI& ui);
    // 32865: the current frame as FITS under its own path. Over a file that
    // is not FITS, or a FITS file of which only a part was loaded, only after
    // a Yes.
    void OnSave();
    void OnUpdateSave(platform::ui::CmdUI& ui);
    // 32867: the current frame as FITS under a chosen path, which becomes its
    // path.
    void OnSaveAs();
    void OnUpdateSaveAs(platform::ui::CmdUI& ui);
    // 32868: every frame with an image, each under its own path with the
    // question of OnSave.
    void OnSaveAll();
    void OnUpdateSaveAll(platform::ui::CmdUI& ui);
    // 32893 and 32870: the partial-frame file of the current frame.
    void OnPartialSave();
    void OnUpdatePartialSave(platform::ui::CmdUI& ui);
    void OnSavePartialFrame();
    void OnUpdateSavePartialFrame(platform::ui::CmdUI& ui);
    // 32927: scanner mode on or off; the marker "flscaner.fl" in the
    // DataFolder keeps it over a restart.
    void OnToggleScannerMode();
    void OnUpdateScannerMode(platform::ui::CmdUI& ui);
    // 32940: the three folders.
    void OnFolders();
    // 57668 and F1: "readme.html" of the DataFolder through the desktop's
    // opener. A missing page, a missing opener and an opener that ends with
    // a failure code (nothing to show the page with) are told; the opener's
    // process is reaped when it ends.
    void OnHelpCommand();
    void OnHelpInfo();
    // Whether the current frame holds an image.
    bool CurrentFrameLoaded() const;

    // ---- Numbered frame series (ViewNumberedSeries.cpp) -----------------------
    // The first two commands take the motion of the object measured first on
    // the first two loaded frames (in slot order); their files are the
    // numbered series between the two frames' numbers, read one by one into
    // the slot of the later frame.

    // 32944: the series stacked along the motion (x10 asked first) into the
    // earlier frame, saved as stem + both numbers joined by "l"; the working
    // frame is closed.
    void OnAddWithParallelShift();
    // 32945: the object, and the further objects measured with it on the
    // earlier frame, marked at their predicted places and measured on every
    // file of the series.
    void OnTrackMovingObject();
    // 32895: "dsum.fit", the float sum of "d10001.fit" .. "d10299.fit" of the
    // current folder. File faults escape as platform::FileError.
    void OnSumNumberedFrames();

    // ---- Image operations over the loaded frames (ViewImageOperations.cpp) --

    // 32909 / 32910: the median / mean of the frames into the current frame.
    void OnMedianFilter();
    void OnFrameAddition();
    // 32858 / 32859: a dark frame subtracted from, or a flat field divided
    // into, every frame of the document; the file is chosen in
    // m_strLastFolder, which then follows it. A file no reader takes:
    // "Unknown format - <path>".
    void OnDarkCurrent();
    void OnFlatField();
    void OnUpdateDarkCurrent(platform::ui::CmdUI& ui);
    void OnUpdateFlatField(platform::ui::CmdUI& ui);
    // 32908: left clicks snap to the centroid from now on.
    void OnCentroidClicks();
    // 32907: the flat-from-group dialog on the current frame; a loaded
    // result is shown as a newly opened image.
    void OnFlatFromGroup();

    // ---- Background levelling, single-frame operations and meteors --------
    // (ViewFolderOperations.cpp)

    // 32904: "Выравнивание фона" over the files of a group (each levelled
    // copy saved beside its file under the suffixed name; a copy that
    // cannot be saved is told and the run goes on) or over the open images.
    void OnBackgroundLevelling();
    // 32896: 3 × 3 binning, then the columns mirrored (BITPIX 16 only).
    void OnBin3AndMirror();
    // 32915 / 32921: the background surface fitted and taken off the
    // current frame, or inside the rectangle of its first two marks.
    void OnFitBackgroundSurface();
    void OnFitBackgroundInRectangle();
    // 32922: the meteor trail search over the files of a group or the open
    // images, one record a frame in "meteor.txt" (emptied after OK).
    void OnMeteorSearch();
    // 32923: the images of a range of ranks of "meteor.txt", best first,
    // each with its trail drawn.
    void OnMeteorReview();

    // ---- Astrometric reduction ---------------------------------------------

    // Command 32810: the global plate solution (rerun 0, automatic 0) on the
    // current frame with the settings, then the whole view is redrawn.
    void OnCoordinates();
    // OnCoordinates for the FITS batch: false when a result file could not
    // be written.
    bool SolveCoordinates() override;
    // Command 32811: the local plate solution (rerun 0) on the current frame
    // with the settings, then the whole view is redrawn.
    void OnCoordinatesLocal();
    // After the residuals window has closed: the global solution again with
    // the reference stars as the user left them (rerun 1), then a redraw.
    void RerunCoordinates();

    // Commands 32889, 32891 and 32892 of the expert toolbar: the distortion
    // table, the dispersion fit and the distortion fit with the mean profile
    // on the residuals of the last solution (no redraw). Each is enabled
    // while a residual table has rows.
    void OnDistortionTable();
    void OnDispersionFit();
    void OnDistortionProfile();
    void OnUpdateDistortionTable(platform::ui::CmdUI& ui);
    void OnUpdateDispersionFit(platform::ui::CmdUI& ui);
    void OnUpdateDistortionProfile(platform::ui::CmdUI& ui);

    // ---- Display levels and profile graph windows ----------------------------

    // Command 32782: opens the display-levels dialog on the current frame
    // (brings it to the front when it is open) and keeps the frame's levels
    // for Cancel.
    void OnDisplayLevels();
    // The dialog's four posted messages.
    void OnDisplayLevelsOk();
    void OnDisplayLevelsCancel();
    void OnDisplayLevelsChanged();
    void OnDisplayLevelsAuto();
    // Whether "Прим. ко всем изображ." is ticked: stepping to another image
    // then gives it the scaled levels of the image left.
    bool ApplyLevelsToAllImages() const { return m_pDisplayLevelsDialog->ApplyToAll(); }
    // Command 32808: opens or closes the profile graph.
    void OnProfileGraph();
    void OnProfileGraphClosed();
    // The open profile graph for the profile fitter (CProfileFitter::Attach),
    // null while it is closed.
    ProfileGraphTarget* ProfileGraphWindow() const { return m_pProfileGraph.get(); }

    std::unique_ptr<CDisplayLevelsDialog> m_pDisplayLevelsDialog{std::make_unique<CDisplayLevelsDialog>(this, this)};
    std::unique_ptr<CProfileGraphDialog> m_pProfileGraph;
    // The residuals window of the plate solution; its window exists only
    // while it is shown.
    std::unique_ptr<CResidualsDialog> m_pResidualsDialog;
    // Shows the residuals window over the solver's block (nothing while it
    // is shown).
    void OnResiduals();
    // Closes the residuals window when it is shown.
    void CloseResidualsWindow();
    // The frame the display-levels dialog was opened on and its levels then.
    CImageFrame* m_pLevelsFrame = nullptr;
    double m_dKeptBackground = 0, m_dKeptRange = 0;

    // ---- Measuring tools, measuring marked objects, samples and keys ------
    // (ViewMeasureTools.cpp, ViewMeasureMarked.cpp, ViewSamples.cpp,
    // ViewKeys.cpp)

    // The measure tool at image point (x, y) of a click: the profile fit of
    // the object near it (after the designation dialog) and its label.
    void MeasureTool(double x, double y);
    // The stroke tool: the fit of a trailed image found from (x, y).
    void StrokeTool(double x, double y);
    // The one-shot exponent scan at (x, y): 27 fits at trial exponents, the
    // best one kept in the settings and reported; the frame's lists are
    // emptied afterwards.
    void ExponentScan(double x, double y);
    // Measures what is marked on the current frame (marks with their linked
    // companions, then trails), or, without marks and trail points, the star
    // groups of the series' measurement profile. 1 when done, 0 on Abort,
    // ops::kMeasureNotRecorded when orvela.log would not take the heading of
    // the marks' records (nothing measured; the appender told the user),
    // else the fitter's first result other than 1. A complete run leaves no
    // marks, links or trail points. A record that cannot be written raises
    // its platform::FileError, the objects of that record marked again.
    int MeasureMarked() override;
    // The command "Измерить отмеченное": MeasureMarked, whose failure to
    // write is told as the measurement not written, with what to do.
    void OnMeasureMarked();
    // Runs the entries of a measurement profile whose components stand at
    // (x[i], y[i]) on the current frame. 1 when done, else the fitter's
    // first result other than 1.
    int RunMeasurementProfile(const MeasurementProfile& profile, const std::vector<double>& x,
                              const std::vector<double>& y);
    // 32885: the halo of the star of the first mark taken off the image
    // (the other marks show what to leave out), then the first mark dropped.
    // Without marks nothing changes.
    void OnRemoveHalo() override;
    // 32918: every "*.vhd" sample of the DataFolder: its image opened, its
    // objects marked and measured, the measurement log moved beside it; an
    // earlier log of the sample is kept in a folder of earlier results
    // (reduction::SetAsideEarlierFile), which the user is told at the end.
    // Raises platform::FileError (the command's end) for a sample that
    // cannot be read, an image that does not open and a log that cannot be
    // moved or set aside; a measurement that does not finish ends the
    // command, its records taken back.
    void OnMeasureBySample();
    // Modified Julian date of the middle of the current frame's exposure,
    // with the settings' time correction.
    double MidExposureMjd() const;
    // The keys of the image view; every key goes on to the default handling.
    void OnKeyDown(QKeyEvent* event) override;
    // Key A at image point (x, y): a measured object there and, on a frame
    // with plate constants and with the point on the image, the sky
    // position appended to an existing "ercoor.txt" of the DataFolder.
    void WriteCursorSkyPosition(double x, double y);
    // Keys Q and W after the star mark: when a mark was added since
    // marksBefore, its companions placed from the stored separations and
    // position angles (turned by 90 degrees for W), linked, and measured.
    void MeasureDoubleStar(const measure::DoubleStarValues& values, int marksBefore, bool turned);

    // Marked objects a folder batch found on a partial frame (the frame's
    // count is then 0): the profile mode finds its star groups near them.
    int m_nStoredMarkCount = 0;
    // ---- Photometry (ViewPhotometry.cpp) -------------------------------------

    // Command 32926: opens the photometry dialog (first marking the ten
    // brightest detected stars of a loaded frame with fewer than two marks),
    // or closes it when it is open.
    void OnPhotometry();
    void OnUpdatePhotometry(platform::ui::CmdUI& ui);
    // Command 32930: "wy.exe" of the ProgramFolder, in the DataFolder.
    void OnStartWy();
    // The DataFolder, with its trailing separator.
    std::string GetDataFolder() const;
    // WM_PHOTOMETRY_CMD: the dialog's code in code (PhotometryCode).
    void OnPhotometryMessage(unsigned code);
    // Set while the photometry dialog exists.
    std::uint8_t m_bPhotometryOn = 0;
    std::unique_ptr<CFotom> m_pPhotometryDialog;
    // Whether the run's stars were found on the frame being measured
    // (ops::FindRunStars).
    bool m_bPhotometryStarsFound = false;

    // ---- Identification (ViewIdentify.cpp) ----------------------------------

    // Identifies the current frame's star field against a catalogue extract
    // ("vyb3.bin" in the DataFolder), obtained first when m_identifying.askCatalog is
    // set: from the remembered request, the query dialog or the local
    // readers (or an outside catalogue program, whose end brings the command
    // back). Results: 1 finished (identified or not, or nothing to do, or an
    // outside program started), 0 stopped by the user, -1 query cancelled,
    // -2 no extract to identify against, else the extraction's code.
    int Identify() override;
    // Command 32809: Identify, its result unused.
    void OnIdentify();

    // ---- Shift-and-add (ViewShiftAndAdd.cpp) --------------------------------

    // Command 32894: the motion dialog; the reference frame (the current one,
    // or the one nearest the mean time); one pass over the grid from the
    // reference slot round to it again, identifying (quietly; the catalogue
    // asked for on the first frame, on the others as the dialog says) and
    // measuring each frame; then the transforms along the motion and the
    // aligned sum into the reference frame, which gets "Sum" in its path and
    // becomes the title. A frame whose field was not identified in the pass
    // is left out of the sum, and a message names it; without the reference
    // identified nothing is added. Identify or MeasureMarked failing, or a
    // catalogue wait (outside program) in force, end the command without
    // adding. askCatalog is 1 again afterwards; quiet stays set (m_identifying).
    void OnAddWithShift();
    // Enabled with more than one frame loaded.
    void OnUpdateAddWithShift(platform::ui::CmdUI& ui);

    // ---- Expert test commands of the reduction (ViewExpertCommands.cpp) ----
    // Toolbar 140 only (32793 by its id alone). A list or record file that
    // cannot be opened is shown as a file error and changes nothing.

    // Command 32791: opens the image filed in "\baza.dbc" (the root of the
    // current folder's drive, through the drive map) under the leading
    // number of m_strLastImagePath's file name; "Do not sample." when none.
    void OnLsqSampleTest();
    // Command 32793: the least-squares self-test; its ten lines of solution
    // and sigma ("%.19f %.19f") are drawn over the next paint of the view at
    // client positions (0, 16 k), k = 1..10.
    void OnLsqSelfTest();
    // The self-test's system: 100 rows of 10 unknowns and the right-hand
    // side, v += 0.56789 (less 1.5 above 1.5) row by row over the 11 columns.
    static void FillLsqSelfTestSystem(astro::CLeastSquares& lsq);
    // Command 32856: CompactUcac2 of the disc source with the folder "G:"
    // (through the drive map; an unmapped G: is reported and nothing runs).
    void OnUcac2DiscTest();
    // Commands 32869 and 32871: the current frame against the fixed star
    // lists (CStarListIdentifier), its measured objects as the image stars.
    void OnIdentifyByList();
    void OnIdentifyByThreeStars();
    // Command 32925: marks the stars of lspm_n.dat (DataFolder) at their
    // catalogue places and at the exposure start.
    void OnLspmStars();
    // Runs the UCAC2 compaction with the extractor the command made; tests
    // put a double here. Empty: CCatalogExtractor::CompactUcac2.
    std::function<void(catalog::CCatalogExtractor&, const catalog::ExtractionRequest&)> m_compactUcac2;
    // Texts drawn over the next paint only (client coordinates), as on a
    // window's device context outside its paint.
    struct TransientText {
        int x = 0, y = 0;
        std::string text;
    };
    std::vector<TransientText> m_transientTexts;

    // ---- Image-to-image reduction and blinking (ViewReduction.cpp,
    // ViewBlinking.cpp) --------------------------------------------------------

    // Command 32846: one pass over the grid from the current (reference)
    // slot round to it again, identifying (quietly) and measuring each
    // frame; then the affine transforms onto the reference
    // (CorvelaDoc::ReduceFrameToFrame) and every other frame carried onto
    // its pixels (CorvelaDoc::ResampleOntoReference). Identify or
    // MeasureMarked not returning 1, or a catalogue wait (outside program)
    // begun, end the command without reduction. m_identifying.quiet stays set.
    void OnReduction();
    // Enabled with more than one frame loaded.
    void OnUpdateReduction(platform::ui::CmdUI& ui);
    // Command 32876: blinking on (timer 1003 with the settings' period, the
    // period dialog shown, the alignment message armed) or off (timer
    // stopped, dialog hidden).
    void OnBlinking();
    // Enabled with more than one frame loaded; checked while blinking.
    void OnUpdateBlinking(platform::ui::CmdUI& ui);
    // Command 32911: the current frame and the last other occupied slot's
    // frame become the pair of the moving-object search, their found stars
    // emptied, and the shift of the first against the second is worked out
    // into the second's shift cache.
    void OnAlignImages();

    std::unique_ptr<CDlgBlink> m_pBlinkDialog;
    // The next failed alignment of a blink step shows its message; armed by
    // the construction and by each start of blinking.
    std::uint8_t m_bReportAlignFailure = 1;

    // ---- Moving-object search on two images (ViewMovingObjects.cpp) --------

    // Command 32845: OnObjectSearchSettings; enabled with two loaded frames.
    void OnFindObjects();
    void OnUpdateFindObjects(platform::ui::CmdUI& ui);
    // Command 32900: the current frame and the last other loaded frame in
    // slot order become the two search images, their found stars emptied,
    // and a new search dialog opens with defaults from their noise (signal
    // six sigma, pixels 1, shifts 3 px and 60"). Nothing without two loaded
    // frames.
    void OnObjectSearchSettings();
    // WM_MOVING_OBJECTS_CMD: code 1 detects the current image's peaks at
    // pixel number arg and gives the slider their range, 2 takes the
    // slider's level as the current image's display level, 5 and 4 make
    // image 1 or 2 current, 6 runs the search. Returns 0.
    platform::ui::LResult OnObjectSearchMessage(platform::ui::WParam code, platform::ui::LParam arg);
    // The search dialog, owned; null until the first command 32900.
    std::unique_ptr<CDlgSignalShum> m_pObjectSearchDialog;

    // Command 32906: the ephemeris dialog, then ephemeris.txt shown (or, if it cannot be, where it was written).
    void OnEphemerides();
    void OnUpdateEphemerides(platform::ui::CmdUI& ui);
    // Command 32920: the O-C report of MpcReport.txt, then O-C.txt opened.
    void OnOcReport();
    void OnUpdateOcReport(platform::ui::CmdUI& ui);
    // Command 32844: the known minor planets of the current frame, by the
    // engine's field search with DE405 in the DataFolder, else by kortu.exe
    // (a second press while it runs stops the wait).
    void OnExportMinorPlanets();
    void OnUpdateExportMinorPlanets(platform::ui::CmdUI& ui);
    // The field-search request of frame with the site of the settings
    // ("zap.gtn"), the previous answer removed; false when not written.
    bool WriteFieldSearch(CImageFrame& frame, double limitMagnitude);
    // The request answered by the ephemeris engine ("otv.gtn") and its
    // minor planets marked on frame. An answer that cannot be written is
    // said (quiet or not) and nothing is marked; false then.
    bool AnswerFieldSearch(CImageFrame& frame, bool quiet);
    // Both; false when no request or no answer was written.
    bool SearchKnownMinorPlanets(CImageFrame& frame, double limitMagnitude, bool quiet);
    // The kortu wait's tick of timer 1002: once "kortu" is gone, the marks.
    void KortuWaitTick();
    // Ends the kortu wait without marking; the export's hold of the timer
    // guard is released (another holder's is left).
    void EndKortuWait();
    // Command 32877: marks the objects of the present otv.gtn.
    void OnMarkMinorPlanets();
    // Commands 32814 and 32815: the outside ephemeris program's request for
    // the current frame, and the marking of its answer (a file error shown).
    void WriteExternalEphemerisRequest();
    void OnMarkExternalEphemerisObjects();
    // The marking as a step of the FITS batch: the file error raised.
    void MarkExternalEphemerisObjects() override;
    // Command 32899: the engine's self-test, silent.
    void OnEphemerisSelfTest();

    // What a remote request (inq.ini) asks.
    using RemoteRequest = catalog::RemoteRequest;
    // Outcomes of ReadRemoteRequest.
    // RemoteUnanswered: a request that gets no answer (an old answer that
    // stays, an image that does not open, an answer not written).
    enum RemoteRead { RemoteNoRequest, RemoteAnswered, RemoteLoaded, RemoteUnanswered };
    // Reads inq.ini (catalog::ReadRemoteRequest), keeps its NameOfWindow and
    // opens its image into the current frame, which the view then shows.
    RemoteRead ReadRemoteRequest(RemoteRequest& request);
    // Writes the error answer code (-2, -3, -4, -21, -24) to ans.ini; false
    // when it was not written (the file's error was shown).
    bool WriteRemoteError(int code);
    // Start the outside catalogue module found in folder, or the stars
    // downloader, for the field of the current frame; the view then waits
    // for it.
    void StartCatalogModule(const std::string& folder, std::int64_t length, double fieldWidth, double fieldHeight,
                            const CImageFrame& frame, double hours);
    void StartStarsDownloader(const catalog::ExtractionRequest& request);
    // Converts the module's answer cat.txt into vyb3.bin, removes it and
    // keeps the extract's centre in the settings; throws platform::FileError
    // when the answer does not open or vyb3.bin cannot be written.
    void ImportCatalogAnswer();
    // The two waits of the external-wait timer: when the downloader's window
    // is gone, or the module's cat.txt is whole, the timer stops (unless the
    // minor-planet export still waits on it), the extract is identified and
    // the wait ends (m_nFinishedCatalogWaits counts it). The downloader's
    // identification waits while a step holds the busy flag; the module's
    // poll runs only when the flag is free and holds it meanwhile.
    void PollStarsDownloader();
    void PollCatalogModule();
    void StopExternalWaitTimer();
    void EndCatalogWait();
    // When the module's answer is whole.
    catalog::CatalogAnswerWatch m_catalogAnswerWatch;

    // What the identifications carry from one to the next.
    catalog::IdentifySession m_identifying;
    // Image opened by a remote request.
    std::string m_strLastImagePath;
    // The automatic-processing run.
    CAutoProcessingJob m_autoProcessing;
    // Runs one extraction with the extractor the command made; tests put a
    // double here. Empty: the local catalogue readers.
    std::function<int(catalog::CCatalogExtractor&, const catalog::ExtractionRequest&)> m_extractCatalog;
    // Shows the "%d stars found." notice; tests put a recorder here. Empty:
    // the notice dialog.
    std::function<void(const std::string&)> m_showNotice;

    // ---- Click tools (ViewClickTools.cpp) ----------------------------------

    // The mouse flags with which the macro interpreter passes a point in
    // image pixels instead of a client point.
    static constexpr unsigned kFlagsImagePoint = 1973;
    // A left click at the client point: the tools' dispatch in its fixed
    // order (see ViewClickTools.cpp).
    void OnLButtonDown(unsigned flags, QPoint point);
    // A right click: in scanner mode a left click with the zoom-out tool;
    // the whole view is redrawn in every mode.
    void OnRButtonDown(unsigned flags, QPoint point);
    // The client point in image coordinates at the current scroll position,
    // image origin and zoom.
    QPointF ClickToImage(QPoint point) const;
    // Scroll sizes from the zoom, then the scroll position that puts image
    // point (x, y) in the middle of usable (a window's size less 20 px).
    void CentreOnImagePoint(double x, double y, QSize usable);
    // The tool toggles: off when on; otherwise every tool off, then this one
    // on. The interacting-images toggle also forgets the primary mark.
    void OnToolZoomIn();
    void OnToolZoomOut();
    void OnToolMeasure() override;
    void OnToolStroke();
    void OnToolLogClick();
    void OnToolHotPixel();
    void OnToolMeasureByEye();
    void OnToolMarkStar() override;
    void OnToolInteracting();
    void OnToolDelete();
    void OnToolMarkTrail();
    // The next click runs the exponent scan.
    void OnExponentScan();
    void OnUpdateToolZoomIn(platform::ui::CmdUI& ui);
    void OnUpdateToolZoomOut(platform::ui::CmdUI& ui);
    void OnUpdateToolMeasure(platform::ui::CmdUI& ui);
    void OnUpdateToolStroke(platform::ui::CmdUI& ui);
    void OnUpdateToolLogClick(platform::ui::CmdUI& ui);
    void OnUpdateToolHotPixel(platform::ui::CmdUI& ui);
    void OnUpdateToolMeasureByEye(platform::ui::CmdUI& ui);
    void OnUpdateToolMarkStar(platform::ui::CmdUI& ui);
    void OnUpdateToolInteracting(platform::ui::CmdUI& ui);
    void OnUpdateToolDelete(platform::ui::CmdUI& ui);
    void OnUpdateToolMarkTrail(platform::ui::CmdUI& ui);
    void OnUpdateExponentScan(platform::ui::CmdUI& ui);
    // The radius of the last marked object ± 1 (not below 1); nothing
    // without marks.
    void OnApertureIncrease() override;
    void OnApertureDecrease() override;
    void OnUpdateApertureIncrease(platform::ui::CmdUI& ui);
    void OnUpdateApertureDecrease(platform::ui::CmdUI& ui);
    // Toggles the settings' aperture centring in memory.
    void OnApertureCentring();
    void OnUpdateApertureCentring(platform::ui::CmdUI& ui);

    // ---- Mark by coordinates and command enabling (ViewUpdateRules.cpp) ----

    // 32881: marks and labels the object given by RA and Dec in the search
    // dialog when it falls on the current frame.
    void OnMarkByCoordinates();
    void OnUpdateMarkByCoordinates(platform::ui::CmdUI& ui);
    // 32929: a new double-star dialog, kept for the keys that place
    // components, run modally; the previous one is freed.
    void OnDoubleStarDialog();
    // Installs what makes the double-star dialog and wires the command; the
    // view installs the measurement subsystem's "Rho Theta" dialog itself.
    void SetDoubleStarDialogMaker(std::function<std::unique_ptr<platform::ui::CDialog>()> maker);
    void OnUpdateDarken(platform::ui::CmdUI& ui);
    void OnUpdateLighten(platform::ui::CmdUI& ui);
    void OnUpdateDisplayLevels(platform::ui::CmdUI& ui);
    void OnUpdateIdentify(platform::ui::CmdUI& ui);
    void OnUpdateMeasureMarked(platform::ui::CmdUI& ui);
    void OnUpdateCoordinates(platform::ui::CmdUI& ui);
    void OnUpdateCoordinatesLocal(platform::ui::CmdUI& ui);
    void OnUpdateResiduals(platform::ui::CmdUI& ui);
    // Whether the residuals window of the plate solution is shown.
    bool ResidualsWindowShown() const;

    // ---- Remote control (ViewRemote.cpp, MessageRelayDialog.h) -------------

    // 0xBB5: the identification without dialogs for another program, then
    // 0xBB5 posted to the window titled m_strAnswerWindow, unless no answer
    // was written for it (m_bRemoteUnanswered). A request that comes while a
    // step holds the busy flag is kept (m_bRemoteKept) until the hold ends.
    platform::ui::LResult OnRemoteIdentify();
    // WM_USER+120: the star at image pixel (x, y) centred at zoom 10 and
    // marked alone on the frame.
    platform::ui::LResult OnRemoteMeasure(platform::ui::WParam x, platform::ui::LParam y);
    platform::ui::LResult OnStopDownload();
    // This program's main window: the first window registered with a title
    // containing "- orvela"; null when none.
    QWidget* FindMainWindow() const;
    // Puts run in place of what Identify does (the remote-control tests
    // stand in for the identification); empty: the identification itself.
    void SetIdentification(std::function<void()> run);

    platform::ui::CommandTable& Commands() { return m_commands; }
    const std::array<std::uint8_t, kDisplayHeaderSize>& DisplayHeader() const { return m_displayHeader; }


    // ---- Engines kept for the whole run -----------------------------------
    reduction::CPlateSolver m_plateSolver;
    // The ephemeris engine, and the same as the query dialog's service.
    EphemerisEngine m_ephemeris;
    EngineEphemerisService m_ephemerisService{m_ephemeris};
    CProfileFitter m_profileFitter;
    std::string m_strLastOpenedPath;
    std::string m_strMissingProfile;
    std::string m_strAnswerWindow;
    std::string m_strLastFolder;
    CProperties m_properties;
    std::string m_strWatchFolder;

    // ---- Night-series measurement (ViewNightSeries.cpp, ops/NightSeries.h) --

    // Command 32802: the next series of the current folder's "*.cmp" frames
    // opened, with its night's companion pattern placed on it.
    void OnOpenNextSeriesWithPattern();
    // The series of the frame command 32802 opened last; empty: the next
    // press starts a new search.
    std::string m_strLastSeries;
    // The automatic-processing state (CAutoProcessingJob) joins here with the
    // image operations.

    // ---- Frame-archive browser (ViewArchiveBrowser.cpp, ops/ArchiveBrowser.h)

    // Commands 32932-32934: the night's sum, the source image and the ppk
    // image of the current frame, each opened into a new frame slot.
    void OnOpenNightSum();
    void OnOpenSourceImage();
    void OnOpenPpkImage();
    // Commands 32935-32937: the next night that yields a partial frame, the
    // previous night, the next sub-folder; the partial frame opened into the
    // current frame with its night's companion pattern.
    void OnArchiveNextNight();
    void OnArchivePreviousNight();
    void OnArchiveNextSubFolder();
    // Opens path into a new frame slot; the slot is closed again when the
    // open fails.
    void OpenInNewFrameSlot(const std::string& path);
    // Opens a partial frame of the archive and places the pattern on it.
    void OpenArchiveFrame(const std::string& path);
    ops::CArchiveBrowser m_archiveBrowser;

    // ---- State --------------------------------------------------------------
    double m_dZoomX = 1.0, m_dZoomY = 1.0;
    int m_nJobState = 0;
    std::uint8_t m_bTimerBusy = 0;
    std::uint8_t m_bWaitKortu = 0;
    std::uint8_t m_bWaitCatalog = 0;
    int m_nWaitCatalogMode = 0;
    std::uint8_t m_bBlinking = 0;
    std::uint8_t m_bRemoteRequest = 0;
    std::uint8_t m_bRemoteUnanswered = 0; // the remote request worked now has no answer to be told of
    std::uint8_t m_bRemoteKept = 0;       // a remote request waits for the busy flag's hold to end
    std::uint8_t m_bLoadLatest = 0;
    int m_nReloadSeconds = 0;
    int m_bScannerMode = 0;
    std::uint8_t m_bFirstActivation = 1;
    std::uint8_t m_bProfileGraph = 0;
    std::uint8_t m_bInfoWindow = 0;
    // The eleven exclusive click tools, the primary mark, snap-to-centroid
    // and the exponent scan.
    std::array<std::uint8_t, 11> m_clickTools{};
    int m_nPrimaryMark = -1;
    std::uint8_t m_bSnapToCentroid = 0;
    std::uint8_t m_bExponentScan = 0;
    std::uint8_t m_bNegative = 0;
    int m_nImageLeft = 0, m_nImageTop = 0; // logical position of the image corner, set by every paint
    // The 16-bit types' lookup table from stored value to palette index,
    // rebuilt by every paint of such a frame.
    std::vector<std::uint8_t> m_pLevelLut;
    std::uint8_t m_bBlinkShift = 0;        // the next paint only: shift by the blink step's offset
    int m_nBlinkShiftX = -1, m_nBlinkShiftY = -1;
    std::uint8_t m_bShowNumbers = 1;
    std::uint8_t m_bShowResiduals = 0;
    // Slot of the blink step's reference frame; below 0 when none is chosen
    // (forgotten by closing an image and by every paint without a pending
    // shift).
    double m_dBlinkReference = -1.0;
    platform::ui::MainWindow* m_pStatusBar = nullptr;
    std::array<std::uint8_t, kDisplayHeaderSize> m_displayHeader{};
    std::array<QColor, 9> m_overlayPens;

    // ---- Overlays, status line and information window ----------------------

    // The marks of everything known about the current frame, over the
    // picture, at the origin the paint left: the residual pixels of the
    // profile fits and, while m_bShowNumbers is set, the object lists.
    void DrawOverlays(platform::ui::DeviceContext& dc);
    // What OnDraw paints before the transient texts: the frame, its margins
    // and the overlays.
    void DrawFrameAndOverlays(platform::ui::DeviceContext& dc);
    void OnShowNumbers();
    void OnShowResiduals();
    // Makes the current frame's sky chart, this view being notified by its
    // options dialog.
    void OnConstellations();
    // Both status-bar panes: the frame's size, exposure, value range, date
    // and time; the cursor's image position, pixel value and sky position
    // (the second pane keeps its text while the cursor is off the image).
    void BuildStatusLine();
    // Tells in the status line's second pane (and keeps in
    // m_strUnmeasuredNote) how many of the measured-object rows from
    // firstRow on the fit could not measure (position not above 0); says
    // nothing when all were measured.
    void ReportUnmeasured(const CImageFrame& frame, int firstRow);
    std::string m_strUnmeasuredNote;
    // The texts of the two panes for the cursor at client point mouse; pane 1
    // is left empty off the image. Used by BuildStatusLine.
    void StatusTexts(QPoint mouse, std::string& pane0, std::string& pane1);
    void OnMouseMove(QPoint point);
    // Fills the information window for image position (x, y): the pixel and
    // the nearest object within the aperture.
    void UpdateInfoWindow(double x, double y);
    void OnInformation();
    void OnInfoWindowClosed();
    CImageInfoDialog* InfoDialog() const { return m_pInfoDialog; }
    // Turns on mouse tracking and answers the information window's close
    // message (called by the constructor).
    void InstallOverlayMessages();
    // Whether a frame's sky chart (null when none) has a fitted model
    // (CConstellationChart::m_bModelValid).
    static bool SkyChartFitted(const CConstellationChart* chart);

    QPoint m_ptMouse{0, 0};
    CImageInfoDialog* m_pInfoDialog = nullptr; // owned while m_bInfoWindow is set
    // The two frames of the moving-object search (not owned) and the signal
    // levels above which their found stars are drawn.
    CImageFrame* m_pSearchImage1 = nullptr;
    CImageFrame* m_pSearchImage2 = nullptr;
    double m_dSearchLevel1 = 0, m_dSearchLevel2 = 0;
    // The pixel number of the last detection in each search image; -1 when
    // none.
    int m_nSearchPixels1 = -1, m_nSearchPixels2 = -1;
    platform::ui::Font m_pLabelFont{22, 5, 700, "MS Sans Serif"};
    platform::ui::Font m_pSymbolFont{25, 11, 700, "Symbol"};
    // -------------------------------------------------------------------------

    // ---- Click tools and remote control ------------------------------------
    // Named switches of m_clickTools, in their table order.
    std::uint8_t& m_bToolZoomIn = m_clickTools[0];
    std::uint8_t& m_bToolZoomOut = m_clickTools[1];
    std::uint8_t& m_bToolMeasure = m_clickTools[2];
    std::uint8_t& m_bToolStroke = m_clickTools[3];
    std::uint8_t& m_bToolLogClick = m_clickTools[4];
    std::uint8_t& m_bToolHotPixel = m_clickTools[5];
    std::uint8_t& m_bToolMeasureByEye = m_clickTools[6];
    std::uint8_t& m_bToolMarkStar = m_clickTools[7];
    std::uint8_t& m_bToolInteracting = m_clickTools[8];
    std::uint8_t& m_bToolDelete = m_clickTools[9];
    std::uint8_t& m_bToolMarkTrail = m_clickTools[10];
    // Set only while a scanner-mode right click runs the left-click handler.
    std::uint8_t m_bRightClickZoom = 0;
    struct RelayDeleter {
        void operator()(CMessageRelayDialog* relay) const;
    };
    // The hidden window "Orvela" through which other programs reach the view.
    std::unique_ptr<CMessageRelayDialog, RelayDeleter> m_pRelayDialog;
    std::unique_ptr<platform::ui::CDialog> m_pDoubleStarDialog;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    // Makes the relay window and answers the remote messages.
    void InstallRemoteControl();
    // The steps of a left click (ViewClickTools.cpp).
    void LogClick(CImageFrame& frame, double& x, double& y);
    void LinkInteractingImage(CImageFrame& frame, double x, double y);
    void DeleteUnderPoint(CImageFrame& frame, double x, double y);
    void MarkStarAt(CImageFrame& frame, double x, double y);
    void MeasureByEye(CImageFrame& frame, double x, double y);
    void RemoveHotPixel(CImageFrame& frame, double x, double y);
    void ToggleClickTool(std::uint8_t& tool);
    void ToolCheck(platform::ui::CmdUI& ui, std::uint8_t tool, bool clearWithoutImage);
    std::function<std::unique_ptr<platform::ui::CDialog>()> m_makeDoubleStarDialog;
    std::function<void()> m_identify;

protected:
    void focusInEvent(QFocusEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    // ---- Measuring tools, measuring marked objects, samples and keys ------
    void MeasureAtClick(double x, double y, int regionKind);
    // The fitter's Measure of n objects of kind on the attached frame with
    // the settings' exponent and profile switches (record type 1, the whole
    // second aperture).
    int MeasureWithSettings(int kind, double* x, double* y, const double* r, int n, double* rho, double* theta,
                            const int* catalogIndex);
    int MeasureMarkedObjects(CImageFrame& frame);
    int MeasureTrails(CImageFrame& frame);
    int MeasureByProfile(CImageFrame& frame);
    bool LocateProfileGroup(CImageFrame& frame, const MeasurementProfile& profile, bool partialFrame,
                            std::vector<double>& x, std::vector<double>& y);
    void SubtractHalo(std::vector<double>& radii, std::vector<double>& x, std::vector<double>& y);
    // One sample of OnMeasureBySample: an earlier log of the sample goes
    // into earlier's folder (made from stamp) before the new one takes its
    // place. False when the measurement did not finish or its log could not
    // be filed, after the message (the command ends).
    bool MeasureSample(const std::string& path, const std::string& stamp, reduction::SetAsideOutcome& earlier);
    bool ArchiveBrowserLoaded() const;
    bool LoadStoredDoubleStar(measure::DoubleStarValues& values);
    void ClickAtMouseWithTool(std::uint8_t& tool);
    std::string m_strDamagedProfile;

    void InstallMessages();
    // The steps of the moving-object search (ViewMovingObjects.cpp).
    // The slider dialog of the open search dialog; null when none.
    CSignalLevelDialog* SearchLevelDialog() const;
    // Steps with OnNextImage until image is current or the stepping comes
    // round to the slot where it began.
    void MakeSearchImageCurrent(const CImageFrame* image);
    // Finds image's peaks at pixels (kind 2, box 5, margin 10) unless its
    // found stars exist for that pixel number (lastPixels); everyPeak
    // lowers its star threshold first. False when the user stopped it.
    bool DetectSearchPeaks(CImageFrame& image, int& lastPixels, int pixels, bool everyPeak,
                           platform::CProgressTracker* tracker, double start, double span);
    void DetectCurrentSearchImage(int pixels);
    // Identifies (quietly, the catalogue asked for on the first frame only)
    // and measures every loaded frame not yet measured, from the current
    // one round to it again. False when one of them failed or was stopped.
    bool IdentifyAndMeasureForSearch();
    void RunObjectSearch();
    // The states of a photometry run (ViewPhotometry.cpp); the calibration
    // and the finding of the stars are ops/PhotometryRun.h.
    void PhotometryOpenStep();
    bool PhotometryMeasureStep();
    void PhotometryRecordsStep();
    void PhotometryFinishStep();
    // Ends a run: state 0, job timer stopped, view redrawn.
    void StopPhotometryRun();
    // Destroys and deletes the dialog; the dialog is off.
    void ClosePhotometryDialog();
    // "wy.exe" of folder, started in the DataFolder.
    void StartWy(const std::string& folder);
    void InstallDisplayWindowMessages();
    // frame when it is still one of the document's frames, else null.
    CImageFrame* DocumentFrame(CImageFrame* frame) const;
    // Destroys and deletes the profile graph, detaching it from the fitter.
    void ReleaseProfileGraph();
    void InstallCommands();
    // The numbered series' shared steps: the first two loaded frames in slot
    // order (null when fewer), and making frame current by at most 100 steps
    // of OnNextImage (false when it was not reached).
    void FirstTwoLoadedFrames(CImageFrame*& first, CImageFrame*& second) const;
    bool StepToSlotFrame(const CImageFrame* frame);
    // The pair's motion, A and B, with B made current; false (after the
    // message for frames without signed 16-bit rows) when the commands
    // cannot follow the pair.
    bool PrepareSeriesPair(ops::SeriesMotion& motion, CImageFrame*& a, CImageFrame*& b);
    // Reads series file n into the current frame and marks the object's
    // predicted place (px, py) there with the settings' aperture; null when
    // the file cannot be opened or read.
    CImageFrame* OpenSeriesFile(const ops::SeriesMotion& motion, int n, double& px, double& py);
    // File commands' shared steps (ViewFileCommands.cpp).
    void OpenChosenFiles(bool everyFileInNewSlot);
    // The dark (flat false) or flat step of OnDarkCurrent / OnFlatField.
    void ApplyCalibrationFrame(bool flat);
    // Title, scroll sizes and remembered path of the current frame, as after
    // opening it, and a redraw.
    void ShowCurrentFrameAsOpened();
    void StepToFrame(bool next);

    CorvelaDoc& m_document;
    platform::ui::CommandTable m_commands;
    std::function<void(const std::string&)> m_showMessage;
    bool m_destroyed = false;
};
