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
    // What the failing call did: wrote (a save, an append, a move, a folder
    // made) or read (an open for reading, a read). The user is told which,
    // and what to allow or change for it.
    enum class Act { Write, Read };

    // A cause in the program's own words, no system error behind it.
    FileError(std::string path, std::string cause, Save save = Save::None);
    // A system call's failure: the cause is the error number's text
    // (SystemErrorText), and the number goes with it.
    FileError(std::string path, int error, Save save = Save::None);
    // The program's words around a system error number (cause holds its
    // text).
    FileError(std::string path, std::string cause, int error, Save save = Save::None);
    // A system call's failure to read.
    FileError(std::string path, int error, Act act);

    const std::string& Path() const { return m_path; }
    // The cause, followed, for a save that kept the earlier file, by
    // "; прежний файл оставлен без изменений".
    const std::string& Cause() const { return m_cause; }
    // The cause alone.
    const std::string& Reason() const { return m_reason; }
    Save SaveFailure() const { return m_save; }
    // The system's error number behind the failure; 0 when the cause is the
    // program's own.
    int Error() const { return m_error; }
    Act Doing() const { return m_act; }
    // What the failure left undone, as the work that met it says it ("Снимок
    // /obs/a.fit не открыт"); empty unless a caller set it on the way out.
    // The message of the failure told alone leads with it.
    const std::string& Undone() const { return m_undone; }
    void SetUndone(std::string notDone) { m_undone = std::move(notDone); }

private:
    std::string m_path;
    std::string m_reason;
    std::string m_cause;
    Save m_save;
    int m_error;
    Act m_act = Act::Write;
    std::string m_undone;
};

} // namespace platform
