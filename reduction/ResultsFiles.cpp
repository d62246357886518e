/*
 * Opens a result file for appending and adds whole texts to it. The first failure, in opening or
 * in appending, is shown to the user, and a failed append also closes the file, so later calls
 * return false without another message.
 */
#include "reduction/ResultsFiles.h"

#include "platform/steps/ResultsStep.h"
#include "platform/steps/StepLook.h"
#include "platform/FailureMessages.h"
#include "platform/FileError.h"
#include "platform/Folders.h"
#include "platform/Prompter.h"

namespace reduction {

ResultsAppender::ResultsAppender(const std::string& name) : m_path(platform::ResultsFolder() + name)
{
    try {
        m_file.Open(m_path, platform::File::Mode::Append);
    } catch (const platform::FileError& error) {
        Report(error);
    }
}

bool ResultsAppender::Append(const std::string& text)
{
    if (!m_file.IsOpen())
        return false;
    try {
        platform::AppendWholeNoted(m_file, text);
        return true;
    } catch (const platform::FileError& error) {
        // The error names its own file: the step's record, when that is what
        // could not be written.
        Report(error);
        // Closing can throw as well; that second error is dropped because the first has been
        // reported, and Append still returns false.
        try {
            m_file.Close();
        } catch (const platform::FileError&) {
        }
        return false;
    }
}

void ResultsAppender::Report(const platform::FileError& error)
{
    if (m_reported)
        return;
    m_reported = true;
    platform::TellWriteFailure(error);
}

} // namespace reduction
