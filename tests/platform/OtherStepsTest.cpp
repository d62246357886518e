// The one writer of the lines that tell a step's record where its bytes
// went: every move on a line of its own, all of them in one write, to the
// step's own record or to another's.
#include "platform/steps/OtherSteps.h"

#include "ScopedFolders.h"
#include "StepFiles.h"
#include "TestFiles.h"
#include "platform/FileError.h"
#include "platform/steps/ResultsStep.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using platform::FileIdentity;
using platform::steps::RecordedMove;
using testing_support::ScopedFolders;
using testing_support::ScopedIoHook;
using testing_support::Slurp;

bool SameMoves(const std::vector<RecordedMove>& a, const std::vector<RecordedMove>& b)
{
    auto same = [](const RecordedMove& x, const RecordedMove& y) {
        return platform::steps::SameFile(x.before, y.before) && platform::steps::SameFile(x.after, y.after) &&
               x.from == y.from && x.to == y.to && x.at == y.at;
    };
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), same);
}

} // namespace

// Moves written to this thread's record and to another step's: the record
// grows by their lines alone, in one write, and reads back as the same
// moves; a record that is gone takes none and fails nothing.
TEST(OtherSteps, MovesGoToARecordInOneWriteAndReadBackAsWritten)
{
    const FileIdentity before{11, 22, 300, 0, 0}, after{11, 23, 310, 0, 0};
    const std::vector<RecordedMove> one = {{before, after, 100, 160, 40}};
    const std::vector<RecordedMove> three = {
        {before, after, 100, 160, 40}, {before, after, 160, 220, 100}, {before, before, 220, 280, 230}};
    const std::string golden = "m 11 22 100 160 11 23 40\n";
    const struct {
        const char* what;
        bool own;
        std::vector<RecordedMove> moves;
        std::string lines;
    } cases[] = {
        {"one move to this thread's record", true, one, golden},
        {"three moves to this thread's record", true, three, ""},
        {"one move to another step's record", false, one, golden},
        {"three moves to another step's record", false, three, ""},
        {"no move", false, {}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScopedFolders folders;
        platform::ResultsStep step;
        // A record of this thread's step once it names an append.
        testing_support::AppendNoted(platform::ResultsFolder() + "orvela.log", "first\r\n");
        const std::vector<std::string> names = testing_support::NamesIn(platform::StepFolder());
        ASSERT_EQ(names.size(), 1u);
        const std::string record =
            c.own ? platform::StepFolder() + names.front() : platform::StepFolder() + "other.step";
        if (!c.own)
            testing_support::WriteBytes(record, platform::steps::HeaderLine());
        const std::string was = Slurp(record);
        int writes = 0;
        {
            ScopedIoHook hook([&](const platform::io::Event& event) {
                if (event.call == platform::io::Call::Write &&
                    testing_support::PathOfDescriptor(event.fd) == record)
                    ++writes;
                return platform::io::Verdict{};
            });
            platform::steps::WriteMoves(c.own ? std::string() : record, c.moves);
        }
        const std::string text = Slurp(record);
        ASSERT_EQ(text.compare(0, was.size(), was), 0);
        const std::string added = text.substr(was.size());
        EXPECT_EQ(writes, c.moves.empty() ? 0 : 1);
        if (!c.lines.empty()) {
            EXPECT_EQ(added, c.lines);
        }
        EXPECT_TRUE(SameMoves(platform::steps::MovesIn(added), c.moves));
    }
    ScopedFolders folders;
    EXPECT_NO_THROW(platform::steps::WriteMoves(platform::StepFolder() + "gone.step", three));
    EXPECT_FALSE(fs::exists(platform::StepFolder() + "gone.step"));
}
