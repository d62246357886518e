// cat.prp and the line reader.
#include "settings/Properties.h"

#include "SettingsFixture.h"
#include "platform/FileError.h"

#include <functional>
#include <sys/stat.h>

using namespace settings_test;

namespace {

std::vector<std::string> StoredFolders(const CProperties& p)
{
    return {p.m_strUcac2Folder1, p.m_strUcac2Folder2, p.m_strUcac2Folder3,
            p.m_strUsnoFolder,   p.m_strTycho2Folder, p.m_strUcac3Folder1,
            p.m_strUcac3Folder2, p.m_strUcac4Folder1, p.m_strUcac4Folder2};
}

} // namespace

TEST_F(SettingsTest, ReadLineTakesOneLinePerTerminator)
{
    struct Case {
        std::string file;
        std::vector<std::string> lines;  // successive results, then empty at the end
    };
    const Case cases[] = {
        {"a\r\nb\r\n", {"a", "b", ""}},
        {"a\nb\rc", {"a", "b", "c", ""}},
        {"a\r\n\r\nc\r\n", {"a", "", "c", ""}},       // an empty line stays a line
        {"\r\n\r\n", {"", "", ""}},
        {"a\r\rb", {"a", "", "b", ""}},               // a lone CR ends one line each
        {"a\n\r\nb", {"a", "", "b", ""}},
        {"last without end", {"last without end", ""}},
        {"", {"", ""}},
        {std::string("n\0l\r\n", 5), {std::string("n\0l", 3), ""}},
    };
    for (const Case& c : cases) {
        WriteBytes(data / "lines.txt", c.file);
        platform::File file((data / "lines.txt").string(), platform::File::Mode::Read);
        for (std::size_t i = 0; i < c.lines.size(); ++i)
            EXPECT_EQ(CProperties::ReadLine(&file), c.lines[i]) << "file " << Hex(c.file) << " line " << i;
    }
}

TEST_F(SettingsTest, CatalogFoldersRoundTripByteForByte)
{
    const std::string catPrp =
        "/cat/ucac2/d1\r\n/cat/ucac2/d2\r\n/cat/ucac2/d3\r\n/cat/usno\r\n/cat/tycho2\r\n"
        "/cat/ucac3/d1\r\n/cat/ucac3/d2\r\n/cat/ucac4/d1\r\n/cat/каталог/d2\r\n";
    WriteBytes(data / "orvela.prp", CProperties().EncodeFileImage());
    WriteBytes(data / "cat.prp", catPrp);
    CProperties p;
    p.Load();
    EXPECT_EQ(StoredFolders(p),
              (std::vector<std::string>{"/cat/ucac2/d1", "/cat/ucac2/d2", "/cat/ucac2/d3", "/cat/usno",
                                        "/cat/tycho2", "/cat/ucac3/d1", "/cat/ucac3/d2", "/cat/ucac4/d1",
                                        "/cat/каталог/d2"}));
    EXPECT_EQ(p.m_strHipparcosFolder, "/cat/tycho2");
    p.Save();
    EXPECT_EQ(ReadBytes(data / "cat.prp"), catPrp);
}

TEST_F(SettingsTest, ShortOrUnevenCatalogFileFillsFoldersInOrder)
{
    WriteBytes(data / "orvela.prp", CProperties().EncodeFileImage());
    struct Case {
        std::string file;
        std::vector<std::string> folders;
    };
    const Case cases[] = {
        {"u1\r\nu2\r\nu3\r\nusno\r\ntyc\r\n", {"u1", "u2", "u3", "usno", "tyc", "", "", "", ""}},
        {"u1\r\nu2\r\nu3\r\nusno\r\ntyc", {"u1", "u2", "u3", "usno", "tyc", "", "", "", ""}},
        // An empty folder written by Save must not shift the folders after it.
        {"u1\r\n\r\nu3\r\nusno\r\ntyc\r\nc1\r\nc2\r\nd1\r\nd2\r\n",
         {"u1", "", "u3", "usno", "tyc", "c1", "c2", "d1", "d2"}},
        {"u1\nu2\nu3\nusno\ntyc\nc1\nc2\nd1\nd2\nextra\n", {"u1", "u2", "u3", "usno", "tyc", "c1", "c2", "d1", "d2"}},
    };
    for (const Case& c : cases) {
        WriteBytes(data / "cat.prp", c.file);
        CProperties p;
        p.Load();
        EXPECT_EQ(StoredFolders(p), c.folders) << Hex(c.file);
        EXPECT_EQ(p.m_strHipparcosFolder, c.folders[4]);
    }
}

TEST_F(SettingsTest, EmptyFolderSurvivesSaveAndLoad)
{
    WriteBytes(data / "orvela.prp", CProperties().EncodeFileImage());
    CProperties p;
    p.Load();
    p.m_strUcac2Folder2.clear();
    p.m_strUsnoFolder.clear();
    const std::vector<std::string> expected = StoredFolders(p);
    p.Save();
    CProperties next;
    next.Load();
    EXPECT_EQ(StoredFolders(next), expected);
}

