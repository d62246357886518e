#include "platform/FileError.h"

namespace platform {

namespace {

std::string CauseOf(const std::string& reason, FileError::Save save)
{
    return save == FileError::Save::EarlierKept ? reason + "; прежний файл оставлен без изменений" : reason;
}

} // namespace

FileError::FileError(std::string path, std::string cause, Save save)
    : std::runtime_error(path + ": " + CauseOf(cause, save)), m_path(std::move(path)), m_reason(std::move(cause)),
      m_cause(CauseOf(m_reason, save)), m_save(save)
{
}

} // namespace platform
