// Command 32894: shift-and-add along a known motion over the loaded frames.
#include "app/OrvelaDoc.h"
#include "app/OrvelaView.h"
#include "app/ShiftAddDialog.h"
#include "app/ViewFrameWalks.h"

#include "frame/ImageFrame.h"
#include "platform/ProgressTracker.h"
#include "platform/Prompter.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Sets the view's catalogue question back to 1 however the command ends.
class AskCatalogRestore {
public:
    // Only binds the flag and leaves its value alone; the destructor writes a fixed 1, not the
    // value it found.
    explicit AskCatalogRestore(int& ask) : m_ask(ask) {}
    ~AskCatalogRestore() { m_ask = 1; }
    AskCatalogRestore(const AskCatalogRestore&) = delete;
    AskCatalogRestore& operator=(const AskCatalogRestore&) = delete;

private:
    int& m_ask;
};

void TellCatalogWait()
{
    platform::ShowMessage("A catalogue program is still running: the frames cannot be identified now, and "
                          "shift-and-add has stopped.",
                          platform::MessageButtons::Ok, platform::MessageIcon::Exclamation);
}

} // namespace

// Needs at least two loaded frames, since one alone has nothing to be added to.
void CorvelaView::OnUpdateAddWithShift(platform::ui::CmdUI& ui)
{
    ui.Enable(m_document.m_nLoadedFrames > 1);
}

void CorvelaView::OnAddWithShift()
{
    // The identification would only start another wait for the same program.
    if (m_bWaitCatalog) {
        TellCatalogWait();
        return;
    }
    CShiftAddDialog dialog(this);
    if (dialog.DoModal() != platform::ui::IDOK)
        return;
    CorvelaDoc& doc = m_document;
    if (dialog.m_bAutoReference) {
        doc.SelectMeanTimeFrame();
        Invalidate();
    }
    // Read after the mean-time selection, which can change the current slot; it is looked up in
    // leftOut once the walk is over.
    const int reference = doc.m_nCurrent;
    // Constructed before the flag is changed, so that each later return, and an exception too,
    // puts the 1 back.
    AskCatalogRestore restore(m_identifying.askCatalog);
    m_identifying.askCatalog = dialog.m_bAskFieldEachFrame;
    std::vector<int> leftOut;
    // Counts the frames that got past identification, left-out ones included: five walked with two
    // left out give 5.
    int visited = 0;
    const bool complete = ops::WalkOpenImages(ViewFrameWalker(*this, doc), [&](CImageFrame&) {
        m_identifying.quiet = 1;
        // The first frame is identified with the question on, whatever the dialog says. With
        // m_bAskFieldEachFrame at 0, frame one runs with 1, the saved 0 is put back, and the later
        // frames run with 0.
        const int ask = m_identifying.askCatalog;
        if (visited == 0)
            m_identifying.askCatalog = 1;
        // Identify answers 1 also when the field was not identified; only
        // this flag tells, and a frame mapped by the plate constants of an
        // earlier identification would be added in the wrong place.
        m_identifying.lastIdentified = 0;
        const int identified = Identify();
        m_identifying.askCatalog = ask;
        if (identified != 1)
            return false;
        // This wait was begun by the Identify call just above; returning false ends the walk, and
        // nothing is added.
        if (m_bWaitCatalog) {
            TellCatalogWait();
            return false;
        }
        // An unidentified frame does not stop the walk: its slot is noted and it is still counted
        // and measured.
        if (!m_identifying.lastIdentified)
            leftOut.push_back(doc.m_nCurrent);
        ++visited;
        return MeasureMarked() == 1;
    });
    if (!complete)
        return;

    // The reference is what the others are added to, so its failure ends the command, while other
    // left-out frames are merely skipped.
    if (std::find(leftOut.begin(), leftOut.end(), reference) != leftOut.end()) {
        platform::ShowMessage("The field of the reference frame " + doc.m_pCurrentFrame->m_strPath +
                                  " was not identified: nothing was added.",
                              platform::MessageButtons::Ok, platform::MessageIcon::Exclamation);
        return;
    }
    doc.ShiftAndAdd(dialog.m_dRate, dialog.m_dPositionAngle, leftOut);
    {
        platform::CProgressTracker tracker;
        // The inner block ends the tracker before the title and the redraw.
        doc.AddAlignedFrames(tracker, visited);
    }
    doc.SetTitle(doc.m_pCurrentFrame->m_strPath);
    Invalidate();

    std::string names;
    // A slot that no longer holds a loaded frame is passed over, so the names may be fewer than
    // the slots in leftOut.
    for (int slot : leftOut)
        if (const CImageFrame* frame = doc.Slot(slot); frame && frame->IsLoaded())
            names += "\n" + frame->m_strPath;
    if (!names.empty())
        platform::ShowMessage("These frames were not identified and were left out of the sum:" + names,
                              platform::MessageButtons::Ok, platform::MessageIcon::Exclamation);
}