TEST_F(SettingsTest, MissingCatalogFileIsCreatedWithDefaultFolders)
{
    WriteBytes(data / "orvela.prp", CProperties().EncodeFileImage());
    const std::string d = platform::DataFolder();
    const std::vector<std::string> expected = {d + "ucac2/1cd",  d + "ucac2/2cd",  d + "ucac2/3cd",
                                               d + "usno",       d + "tyco2",      d + "ucac3/1dvd",
                                               d + "ucac3/2dvd", d + "ucac4/1dvd", d + "ucac4/2dvd"};
    CProperties p;
    p.Load();
    EXPECT_EQ(StoredFolders(p), expected);
    EXPECT_EQ(p.m_strHipparcosFolder, d + "tyco2");
    std::string file;
    for (const std::string& f : expected)
        file += f + "\r\n";
    EXPECT_EQ(ReadBytes(data / "cat.prp"), file);

    // The next start reads the file it made; the Hipparcos folder follows Tycho-2.
    CProperties next;
    next.Load();
    EXPECT_EQ(StoredFolders(next), expected);
    EXPECT_EQ(next.m_strHipparcosFolder, d + "tyco2");
}

TEST_F(SettingsTest, HipparcosFolderFollowsTycho2OnlyWhenCatalogFileIsRead)
{
    WriteBytes(data / "orvela.prp", CProperties().EncodeFileImage());
    WriteBytes(data / "cat.prp", "a\r\nb\r\nc\r\nd\r\n/tycho\r\nf\r\ng\r\nh\r\ni\r\n");
    CProperties p;
    p.Load();
    EXPECT_EQ(p.m_strHipparcosFolder, "/tycho");
    p.m_strTycho2Folder = "/elsewhere";
    p.Save();
    EXPECT_EQ(p.m_strHipparcosFolder, "/tycho");  // not stored, not changed by Save
    CProperties next;
    next.Load();
    EXPECT_EQ(next.m_strHipparcosFolder, "/elsewhere");
}

// A cat.prp that cannot be written (a folder stands at its path) is told as
// orvela.prp's failure is, by the file error Save raises: confirmed folders
// are not lost at the next start without a word. orvela.prp is written
// before it, and the folders stay in memory for the next save.
TEST_F(SettingsTest, CatalogFileThatCannotBeWrittenIsTold)
{
    WriteBytes(data / "orvela.prp", CProperties().EncodeFileImage());
    CProperties p;
    p.Load();
    fs::remove(data / "cat.prp");
    fs::create_directory(data / "cat.prp");
    p.m_strTycho2Folder = "/cat/tycho2";
    p.m_nBlinkFrequency = 50;
    try {
        p.Save();
        ADD_FAILURE() << "Save said nothing";
    } catch (const platform::FileError& error) {
        EXPECT_EQ(error.Path(), (data / "cat.prp").string());
    }
    EXPECT_EQ(ReadBytes(data / "orvela.prp"), p.EncodeFileImage());

    fs::remove(data / "cat.prp");
    p.Save();
    CProperties next;
    next.Load();
    EXPECT_EQ(next.m_strTycho2Folder, "/cat/tycho2");
}

// A cat.prp that is there but cannot be read (a FIFO, a folder under its
// name; for the user, a file without read permission) is not taken for a
// missing one: it is kept as it is, even by later saves, the user is told,
// and this run has the default folders. The settings sheet's OK lets the
// next save replace it.
TEST_F(SettingsTest, CatalogFileThatCannotBeReadIsKept)
{
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> make;
        std::function<bool(const fs::path&)> kept;
    };
    const Case cases[] = {
        {"FIFO", [](const fs::path& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); },
         [](const fs::path& path) { return fs::is_fifo(path); }},
        {"folder",
         [](const fs::path& path) {
             fs::create_directory(path);
             std::ofstream(path / "inside") << "the user's";
         },
         [](const fs::path& path) { return fs::is_directory(path) && ReadBytes(path / "inside") == "the user's"; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(data);
        fs::create_directories(data);
        WriteBytes(data / "orvela.prp", CProperties().EncodeFileImage());
        const fs::path cat = data / "cat.prp";
        c.make(cat);
        prompter.AnswerMessage(platform::MessageAnswer::Ok, (data / "cat.prp").string() + ": файл папок каталогов");
        CProperties p;
        p.Load();
        ASSERT_TRUE(prompter.Done()) << prompter.Report();
        const auto defaults = CProperties::DefaultCatalogFolders();
        EXPECT_EQ(StoredFolders(p), std::vector<std::string>(defaults.begin(), defaults.end()));
        EXPECT_EQ(p.m_strHipparcosFolder, defaults[4]);
        EXPECT_TRUE(c.kept(cat)) << "kept by Load";

        p.m_nBlinkFrequency = 50;
        p.Save();
        EXPECT_TRUE(c.kept(cat)) << "kept by a save";
        EXPECT_EQ(ReadBytes(data / "orvela.prp"), p.EncodeFileImage());

        prompter.CancelDialog("CIPropertySheet");
        EXPECT_EQ(p.DoModal(), CProperties::IDCANCEL);
        p.Save();
        EXPECT_TRUE(c.kept(cat)) << "kept after Cancel";

        if (fs::is_fifo(cat)) {
            prompter.AnswerDialog<PropertySheetPrompt>("CIPropertySheet", [](PropertySheetPrompt&) { return true; });
            EXPECT_EQ(p.DoModal(), CProperties::IDOK);
            p.m_strTycho2Folder = "/cat/tycho2";
            p.Save();
            EXPECT_NE(ReadBytes(cat).find("/cat/tycho2\r\n"), std::string::npos) << "replaced after OK";
        }
    }
}
