/*
 * Checks lookups in an ini-style file that stands in for a registry, and the mapping of drive
 * letters to folders through its [Drives] section. A test writes such a file into its own folder
 * and points ORVELA_REGISTRY at it; key lookups, path mapping, file finding and the current drive
 * then all draw on that text. The environment and the current folder belong to the whole process,
 * so the tests put back what they change.
 */
#include "platform/FileFinder.h"
#include "platform/Registry.h"

#include "TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

using namespace platform;
using testing_support::TempFolder;

namespace {

// Points the registry at a file for the test and restores the environment.
class RegistryFile {
public:
    explicit RegistryFile(const std::string& path)
    {
        const char* old = std::getenv("ORVELA_REGISTRY");
        m_had = old != nullptr;
        // Copied before setenv runs, since that call may invalidate the text getenv points to.
        if (old)
            m_old = old;
        ::setenv("ORVELA_REGISTRY", path.c_str(), 1);
    }
    ~RegistryFile()
    {
        if (m_had)
            ::setenv("ORVELA_REGISTRY", m_old.c_str(), 1);
        else
            ::unsetenv("ORVELA_REGISTRY");
    }

private:
    // Kept apart from m_old so that a variable that was set but empty comes back empty instead of
    // being removed.
    bool m_had = false;
    std::string m_old;
};

// Mixes the forms the reader has to accept: a byte order mark, CRLF and bare LF line ends, both
// comment signs, blanks around the equals sign and a line without one. [Other] comes first with a
// path of its own, so a lookup that ignored sections would return /wrong.
const char* const kIni =
    "\xEF\xBB\xBF; written by the installer\r\n"
    "[Other]\r\n"
    "path=/wrong\r\n"
    "\r\n"
    "[software\\orv\\ORVELA]\r\n"
    "path = C:\\Program Files\\Orvela \r\n"
    "AppPath=/home/obs/orvela/\r\n"
    "# docpath=/commented\r\n"
    "docpath=\\\\server\\share\\results\\\r\n"
    "empty=\r\n"
    "noequals\r\n"
    "[Drives]\n"
    "D=/mnt/data\n"
    "h=/srv/exchange/\n"
    "E=C:\\odd\\\n";

} // namespace

TEST(Registry, ValuesOfTheProgramKeyLiterally)
{
    TempFolder dir("registry");
    const std::string ini = dir.Write("registry.ini", kIni);
    RegistryFile use(ini);
    EXPECT_EQ(RegistryFilePath(), ini);
    EXPECT_TRUE(RegistryKeyExists(kProgramRegistryKey));
    // The parent of a section's key does not count as a key itself.
    EXPECT_FALSE(RegistryKeyExists("Software\\Orv"));

    struct Case {
        const char* name;
        bool found;
        const char* value;
    } cases[] = {
        {"path", true, "C:\\Program Files\\Orvela"},  // blanks around trimmed, inner kept
        {"PATH", true, "C:\\Program Files\\Orvela"},  // names without regard to case
        {"apppath", true, "/home/obs/orvela/"},
        {"docpath", true, "\\\\server\\share\\results\\"}, // backslashes literal, no escapes
        {"empty", true, ""},
        {"noequals", false, ""},
        {"missing", false, ""},
    };
    for (const auto& c : cases) {
        // A failed read must leave the output as it was; a name with an empty value is found and
        // clears it.
        std::string v = "untouched";
        EXPECT_EQ(ReadRegistryValue(kProgramRegistryKey, c.name, v), c.found) << c.name;
        EXPECT_EQ(v, c.found ? c.value : "untouched") << c.name;
    }
    std::string v;
    EXPECT_TRUE(ReadRegistryValue("other", "path", v));
    EXPECT_EQ(v, "/wrong");
}

TEST(Registry, NoFileMeansNoKey)
{
    TempFolder dir("registry-none");
    // The override names a file that was not written, so the path comes back empty and the lookups
    // below find nothing.
    RegistryFile use(dir / "absent.ini");
    EXPECT_EQ(RegistryFilePath(), "");
    EXPECT_FALSE(RegistryKeyExists(kProgramRegistryKey));
    std::string v;
    EXPECT_FALSE(ReadRegistryValue(kProgramRegistryKey, "path", v));
    EXPECT_EQ(DriveFolder('D'), "");
    EXPECT_EQ(MapDrivePath("D:\\zencam\\a.dat"), "");
}

