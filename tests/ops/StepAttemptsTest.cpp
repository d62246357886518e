// The count of a batch work's attempts that kills cut in a row.
#include "ops/StepAttempts.h"

#include "ScopedFolders.h"
#include "TestFiles.h"
#include "platform/Folders.h"
#include "platform/steps/ResultsStep.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using testing_support::ScopedFolders;

// An attempt at what in another instance, killed midway.
void CutAttempt(const std::string& what)
{
    testing_support::RunKilledChild([&] {
        platform::ResultsStep step;
        ops::AttemptNote attempt(what);
        testing_support::DieAsKilled();
    });
}

// The attempt notes in the StepFolder.
std::vector<std::string> Notes()
{
    std::vector<std::string> notes;
    if (fs::exists(platform::StepFolder()))
        for (const std::string& name : testing_support::NamesIn(platform::StepFolder()))
            if (name.ends_with(".cut"))
                notes.push_back(name);
    return notes;
}

} // namespace

// Two attempts cut in a row say so to the third; an attempt that ends
// (finished or not) starts the count again; another work counts apart; and
// the note is the user's alone.
TEST(AttemptNote, CutsAreCountedInARow)
{
    ScopedFolders folders;
    const std::string name = platform::DataFolder() + "Q0001/m12a001.fit";
    fs::create_directories(platform::DataFolder() + "Q0001");
    std::ofstream(name) << "frame";
    CutAttempt(name);
    {
        platform::ResultsStep step;
        ops::AttemptNote second(name);
        EXPECT_EQ(second.EarlierCuts(), 1);
        struct stat st {};
        ASSERT_EQ(::stat((platform::StepFolder() + Notes().front()).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
    CutAttempt(name);
    CutAttempt(name);
    {
        ops::AttemptNote third(name);
        EXPECT_EQ(third.EarlierCuts(), 2);
        ops::AttemptNote other(platform::DataFolder() + "Q0001/m12b002.fit");
        EXPECT_EQ(other.EarlierCuts(), 0);
    }
    {
        ops::AttemptNote fourth(name);
        EXPECT_EQ(fourth.EarlierCuts(), 0);
    }
    EXPECT_TRUE(Notes().empty());
}

// A note belongs to the file it was written for: a new file put at the same
// path starts afresh.
TEST(AttemptNote, ANoteCountsOnlyForItsOwnFile)
{
    ScopedFolders folders;
    const std::string frame = platform::DataFolder() + "Light_001.fit";
    std::ofstream(frame) << "the first frame";
    CutAttempt(frame);
    CutAttempt(frame);
    std::ofstream(frame + ".new") << "another frame of the same name";
    fs::rename(frame + ".new", frame);
    ops::AttemptNote next(frame);
    EXPECT_EQ(next.EarlierCuts(), 0);
}
