#include "reduction/EarlierResults.h"

#include "platform/steps/ResultsStep.h"
#include "platform/steps/StepLook.h"
#include "platform/FailureMessages.h"
#include "platform/File.h"
#include "platform/FileError.h"
#include "platform/Folders.h"
#include "platform/IoSeam.h"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <filesystem>
#include <optional>
#include <sys/stat.h>
#include <system_error>

namespace reduction {

namespace fs = std::filesystem;

namespace {

// The folder of this set-aside, made on first need; a taken name gets a
// suffix so that two starts within one second never mix their files.
// madeEarlier: "earlier/" itself was made here.
bool MakeTargetFolder(const std::string& stamp, std::string& folder, bool& madeEarlier,
                      std::optional<platform::FileError>& failure)
{
    const std::string earlier = platform::ResultsFolder() + "earlier";
    const std::string base = earlier + "/" + stamp;
    madeEarlier = platform::io::MakeFolder(earlier.c_str(), 0777) == 0;
    bool madeAgain = false;
    for (int n = 1; n < 1000; ++n) {
        const std::string candidate = n == 1 ? base : base + "-" + std::to_string(n);
        if (platform::io::MakeFolder(candidate.c_str(), 0777) == 0) {
            folder = candidate + "/";
            return true;
        }
        const int error = errno;
        // Another instance took away the empty "earlier/" it had made.
        if (error == ENOENT && !madeAgain) {
            madeAgain = true;
            madeEarlier = platform::io::MakeFolder(earlier.c_str(), 0777) == 0;
            --n;
            continue;
        }
        if (error != EEXIST) {
            failure.emplace(candidate + "/", error);
            return false;
        }
    }
    failure.emplace(base + "/", "нет свободного имени папки");
    return false;
}

// Under the file's appenders' lock, and only the file held: a record that
// another instance appends meanwhile goes to the next file, not lost with
// the moved one.
bool MoveFile(const std::string& from, const std::string& to, std::optional<platform::FileError>& failure)
{
    try {
        platform::MoveHeldFile(from, to);
    } catch (const platform::FileError& error) {
        failure = error;
        return false;
    }
    return true;
}

// Whether failure says that the file at path had gone before its move took
// it: nothing of it was moved, nor is there anything left to move.
bool GoneBeforeItsMove(const std::string& path, const platform::FileError& failure)
{
    return failure.Path() == path && (failure.Error() == ENOENT || failure.Error() == ENOTDIR);
}

// Takes away a folder made for this set-aside that nothing went into.
void RemoveMadeFolders(SetAsideOutcome& outcome, bool madeEarlier)
{
    std::error_code error;
    if (!outcome.folder.empty())
        fs::remove(fs::path(outcome.folder), error);
    outcome.folder.clear();
    // Only while empty: another instance may have put its own set-aside there.
    if (madeEarlier)
        fs::remove(fs::path(platform::ResultsFolder() + "earlier"), error);
}

} // namespace

std::string EarlierStamp()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d_%H-%M-%S", &local);
    return text;
}

SetAside SetAsideEarlierFile(const std::string& path, const std::string& stamp, SetAsideOutcome& outcome,
                             std::optional<platform::FileError>& failure)
{
    failure.reset();
    struct stat st {};
    if (platform::io::Stat(path.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR))
        return SetAside::Absent;
    const bool made = outcome.folder.empty();
    bool madeEarlier = false;
    if (made && !MakeTargetFolder(stamp, outcome.folder, madeEarlier, failure)) {
        RemoveMadeFolders(outcome, madeEarlier);
        outcome.kept.push_back({path, *failure});
        return SetAside::Kept;
    }
    if (MoveFile(path, outcome.folder + fs::path(path).filename().string(), failure)) {
        outcome.moved.push_back(path);
        return SetAside::Moved;
    }
    if (GoneBeforeItsMove(path, *failure)) {
        if (made)
            RemoveMadeFolders(outcome, madeEarlier);
        outcome.gone.push_back(path);
        return SetAside::Absent;
    }
    // A folder made for this file alone would stand empty; one that a move
    // which stands still goes to (the file gone from its path, its step left
    // for the next look to finish) stays.
    if (made && platform::FileExists(path))
        RemoveMadeFolders(outcome, madeEarlier);
    outcome.kept.push_back({path, *failure});
    return SetAside::Kept;
}

SetAsideOutcome SetAsideOutputFiles(const std::string& stamp)
{
    std::vector<std::string> present;
    auto isFile = [](const std::string& path) {
        struct stat st {};
        return platform::io::Stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    };
    for (const char* name : kOutputFiles) {
        const std::string path = platform::ResultsFolder() + name;
        if (isFile(path))
            present.push_back(path);
    }
    const std::string known = platform::DataFolder() + kKnownPositionsFile;
    if (isFile(known))
        present.push_back(known);

    SetAsideOutcome outcome;
    std::optional<platform::FileError> failure;
    for (const std::string& path : present)
        SetAsideEarlierFile(path, stamp, outcome, failure);
    return outcome;
}

std::string SetAsideNotice(const SetAsideOutcome& outcome)
{
    std::string text;
    if (!outcome.moved.empty()) {
        text = "Прежние выходные файлы перенесены в " + outcome.folder + ":";
        for (const std::string& path : outcome.moved)
            text += "\r\n  " + fs::path(path).filename().string();
    }
    if (!outcome.gone.empty()) {
        if (!text.empty())
            text += "\r\n";
        text += "Уже убраны со своих мест (другим окном программы или другой программой), переносить нечего:";
        for (const std::string& path : outcome.gone)
            text += "\r\n  " + fs::path(path).filename().string();
    }
    if (!outcome.kept.empty()) {
        if (!text.empty())
            text += "\r\n";
        text += "Не удалось перенести, файлы остались на месте:";
        for (const KeptFile& kept : outcome.kept)
            text += "\r\n  " + kept.path + ": " + kept.failure.Cause();
        // What to do, once for each cause that kept files.
        std::vector<std::string> remedies;
        for (const KeptFile& kept : outcome.kept) {
            const std::string remedy = platform::FailureRemedy(kept.failure);
            if (!remedy.empty() && std::find(remedies.begin(), remedies.end(), remedy) == remedies.end())
                remedies.push_back(remedy);
        }
        for (const std::string& remedy : remedies)
            text += "\r\n" + remedy;
    }
    return text;
}

} // namespace reduction
