// The one place where the view's commands get their handlers and update
// rules, and the list of those that wait for an engine not built yet. A
// command of the table (ViewCommands.cpp) that is not wired here is disabled
// in the menus, on the toolbars and from the keys; a test checks that each
// such row is on the list below.
#include "app/OrvelaView.h"
#include "app/ViewCommands.h"
#include "measure/dialogs/RhoThetaDialog.h"

#include <memory>

#include <stdexcept>
#include <string>

void CorvelaView::InstallCommands()
{
    using View = CorvelaView;
    using platform::ui::CmdUI;
    // Wiring an id the table lacks is a programming fault: it stops the
    // view's construction, so every test that makes a view catches it.
    auto wire = [this](unsigned id, platform::ui::CommandHandler handler, platform::ui::UpdateHandler update = {}) {
        if (!FindViewCommand(id))
            throw std::logic_error("command " + std::to_string(id) + " is not in the view's command table");
        m_commands.On(id, std::move(handler));
        if (update)
            m_commands.OnUpdate(id, std::move(update));
    };
    auto call = [this](void (View::*member)()) { return [this, member] { (this->*member)(); }; };
    auto rule = [this](void (View::*member)(CmdUI&)) { return [this, member](CmdUI& ui) { (this->*member)(ui); }; };
    // The rule of a command on the not-built list (or whose handler is
    // installed at run time): without a handler it stays disabled.
    [[maybe_unused]] auto ruleOnly = [this](unsigned id, void (View::*member)(CmdUI&)) {
        if (!FindViewCommand(id))
            throw std::logic_error("command " + std::to_string(id) + " is not in the view's command table");
        m_commands.OnUpdate(id, [this, id, member](CmdUI& ui) {
            (this->*member)(ui);
            if (!m_commands.FindHandler(id))
                ui.Enable(false);
        });
    };

    // Start-up, settings and the load-latest mode.
    wire(ID_PROPERTIES, call(&View::OnProperties),
         [this](CmdUI& ui) { ui.Enable(!ResidualsWindowShown()); });
    wire(ID_OPEN_NEWEST, call(&View::OpenNewestFile), [](CmdUI&) {});
    wire(ID_TOGGLE_LOAD_LATEST, call(&View::OnToggleLoadLatest), [this](CmdUI& ui) { ui.SetCheck(m_bLoadLatest); });
    wire(ID_RESET_OUTPUT_FILES, call(&View::ResetOutputFiles));
    wire(ID_PREPARE_TEST_IMAGES, call(&View::PrepareTestImages));
    wire(ID_GENERATE_TEST_IMAGES, call(&View::GenerateTestImages));

    // Image display.
    wire(ID_ZOOM_IN, call(&View::OnZoomIn));
    wire(ID_ZOOM_OUT, call(&View::OnZoomOut));
    wire(ID_LIGHTEN, call(&View::OnLighten), rule(&View::OnUpdateLighten));
    wire(ID_DARKEN, call(&View::OnDarken), rule(&View::OnUpdateDarken));
    wire(ID_NEGATIVE, call(&View::OnNegative), [this](CmdUI& ui) { ui.SetCheck(m_bNegative); });
    wire(ID_SHOW_NUMBERS, call(&View::OnShowNumbers), [this](CmdUI& ui) { ui.SetCheck(m_bShowNumbers); });
    wire(ID_SHOW_RESIDUALS, call(&View::OnShowResiduals), [this](CmdUI& ui) { ui.SetCheck(m_bShowResiduals); });
    wire(ID_CONSTELLATIONS, call(&View::OnConstellations), [this](CmdUI& ui) { ui.Enable(CurrentFrameLoaded()); });
    wire(ID_INFORMATION, call(&View::OnInformation), [this](CmdUI& ui) { ui.SetCheck(m_bInfoWindow); });
    wire(ID_DISPLAY_LEVELS, call(&View::OnDisplayLevels), rule(&View::OnUpdateDisplayLevels));
    wire(ID_PROFILE_GRAPH, call(&View::OnProfileGraph), [this](CmdUI& ui) { ui.SetCheck(m_bProfileGraph); });

    // Files and navigation.
    wire(ID_FILE_OPEN, call(&View::OnFileOpen));
    wire(ID_OPEN_PLUS, call(&View::OnOpenPlus), rule(&View::OnUpdateOpenPlus));
    wire(ID_OPEN_BY_MASK, call(&View::OnOpenByMask));
    wire(ID_AUTOMATIC_PROCESSING, call(&View::OnAutomaticProcessing));
    wire(ID_PREVIOUS_IMAGE, call(&View::OnPreviousImage), rule(&View::OnUpdatePreviousImage));
    wire(ID_NEXT_IMAGE, call(&View::OnNextImage), rule(&View::OnUpdateNextImage));
    wire(ID_CLOSE_IMAGE, call(&View::OnCloseImage), rule(&View::OnUpdateCloseImage));
    wire(ID_CLOSE_ALL, call(&View::OnCloseAll), rule(&View::OnUpdateCloseAll));
    wire(ID_CLEAR, call(&View::OnClear), rule(&View::OnUpdateClear));
    wire(ID_SET_DATE, call(&View::OnSetDate), rule(&View::OnUpdateSetDate));
    wire(ID_SAVE, call(&View::OnSave), rule(&View::OnUpdateSave));
    wire(ID_SAVE_AS, call(&View::OnSaveAs), rule(&View::OnUpdateSaveAs));
    wire(ID_SAVE_ALL, call(&View::OnSaveAll), rule(&View::OnUpdateSaveAll));
    wire(ID_PARTIAL_SAVE, call(&View::OnPartialSave), rule(&View::OnUpdatePartialSave));
    wire(ID_SAVE_PARTIAL_FRAME, call(&View::OnSavePartialFrame), rule(&View::OnUpdateSavePartialFrame));
    wire(ID_TOGGLE_SCANNER_MODE, call(&View::OnToggleScannerMode), rule(&View::OnUpdateScannerMode));
    wire(ID_FOLDERS, call(&View::OnFolders));

    // The frame-archive browser.
    wire(ID_ARCHIVE_BROWSE_1, call(&View::OnOpenNightSum));
    wire(ID_ARCHIVE_BROWSE_2, call(&View::OnOpenSourceImage));
    wire(ID_ARCHIVE_BROWSE_3, call(&View::OnOpenPpkImage));
    wire(ID_ARCHIVE_BROWSE_4, call(&View::OnArchiveNextNight));
    wire(ID_ARCHIVE_BROWSE_5, call(&View::OnArchivePreviousNight));
    wire(ID_ARCHIVE_BROWSE_6, call(&View::OnArchiveNextSubFolder));
    wire(ID_HELP_COMMAND, call(&View::OnHelpCommand));

    // Click tools and the aperture of the last mark.
    wire(ID_TOOL_ZOOM_IN, call(&View::OnToolZoomIn), rule(&View::OnUpdateToolZoomIn));
    wire(ID_TOOL_ZOOM_OUT, call(&View::OnToolZoomOut), rule(&View::OnUpdateToolZoomOut));
    wire(ID_TOOL_MARK_STAR, call(&View::OnToolMarkStar), rule(&View::OnUpdateToolMarkStar));
    wire(ID_TOOL_DELETE, call(&View::OnToolDelete), rule(&View::OnUpdateToolDelete));
    wire(ID_TOOL_INTERACTING, call(&View::OnToolInteracting), rule(&View::OnUpdateToolInteracting));
    wire(ID_TOOL_MARK_TRAIL, call(&View::OnToolMarkTrail), rule(&View::OnUpdateToolMarkTrail));
    wire(ID_TOOL_HOT_PIXEL, call(&View::OnToolHotPixel), rule(&View::OnUpdateToolHotPixel));
    wire(ID_TOOL_MEASURE_BY_EYE, call(&View::OnToolMeasureByEye), rule(&View::OnUpdateToolMeasureByEye));
    wire(ID_TOOL_LOG_CLICK, call(&View::OnToolLogClick), rule(&View::OnUpdateToolLogClick));
    wire(ID_APERTURE_INCREASE, call(&View::OnApertureIncrease), rule(&View::OnUpdateApertureIncrease));
    wire(ID_APERTURE_DECREASE, call(&View::OnApertureDecrease), rule(&View::OnUpdateApertureDecrease));
    wire(ID_APERTURE_CENTRING, call(&View::OnApertureCentring), rule(&View::OnUpdateApertureCentring));
    wire(ID_MARK_BY_COORDINATES, call(&View::OnMarkByCoordinates), rule(&View::OnUpdateMarkByCoordinates));
    wire(ID_TOOL_MEASURE, call(&View::OnToolMeasure), rule(&View::OnUpdateToolMeasure));
    wire(ID_TOOL_STROKE, call(&View::OnToolStroke), rule(&View::OnUpdateToolStroke));
    wire(ID_EXPONENT_SCAN, call(&View::OnExponentScan), rule(&View::OnUpdateExponentScan));
    SetDoubleStarDialogMaker([this] { return std::make_unique<measure::CVvodRhoTheta>(this); });

    // Astrometric reduction.
    wire(ID_IDENTIFY, call(&View::OnIdentify), rule(&View::OnUpdateIdentify));
    wire(ID_COORDINATES, call(&View::OnCoordinates), rule(&View::OnUpdateCoordinates));
    wire(ID_MEASURE_MARKED, call(&View::OnMeasureMarked), rule(&View::OnUpdateMeasureMarked));
    wire(ID_COORDINATES_LOCAL, call(&View::OnCoordinatesLocal), rule(&View::OnUpdateCoordinatesLocal));
    wire(ID_RESIDUALS, call(&View::OnResiduals), rule(&View::OnUpdateResiduals));
    wire(ID_DISTORTION_TABLE, call(&View::OnDistortionTable), rule(&View::OnUpdateDistortionTable));
    wire(ID_DISPERSION_FIT, call(&View::OnDispersionFit), rule(&View::OnUpdateDispersionFit));
    wire(ID_DISTORTION_PROFILE, call(&View::OnDistortionProfile), rule(&View::OnUpdateDistortionProfile));

    // The expert test commands of the reduction (32793 by its id alone; the
    // document's empty handler comes after this one in the chain).
    wire(ID_LSQ_SAMPLE_TEST, call(&View::OnLsqSampleTest));
    wire(ID_LSQ_SELF_TEST, call(&View::OnLsqSelfTest));
    wire(ID_UCAC2_DISC_TEST, call(&View::OnUcac2DiscTest));
    wire(ID_IDENTIFY_BY_LIST, call(&View::OnIdentifyByList));
    wire(ID_IDENTIFY_BY_THREE_STARS, call(&View::OnIdentifyByThreeStars));
    wire(ID_LSPM_STARS, call(&View::OnLspmStars));

    // Ephemerides and minor planets.
    wire(ID_EPHEMERIDES, call(&View::OnEphemerides), rule(&View::OnUpdateEphemerides));
    wire(ID_OC_REPORT, call(&View::OnOcReport), rule(&View::OnUpdateOcReport));
    wire(ID_EXPORT_MINOR_PLANETS, call(&View::OnExportMinorPlanets), rule(&View::OnUpdateExportMinorPlanets));
    wire(ID_MARK_MINOR_PLANETS, call(&View::OnMarkMinorPlanets));
    wire(ID_EXTERNAL_EPHEMERIS_REQUEST, call(&View::WriteExternalEphemerisRequest));
    wire(ID_EXTERNAL_EPHEMERIS_MARKS, call(&View::OnMarkExternalEphemerisObjects));
    wire(ID_EPHEMERIS_SELF_TEST, call(&View::OnEphemerisSelfTest));
    wire(ID_FIND_OBJECTS, call(&View::OnFindObjects), rule(&View::OnUpdateFindObjects));
    wire(ID_OBJECT_SEARCH_SETTINGS, call(&View::OnObjectSearchSettings));

    // Image operations.
    wire(ID_ADD_WITH_SHIFT, call(&View::OnAddWithShift), rule(&View::OnUpdateAddWithShift));
    wire(ID_REDUCTION, call(&View::OnReduction), rule(&View::OnUpdateReduction));
    wire(ID_BLINKING, call(&View::OnBlinking), rule(&View::OnUpdateBlinking));
    wire(ID_ALIGN_IMAGES, call(&View::OnAlignImages));

    // Numbered frame series (no update rules: always enabled).
    wire(ID_ADD_WITH_PARALLEL_SHIFT, call(&View::OnAddWithParallelShift));
    wire(ID_TRACK_MOVING_OBJECT, call(&View::OnTrackMovingObject));
    wire(ID_SUM_NUMBERED_FRAMES, call(&View::OnSumNumberedFrames));

    // The halo around a bright star, before measuring what lies beside it.
    wire(ID_REMOVE_HALO, call(&View::OnRemoveHalo));

    // Photometry.
    wire(ID_PHOTOMETRY, call(&View::OnPhotometry), rule(&View::OnUpdatePhotometry));
    wire(ID_START_WY, call(&View::OnStartWy));

    // Measuring by sample.
    wire(ID_MEASURE_BY_SAMPLE, call(&View::OnMeasureBySample), [](CmdUI& ui) { ui.Enable(true); });

    // Image operations over the loaded frames.
    wire(ID_MEDIAN_FILTER, call(&View::OnMedianFilter));
    wire(ID_FRAME_ADDITION, call(&View::OnFrameAddition));
    wire(ID_DARK_CURRENT, call(&View::OnDarkCurrent), rule(&View::OnUpdateDarkCurrent));
    wire(ID_FLAT_FIELD, call(&View::OnFlatField), rule(&View::OnUpdateFlatField));
    wire(ID_SNAP_TO_CENTROID, call(&View::OnCentroidClicks));
    wire(ID_FLAT_FROM_GROUP, call(&View::OnFlatFromGroup));

    // Background levelling, single-frame operations and meteors.
    wire(ID_BACKGROUND_LEVELLING, call(&View::OnBackgroundLevelling));
    wire(ID_BIN3_AND_MIRROR, call(&View::OnBin3AndMirror));
    wire(ID_SUBTRACT_BACKGROUND_SURFACE, call(&View::OnFitBackgroundSurface));
    wire(ID_BACKGROUND_SURFACE_IN_RECTANGLE, call(&View::OnFitBackgroundInRectangle));
    wire(ID_METEOR_SEARCH, call(&View::OnMeteorSearch));
    wire(ID_METEOR_REVIEW, call(&View::OnMeteorReview));

    // The job machine's batches.
    wire(ID_FOLDER_BATCH, call(&View::OnFolderBatch));
    wire(ID_FITS_BATCH, call(&View::OnFitsBatch));
    wire(ID_RUN_MACRO, call(&View::OnRunMacro));
    wire(ID_PLATE_SCAN_BATCH, call(&View::OnMarkPlateStarsFromKonf));
    wire(ID_MEASURE_FOLDER_WITH_PROFILES, call(&View::OnOpenNextSeriesWithPattern));

    // The framework's printing of the view.
    wire(ID_FILE_PRINT, [this] { platform::ui::PrintWithDialog(*this); });
    wire(ID_FILE_PRINT_DIRECT, [this] { platform::ui::PrintDirect(*this); });
    wire(ID_FILE_PRINT_PREVIEW, [this] { platform::ui::PrintPreview(*this); });
}

const std::map<unsigned, std::string>& CommandsNotBuiltYet()
{
    // What each command waits for. Wiring one is its wire(...) line above and
    // its row off this list.
    static const std::map<unsigned, std::string> waiting = {
    };
    return waiting;
}
