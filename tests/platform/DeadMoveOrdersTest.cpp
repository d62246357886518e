// The orders of what may come after a log move killed once its aside
// stands, beside another window's live step with its line in the log: the
// user's editor saving the log (by rename, by rename with a "~" backup, or
// in place), the next start's look, the window's death, a second window's
// append and death, and the reruns of the dead steps' work. After each: the
// user's lines stand once (in the log, or in the night's copy the move
// made), the lines typed once in the log; a dead step's line stands once,
// or twice where a message named it; and a message names only lines that
// are a dead step's, never the user's.
#include "platform/steps/ResultsStep.h"
#include "platform/steps/StepLook.h"
#include "platform/steps/OtherSteps.h"

#include "LiveStepChild.h"
#include "ScopedFolders.h"
#include "StepFiles.h"
#include "TestFiles.h"
#include "platform/Folders.h"
#include "platform/Prompter.h"
#include "platform/ScriptedPrompter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace testing_support;

// The file's lines, each with its line end.
std::vector<std::string> LinesOfText(const std::string& bytes)
{
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t end = std::min(bytes.find('\n', at), bytes.size() - 1);
        lines.push_back(bytes.substr(at, end + 1 - at));
        at = end + 1;
    }
    return lines;
}

// The line numbers a message names as maybe a cut step's in the file at
// path ("В файле PATH строки 2, 4–5 могут ..."); none when it names none.
std::vector<long> NamedLines(const std::string& text, const std::string& path)
{
    const std::string head = "В файле " + path + " строки ";
    const std::size_t at = text.find(head), end = text.find(" могут", at);
    std::vector<long> named;
    if (at == std::string::npos || end == std::string::npos)
        return named;
    std::string list = text.substr(at + head.size(), end - at - head.size());
    for (std::size_t dash = list.find("–"); dash != std::string::npos; dash = list.find("–"))
        list.replace(dash, std::string("–").size(), "-");
    for (std::size_t from = 0; from < list.size();) {
        std::size_t comma = list.find(", ", from);
        if (comma == std::string::npos)
            comma = list.size();
        const std::string range = list.substr(from, comma - from);
        const std::size_t dash = range.find('-');
        const long first = std::stol(range), last = dash == std::string::npos ? first : std::stol(range.substr(dash + 1));
        for (long line = first; line <= last; ++line)
            named.push_back(line);
        from = comma + 2;
    }
    return named;
}

// Keeps each message with the log as it stood when the message came, in a
// file, so that the messages of the windows forked off the test (which keep
// this prompter) are kept too.
class LoggingPrompter : public platform::Prompter {
public:
    LoggingPrompter(std::string log, std::string file) : m_log(std::move(log)), m_file(std::move(file)) {}
    platform::MessageAnswer Message(const std::string& text, const std::string&, platform::MessageButtons,
                                    platform::MessageIcon) override
    {
        std::ofstream(m_file, std::ios::binary | std::ios::app) << text << '\x1e' << Slurp(m_log) << '\x1d';
        return platform::MessageAnswer::Ok;
    }
    bool RunDialog(const std::string&, platform::PromptData&) override { return false; }
    // Each message shown, with the log as it stood then.
    std::vector<std::pair<std::string, std::string>> Shown() const
    {
        std::vector<std::pair<std::string, std::string>> shown;
        const std::string all = Slurp(m_file);
        for (std::size_t at = 0; at < all.size();) {
            const std::size_t mid = all.find('\x1e', at), end = all.find('\x1d', mid);
            shown.emplace_back(all.substr(at, mid - at), all.substr(mid + 1, end - mid - 1));
            at = end + 1;
        }
        return shown;
    }

private:
    std::string m_log, m_file;
};

enum class Save { Rename, Backup, InPlace };

