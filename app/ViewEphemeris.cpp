// The view's ephemeris commands: the ephemeris table of one object and the
// O-C report of the night's astrometry.
#include "app/DesktopOpener.h"
#include "app/IdentifyRequest.h"
#include "app/OrvelaDoc.h"
#include "app/OrvelaView.h"
#include "astro/Dates.h"
#include "ephem/EphemerisTable.h"
#include "frame/ImageFrame.h"
#include "platform/CRuntime.h"
#include "platform/File.h"
#include "platform/Folders.h"
#include "platform/Processes.h"
#include "platform/Prompter.h"

#include <ctime>

void CorvelaView::OnOcReport()
{
    m_ephemeris.SetSettings(&m_properties);
    // A table that cannot be written escapes as its file error, and nothing
    // is opened. Otherwise opened whatever the report came to: the lines
    // before an Abort, or the shell's own word on a missing table.
    m_ephemeris.WriteOcReport();
    platform::OpenWithDesktop(platform::DataFolder() + "O-C.txt", platform::DataFolder());
}

void CorvelaView::OnUpdateOcReport(platform::ui::CmdUI& ui)
{
    platform::File report;
    ui.Enable(m_properties.m_bEphemerisAvailable &&
              report.TryOpen(platform::ResultsFolder() + "MpcReport.txt", platform::File::Mode::Read));
}

void CorvelaView::OnEphemerides()
{
    int year, month, day;
    double hours;
    std::string path;
    const CImageFrame* frame = GetDocument()->m_pCurrentFrame;
    if (frame && frame->IsLoaded()) {
        year = frame->m_nYear;
        month = frame->m_nMonth;
        day = frame->m_nDay;
        hours = astro::MidExposureHours(frame->m_nHour, frame->m_nMinute, frame->m_dSecond, frame->m_nExposure,
                                        m_properties.m_dTimeCorrection);
        path = frame->m_strPath;
    } else {
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        year = local.tm_year + 1900;
        month = local.tm_mon + 1;
        day = local.tm_mday;
        hours = local.tm_hour + local.tm_min / 60.0 + local.tm_sec / 3600.0;
    }
    ephem::EphemerisPrompt prompt;
    prompt.request = ephem::ProposeEphemeris(path, year, month, day, hours);
    if (!platform::CurrentPrompter().RunDialog(ephem::EphemerisPrompt::kDialogName, prompt))
        return;
    if (ephem::WriteEphemerisFile(m_ephemeris, &m_properties, prompt.request.object, prompt.span) != 0)
        return;
    // A table nothing could show is still there: the user hears where.
    const std::string table = platform::DataFolder() + ephem::kEphemerisTableName;
    OpenWithDesktopWatched(this, table, platform::DataFolder(), [table](int code) {
        platform::ShowMessage("Таблица эфемерид записана в " + table + ", но показать её не удалось: " +
                                  (code < 0 ? std::string("нет программы, открывающей файлы (xdg-open)")
                                            : platform::Format("программа открытия файлов завершилась с кодом %d "
                                                               "(нет программы для просмотра текста?)",
                                                               code)) +
                                  ".\r\nОткройте этот файл в текстовом редакторе.",
                              platform::MessageButtons::Ok, platform::MessageIcon::Exclamation);
    });
}

void CorvelaView::OnUpdateEphemerides(platform::ui::CmdUI& ui)
{
    ui.Enable(m_properties.m_bEphemerisAvailable != 0);
}
