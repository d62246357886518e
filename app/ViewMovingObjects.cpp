// The moving-object search on two images: the settings dialog's messages
// and the search run (command 32845 and 32900).
#include "app/OrvelaDoc.h"
#include "app/OrvelaView.h"
#include "app/ViewFrameWalks.h"

#include "frame/ImageFrame.h"
#include "platform/CRuntime.h"
#include "platform/File.h"
#include "platform/Folders.h"
#include "platform/ProgressTracker.h"
#include "platform/Prompter.h"

#include <string>

namespace {

// The detection of the search: found-star kind, background box half size
// and margin.
constexpr int kSearchStarKind = 2;
constexpr int kSearchBackgroundBox = 5;
constexpr int kSearchMargin = 10;
// Star threshold that lets every peak pass.
constexpr double kEveryPeak = -1e39;
// Display level under which no found star lies.
constexpr double kShowEveryStar = -1000000;

// Puts the identification's catalogue question and quiet flag back to their
// usual values however the search ends.
class IdentifyFlagsRestore {
public:
    IdentifyFlagsRestore(int& ask, std::uint8_t& quiet) : m_ask(ask), m_quiet(quiet) {}
    // Sets the fixed values 1 and 0, not those found on construction. The references point into
    // the view, so the guard must not outlive it.
    ~IdentifyFlagsRestore()
    {
        m_ask = 1;
        m_quiet = 0;
    }
    // A copy would put the flags back when it died, while the search was still relying on them.
    IdentifyFlagsRestore(const IdentifyFlagsRestore&) = delete;
    IdentifyFlagsRestore& operator=(const IdentifyFlagsRestore&) = delete;

private:
    int& m_ask;
    std::uint8_t& m_quiet;
};

} // namespace

void CorvelaView::OnFindObjects()
{
    OnObjectSearchSettings();
}

// Counts loaded frames only; OnObjectSearchSettings checks for itself that the current slot is one
// of them.
void CorvelaView::OnUpdateFindObjects(platform::ui::CmdUI& ui)
{
    ui.Enable(m_document.m_nLoadedFrames >= 2);
}

// Pairs the current frame with the last other loaded one: with A current and B and C loaded, the
// second image is C. Starts no search; that waits for the dialog's message.
void CorvelaView::OnObjectSearchSettings()
{
    CorvelaDoc& doc = m_document;
    CImageFrame* first = doc.m_pCurrentFrame;
    // An empty current slot has nothing to search.
    if (doc.m_nLoadedFrames < 2 || !first || !first->IsLoaded())
        return;
    CImageFrame* second = nullptr;
    first->m_nFoundStars = 0;
    for (int slot = 0; slot < doc.SlotCount(); ++slot) {
        CImageFrame* frame = doc.Slot(slot);
        if (!frame || frame == first || !frame->IsLoaded())
            continue;
        // Zeroed on each loaded frame, because DetectSearchPeaks reuses a detection only when
        // stars are present; this makes the next one run anew.
        frame->m_nFoundStars = 0;
        second = frame;
    }
    if (!second)
        return;
    m_pSearchImage1 = first;
    m_pSearchImage2 = second;
    const double s1 = 2 * first->EstimateBackgroundAndNoise();
    const double s2 = 2 * second->EstimateBackgroundAndNoise();
    // The window has to be destroyed while its object still exists, and both must go before a new
    // dialog takes the pointer.
    if (m_pObjectSearchDialog) {
        m_pObjectSearchDialog->DestroyWindow();
        m_pObjectSearchDialog.reset();
    }
    m_pObjectSearchDialog = std::make_unique<CDlgSignalShum>(this);
    // The factor 3 is applied before truncating: an s1 of 12.7 gives 12 and 38, not 12 and 36.
    m_pObjectSearchDialog->SetParameters(platform::TruncToInt(s1), platform::TruncToInt(3 * s1), 1,
                                         platform::TruncToInt(s2), platform::TruncToInt(3 * s2), 1, 3.0, 60.0);
}

// Null both when no search dialog is open and when it has no level dialog yet, so callers have to
// test the result.
CSignalLevelDialog* CorvelaView::SearchLevelDialog() const
{
    return m_pObjectSearchDialog ? m_pObjectSearchDialog->LevelDialog() : nullptr;
}

