// Appending lines to the program's result files.
#include "frame/analysis/ResultFiles.h"

#include "platform/File.h"
#include "platform/FileError.h"
#include "platform/Prompter.h"

namespace frame {

bool AppendToResultFile(const std::string& path, const std::string& text)
{
    try {
        platform::File file(path, platform::File::Mode::Append);
        platform::AppendWhole(file, text);
        file.Close();
        return true;
    } catch (const platform::FileError& error) {
        platform::ShowFileError(error);
        return false;
    }
}

} // namespace frame
