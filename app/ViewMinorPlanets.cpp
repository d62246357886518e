// The view's minor-planet commands: the export of the known minor planets
// of a frame (the engine's field search, or kortu.exe and its wait),
// marking the present answer, the outside ephemeris program's exchange and
// the engine's self-test.
#include "app/OrvelaDoc.h"
#include "app/OrvelaView.h"
#include "ephem/MinorPlanetChecker.h"
#include "frame/ImageFrame.h"
#include "frame/analysis/ExternalEphemeris.h"
#include "platform/FailureMessages.h"
#include "platform/File.h"
#include "platform/FileError.h"
#include "platform/Folders.h"
#include "platform/Processes.h"
#include "platform/ProgramWindows.h"
#include "platform/Prompter.h"
#include "platform/ui/Timers.h"

#include <cstdio>
#include <optional>
#include <string>

namespace {

// The same title is used to start the program, to find its window and to see whether it is still
// running; the three must agree or the wait would end at the first tick.
constexpr const char* kKortuTitle = "kortu";
// What a search that fails leaves undone.
constexpr const char* kNotMarked = "Известные малые планеты на снимке не отмечены";

// The result is ignored, since having no answer file is as good as having deleted it.
void RemoveAnswer()
{
    std::remove((platform::DataFolder() + "otv.gtn").c_str());
}

} // namespace

// The old answer is deleted only once the new request is written; if that fails, the answer
// already present stays where it is.
bool CorvelaView::WriteFieldSearch(CImageFrame& frame, double limitMagnitude)
{
    const CProperties& p = m_properties;
    const int written = frame.WriteFieldSearchRequest(
        p.m_strMpcCode, p.m_nLatDeg, p.m_nLatMin, p.m_nLatSec, p.m_nLonDeg, p.m_nLonMin, p.m_nLonSec,
        p.m_dTimeCorrection, static_cast<std::uint8_t>(p.m_bLatPositive != 0),
        static_cast<std::uint8_t>(p.m_bLonPositive != 0), limitMagnitude);
    // Without a request of its own a search would answer another frame's.
    if (written != 1)
        return false;
    // An aborted search must not leave the previous answer to be marked.
    RemoveAnswer();
    return true;
}

// Does the search in this process. SearchField returning false stops the marking only when it also
// hands back a file error; otherwise marking goes on with the answer there is. The quiet flag
// reaches the marking alone, not the failure message.
bool CorvelaView::AnswerFieldSearch(CImageFrame& frame, bool quiet)
{
    m_ephemeris.SetSettings(&m_properties);
    m_ephemeris.LoadAll();
    std::optional<platform::FileError> unwritten;
    if (!m_ephemeris.SearchField(&unwritten) && unwritten) {
        // Marking now would tell of no minor planets where none were looked
        // for; an automatic run is told too, since its searches stop here.
        platform::TellWriteFailure(*unwritten, kNotMarked);
        return false;
    }
    frame.MarkMinorPlanets(m_properties.m_nAperture, quiet ? 1 : 0);
    return true;
}

bool CorvelaView::SearchKnownMinorPlanets(CImageFrame& frame, double limitMagnitude, bool quiet)
{
    if (!WriteFieldSearch(frame, limitMagnitude))
        return false;
    return AnswerFieldSearch(frame, quiet);
}

// Every way out of OnExportMinorPlanets after the timer hold is taken must come here, or the hold
// would stay. The wait timer is not touched; callers that started it stop it themselves.
void CorvelaView::EndKortuWait()
{
    m_bWaitKortu = 0;
    ReleaseTimerHold(TimerHolder::MinorPlanetExport);
}