// Receives the dialogs' notices. Codes it does not know are ignored, and the reply is 0 whatever
// happened.
platform::ui::LResult CorvelaView::OnObjectSearchMessage(platform::ui::WParam code, platform::ui::LParam arg)
{
    switch (code) {
    case CSignalLevelDialog::kCodeStart:
        DetectCurrentSearchImage(static_cast<int>(arg));
        break;
    case CSignalLevelDialog::kCodeLevel:
        if (const CSignalLevelDialog* slider = SearchLevelDialog()) {
            const CImageFrame* frame = m_document.m_pCurrentFrame;
            // The level goes to whichever search image is on screen. If another frame is current,
            // neither level changes.
            if (frame && frame == m_pSearchImage1)
                m_dSearchLevel1 = slider->m_dLevel;
            else if (frame && frame == m_pSearchImage2)
                m_dSearchLevel2 = slider->m_dLevel;
        }
        Invalidate();
        break;
    case CSignalLevelDialog::kCodeSecondFrame:
        MakeSearchImageCurrent(m_pSearchImage2);
        break;
    case CSignalLevelDialog::kCodeFirstFrame:
        MakeSearchImageCurrent(m_pSearchImage1);
        break;
    case CDlgSignalShum::kCodeSearch:
        RunObjectSearch();
        break;
    default:
        break;
    }
    return 0;
}

// The image is only compared by address and never read, so a pointer to a frame no longer open
// simply matches nothing.
void CorvelaView::MakeSearchImageCurrent(const CImageFrame* image)
{
    if (!m_document.m_pCurrentFrame || m_document.m_pCurrentFrame == image)
        return;
    // The walk stops on the image; round the document without it, it ends
    // where it began.
    ops::WalkOpenImages(ViewFrameWalker(*this, m_document), [image](CImageFrame& frame) { return &frame != image; });
}

bool CorvelaView::DetectSearchPeaks(CImageFrame& image, int& lastPixels, int pixels, bool everyPeak,
                                    platform::CProgressTracker* tracker, double start, double span)
{
    // Both conditions are needed: the same pixel count with no stars found, as after a reset,
    // detects again. lastPixels refers to the caller's own record, one for each search image.
    if (image.m_nFoundStars != 0 && lastPixels == pixels)
        return true;
    if (everyPeak)
        image.m_dStarThreshold = kEveryPeak;
    // start and span are this detection's share of the caller's progress, so several steps can
    // fill one bar.
    if (image.FindStars(kSearchStarKind, kSearchBackgroundBox, pixels, kSearchMargin, tracker, start, span) != 1)
        return false;
    // Only a finished detection is reused: a stopped one is made again.
    lastPixels = pixels;
    return true;
}

void CorvelaView::DetectCurrentSearchImage(int pixels)
{
    CImageFrame* frame = m_document.m_pCurrentFrame;
    if (!frame)
        return;
    int other = -1;
    // A current frame that is neither search image gets a throwaway record, so the two remembered
    // counts stay true to their own images.
    int& lastPixels = frame == m_pSearchImage1 ? m_nSearchPixels1 : frame == m_pSearchImage2 ? m_nSearchPixels2 : other;
    {
        // The inner block ends the progress display before the signal range is read and the dialog
        // is brought back.
        platform::CProgressTracker tracker;
        DetectSearchPeaks(*frame, lastPixels, pixels, false, &tracker, 0, 1);
    }
    // Read even after a stopped detection, since its result is not looked at here.
    if (CSignalLevelDialog* slider = SearchLevelDialog())
        frame->GetFoundStarSignalRange(slider->m_dMinLevel, slider->m_dMaxLevel);
    if (m_pObjectSearchDialog) {
        m_pObjectSearchDialog->setVisible(true);
        m_pObjectSearchDialog->update();
    }
}

