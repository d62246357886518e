#include "reduction/SampleLog.h"

#include "platform/File.h"
#include "platform/FileError.h"
#include "platform/Folders.h"
#include "platform/Prompter.h"
#include "platform/SystemErrors.h"
#include "platform/steps/OtherSteps.h"
#include "platform/steps/ResultsStep.h"
#include "reduction/ResultsFiles.h"

#include <cerrno>
#include <optional>

namespace reduction {

std::string SampleLogPath(const std::string& samplePath)
{
    const std::size_t dot = samplePath.rfind('.');
    const std::string stem = dot == std::string::npos ? samplePath + "." : samplePath.substr(0, dot + 1);
    return stem + "log";
}

void FileSampleLog(platform::ResultsStep& step, const std::string& samplePath, const std::string& stamp,
                   SetAsideOutcome& earlier)
{
    // The log of an earlier measurement of the sample is kept, never
    // replaced: it may hold what orvela.log held then, and lines typed there.
    const std::string resultLog = SampleLogPath(samplePath);
    std::optional<platform::FileError> failure;
    if (SetAsideEarlierFile(resultLog, stamp, earlier, failure) == SetAside::Kept)
        throw *failure;
    {
        // Under the appenders' lock, and only the log that is there: a record
        // another instance appends meanwhile goes to the next log.
        // A log behind a symbolic link moves as the file the link names.
        const std::string logPath = platform::steps::NamedByLink(platform::ResultsFolder() + kSolutionLogFile);
        platform::File log;
        if (!log.TryOpen(logPath, platform::File::Mode::ReadWrite))
            throw platform::FileError(logPath, errno);
        platform::ResultsLock lock(log);
        // Records of other instances' running steps stay in the log.
        platform::SetAsideHeld(log, step, logPath + "." + step.Id() + ".sample", platform::steps::NamedByLink(resultLog),
                               platform::StepRangesOf(log));
    }
    step.Finish();
}

void TellEarlierSampleLogs(const SetAsideOutcome& earlier)
{
    SetAsideOutcome moved = earlier;
    moved.kept.clear();
    if (!moved.moved.empty())
        platform::ShowMessage(SetAsideNotice(moved), platform::MessageButtons::Ok, platform::MessageIcon::Information);
}

} // namespace reduction