void CorvelaView::OnExportMinorPlanets()
{
    if (m_bWaitKortu) {
        // A second press stops the wait; nothing is marked.
        if (!m_bWaitCatalog)
            platform::ui::KillTimer(this, ID_TIMER_EXTERNAL_WAIT);
        EndKortuWait();
        if (const auto kortu = platform::FindProgramWindow(kKortuTitle))
            platform::PostProgramMessage(*kortu, WM_STOP_DOWNLOAD, 0, 0);
        return;
    }
    CImageFrame* frame = GetDocument()->m_pCurrentFrame;
    if (!frame)
        return;
    TakeTimerHold(TimerHolder::MinorPlanetExport);
    double limit = 30.0;
    platform::File de405;
    // Opened just to see whether the file is there. If so the engine searches here, after asking
    // for a limiting magnitude; if not, kortu.exe is started and the request carries the limit of
    // 30.
    const bool local = de405.TryOpen(platform::DataFolder() + "unxp1950.405", platform::File::Mode::Read);
    de405.Close();
    if (local) {
        ephem::MinorPlanetCheckerPrompt checker;
        checker.limitingMagnitude = 18.0;
        if (!platform::CurrentPrompter().RunDialog(ephem::MinorPlanetCheckerPrompt::kDialogName, checker)) {
            EndKortuWait();
            return;
        }
        limit = checker.limitingMagnitude;
    }
    if (!WriteFieldSearch(*frame, limit)) {
        EndKortuWait();
        return;
    }
    if (local) {
        AnswerFieldSearch(*frame, false);
        EndKortuWait();
        Invalidate();
        return;
    }
    const std::string folder = platform::DataFolder();
    // Drops the folder's closing separator, so "data/" becomes "data". A single character is kept,
    // as cutting it would leave an empty path.
    const std::string workingFolder = folder.size() > 1 ? folder.substr(0, folder.size() - 1) : folder;
    if (platform::StartProgram(folder + "kortu.exe", {}, workingFolder, kKortuTitle) < 0) {
        EndKortuWait();
        platform::ShowMessage(platform::ProgramNotStartedText(folder + "kortu.exe", kNotMarked),
                              platform::MessageButtons::Ok, platform::MessageIcon::Stop);
        return;
    }
    // Set only after the program has started, so a failed start never leaves a wait behind. The
    // timer hold stays taken until KortuWaitTick or a second press ends the wait.
    m_bWaitKortu = 1;
    platform::ui::SetTimer(this, ID_TIMER_EXTERNAL_WAIT, 1000);
}

// The program's window is the only sign of its progress: while it exists the tick does nothing,
// and once it is gone the answer is taken as ready and marked.
void CorvelaView::KortuWaitTick()
{
    if (platform::ProgramWindowExists(kKortuTitle))
        return;
    if (!m_bWaitCatalog)
        platform::ui::KillTimer(this, ID_TIMER_EXTERNAL_WAIT);
    m_bWaitKortu = 0;
    if (CImageFrame* frame = GetDocument()->m_pCurrentFrame)
        frame->MarkMinorPlanets(m_properties.m_nAperture, 0);
    EndKortuWait();
    Invalidate();
}

void CorvelaView::OnUpdateExportMinorPlanets(platform::ui::CmdUI& ui)
{
    const CImageFrame* frame = GetDocument()->m_pCurrentFrame;
    ui.Enable(frame && frame->m_dRaMin > -99 && m_properties.m_bEphemerisAvailable);
    // The check mark shows a wait in progress, during which choosing the command again stops it.
    ui.SetCheck(m_bWaitKortu);
}

// Marks from whatever answer is present, without writing a request or searching.
void CorvelaView::OnMarkMinorPlanets()
{
    if (CImageFrame* frame = GetDocument()->m_pCurrentFrame)
        frame->MarkMinorPlanets(m_properties.m_nAperture, 0);
    Invalidate();
}

void CorvelaView::WriteExternalEphemerisRequest()
{
    if (CImageFrame* frame = GetDocument()->m_pCurrentFrame)
        frame->WriteExternalFieldRequest(frame::kExternalEphemerisFolder, m_properties.m_dTimeCorrection);
}

void CorvelaView::OnMarkExternalEphemerisObjects()
{
    if (CImageFrame* frame = GetDocument()->m_pCurrentFrame)
        frame->MarkExternalFieldObjects(frame::kExternalEphemerisFolder, m_properties.m_nAperture);
    Invalidate();
}

void CorvelaView::MarkExternalEphemerisObjects()
{
    if (CImageFrame* frame = GetDocument()->m_pCurrentFrame)
        frame->MarkExternalFieldAnswer(frame::kExternalEphemerisFolder, m_properties.m_nAperture);
    Invalidate();
}

void CorvelaView::OnEphemerisSelfTest()
{
    // The same order as in AnswerFieldSearch: settings first, then loading, then the work.
    m_ephemeris.SetSettings(&m_properties);
    m_ephemeris.LoadAll();
    m_ephemeris.RunSelfTest();
}
