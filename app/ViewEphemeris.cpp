// The view's ephemeris commands: the O-C report of the night's astrometry.
#include "app/OrvelaView.h"
#include "platform/File.h"
#include "platform/Folders.h"
#include "platform/Processes.h"

void CorvelaView::OnOcReport()
{
    m_ephemeris.SetSettings(&m_properties);
    m_ephemeris.WriteOcReport();
    // Opened whatever the report came to: an earlier table, or the shell's
    // own word on a missing one.
    platform::OpenWithDesktop(platform::DataFolder() + "O-C.txt", platform::DataFolder());
}

void CorvelaView::OnUpdateOcReport(platform::ui::CmdUI& ui)
{
    platform::File report;
    ui.Enable(m_properties.m_bEphemerisAvailable &&
              report.TryOpen(platform::ResultsFolder() + "MpcReport.txt", platform::File::Mode::Read));
}
