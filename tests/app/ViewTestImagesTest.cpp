// The synthetic test frames as the view runs them: at its creation when
// gen.bin is there (before anything else draws from the generator), and by
// the developer toolbar's command.
#include "platform_ui/DialogTestSupport.h"
#include "app/AppTestSupport.h"

#include "app/OrvelaDoc.h"
#include "app/OrvelaView.h"
#include "app/ViewCommands.h"
#include "ops/SyntheticImages.h"
#include "platform/Folders.h"
#include "platform/Random.h"
#include "platform/ScriptedPrompter.h"
#include "platform/ui/CommandTable.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;
using namespace apptest;

class ViewTestImages : public ViewFixture {
protected:
    ViewTestImages() : ViewFixture("testimages") {}

    static std::string Track() { return TestTrackFile(); }
    // The data unit of a written frame: 1024 × 1024 16-bit pixels padded to
    // whole 2880-byte blocks, at the end of the file.
    static std::string Pixels(const char* name)
    {
        const std::string file = apptest::Slurp(fs::path(platform::ResultsFolder()) / name);
        constexpr std::size_t kData = 729 * 2880;
        return file.size() > kData ? file.substr(file.size() - kData) : std::string();
    }
};

TEST_F(ViewTestImages, CreationGeneratesFromAFreshGeneratorAndDeletesTheTrack)
{
    const fs::path track = fs::path(platform::DataFolder()) / "gen.bin";
    folder.Write("gen.bin", Track());
    ASSERT_TRUE(fs::exists(track));
    platform::ResetRand();
    view->OnCreate();
    EXPECT_FALSE(fs::exists(track));
    const std::string first = Pixels("1146_3.fit"), last = Pixels("1146_5.fit");
    ASSERT_FALSE(first.empty());
    ASSERT_FALSE(last.empty());
    EXPECT_NE(first, last);

    // The command redraws the same frames from a fresh generator; the
    // pixels agree.
    for (const char* name : {"1146_3.fit", "1146_4.fit", "1146_5.fit"})
        fs::remove(fs::path(platform::ResultsFolder()) / name);
    folder.Write("gen.bin", Track());
    platform::ui::CommandRouter router;
    router.SetChain({&view->Commands()});
    platform::ResetRand();
    ASSERT_TRUE(router.Execute(ID_GENERATE_TEST_IMAGES));
    EXPECT_TRUE(fs::exists(track)) << "only the start-up run deletes gen.bin";
    EXPECT_TRUE(Pixels("1146_3.fit") == first);
    EXPECT_TRUE(Pixels("1146_5.fit") == last);

    // Without gen.bin, creation leaves the frames as they are.
    fs::remove(track);
    fs::remove(fs::path(platform::ResultsFolder()) / "1146_4.fit");
    view->OnCreate();
    EXPECT_FALSE(fs::exists(fs::path(platform::ResultsFolder()) / "1146_4.fit"));
}

} // namespace
