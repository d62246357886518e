// Blinking of the loaded frames (command 32876, timer 1003), each drawn
// shifted onto a reference frame, and the alignment of two frames for the
// moving-object search (command 32911).
#include "app/OrvelaDoc.h"
#include "app/OrvelaView.h"

#include "frame/ImageFrame.h"
#include "platform/Prompter.h"
#include "platform/ui/Timers.h"

#include <algorithm>
#include <cmath>

namespace {

// Timer periods [hundredths of a second] the period dialog can give; a
// settings file with another value would otherwise start a runaway or a
// stopped timer.
constexpr int kShortestPeriod = 5;
constexpr int kLongestPeriod = 500;

} // namespace

void CorvelaView::OnUpdateBlinking(platform::ui::CmdUI& ui)
{
    ui.Enable(m_document.m_nLoadedFrames > 1);
    ui.SetCheck(m_bBlinking);
}

void CorvelaView::OnBlinking()
{
    m_bBlinking = m_bBlinking ? 0 : 1;
    if (!m_bBlinking) {
        if (m_pBlinkDialog->HasWindow())
            m_pBlinkDialog->hide();
        platform::ui::KillTimer(this, ID_TIMER_BLINK);
        return;
    }
    const int period = std::clamp<int>(m_properties.m_nBlinkFrequency, kShortestPeriod, kLongestPeriod);
    platform::ui::SetTimer(this, ID_TIMER_BLINK, period * 10);
    m_pBlinkDialog->Create();
    m_pBlinkDialog->SetPeriod(m_properties.m_nBlinkFrequency);
    m_bReportAlignFailure = 1;
}

void CorvelaView::BlinkStep()
{
    CorvelaDoc& doc = m_document;
    if (!doc.m_pCurrentFrame)
        return;
    CImageFrame* next = doc.GetNextFrame();
    if (m_dBlinkReference < 0)
        m_dBlinkReference = doc.GetCurrentIndex();
    const int reference = static_cast<int>(m_dBlinkReference);
    CImageFrame* anchor = reference >= 0 && reference < doc.SlotCount() ? doc.Slot(reference) : nullptr;
    int found = 0;
    double dx = 0, dy = 0;
    // Without another frame there is nothing to align or to show next.
    if (anchor && anchor->IsLoaded() && next) {
        found = anchor->FindShift(next, &dx, &dy);
        if (found != 1 && m_bReportAlignFailure) {
            m_bReportAlignFailure = 0;
            platform::ShowMessage("Не удалось автоматически совместить изображения для блинкования.\r\n"
                                  "Воспользуйтесь функцией \"Редукция изображения на изображение\"",
                                  platform::MessageButtons::Ok, platform::MessageIcon::Information);
        }
    }
    if (found == 1) {
        m_nBlinkShiftX = static_cast<int>(std::trunc(dx));
        m_nBlinkShiftY = static_cast<int>(std::trunc(dy));
        m_bBlinkShift = 1;
    }
    // The next frame becomes current with the levels scaled by the two sky
    // levels (when the levels dialog applies them to all images), its path
    // as title, its scroll sizes, and a redraw.
    StepToFrame(true);
}

void CorvelaView::OnAlignImages()
{
    CorvelaDoc& doc = m_document;
    CImageFrame* first = doc.m_pCurrentFrame;
    if (!first)
        return;
    m_pSearchImage1 = first;
    first->m_nFoundStars = 0;
    // A pair left from an earlier command may name a frame closed since.
    m_pSearchImage2 = nullptr;
    for (int slot = 0; slot < doc.SlotCount(); ++slot) {
        CImageFrame* frame = doc.Slot(slot);
        if (!frame || frame == first)
            continue;
        frame->m_nFoundStars = 0;
        m_pSearchImage2 = frame;
    }
    double dx = 0, dy = 0;
    first->FindShift(m_pSearchImage2, &dx, &dy);
}
