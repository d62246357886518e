#pragma once
// Files and records for the tests of the results steps: what a step
// appends, what stood before it, and the user's hand on the file.
#include "TestFiles.h"
#include "platform/File.h"
#include "platform/IoSeam.h"
#include "platform/Prompter.h"
#include "platform/ScriptedPrompter.h"
#include "platform/steps/ResultsStep.h"
#include "platform/steps/StepLook.h"
#include "platform/steps/StepRecord.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace testing_support {

// Answers every message with Ok and keeps its text.
class OkPrompter : public platform::Prompter {
public:
    std::vector<std::string> shown;
    platform::MessageAnswer Message(const std::string& text, const std::string&, platform::MessageButtons,
                                    platform::MessageIcon) override
    {
        shown.push_back(text);
        return platform::MessageAnswer::Ok;
    }
    bool RunDialog(const std::string&, platform::PromptData&) override { return false; }
};

// The next start's look at the cut steps' records, as a new process makes
// it, with prompter answering its messages.
inline void LookAsTheNextStart(platform::Prompter& prompter)
{
    platform::ScopedPrompter scoped(prompter);
    platform::steps::LookAgain();
    platform::RecoverCutSteps();
}

// The file's whole new content, written as an editor in place would.
inline void WriteBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

// An append of the thread's step (noted in its record).
inline void AppendNoted(const std::string& path, const std::string& bytes)
{
    platform::File file(path, platform::File::Mode::Append);
    platform::AppendWholeNoted(file, bytes);
}

// A measurement record of who, numbered n.
inline std::string StepRecordLine(const char* who, int n)
{
    return std::string(who) + " " + std::to_string(n) + " " + std::string(50, 'm') + "\r\n";
}

// The earlier lines of a results file, long enough that a step's record is
// whole below a size limit that tears the step's appends.
inline std::string EarlierLines()
{
    std::string lines;
    for (int n = 1; n <= 40; ++n)
        lines += "earlier " + std::to_string(n) + " " + std::string(40, 'e') + "\r\n";
    return lines;
}

// The bytes with their second line taken out.
inline std::string WithoutSecondLine(const std::string& bytes)
{
    const std::size_t first = bytes.find('\n') + 1;
    return bytes.substr(0, first) + bytes.substr(bytes.find('\n', first) + 1);
}

// The names in folder, none when it is missing.
inline std::vector<std::string> NamesOrNone(const std::string& folder)
{
    return std::filesystem::exists(folder) ? NamesIn(folder) : std::vector<std::string>{};
}

// The record files in the steps' folder.
inline std::vector<std::string> Records()
{
    std::vector<std::string> records;
    for (const std::string& name : NamesOrNone(platform::StepFolder()))
        if (name.ends_with(".step"))
            records.push_back(name);
    return records;
}

// A hand on the calls to the system while it is in scope: act sees each
// call before it is made and returns what becomes of it.
class ScopedIoHook {
public:
    using Act = std::function<platform::io::Verdict(const platform::io::Event&)>;
    explicit ScopedIoHook(Act act)
    {
        Current() = std::move(act);
        platform::io::g_hook = [](const platform::io::Event& event) {
            // The hand's own calls are not seen again.
            static thread_local bool acting = false;
            if (acting || !Current())
                return platform::io::Verdict{};
            acting = true;
            const platform::io::Verdict verdict = Current()(event);
            acting = false;
            return verdict;
        };
    }
    ~ScopedIoHook()
    {
        platform::io::g_hook = nullptr;
        Current() = nullptr;
    }
    ScopedIoHook(const ScopedIoHook&) = delete;
    ScopedIoHook& operator=(const ScopedIoHook&) = delete;

private:
    static Act& Current()
    {
        static Act act;
        return act;
    }
};

// File times as a disc that keeps them to two seconds (FAT) gives them,
// while in scope.
class ScopedCoarseTimes {
public:
    ScopedCoarseTimes() { platform::io::g_timeStep = 2000000000; }
    ~ScopedCoarseTimes() { platform::io::g_timeStep = 0; }
    ScopedCoarseTimes(const ScopedCoarseTimes&) = delete;
    ScopedCoarseTimes& operator=(const ScopedCoarseTimes&) = delete;
};

// The file's time, as such a disc keeps it: the whole second it was last
// changed in; and a save's time set back to it, as such a disc keeps a save
// made within the same step.
inline timespec CoarseTimeOf(const std::string& path)
{
    struct stat st {};
    ::stat(path.c_str(), &st);
    return {st.st_mtim.tv_sec - st.st_mtim.tv_sec % 2, 0};
}
inline void KeepTime(const std::string& path, const timespec& time)
{
    const timespec times[2] = {time, time};
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

// The path of the file open as fd, empty when it cannot be told.
inline std::string PathOfDescriptor(int fd)
{
    std::error_code error;
    const auto path = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), error);
    return error ? std::string() : path.string();
}

} // namespace testing_support
