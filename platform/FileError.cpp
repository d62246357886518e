/*
 * Builds the exception's texts; the other constructors all delegate to the one taking both cause
 * and number.
 */
#include "platform/FileError.h"

#include "platform/SystemErrors.h"

namespace platform {

namespace {

std::string CauseOf(const std::string& reason, FileError::Save save)
{
    return save == FileError::Save::EarlierKept ? reason + "; прежний файл оставлен без изменений" : reason;
}

} // namespace

FileError::FileError(std::string path, std::string cause, Save save) : FileError(std::move(path), std::move(cause), 0, save)
{
}

FileError::FileError(std::string path, int error, Save save) : FileError(std::move(path), SystemErrorText(error), error, save)
{
}

// The base is initialised first, so the message is built before path and cause are moved from.
// m_cause reads m_reason, which must stay declared before it.
FileError::FileError(std::string path, std::string cause, int error, Save save)
    : std::runtime_error(path + ": " + CauseOf(cause, save)), m_path(std::move(path)), m_reason(std::move(cause)),
      m_cause(CauseOf(m_reason, save)), m_save(save), m_error(error)
{
}

FileError::FileError(std::string path, int error, Act act) : FileError(std::move(path), SystemErrorText(error), error)
{
    // A delegating constructor cannot initialise members, hence the assignment.
    m_act = act;
}

} // namespace platform
