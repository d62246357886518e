#include "app/DisabledReasons.h"

#include "app/ViewCommands.h"
#include "catalog/CatalogQuery.h"
#include "platform/FileFinder.h"
#include "platform/Folders.h"
#include "settings/Properties.h"

namespace {

std::string Joined(const std::vector<std::string>& parts)
{
    std::string text;
    for (const std::string& part : parts)
        text += (text.empty() ? "" : ", ") + part;
    return text;
}

} // namespace

std::string DisabledCommandReason(unsigned id, const CProperties& settings)
{
    if (id != ID_EPHEMERIDES && id != ID_OC_REPORT && id != ID_EXPORT_MINOR_PLANETS)
        return std::string();
    std::vector<std::string> missing;
    // The settings tell what the start found; a file added since is taken
    // at the next start.
    if (!settings.m_bEphemerisAvailable) {
        missing = catalog::MissingEphemerisFiles();
        if (missing.empty())
            return "Файлы эфемерид найдены после запуска: перезапустите программу.";
    }
    if (id == ID_OC_REPORT && platform::FindReadableNoCase({platform::ResultsFolder()}, "MpcReport.txt").empty())
        missing.push_back("MpcReport.txt в папке результатов " + platform::ResultsFolder());
    if (missing.empty())
        return std::string();
    // The script makes only the DE405 files; the orbit file is downloaded.
    return "Недоступно: нет " + Joined(missing) + ". Файлы эфемерид кладут в папку данных " +
           platform::DataFolder() +
           ": unxp1950.405 и unxp2000.405 делает tools/ephemeris-data.sh, а файл орбит скачивают: "
           "MPCORB.DAT Центра малых планет (minorplanetcenter.net/iau/MPCORB.html), распакованный (README).";
}