// Runs a round: the move killed beside the window's live step, then the
// events in order: S the editor's save (as save says), L the next start's
// look, D the window's death, W a second window's append, X its death, R the
// reruns of the dead steps' work. Returns what is unsound, empty when
// nothing is.
std::string RunRound(const std::string& events, Save save)
{
    ScopedFolders folders;
    const std::string log = platform::ResultsFolder() + "orvela.log";
    const std::string night = platform::DataFolder() + "pxkQ0001.res";
    const std::string mine = "mine 1\r\nmine 2\r\n", typed = "COM typed\r\n";
    const std::string live = StepRecordLine("live", 1), second = StepRecordLine("two", 2);
    WriteBytes(log, mine);
    LiveStepChild window({{log, live}});
    if (!window.Ready())
        return "the window did not start";
    // The move copies the user's lines into the night's file and keeps the
    // window's line at the path.
    const int status = RunKilledChild([&] {
        platform::ResultsStep step;
        platform::File held(log, platform::File::Mode::ReadWrite);
        platform::AppendLock lock(held);
        const std::vector<platform::StepRange> ranges = platform::StepRangesOf(held);
        AppendNoted(night, mine);
        platform::steps::g_keptComingHook = [] { DieAsKilled(); };
        platform::SetAsideHeld(held, step, log + "." + step.Id() + ".moved", {}, ranges);
    });
    if (!WIFSIGNALED(status))
        return "the move was not killed";
    LoggingPrompter prompter(log, folders.Root().string() + "/shown");
    platform::ScopedPrompter scoped(prompter);
    std::optional<LiveStepChild> other;
    bool otherDead = false;
    // Every file that stood in the results folder stays open to the end of
    // the round: the records name files by their numbers, and a new file
    // (the editor's) that took a gone one's number would pass for it.
    std::vector<int> open;
    auto holdFiles = [&] {
        for (const auto& entry : fs::directory_iterator(platform::ResultsFolder()))
            if (const int fd = ::open(entry.path().c_str(), O_RDONLY | O_CLOEXEC); fd >= 0)
                open.push_back(fd);
    };
    struct Close {
        std::vector<int>& fds;
        ~Close()
        {
            for (const int fd : fds)
                ::close(fd);
        }
    } close{open};
    holdFiles();
    for (const char event : events) {
        switch (event) {
        case 'S': {
            const std::string bytes = Slurp(log) + typed;
            if (save == Save::InPlace) {
                WriteBytes(log, bytes);
            } else if (save == Save::Backup) {
                fs::rename(log, log + "~");
                WriteBytes(log, bytes);
            } else {
                WriteBytes(log + ".new", bytes);
                fs::rename(log + ".new", log);
            }
            break;
        }
        case 'L': platform::RecoverCutSteps(platform::LookFor::Start); break;
        case 'D': window.EndStep(LiveStepChild::End::Kill); break;
        case 'W':
            other.emplace(std::vector<std::pair<std::string, std::string>>{{log, second}});
            if (!other->Ready())
                return "the second window did not start";
            break;
        case 'X':
            other->EndStep(LiveStepChild::End::Kill);
            otherDead = true;
            break;
        case 'R':
            platform::AppendWholeNoted(log, live);
            if (otherDead)
                platform::AppendWholeNoted(log, second);
            break;
        }
        holdFiles();
    }
    const std::string after = Slurp(log), copied = Slurp(night);
    std::string unsound;
    bool toldLive = false, toldSecond = false;
    for (const auto& [text, then] : prompter.Shown()) {
        const std::vector<std::string> lines = LinesOfText(then);
        for (const long line : NamedLines(text, log)) {
            const std::string named = line >= 1 && line <= static_cast<long>(lines.size()) ? lines[line - 1] : "";
            toldLive = toldLive || named == live;
            toldSecond = toldSecond || named == second;
            if (named != live && named != second)
                unsound += "a message names line " + std::to_string(line) + " (" + named + "), not a step's; ";
        }
    }
    for (const std::string line : {"mine 1\r\n", "mine 2\r\n"})
        if (CountOf(after, line) + CountOf(copied, line) != 1)
            unsound += line.substr(0, 6) + " stands " + std::to_string(CountOf(after, line) + CountOf(copied, line)) +
                       " times; ";
    if (CountOf(after, typed) != 1)
        unsound += "the typed line stands " + std::to_string(CountOf(after, typed)) + " times; ";
    for (const auto& [line, told, name] : {std::tuple{live, toldLive, "the window's line"},
                                           std::tuple{second, toldSecond, "the second window's line"}}) {
        const long count = CountOf(after, line);
        if ((line == live || other) && (count < 1 || count > (told ? 2 : 1)))
            unsound += std::string(name) + " stands " + std::to_string(count) + (told ? " times, told; " : " times, untold; ");
    }
    if (!unsound.empty()) {
        unsound += "\n  log: " + after;
        for (const auto& [text, then] : prompter.Shown())
            unsound += "\n  told: " + text;
    }
    return unsound;
}

// The orders of some events, each once.
std::vector<std::string> OrdersOf(std::string events)
{
    std::sort(events.begin(), events.end());
    std::vector<std::string> orders;
    do
        orders.push_back(events);
    while (std::next_permutation(events.begin(), events.end()));
    return orders;
}

constexpr std::pair<Save, const char*> kSaves[] = {
    {Save::Rename, "saved by rename"},
    {Save::Backup, "saved by rename, a ~ backup kept"},
    {Save::InPlace, "saved in place"},
};

} // namespace

// The editor's save, the next start's look and the window's death in every
// order, then the rerun (with a look of its own before it, or after one
// more start).
TEST(DeadMoveBeside, EveryOrderOfTheSaveTheLookAndTheDeathTellsOnlyTheStepsLine)
{
    for (const auto& [save, how] : kSaves)
        for (const std::string& order : OrdersOf("SLD"))
            for (const char* rerun : {"R", "LR"}) {
                const std::string events = order + rerun;
                SCOPED_TRACE(events + ", " + how);
                EXPECT_EQ(RunRound(events, save), "");
            }
}

// A second window appends after the kill (into the file the move left at
// the path, or into the editor's) and dies, the first window's line and its
// own meeting the move's finish, the look's cut and the editor's save.
TEST(DeadMoveBeside, ASecondWindowsLineAfterTheKillIsToldOnlyAsItself)
{
    constexpr const char* kOrders[] = {"WDLSXR", "WDLSXLR", "WDLXSR", "WSDLXR", "WLDSXR",
                                       "LWDSXR", "DSWXLR",  "SDWLXR", "DLWSXR"};
    for (const auto& [save, how] : kSaves)
        for (const char* events : kOrders) {
            SCOPED_TRACE(std::string(events) + ", " + how);
            EXPECT_EQ(RunRound(events, save), "");
        }
}
