// The archive buttons through the view's command router: a temporary archive
// mapped as drive Y with a partial frame whose star and companions lie at
// the night profile's offsets, and the night's sum, source and ppk images.
#include "AppTestSupport.h"

#include "app/ViewCommands.h"
#include "frame/ImageFrame.h"
#include "measure/MeasurementProfile.h"
#include "platform/ByteOrder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;
using apptest::CommandFixture;

// Builds a small archive in a temporary folder and points drive Y at it through the registry file
// named in the environment. SetUp prepares the empty tree, the profile and the expected offsets;
// each test then adds the nights it needs, with PartialFrame for a night that has a frame.
class ArchiveBrowserCommands : public CommandFixture {
protected:
    ArchiveBrowserCommands() : CommandFixture("archive") {}
    void SetUp() override
    {
        CommandFixture::SetUp();
        // The text is copied at once because setenv may invalidate the pointer from getenv. The
        // flag tells a variable that was unset from one that was empty.
        if (const char* old = std::getenv("ORVELA_REGISTRY"))
            oldRegistry = old, hadRegistry = true;
        folder.Write("registry.ini", "[Drives]\nY=" + folder.Folder() + "y\n");
        ::setenv("ORVELA_REGISTRY", (folder.path / "registry.ini").c_str(), 1);
        // The browser's smotrmfk.bin is looked for in this folder, and so is the image of a frame
        // outside the archive.
        fs::current_path(folder.path);
        root = folder.path / "y" / "usrdnmfk6";
        fs::create_directories(root / "mfk");
        // Year and day folder agree with the 20040731a folder and the header date that
        // PartialFrame writes.
        dat = root / "dat2004" / "d0731";
        fs::create_directories(dat);
        fs::create_directories(folder.path / "prf");
        // Companions at 6" pa 30 and 9" pa 250.
        folder.Write("prf/0413.prf", "3\r\n6 30\r\n9 250\r\n");
        // Starts at 1 because component 0 is the star itself, with offset 0.
        for (int i = 1; i < 3; ++i)
            SeriesOffsetMatrix::Offset(rho[i], theta[i], 1.0, ox[i], oy[i]);
    }
    // Removes the variable if there was none before, so later tests in the same process do not see
    // this archive.
    void TearDown() override
    {
        CommandFixture::TearDown();
        if (hadRegistry)
            ::setenv("ORVELA_REGISTRY", oldRegistry.c_str(), 1);
        else
            ::unsetenv("ORVELA_REGISTRY");
    }
    // Night q<night>/20040731a/<night>c001.mfk: a partial frame of the star
    // field with the search disc marked.
    std::string PartialFrame(const std::string& night)
    {
        const fs::path sub = root / "mfk" / ("q" + night) / "20040731a";
        fs::create_directories(sub);
        const std::string fits = (sub / (night + "c001.fit")).string();
        // True for the 3 by 3 pixels around a position. Rows go with y and columns with x.
        auto near = [](int r, int c, double x, double y) { return std::abs(r - y) <= 1 && std::abs(c - x) <= 1; };
        folder.Write(fs::relative(fits, folder.path).string(),
                     apptest::FitsImage(360, 360, "2004-07-31T20:00:00", [&](int r, int c) {
                         // Background 100, star 3100 and companions 2100, so the star is the
                         // brightest spot.
                         int v = 100;
                         if (near(r, c, sx, sy))
                             v += 3000;
                         // Truncated to whole pixels, just as the test expects the placed
                         // positions to be.
                         for (int i = 1; i < 3; ++i)
                             if (near(r, c, std::trunc(sx + ox[i]), std::trunc(sy + oy[i])))
                                 v += 2000;
                         return v;
                     }));
        EXPECT_EQ(view->OpenImageFile(fits), 0);
        // The star at (190, 170) is about 14 pixels from the centre of this disc, well within its
        // radius of 160.
        doc.m_pCurrentFrame->AddMarkedObject(180, 180, 160);
        EXPECT_EQ(doc.m_pCurrentFrame->SavePartialFrame(), 0);
        // Leaves only the partial frame in the night's folder.
        fs::remove(fits);
        return (sub / (night + "c001.mfk")).string();
    }
    // Reads the first four bytes as a little-endian number. The file must exist and hold at least
    // that many.
    int SavedNight() { return platform::ReadLE<std::int32_t>(apptest::Slurp(folder.path / "smotrmfk.bin").data()); }

    std::string oldRegistry;
    bool hadRegistry = false;
    fs::path root, dat;
    const double rho[3] = {0, 6, 9}, theta[3] = {0, 30, 250};
    double ox[3] = {0, 0, 0}, oy[3] = {0, 0, 0};
    const int sx = 190, sy = 170;
};

