// Mark by coordinates, the double-star dialog command, and the enabling
// rules of the display, measuring and reduction commands.
#include "app/MeasuringInputs.h"
#include "app/OrvelaDoc.h"
#include "app/OrvelaView.h"
#include "catalog/CatalogPrompts.h"
#include "frame/ImageFrame.h"
#include "platform/CRuntime.h"
#include "platform/Prompter.h"
#include "platform/ui/Dialog.h"

#include <cmath>
#include <string>

void CorvelaView::OnMarkByCoordinates()
{
    catalog::CoordSearchPrompt search;
    const bool ok = platform::CurrentPrompter().RunDialog(catalog::CoordSearchPrompt::kDialogName, search);
    CImageFrame* frame = m_document.m_pCurrentFrame;
    if (ok && frame && frame->IsLoaded()) {
        // A conversion that leaves x and y unwritten keeps them at -1, fails the range test below
        // and ends in the message.
        double x = -1, y = -1;
        frame->SkyToPixel(search.ra, search.dec, x, y);
        // The upper bounds are exclusive so that the floored values used for the label stay inside
        // the frame: with 1024 columns x = 1023.9 is accepted and floors to 1023, while 1024.0 is
        // refused. A NaN fails the comparisons too and brings up the message.
        if (x >= 0 && x < frame->m_nCols && y >= 0 && y < frame->m_nRows) {
            frame->AddMarkedObject(x, y, m_properties.m_nAperture);
            const std::string label = DesignationLabel(search.number, search.designation, false);
            if (!label.empty()) {
                std::string buffer = label;
                // The text handed on has exactly 100 characters: a shorter label is padded with
                // blanks, a longer one is cut.
                buffer.resize(100, ' ');
                frame->AddObjectLabel(static_cast<int>(std::floor(x)), static_cast<int>(std::floor(y)),
                                      buffer.c_str());
            }
        } else {
            platform::ShowMessage(platform::Format("The object is outside of the frame.\r\nx=%f\r\ny=%f", x, y),
                                  platform::MessageButtons::Ok, platform::MessageIcon::Information);
        }
    }
    Invalidate();
}

void CorvelaView::OnUpdateMarkByCoordinates(platform::ui::CmdUI& ui)
{
    const CImageFrame* frame = m_document.m_pCurrentFrame;
    if (!frame) {
        ui.Enable(false);
        return;
    }
    // With a sky chart the chart's fit alone decides, even if m_bPlateSolved is set; the flag
    // counts only without a chart.
    ui.Enable(frame->m_pSkyChart ? SkyChartFitted(frame->m_pSkyChart) : frame->m_bPlateSolved != 0);
}

void CorvelaView::OnDoubleStarDialog()
{
    if (!m_makeDoubleStarDialog)
        return;
    // The keys that place components use the newest dialog only; the
    // previous one is freed here.
    m_pDoubleStarDialog = m_makeDoubleStarDialog();
    if (m_pDoubleStarDialog)
        m_pDoubleStarDialog->DoModal();
}

void CorvelaView::SetDoubleStarDialogMaker(std::function<std::unique_ptr<platform::ui::CDialog>()> maker)
{
    // An empty maker passed after a working one clears the member but leaves the command
    // registered; OnDoubleStarDialog then returns at its first test.
    m_makeDoubleStarDialog = std::move(maker);
    // The command is there only with a dialog to show.
    if (m_makeDoubleStarDialog)
        m_commands.On(ID_DOUBLE_STAR_DIALOG, [this] { OnDoubleStarDialog(); });
}

bool CorvelaView::ResidualsWindowShown() const
{
    return m_pResidualsDialog && m_pResidualsDialog->IsShown();
}

void CorvelaView::OnUpdateDarken(platform::ui::CmdUI& ui) { ui.Enable(CurrentFrameLoaded()); }
void CorvelaView::OnUpdateLighten(platform::ui::CmdUI& ui) { ui.Enable(CurrentFrameLoaded()); }
void CorvelaView::OnUpdateDisplayLevels(platform::ui::CmdUI& ui) { ui.Enable(CurrentFrameLoaded()); }

void CorvelaView::OnUpdateIdentify(platform::ui::CmdUI& ui)
{
    ui.Enable(CurrentFrameLoaded() && !ResidualsWindowShown());
    ui.SetCheck(m_bWaitCatalog);
}

void CorvelaView::OnUpdateMeasureMarked(platform::ui::CmdUI& ui)
{
    const CImageFrame* frame = m_document.m_pCurrentFrame;
    // frame can be null, so CurrentFrameLoaded has to stay first: && reads the counters only after
    // it has returned true. One marked object is enough, but a trail needs two points.
    ui.Enable(CurrentFrameLoaded() && (frame->m_nMarkedObjects > 0 || frame->m_nTrailPoints > 1));
}

void CorvelaView::OnUpdateCoordinates(platform::ui::CmdUI& ui)
{
    const CImageFrame* frame = m_document.m_pCurrentFrame;
    // Needs at least four identified objects, one measured and one still unidentified; with three
    // identified the command stays disabled.
    ui.Enable(CurrentFrameLoaded() && frame->m_nMeasuredObjects > 0 && frame->m_nIdentifiedObjects > 3
              && frame->m_nUnidentifiedObjects > 0 && !ResidualsWindowShown());
}

void CorvelaView::OnUpdateCoordinatesLocal(platform::ui::CmdUI& ui)
{
    OnUpdateCoordinates(ui);
}

void CorvelaView::OnUpdateResiduals(platform::ui::CmdUI& ui)
{
    ui.Enable(m_plateSolver.m_PlateSolution.ResidualRowCount > 0);
}
