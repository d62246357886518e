#pragma once
// The file exception of the runtime layer: raised where a file cannot be
// opened, read, written, moved or removed. Commands let it escape to the
// dispatcher, which shows "<path>: <cause>".
#include <stdexcept>
#include <string>

namespace platform {

class FileError : public std::runtime_error {
public:
    FileError(std::string path, std::string cause);

    const std::string& Path() const { return m_path; }
    const std::string& Cause() const { return m_cause; }

private:
    std::string m_path;
    std::string m_cause;
};

} // namespace platform