TEST_F(ArchiveBrowserCommands, NextNightOpensTheFirstNightWithAFrameAndPlacesItsPattern)
{
    // In name order 0411 is night 0, 0412 night 1 and 0413 night 2, so the search has to pass a
    // night without frames.
    fs::create_directories(root / "mfk" / "q0411");
    fs::create_directories(root / "mfk" / "q0412" / "20040730x");
    const std::string frame = PartialFrame("0413");
    EXPECT_FALSE(view->m_archiveBrowser.Loaded());

    // From night 0, nights 1 (a sub-folder without frames) and 2 are tried.
    ASSERT_TRUE(Run(ID_ARCHIVE_BROWSE_4));
    EXPECT_TRUE(view->m_archiveBrowser.Loaded());
    CImageFrame& f = *doc.m_pCurrentFrame;
    EXPECT_EQ(f.m_strPath, frame);
    EXPECT_EQ(SavedNight(), 2);
    // The star and the two companions listed in 0413.prf.
    ASSERT_EQ(f.m_nMeasuredObjects, 3);
    EXPECT_EQ(f.m_MeasuredObjects.x[0], sx);
    EXPECT_EQ(f.m_MeasuredObjects.y[0], sy);
    for (int i = 1; i < 3; ++i) {
        EXPECT_EQ(f.m_MeasuredObjects.x[i], std::trunc(sx + ox[i])) << i;
        EXPECT_EQ(f.m_MeasuredObjects.y[i], std::trunc(sy + oy[i])) << i;
    }

    // Backwards from night 2: night 1 has no frame, so nothing is opened.
    const int frames = doc.m_nLoadedFrames;
    ASSERT_TRUE(Run(ID_ARCHIVE_BROWSE_5));
    // The step back is stored even though it opened nothing, and the frame on screen stays.
    EXPECT_EQ(SavedNight(), 1);
    EXPECT_EQ(doc.m_nLoadedFrames, frames);
    EXPECT_EQ(doc.m_pCurrentFrame->m_strPath, frame);
}

TEST_F(ArchiveBrowserCommands, CompanionImagesOpenIntoNewSlots)
{
    const std::string frame = PartialFrame("0413");
    ASSERT_EQ(view->OpenImageFile(frame), 0);
    const std::string image = apptest::SmallFits();
    folder.Write(fs::relative(dat / "0413aSum.fts", folder.path).string(), image);
    folder.Write(fs::relative(dat / "0413b001.cmp", folder.path).string(), image);
    folder.Write(fs::relative(dat / "0413xppk.cmp", folder.path).string(), image);

    const int start = doc.m_nLoadedFrames;
    struct Row {
        unsigned id;
        std::string opened;
    };
    for (const Row& r : {Row{ID_ARCHIVE_BROWSE_1, (dat / "0413aSum.fts").string()},
                         Row{ID_ARCHIVE_BROWSE_2, (dat / "0413b001.cmp").string()},
                         Row{ID_ARCHIVE_BROWSE_3, (dat / "0413xppk.cmp").string()}}) {
        // Each command opens an image that becomes the current frame, so the partial frame is made
        // current again before the next one. The count is taken after that, so it measures the
        // command alone.
        ASSERT_EQ(view->OpenImageFile(frame), 0);
        const int before = doc.m_nLoadedFrames;
        ASSERT_TRUE(Run(r.id)) << r.id;
        EXPECT_EQ(doc.m_pCurrentFrame->m_strPath, r.opened) << r.id;
        EXPECT_EQ(doc.m_nLoadedFrames, before + 1) << r.id;
    }
    // Three rounds add only three frames, so reopening the partial frame took no new slot.
    EXPECT_EQ(doc.m_nLoadedFrames, start + 3);

    // A frame outside the archive: 32932 does nothing, 32933 looks in the
    // current folder.
    folder.Write("small.fit", image);
    folder.Write("k.cmp", image);
    ASSERT_EQ(view->OpenImageFile(folder.Folder() + "small.fit"), 0);
    const int before = doc.m_nLoadedFrames;
    ASSERT_TRUE(Run(ID_ARCHIVE_BROWSE_1));
    EXPECT_EQ(doc.m_nLoadedFrames, before);
    ASSERT_TRUE(Run(ID_ARCHIVE_BROWSE_2));
    EXPECT_EQ(doc.m_nLoadedFrames, before + 1);
    EXPECT_EQ(doc.m_pCurrentFrame->m_strPath, folder.Folder() + "k.cmp");
}

// The archive exists but has no nights. The commands are still handled, yet they open nothing and
// store no night number, unlike a step onto a night that exists without frames.
TEST_F(ArchiveBrowserCommands, NothingToBrowseOpensNothing)
{
    const int before = doc.m_nLoadedFrames;
    ASSERT_TRUE(Run(ID_ARCHIVE_BROWSE_6));
    ASSERT_TRUE(Run(ID_ARCHIVE_BROWSE_4));
    ASSERT_TRUE(Run(ID_ARCHIVE_BROWSE_5));
    EXPECT_EQ(doc.m_nLoadedFrames, before);
    EXPECT_FALSE(fs::exists(folder.path / "smotrmfk.bin"));
}

} // namespace
