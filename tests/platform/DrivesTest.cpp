#include "platform/Drives.h"

#include "FifoGuard.h"
#include "NoMachineDrives.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

using namespace platform;

namespace {

// A mount table as a desktop machine shows it, in kernel order.
const char* const kMountInfo =
    "22 1 0:21 / /proc rw,nosuid - proc proc rw\n"
    "25 1 259:2 / / rw,relatime shared:1 - ext4 /dev/nvme0n1p2 rw\n"
    "26 25 0:5 / /dev rw,nosuid shared:2 - devtmpfs udev rw\n"
    "40 25 259:1 / /boot/efi rw,relatime shared:30 - vfat /dev/nvme0n1p1 rw\n"
    "41 25 8:17 / /mnt/data rw,relatime shared:31 - xfs /dev/sdb1 rw\n"
    "42 25 0:40 / /tmp rw shared:32 - tmpfs tmpfs rw\n"
    "50 25 11:0 / /media/obs/UCAC\\0404 ro,nosuid shared:40 - udf /dev/sr0 ro\n"
    "51 25 11:1 / /media/obs/CAT ro,nosuid shared:41 - iso9660 /dev/sr1 ro\n"
    "52 25 259:2 /home/obs/share /srv/share rw - ext4 /dev/nvme0n1p2 rw\n" // bind mount of a sub-tree
    "53 25 8:33 / /mnt/win rw - fuseblk /dev/sdc1 rw\n"
    "54 25 0:50 / /mnt/data rw - nfs srv:/x rw\n"                          // mounted over /mnt/data
    "garbage line\n"
    "55 25 8:49 / /mnt/short rw\n";                                         // no separator

} // namespace

TEST(Drives, ParsesTheMountTable)
{
    const auto entries = ParseMountInfo(kMountInfo);
    ASSERT_FALSE(entries.empty());
    const MountEntry* udf = nullptr;
    for (const auto& e : entries) {
        EXPECT_NE(e.mountPoint, "/srv/share/") << "sub-tree bind mounts are left out";
        EXPECT_NE(e.mountPoint, "/mnt/short/");
        if (e.fsType == "udf")
            udf = &e;
    }
    ASSERT_NE(udf, nullptr);
    EXPECT_EQ(udf->mountPoint, "/media/obs/UCAC 4/");
    EXPECT_EQ(udf->source, "/dev/sr0");
}

TEST(Drives, OpticalAndFixedInStableOrder)
{
    EXPECT_EQ(OpticalDiscFolders(kMountInfo),
              (std::vector<std::string>{"/media/obs/CAT/", "/media/obs/UCAC 4/"}));
    // /mnt/data is now an nfs mount: not a fixed drive.
    EXPECT_EQ(FixedDriveFolders(kMountInfo), (std::vector<std::string>{"/", "/boot/efi/", "/mnt/win/"}));
    EXPECT_TRUE(OpticalDiscFolders("").empty());
}

TEST(Drives, InjectedSourceAndTheSystemTable)
{
    testing_support::TempFolder dir("drives");
    SetMountInfoSource(dir.Write("mountinfo", kMountInfo));
    EXPECT_EQ(OpticalDiscFolders().size(), 2u);
    EXPECT_EQ(FixedDriveFolders().size(), 3u);
    SetMountInfoSource("");
    // The machine's own table parses; every folder named exists.
    for (const auto& f : FixedDriveFolders())
        EXPECT_TRUE(std::filesystem::is_directory(f)) << f;
    SetMountInfoSource(testing_support::kNoMachineDrives);
}

// The mount table is read only from a regular file: a FIFO in its place
// gives no drives at once, as the empty device every suite installs does,
// and the system's own table (a file that tells no length) still reads whole.
TEST(Drives, ATableThatIsNoRegularFileGivesNoDrivesAtOnce)
{
    testing_support::TempFolder dir("drives");
    {
        testing_support::FifoGuard fifo(dir / "mountinfo");
        SetMountInfoSource(fifo.Path());
        EXPECT_TRUE(FixedDriveFolders().empty());
        EXPECT_TRUE(OpticalDiscFolders().empty());
        EXPECT_FALSE(fifo.Rescued()) << "the table was read from the FIFO";
    }
    SetMountInfoSource("");
    std::ifstream system("/proc/self/mountinfo", std::ios::binary);
    const std::string table{std::istreambuf_iterator<char>(system), std::istreambuf_iterator<char>()};
    EXPECT_EQ(FixedDriveFolders(), FixedDriveFolders(table));
    EXPECT_EQ(OpticalDiscFolders(), OpticalDiscFolders(table));
    SetMountInfoSource(testing_support::kNoMachineDrives);
    EXPECT_TRUE(FixedDriveFolders().empty());
}
