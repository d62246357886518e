// What a step's record may make the look do with files outside the data and
// results folders: its set-asides are honoured there only as a sample's log
// filed beside its sample or an earlier one taken into the results, and no
// file there is replaced.
#include "platform/steps/StepLook.h"
#include "platform/steps/StepRecord.h"

#include "ScopedFolders.h"
#include "StepFiles.h"
#include "TestFiles.h"
#include "platform/Folders.h"
#include "platform/ScriptedPrompter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

namespace {

namespace fs = std::filesystem;
using namespace testing_support;

const std::string kId = "1-1-0";
const std::string kSetAside = "bytes set aside\r\n";

} // namespace

// A record whose step stands (its aside is there) names where the aside
// goes; the look moves it there, from outside or to outside the folders,
// only in the shapes a sample's filing makes, and never over a file that
// stands there, but one that holds the aside's own bytes (a copy across
// file systems that a kill cut before the aside went).
TEST(StepRecord, ASetAsideMovesAFileOutsideTheFoldersOnlyAsASampleLogAndReplacesNone)
{
    struct Case {
        const char* name;
        // Paths under the root: "results/...", "data/..." or "samples/...".
        std::string aside, target;
        std::optional<std::string> atTarget; // what stands at the target first
        bool moved;                           // the aside's bytes stand at the target, the aside gone
    };
    const Case cases[] = {
        {"a results file's aside to a sample's log outside", "results/orvela.log." + kId + ".sample",
         "samples/one.log", std::nullopt, true},
        {"a sample's earlier log from outside into the results", "samples/one.log." + kId + ".moving",
         "results/earlier/one.log", std::nullopt, true},
        {"to a sample's log outside that holds the aside's bytes already", "results/orvela.log." + kId + ".sample",
         "samples/one.log", kSetAside, true},
        {"to a sample's log outside where another file stands", "results/orvela.log." + kId + ".sample",
         "samples/one.log", "the user's own one.log\r\n", false},
        {"to a file outside that is no sample's log", "results/orvela.log." + kId + ".sample", "samples/notes.txt",
         std::nullopt, false},
        {"from outside under a name not the target's", "samples/notes.txt." + kId + ".moving",
         "results/earlier/one.log", std::nullopt, false},
        {"from outside to outside", "samples/one.log." + kId + ".moving", "samples/two.log", std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedFolders folders;
        const std::string aside = (folders.Root() / c.aside).string();
        const std::string target = (folders.Root() / c.target).string();
        for (const std::string& path : {aside, target})
            fs::create_directories(fs::path(path).parent_path());
        WriteBytes(aside, kSetAside);
        if (c.atTarget)
            WriteBytes(target, *c.atTarget);
        fs::create_directories(platform::StepFolder());
        WriteBytes(platform::StepFolder() + kId + platform::steps::kRecordSuffix,
                   platform::steps::HeaderLine() + platform::steps::CommitLine(aside, target));
        platform::ScriptedPrompter prompter;
        {
            platform::ScopedPrompter use(prompter);
            try {
                platform::RecoverCutSteps();
            } catch (const platform::UnscriptedPrompt&) {
                // What it tells is not this test's.
            }
        }
        EXPECT_EQ(fs::exists(aside), !c.moved);
        EXPECT_EQ(fs::exists(target) ? Slurp(target) : "(none)",
                  c.moved ? kSetAside : c.atTarget.value_or("(none)"));
    }
}
