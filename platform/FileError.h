#pragma once
// The file exception of the runtime layer: raised where a file cannot be
// opened, read, written, moved or removed. Commands let it escape to the
// dispatcher, which shows "<path>: <cause>".
#include <stdexcept>
#include <string>

namespace platform {

class FileError : public std::runtime_error {
public:
    // What a failed save of a whole file (platform/AtomicFile.h) left at
    // its path: no save at all, the earlier file as it was, or no file,
    // since there was none before.
    enum class Save { None, EarlierKept, NothingBefore };

    FileError(std::string path, std::string cause, Save save = Save::None);

    const std::string& Path() const { return m_path; }
    // The cause, followed, for a save that kept the earlier file, by
    // "; прежний файл оставлен без изменений".
    const std::string& Cause() const { return m_cause; }
    // The cause alone.
    const std::string& Reason() const { return m_reason; }
    Save SaveFailure() const { return m_save; }

private:
    std::string m_path;
    std::string m_reason;
    std::string m_cause;
    Save m_save;
};

} // namespace platform