// Gives true only if the walk got through all open images. Identify and MeasureMarked take no
// frame, so they depend on the walk making each visited image current.
bool CorvelaView::IdentifyAndMeasureForSearch()
{
    m_identifying.askCatalog = 0;
    // The field identification would mark known minor planets from it.
    platform::RemoveFile(platform::DataFolder() + "mpfmpc.bin");
    bool first = true;
    return ops::WalkOpenImages(ViewFrameWalker(*this, m_document), [&](CImageFrame& frame) {
        if (frame.m_bMarkedMeasured)
            return true;
        m_identifying.quiet = 1;
        const int ask = m_identifying.askCatalog;
        // Only the first image that needs identifying may ask about the catalogue. With A already
        // measured, A is skipped, B asks and C does not, because the value saved above is put back
        // after each identification.
        if (first)
            m_identifying.askCatalog = 1;
        first = false;
        const int identified = Identify();
        m_identifying.askCatalog = ask;
        // An outside catalogue program now holds the identification, which
        // comes back when it ends: the frame cannot be measured meanwhile.
        if (identified != 1 || m_bWaitCatalog)
            return false;
        // Only 1 lets the walk go on; a stopped or unrecorded measurement ends the whole search.
        return MeasureMarked() == 1;
    });
}

void CorvelaView::RunObjectSearch()
{
    CDlgSignalShum* dialog = m_pObjectSearchDialog.get();
    CImageFrame* image1 = DocumentFrame(m_pSearchImage1);
    CImageFrame* image2 = DocumentFrame(m_pSearchImage2);
    if (!dialog || !image1 || !image2)
        return;
    MakeSearchImageCurrent(image1);
    // Everything is copied out now and the dialog is not touched afterwards, since
    // OnObjectSearchSettings destroys it when it builds a new one.
    const double signal1 = dialog->m_dSignal1, signal2 = dialog->m_dSignal2;
    const int pixels1 = dialog->m_nPixels1, pixels2 = dialog->m_nPixels2;
    const double minShift = dialog->m_dMinShift, maxShift = dialog->m_dMaxShift;
    const bool fixedCount = dialog->m_bFixedCount != 0;
    const int count = dialog->m_nObjectCount;

    // Covers all the returns below, including a walk broken off halfway with its own flag values
    // still set.
    IdentifyFlagsRestore restore(m_identifying.askCatalog, m_identifying.quiet);
    if (!IdentifyAndMeasureForSearch())
        return;
    // Set back already here, because the guard acts only on leaving and the steps below should run
    // with the usual values.
    m_identifying.askCatalog = 1;
    m_identifying.quiet = 0;
    // Frames that cannot be registered pass unmapped; the search goes on.
    m_document.ReduceFramesForSearch(3);

    // One progress bar for three equal parts: the first detection fills 0 to 1/3, the second 1/3
    // to 2/3 and the comparison the rest.
    platform::CProgressTracker tracker;
    if (!DetectSearchPeaks(*image1, m_nSearchPixels1, pixels1, true, &tracker, 0, 1.0 / 3))
        return;
    if (!DetectSearchPeaks(*image2, m_nSearchPixels2, pixels2, true, &tracker, 1.0 / 3, 1.0 / 3))
        return;
    m_dSearchLevel1 = kShowEveryStar;
    m_dSearchLevel2 = kShowEveryStar;
    // Forgets the pixel counts, so the dialog's next detection runs anew instead of taking these
    // every-peak stars for its own.
    m_nSearchPixels1 = -1;
    m_nSearchPixels2 = -1;

    // The search wants the second image's slot number as well as the image, so it is looked up by
    // address.
    int slot = 0;
    while (slot < m_document.SlotCount() && m_document.Slot(slot) != image2)
        ++slot;
    double level1 = 0, level2 = 0;
    const FoundStarColumns& found2 = image2->m_FoundStars;
    // level1 and level2 are filled in by the search. They are shown only for a fixed object count,
    // where the dialog's count and not its signal levels decides.
    const int searched = image1->SearchMovingObjects(
        level1, level2, found2.x, found2.y, found2.peak, image2->m_nFoundStars, image2, slot,
        m_document.SearchRegistration(), minShift, maxShift, fixedCount, count, signal1, signal2, &tracker,
        2.0 / 3, 1.0 / 3);
    // A search that was stopped or refused reached no levels to tell.
    if (fixedCount && searched == 1)
        platform::ShowMessage(platform::Format("Уровень сигнала\rпервое изображение - %9.3f\r\n"
                                               "второе изображение - %9.3f",
                                               level1, level2));
    Invalidate();
}
