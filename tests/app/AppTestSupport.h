#pragma once
// Fixtures of the application tests: a temporary folder, the shipped start-up
// files, small FITS images written byte by byte, and the three folders.
#include "TestFiles.h"
#include "platform_ui/DialogTestSupport.h"

#include "app/OrvelaDoc.h"
#include "app/OrvelaView.h"
#include "frame/ImageFrame.h"
#include "ops/SyntheticImages.h"
#include "platform/Folders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace apptest {

namespace fs = std::filesystem;

struct TempFolder {
    fs::path path;
    explicit TempFolder(const std::string& tag)
    {
        // Unique within the process too: a suite runs all its tests in one
        // process, and a folder must never be shared by two of them.
        static int counter = 0;
        path = fs::temp_directory_path() /
               ("orvela-shell-" + tag + "-" + std::to_string(::getpid()) + "-" + std::to_string(++counter));
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~TempFolder() { fs::remove_all(path); }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    std::string Folder() const { return path.string() + "/"; }
    void Write(const std::string& name, const std::string& bytes) const
    {
        std::ofstream(path / name, std::ios::binary) << bytes;
    }
};

using testing_support::Slurp;

// The shipped start-up files (orvela.prp, const62.dt, head.bm) copied into
// folder.
inline void CopyStartupFiles(const TempFolder& folder, const std::vector<std::string>& skip = {})
{
    const fs::path data = fs::path(std::getenv("ORVELA_SOURCE_DIR")) / "res" / "data";
    for (const char* name : {"orvela.prp", "const62.dt", "head.bm"})
        if (std::find(skip.begin(), skip.end(), name) == skip.end())
            fs::copy_file(data / name, folder.path / name, fs::copy_options::overwrite_existing);
}

// Points XDG_DATA_HOME at a folder of its own for the helper's life, so
// that a start-up makes and seeds its user folders there (and nowhere in the
// real home); the user data folder is Data().
struct UserDataHome {
    TempFolder home{"xdg"};
    std::string previous;
    bool had = false;
    UserDataHome()
    {
        if (const char* v = std::getenv("XDG_DATA_HOME")) {
            had = true;
            previous = v;
        }
        ::setenv("XDG_DATA_HOME", home.path.string().c_str(), 1);
    }
    ~UserDataHome()
    {
        if (had)
            ::setenv("XDG_DATA_HOME", previous.c_str(), 1);
        else
            ::unsetenv("XDG_DATA_HOME");
    }
    UserDataHome(const UserDataHome&) = delete;
    UserDataHome& operator=(const UserDataHome&) = delete;
    std::string Data() const { return home.Folder() + "orvela/"; }
};

inline void SetAllFolders(const std::string& folder)
{
    platform::SetProgramFolder(folder);
    platform::SetDataFolder(folder);
    platform::SetResultsFolder(folder);
}

inline std::string Card(const std::string& text)
{
    std::string c = text;
    c.resize(80, ' ');
    return c;
}

// A 16-bit FITS image of cols × rows with DATE-OBS dateObs (no card when
// empty) and BZERO bzero (no card when 0); stored value of (row, col) from
// value.
inline std::string FitsImage(int cols, int rows, const std::string& dateObs,
                             const std::function<int(int row, int col)>& value, int bzero = 0)
{
    auto number = [](const char* key, long long v) {
        std::string k = key;
        k.resize(8, ' ');
        std::string n = std::to_string(v);
        return Card(k + "= " + std::string(20 - n.size(), ' ') + n);
    };
    std::string header = Card("SIMPLE  =                    T") + number("BITPIX", 16) + number("NAXIS", 2) +
                         number("NAXIS1", cols) + number("NAXIS2", rows);
    if (bzero != 0)
        header += number("BZERO", bzero) + number("BSCALE", 1);
    if (!dateObs.empty())
        header += Card("DATE-OBS= '" + dateObs + "'");
    header += Card("END");
    header.resize((header.size() + 2879) / 2880 * 2880, ' ');
    std::string data;
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < cols; ++c) {
            const auto v = static_cast<std::uint16_t>(static_cast<std::int16_t>(value(r, c)));
            data.push_back(static_cast<char>(v >> 8));
            data.push_back(static_cast<char>(v & 0xFF));
        }
    }
    data.resize((data.size() + 2879) / 2880 * 2880, '\0');
    return header + data;
}

// The 4 × 3 image of the start-up tests: values 100, 110, ... row by row.
inline std::string SmallFits()
{
    return FitsImage(4, 3, "2024-03-05T20:00:00", [](int r, int c) { return 100 + 10 * (4 * r + c); });
}

// A view over a document of its own, with the start-up files in a folder
// that serves as all three folders; command messages are collected.
class ViewFixture : public ::testing::Test {
protected:
    explicit ViewFixture(const std::string& tag) : folder(tag) {}
    void SetUp() override
    {
        dialogtest::App();
        CopyStartupFiles(folder);
        SetAllFolders(folder.Folder());
        view = std::make_unique<CorvelaView>(doc);
        view->SetMessageShower([this](const std::string& text) { shown.push_back(text); });
    }
    void TearDown() override { view.reset(); }

    // Writes the file name into the folder and opens it through the view
    // into a slot of its own (the empty first frame takes the first file);
    // the loaded count follows.
    void LoadFrame(const std::string& name, const std::string& bytes)
    {
        folder.Write(name, bytes);
        if (doc.m_pCurrentFrame->IsLoaded())
            doc.AddFrameSlot();
        ASSERT_EQ(view->OpenImageFile(folder.Folder() + name), 0) << name;
        doc.CountLoadedFrames();
    }

    TempFolder folder;
    CorvelaDoc doc;
    std::unique_ptr<CorvelaView> view;
    std::vector<std::string> shown;
};

// A view fixture whose commands run through the router (view, then
// document) as the menus send them; it opens images of its folder by name
// and puts the process's current folder back after each test.
class CommandFixture : public ViewFixture {
protected:
    using ViewFixture::ViewFixture;
    void SetUp() override
    {
        ViewFixture::SetUp();
        router.SetChain({&view->Commands(), &doc.Commands()});
    }
    void TearDown() override
    {
        ViewFixture::TearDown();
        fs::current_path(startFolder);
    }

    std::string Path(const std::string& name) const { return folder.Folder() + name; }
    bool Run(unsigned id) { return router.Execute(id); }
    // Opens name into a new slot (into the current frame when it is empty).
    void Load(const std::string& name)
    {
        if (doc.m_pCurrentFrame->IsLoaded())
            doc.AddFrameSlot();
        ASSERT_EQ(view->OpenImageFile(Path(name)), 0) << name;
    }

    fs::path startFolder = fs::current_path();
    platform::ui::CommandRouter router;
};

// The bytes of a gen.bin holding a minor planet's track (2021-03-14.4 at
// 5h30m -5.5 deg, 12 mag) and no catalogue stars.
inline std::string TestTrackFile()
{
    ops::TestImageTrack track;
    track.year = 2021;
    track.month = 3;
    track.day = 14.4;
    track.ra = 5.5;
    track.dec = -5.5;
    track.mag = 12;
    track.dRa = 0.01;
    return ops::EncodeTestTrack(track);
}

} // namespace apptest
