// Appending lines to the program's result files.
#include "frame/analysis/ResultFiles.h"

#include "platform/File.h"
#include "platform/steps/ResultsStep.h"
#include "platform/FileError.h"
#include "platform/Prompter.h"

namespace frame {

bool AppendToResultFile(const std::string& path, const std::string& text)
{
    try {
        platform::File file(path, platform::File::Mode::Append);
        // What a step cut short left goes first: these lines never follow it.
        platform::ResultsLock lock(file);
        platform::AppendWhole(file, text);
        file.Close();
        return true;
    } catch (const platform::FileError& error) {
        platform::ShowFileError(error);
        return false;
    }
}

} // namespace frame
