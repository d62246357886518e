// The five catalogue-folder discoveries: each names the marker files of its
// catalogue, searches, and stores and saves what was found.
#include "catalog/CatalogExtractor.h"

#include "settings/Properties.h"
#include "platform/FileError.h"
#include "platform/Prompter.h"

namespace catalog {

namespace {

// Stores folder into setting when it was found; true when it was.
bool Store(std::string& setting, const std::string& folder)
{
    if (folder.empty())
        return false;
    setting = folder;
    return true;
}

// Saves the settings so that cat.prp keeps the folders found. A failed save
// must not cost the extraction the folders just found: they stay in memory,
// and the user is told what could not be saved.
void SaveFound(CProperties& settings)
{
    try {
        settings.Save();
    } catch (const platform::FileError& error) {
        platform::ShowFileError(error);
    }
}

} // namespace

void CCatalogExtractor::FindTycho2Folder()
{
    std::vector<std::string> first, second;
    FindCatalogFolder({{"catalog.dat", 528301904}}, {{"tyc2.dat.00", 26289000}}, first, second);
    if (!m_pSettings)
        return;
    const std::string& found = !first[0].empty() ? first[0] : second[0];
    if (Store(m_pSettings->m_strTycho2Folder, found))
        SaveFound(*m_pSettings);
}

void CCatalogExtractor::FindUcac2Folders()
{
    std::vector<std::string> first, second;
    FindCatalogFolder({{"z002", 117480}, {"z107", 9343004}, {"z183", 7405420}}, {{"ucac2.dat", 704659538}},
                      first, second);
    if (!m_pSettings)
        return;
    CProperties& s = *m_pSettings;
    bool stored = Store(s.m_strUcac2Folder1, first[0]);
    stored |= Store(s.m_strUcac2Folder2, first[1]);
    stored |= Store(s.m_strUcac2Folder3, first[2]);
    // The compact form's folder wins over the first disc's.
    stored |= Store(s.m_strUcac2Folder1, second[0]);
    if (stored)
        SaveFound(s);
}

void CCatalogExtractor::FindUsnoFolder()
{
    std::vector<std::string> first, second;
    FindCatalogFolder({{"zone1275.acc", 2880}}, {}, first, second);
    if (m_pSettings && Store(m_pSettings->m_strUsnoFolder, first[0]))
        SaveFound(*m_pSettings);
}

void CCatalogExtractor::FindUcac3Folders()
{
    std::vector<std::string> first, second;
    FindCatalogFolder({{"z001", 105672}, {"z145", 38341884}}, {}, first, second);
    if (!m_pSettings)
        return;
    bool stored = Store(m_pSettings->m_strUcac3Folder1, first[0]);
    stored |= Store(m_pSettings->m_strUcac3Folder2, first[1]);
    if (stored)
        SaveFound(*m_pSettings);
}

void CCatalogExtractor::FindUcac4Folders()
{
    std::vector<std::string> first, second;
    FindCatalogFolder({{"z001", 16068}, {"z380", 13189566}}, {}, first, second);
    if (!m_pSettings)
        return;
    bool stored = Store(m_pSettings->m_strUcac4Folder1, first[0]);
    stored |= Store(m_pSettings->m_strUcac4Folder2, first[1]);
    if (stored)
        SaveFound(*m_pSettings);
}

} // namespace catalog
