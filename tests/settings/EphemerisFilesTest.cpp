// The probe for the ephemeris engine's files, which the settings block, the
// catalogue query and the dialogs share.
#include "settings/EphemerisFiles.h"

#include "ScopedFolders.h"
#include "settings/Properties.h"

#include <gtest/gtest.h>

namespace {

using testing_support::ScopedFolders;

TEST(EphemerisFiles, LookedForInTheirFolders)
{
    ScopedFolders folders;
    EXPECT_FALSE(settings::EphemerisFilesFound());
    folders.Write("program/unxp1950.405", "x");
    folders.Write("results/unxp2000.405", "x");
    EXPECT_FALSE(settings::EphemerisFilesFound()) << "no orbit file";
    folders.Write("program/astorb.bin", "x");
    EXPECT_FALSE(settings::EphemerisFilesFound()) << "astorb.bin counts only in the data folder";
    folders.Write("results/comet.dat", "x");
    EXPECT_TRUE(settings::EphemerisFilesFound());
    std::filesystem::remove(folders.Root() / "results" / "comet.dat");
    folders.Write("data/astorb.bin", "x");
    EXPECT_TRUE(settings::EphemerisFilesFound());
    EXPECT_EQ(CProperties().m_bEphemerisAvailable, 1) << "the settings block probes alike";
    std::filesystem::remove(folders.Root() / "results" / "unxp2000.405");
    EXPECT_FALSE(settings::EphemerisFilesFound()) << "one DE405 file is not enough";
    EXPECT_EQ(CProperties().m_bEphemerisAvailable, 0);
}

// The names are found without regard to case, as the engine finds them:
// the MPC's own "MPCORB.DAT", upper-case DE405 files and caches count.
TEST(EphemerisFiles, NamesInAnyCase)
{
    ScopedFolders folders;
    folders.Write("data/UNXP1950.405", "x");
    folders.Write("program/Unxp2000.405", "x");
    folders.Write("results/MPCORB.DAT", "x");
    EXPECT_TRUE(settings::EphemerisFilesFound());
    EXPECT_EQ(CProperties().m_bEphemerisAvailable, 1);
    std::filesystem::remove(folders.Root() / "results" / "MPCORB.DAT");
    EXPECT_FALSE(settings::FindEphemerisFiles().orbits);
    for (const char* cache : {"data/ASTORB.BIN", "data/Comet.Bin"}) {
        SCOPED_TRACE(cache);
        folders.Write(cache, "x");
        EXPECT_TRUE(settings::EphemerisFilesFound());
        std::filesystem::remove(folders.Root() / cache);
    }
}

} // namespace