TEST(Registry, UserConfigFolderWhenNoOverride)
{
    TempFolder dir("registry-xdg");
    const std::string ini = dir.Write("orvela/registry.ini", "[Drives]\nD=/mnt/x\n");
    const char* oldOverride = std::getenv("ORVELA_REGISTRY");
    const std::string savedOverride = oldOverride ? oldOverride : "";
    const char* oldXdg = std::getenv("XDG_CONFIG_HOME");
    const std::string savedXdg = oldXdg ? oldXdg : "";
    ::unsetenv("ORVELA_REGISTRY");
    // Folder() ends with a slash; it is dropped so that the variable names the folder without one.
    std::string folder = dir.Folder();
    folder.pop_back();
    ::setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
    EXPECT_EQ(RegistryFilePath(), ini);
    EXPECT_EQ(DriveFolder('d'), "/mnt/x/");
    // The old pointers are only tested for null here; the text comes from the copies, as setenv
    // and unsetenv may have invalidated it.
    if (oldXdg)
        ::setenv("XDG_CONFIG_HOME", savedXdg.c_str(), 1);
    else
        ::unsetenv("XDG_CONFIG_HOME");
    // No else is needed, since the variable is already unset at this point.
    if (oldOverride)
        ::setenv("ORVELA_REGISTRY", savedOverride.c_str(), 1);
}

TEST(Registry, DriveLetterMap)
{
    TempFolder dir("registry-drives");
    RegistryFile use(dir.Write("registry.ini", kIni));
    // D has no final slash in the file and h has one, yet both join with exactly one. E maps to
    // C:/odd/x although C has no mapping, so a result is not mapped a second time. A digit is no
    // drive letter: 1:\x only has its backslash turned.
    struct Case {
        const char* path;
        const char* mapped;
    } cases[] = {
        {"D:\\zencam\\a.dat", "/mnt/data/zencam/a.dat"},
        {"d:/zencam/", "/mnt/data/zencam/"},
        {"D:", "/mnt/data/"},
        {"h:\\CmnFls\\ans.ini", "/srv/exchange/CmnFls/ans.ini"},
        {"E:\\x", "C:/odd/x"},
        {"Z:\\nowhere\\file", ""},  // unmapped: the feature finds nothing
        {"/home/obs/a.fit", "/home/obs/a.fit"},
        {"rel\\dir\\a.fit", "rel/dir/a.fit"},
        {"1:\\x", "1:/x"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MapDrivePath(c.path), c.mapped) << c.path;
    EXPECT_EQ(DriveFolder('H'), "/srv/exchange/");
    EXPECT_EQ(DriveFolder('Q'), "");
    EXPECT_EQ(DriveFolder('?'), "");
}

TEST(Registry, FinderFollowsTheDriveMap)
{
    TempFolder dir("registry-finder");
    dir.Write("data/zencam/a.dat");
    dir.Write("data/zencam/B.DAT");
    RegistryFile use(dir.Write("registry.ini", "[Drives]\nD=" + dir.Folder() + "data\n"));
    const auto found = ListFiles("D:\\zencam\\*.dat");
    // The lower-case pattern also takes B.DAT, and a.dat comes before it, which plain byte order
    // would reverse.
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].path, dir.Folder() + "data/zencam/a.dat");
    EXPECT_EQ(found[1].name, "B.DAT");
    EXPECT_TRUE(ListFiles("Z:\\zencam\\*.*").empty()); // unmapped letter: nothing
    FileFinder finder;
    EXPECT_FALSE(finder.FindFile("Z:\\*.*"));
}

TEST(Registry, CurrentDriveIsTheMappedFolderHoldingTheCurrentFolder)
{
    TempFolder dir("registry-current");
    dir.Write("c/sub/deep/x");
    dir.Write("other/x");
    // C and E both hold c/sub/deep, and the deeper E must win. F's c/su is only the beginning of
    // that text, not a folder above it, so it must not be chosen.
    RegistryFile use(dir.Write("registry.ini", "[Drives]\nC=" + dir.Folder() + "c\nE=" + dir.Folder() +
                                                   "c/sub/\nF=" + dir.Folder() + "c/su\n"));
    const std::filesystem::path old = std::filesystem::current_path();
    struct Case {
        const char* where;
        // Owns its text, because the expected folders are built at run time and a pointer into
        // such a temporary would dangle.
        std::string drive;
    };
    const Case cases[] = {
        {"c", dir.Folder() + "c/"},
        {"c/sub/deep", dir.Folder() + "c/sub/"}, // the innermost mapping
        {"other", ""},                          // no mapped drive holds it
    };
    for (const Case& c : cases) {
        std::filesystem::current_path(dir.Folder() + c.where);
        EXPECT_EQ(CurrentDriveFolder(), c.drive) << c.where;
    }
    std::filesystem::current_path(old);
}
