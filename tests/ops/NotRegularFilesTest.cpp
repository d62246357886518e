// A FIFO, socket or device where the user's file should be: every reader of
// a file that the user names or a folder holds refuses it at once with the
// error it gives for a file that does not open, instead of waiting in open()
// for a writer that never comes.
#include "catalog/StarListIdentifier.h"
#include "catalog/TextCatalogues.h"
#include "ephem/OrbitTextReaders.h"
#include "frame/ImageFrame.h"
#include "ops/JobMachine.h"
#include "ops/PlateStarList.h"
#include "settings/Properties.h"
#include "platform/FileError.h"

#include "ScopedFolders.h"
#include "platform/FifoGuard.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// Whether read(path) threw the file error of path.
bool ThrowsFileErrorOf(const std::string& path, const std::function<void()>& read)
{
    try {
        read();
    } catch (const platform::FileError& error) {
        return error.Path() == path;
    }
    return false;
}

} // namespace

TEST(NotRegularFiles, EveryReaderRefusesAFifoAtOnce)
{
    testing_support::ScopedFolders folders;
    struct Row {
        const char* name; // the FIFO's name in the data folder
        // Whether the reader gave its error for a file that does not open.
        std::function<bool(const std::string& path)> refuses;
    };
    const Row rows[] = {
        {"m31.fit",
         [](const std::string& path) {
             CImageFrame frame;
             return ops::OpenForJob([&frame](const std::string& p) { return frame.Open(p, nullptr); }, path) ==
                    ops::kOpenFileError;
         }},
        {"m31.log",
         [](const std::string& path) {
             CImageFrame frame;
             return ThrowsFileErrorOf(path, [&] { frame.Open(path, nullptr); });
         }},
        {"comet.jpg", [](const std::string& path) { return CImageFrame().ReadJpeg(path) != 0; }},
        {"hip_main.dat",
         [](const std::string& path) {
             catalog::HipparcosIndex index{};
             return ThrowsFileErrorOf(path, [&] { catalog::BuildHipparcosIndex(path, index, {}); });
         }},
        {"orvela.prp",
         [](const std::string& path) {
             CProperties settings;
             return ThrowsFileErrorOf(path, [&] { settings.Load(); });
         }},
        {"konf.txt",
         [](const std::string& path) { return ThrowsFileErrorOf(path, [&] { ops::ReadStarList(path); }); }},
        {"stars.lst",
         [](const std::string& path) {
             std::vector<double> x, y;
             return !catalog::ReadStarList(path, 3, x, y);
         }},
        {"avtlist.txt", [](const std::string& path) { return !ops::IsListed(path, "/night/m31.fit"); }},
        {"MPCORB.DAT", [](const std::string& path) { return !ephem::MakeMpcorbReader()->Prepare(path); }},
        {"astorb.dat", [](const std::string& path) { return !ephem::MakeAstorbReader()->Prepare(path); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        testing_support::FifoGuard fifo(platform::DataFolder() + row.name);
        EXPECT_TRUE(row.refuses(fifo.Path()));
        EXPECT_FALSE(fifo.Rescued()) << "the reader waited for the FIFO's other end";
    }
}
