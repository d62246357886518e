#include "platform/FileError.h"

namespace platform {

FileError::FileError(std::string path, std::string cause)
    : std::runtime_error(path + ": " + cause), m_path(std::move(path)), m_cause(std::move(cause))
{
}

} // namespace platform
