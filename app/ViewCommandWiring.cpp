// The one place where the view's commands get their handlers and update
// rules. A command of the table (ViewCommands.cpp) that is not wired here is
// disabled in the menus, on the toolbars and from the keys.
#include "app/OrvelaView.h"
#include "app/ViewCommands.h"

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
    // The rule of a command whose handler arrives with a later engine (or
    // is installed at run time): without a handler it stays disabled.
    auto ruleOnly = [this](unsigned id, void (View::*member)(CmdUI&)) {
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
         // Enabled while the residuals window is not open; it has no window yet.
         [](CmdUI& ui) { ui.Enable(true); });
    wire(ID_OPEN_NEWEST, call(&View::OpenNewestFile), [](CmdUI&) {});
    wire(ID_TOGGLE_LOAD_LATEST, call(&View::OnToggleLoadLatest), [this](CmdUI& ui) { ui.SetCheck(m_bLoadLatest); });
    wire(ID_RESET_OUTPUT_FILES, call(&View::ResetOutputFiles));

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
    wire(32816, call(&View::OnOpenPlus), rule(&View::OnUpdateOpenPlus));
    wire(32898, call(&View::OnOpenByMask));
    wire(32818, call(&View::OnPreviousImage), rule(&View::OnUpdatePreviousImage));
    wire(32819, call(&View::OnNextImage), rule(&View::OnUpdateNextImage));
    wire(32821, call(&View::OnCloseImage), rule(&View::OnUpdateCloseImage));
    wire(32941, call(&View::OnCloseAll), rule(&View::OnUpdateCloseAll));
    wire(32854, call(&View::OnClear), rule(&View::OnUpdateClear));
    wire(32860, call(&View::OnSetDate), rule(&View::OnUpdateSetDate));
    wire(32865, call(&View::OnSave), rule(&View::OnUpdateSave));
    wire(32867, call(&View::OnSaveAs), rule(&View::OnUpdateSaveAs));
    wire(32868, call(&View::OnSaveAll), rule(&View::OnUpdateSaveAll));
    wire(32893, call(&View::OnPartialSave), rule(&View::OnUpdatePartialSave));
    wire(32870, call(&View::OnSavePartialFrame), rule(&View::OnUpdateSavePartialFrame));
    wire(32927, call(&View::OnToggleScannerMode), rule(&View::OnUpdateScannerMode));
    wire(32940, call(&View::OnFolders));
    wire(ID_HELP_COMMAND, call(&View::OnHelpCommand));

    // Click tools and the aperture of the last mark.
    wire(32774, call(&View::OnToolZoomIn), rule(&View::OnUpdateToolZoomIn));
    wire(32775, call(&View::OnToolZoomOut), rule(&View::OnUpdateToolZoomOut));
    wire(32803, call(&View::OnToolMarkStar), rule(&View::OnUpdateToolMarkStar));
    wire(32804, call(&View::OnToolDelete), rule(&View::OnUpdateToolDelete));
    wire(32807, call(&View::OnToolInteracting), rule(&View::OnUpdateToolInteracting));
    wire(32897, call(&View::OnToolMarkTrail), rule(&View::OnUpdateToolMarkTrail));
    wire(32942, call(&View::OnToolHotPixel), rule(&View::OnUpdateToolHotPixel));
    wire(32943, call(&View::OnToolMeasureByEye), rule(&View::OnUpdateToolMeasureByEye));
    wire(32917, call(&View::OnToolLogClick), rule(&View::OnUpdateToolLogClick));
    wire(32805, call(&View::OnApertureIncrease), rule(&View::OnUpdateApertureIncrease));
    wire(32806, call(&View::OnApertureDecrease), rule(&View::OnUpdateApertureDecrease));
    wire(32946, call(&View::OnApertureCentring), rule(&View::OnUpdateApertureCentring));
    wire(32881, call(&View::OnMarkByCoordinates), rule(&View::OnUpdateMarkByCoordinates));
    wire(32795, call(&View::OnToolMeasure), rule(&View::OnUpdateToolMeasure));
    wire(32813, call(&View::OnToolStroke), rule(&View::OnUpdateToolStroke));
    wire(32928, call(&View::OnExponentScan), rule(&View::OnUpdateExponentScan));
    // 32929 is wired when the double-star dialog is installed.

    // Astrometric reduction.
    wire(ID_IDENTIFY, call(&View::OnIdentify), rule(&View::OnUpdateIdentify));
    wire(ID_COORDINATES, call(&View::OnCoordinates), rule(&View::OnUpdateCoordinates));
    wire(ID_MEASURE_MARKED, [this] { MeasureMarked(); }, rule(&View::OnUpdateMeasureMarked));
    ruleOnly(32811, &View::OnUpdateCoordinatesLocal);
    ruleOnly(32824, &View::OnUpdateResiduals);

    // Measuring by sample. The halo command (32885) waits for the fitter's
    // halo subtraction.
    wire(ID_MEASURE_BY_SAMPLE, call(&View::OnMeasureBySample), [](CmdUI& ui) { ui.Enable(true); });

    // The framework's printing of the view.
    wire(ID_FILE_PRINT, [this] { platform::ui::PrintWithDialog(*this); });
    wire(ID_FILE_PRINT_DIRECT, [this] { platform::ui::PrintDirect(*this); });
    wire(ID_FILE_PRINT_PREVIEW, [this] { platform::ui::PrintPreview(*this); });
}
