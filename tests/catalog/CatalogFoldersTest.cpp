#include "catalog/CatalogExtractor.h"

#include "settings/Properties.h"
#include "platform/Folders.h"
#include "platform/ScriptedPrompter.h"

#include <gtest/gtest.h>

#include "TestFiles.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "FakeDrives.h"

using namespace catalog;
namespace fs = std::filesystem;

using testing_support::Slurp;

namespace {

// A settings block in a temporary DataFolder, with known catalogue folders.
struct SettingsFixture {
    TempTree data;
    std::string oldData = platform::DataFolder();
    CProperties settings;
    SettingsFixture()
    {
        platform::SetDataFolder(data.root.string());
        settings.m_strUcac2Folder1 = "old/u2a";
        settings.m_strUcac2Folder2 = "old/u2b";
        settings.m_strUcac2Folder3 = "old/u2c";
        settings.m_strUsnoFolder = "old/usno";
        settings.m_strTycho2Folder = "old/tycho";
        settings.m_strUcac3Folder1 = "old/u3a";
        settings.m_strUcac3Folder2 = "old/u3b";
        settings.m_strUcac4Folder1 = "old/u4a";
        settings.m_strUcac4Folder2 = "old/u4b";
    }
    ~SettingsFixture() { platform::SetDataFolder(oldData); }
    std::string CatPrp() const { return data / "cat.prp"; }
    std::string Folders() const { return settings.EncodeCatalogFolders(); }
};

} // namespace

// Each discovery stores only what it found, into its own settings, and saves
// them so that cat.prp keeps them.
TEST(CatalogFolders, StoresWhatWasFoundAndSaves)
{
    TempTree disk;
    disk.File("cat/usno/zone1275.acc", 2880);
    disk.File("cat/tyc2/tyc2.dat.00", 26289000);
    disk.File("cat/u3/z001", 105672);
    disk.File("cat/u4/z001", 16068);
    disk.File("cat/u4x/z380", 13189566);
    FakeDrives drives({{disk.root.string(), "ext4"}});

    const struct {
        const char* name;
        void (CCatalogExtractor::*find)();
        std::string CProperties::*setting;
        std::string expected;
        std::string CProperties::*untouched;  // a setting of the same catalogue not found
    } cases[] = {
        {"USNO", &CCatalogExtractor::FindUsnoFolder, &CProperties::m_strUsnoFolder, disk / "cat/usno", nullptr},
        // Only the split form's marker: its folder is stored.
        {"Tycho-2", &CCatalogExtractor::FindTycho2Folder, &CProperties::m_strTycho2Folder, disk / "cat/tyc2",
         nullptr},
        // z145 is missing: the partial result is stored, folder 2 kept.
        {"UCAC3", &CCatalogExtractor::FindUcac3Folders, &CProperties::m_strUcac3Folder1, disk / "cat/u3",
         &CProperties::m_strUcac3Folder2},
        {"UCAC4", &CCatalogExtractor::FindUcac4Folders, &CProperties::m_strUcac4Folder1, disk / "cat/u4", nullptr},
    };
    for (const auto& c : cases) {
        SettingsFixture f;
        CCatalogExtractor e(&f.settings);
        (e.*c.find)();
        EXPECT_EQ(f.settings.*c.setting, c.expected) << c.name;
        if (c.untouched) {
            EXPECT_EQ((f.settings.*c.untouched).substr(0, 4), "old/") << c.name;
        }
        EXPECT_EQ(Slurp(f.CatPrp()), f.Folders()) << c.name;
        EXPECT_NE(Slurp(f.CatPrp()).find(c.expected + "\r\n"), std::string::npos) << c.name;
    }
    SettingsFixture f;
    CCatalogExtractor e(&f.settings);
    e.FindUcac4Folders();
    EXPECT_EQ(f.settings.m_strUcac4Folder2, disk / "cat/u4x");
}

TEST(CatalogFolders, Ucac2CompactFolderWinsOverTheFirstDisc)
{
    TempTree disk;
    disk.File("a/z002", 117480);
    disk.File("b/ucac2.dat", 704659538);
    disk.File("c/z107", 9343004); // after the compact form: never reached
    FakeDrives drives({{disk.root.string(), "btrfs"}});
    SettingsFixture f;
    CCatalogExtractor e(&f.settings);
    e.FindUcac2Folders();
    EXPECT_EQ(f.settings.m_strUcac2Folder1, disk / "b");
    EXPECT_EQ(f.settings.m_strUcac2Folder2, "old/u2b");
    EXPECT_EQ(f.settings.m_strUcac2Folder3, "old/u2c");
    EXPECT_EQ(Slurp(f.CatPrp()), f.Folders());
}

// The main file ends the search where it is met; the split form's folder met
// later is not stored.
TEST(CatalogFolders, Tycho2MainFileEndsTheSearch)
{
    TempTree disk;
    disk.File("a/catalog.dat", 528301904);
    disk.File("b/tyc2.dat.00", 26289000);
    FakeDrives drives({{disk.root.string(), "ext4"}});
    SettingsFixture f;
    CCatalogExtractor e(&f.settings);
    e.FindTycho2Folder();
    EXPECT_EQ(f.settings.m_strTycho2Folder, disk / "a");
}

// Nothing found (markers of the wrong size, no fixed drive at all): the
// settings stay as they were and nothing is saved.
TEST(CatalogFolders, NothingFoundLeavesTheSettingsUnchangedAndUnsaved)
{
    TempTree disk;
    disk.File("usno/zone1275.acc", 2881);
    disk.File("u4/z001", 16069);
    disk.File("u2/ucac2.dat", 704659537);
    for (const auto& type : {"ext4", "nfs"}) {
        FakeDrives drives({{disk.root.string(), type}});
        SettingsFixture f;
        const std::string before = f.Folders();
        CCatalogExtractor e(&f.settings);
        e.FindUsnoFolder();
        e.FindUcac4Folders();
        e.FindUcac3Folders();
        e.FindUcac2Folders();
        e.FindTycho2Folder();
        EXPECT_EQ(f.Folders(), before) << type;
        EXPECT_FALSE(fs::exists(f.CatPrp())) << type;
        EXPECT_FALSE(fs::exists(f.data / "orvela.prp")) << type;
    }
}

// A settings file that cannot be written does not cost the extraction the
// folder just found: the user is told, and the folder stays in memory.
TEST(CatalogFolders, FailedSaveKeepsTheFolderAndTellsTheUser)
{
    TempTree disk;
    disk.File("usno/zone1275.acc", 2880);
    FakeDrives drives({{disk.root.string(), "ext4"}});
    SettingsFixture f;
    fs::create_directories(f.data / "orvela.prp"); // a folder where the file should go
    platform::ScriptedPrompter prompter;
    prompter.AnswerMessage(platform::MessageAnswer::Ok, "orvela.prp");
    platform::ScopedPrompter scope(prompter);
    CCatalogExtractor e(&f.settings);
    EXPECT_NO_THROW(e.FindUsnoFolder());
    EXPECT_EQ(f.settings.m_strUsnoFolder, disk / "usno");
    EXPECT_TRUE(prompter.Done()) << prompter.Report();
}
