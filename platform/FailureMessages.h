#pragma once
// The user's words for files that could not be written (or read), in the
// program's language: the program's own files named by what they hold, what
// a failed save kept, what to free, allow or change, and what the work in
// hand did not do. A failure to read (FileError::Act::Read) is told as one:
// "не удаётся прочитать", and what to allow or check for reading.
//
// A failure met while a work is in hand (a file of a batch, a sample) is
// held until that work ends and is then told together with the other
// failures of the same cause on the same disc: one full disc met by the
// image's size file, the catalogue extract and the measurement's record is
// one message, which says what was not done and what became of the batch.
#include "platform/FileError.h"
#include "platform/Prompter.h"

#include <set>
#include <string>
#include <vector>

namespace platform {

// What the program's own file (or folder) at path holds, as the user knows
// it ("настройки программы"), a phrase that reads alike as subject and as
// object; empty for the user's files (images, results, logs).
std::string OwnFileContents(const std::string& path);

// What could not be written, as the user is told it after "не удаётся
// записать": the program's own file by what it holds ("настройки программы
// в файл <path>", "... в папку <path>" for a folder), any other by its path.
std::string WrittenObject(const std::string& path);

// What the user may do about the failure, one sentence naming the folder
// concerned (free room on its disc, allow writing to it, or reading when
// the call read, ...), or the file that stands where a folder should;
// empty when the cause suggests nothing.
std::string FailureRemedy(const FileError& error);

// The message of a failure to write (or read, as the error says). notDone,
// when given, is what was not done ("Снимок /obs/a.fit не обработан") and leads. A file of the
// program's own is named by what it holds, with what a failed save kept;
// the remedy follows. A file of the user's without notDone keeps the
// standard file-error text "<path>: <cause>".
std::string WriteFailureText(const FileError& error, const std::string& notDone = {});

// The message of an outside program that could not be started: notDone
// ("Внешний модуль каталогов не запущен") leads, the program's path follows,
// and what to check about it.
std::string ProgramNotStartedText(const std::string& program, const std::string& notDone);

// The failures a batch has told, so that one that does not stop it is told
// once in the batch rather than for every file; and the causes that left a
// part of its works undone (TellStopped), gathered until the batch ends.
class ToldFailures {
public:
    // True when no failure of the same cause on the same disc was told yet;
    // it counts as told from now on.
    bool First(const FileError& error);
    // Tells each cause gathered in the batch once, in the order they were
    // first met: its text, then what it left undone in each work, a line
    // each; then holds none.
    void TellGathered();
    void Clear()
    {
        m_told.clear();
        m_gathered.clear();
    }

private:
    friend class WorkInHand;
    struct Gathered {
        std::string cause;
        MessageIcon icon;
        std::vector<std::string> undone;
    };
    void Gather(const std::string& cause, const std::string& undone, MessageIcon icon);

    std::set<std::string> m_told;
    std::vector<Gathered> m_gathered;
};

// A work the user asked for, while it runs on this thread: the failures told
// through TellWriteFailure (and the failed saves ShowFileError is given) are
// held, and told when the work ends. Works nest: one inside another hands
// what it holds to the one around it, and only the outermost tells.
class WorkInHand {
public:
    // notDone: what is not done when the work fails, the start of a
    // sentence ("Снимок /obs/a.fit не обработан"). batch: the failures its
    // batch has told (kept by the caller), or none.
    explicit WorkInHand(std::string notDone, ToldFailures* batch = nullptr);
    // Tells what is held, as Tell(false).
    ~WorkInHand();
    WorkInHand(const WorkInHand&) = delete;
    WorkInHand& operator=(const WorkInHand&) = delete;

    // Whether a failure is held.
    bool Holds() const { return !m_held.empty(); }

    // Tells what the work holds, then holds nothing. failed: the work was not
    // done, and the latest failure held that names no other undone work of
    // its own is why: it is told after notDone, with the failures of the
    // same cause on the same disc after it and end (what became of the
    // batch) at the end, also when the batch told that cause before. Every
    // other failure, and all of them when the work did not fail, is told as
    // what it left undone, those of one cause and disc in one message, each
    // once in the batch. A work inside another hands the failures to it
    // instead (a failed one with its notDone on those that name none).
    void Tell(bool failed, const std::string& end = {});

private:
    struct Held {
        FileError error;
        std::string notDone;
        MessageIcon icon;
    };
    // Records left, told through TellRecordsLeft.
    struct Left {
        std::string text;
        std::string cause;
    };
    // A cause told through TellStopped, with the notDone of the work it was
    // told in.
    struct Stopped {
        std::string cause;
        std::string undone;
        MessageIcon icon;
    };
    friend void TellWriteFailure(const FileError&, const std::string&, MessageIcon);
    friend void TellStopped(const std::string&, MessageIcon);
    friend void TellRecordsLeft(const std::string&, const std::string&);
    void TellOutermost(bool failed, const std::string& end);
    // The outermost work's causes: to its batch, else each shown once.
    void TellStoppedCauses();

    std::string m_notDone;
    ToldFailures* m_batch;
    WorkInHand* m_outer;
    std::vector<Held> m_held;
    std::vector<Stopped> m_stopped;
    std::vector<Left> m_left;
};

// Tells a failure to write: held by the work in hand, else shown at once.
// notDone as for WriteFailureText.
void TellWriteFailure(const FileError& error, const std::string& notDone = {},
                      MessageIcon icon = MessageIcon::Stop);

// Tells that records of steps cut short stay in a file and cannot be taken
// back now (text: the whole message of it) for cause (the failure's words,
// FileError::Reason): inside a work, held until it ends and then told in
// the message of the failure that ended it when that failure has the same
// cause (one cause, one message), else as a message of its own; without a
// work in hand shown at once.
void TellRecordsLeft(const std::string& text, const std::string& cause);

// Tells a cause that leaves the work in hand undone but not the work around
// it (a catalogue that is not there leaves a frame of a batch unidentified,
// and the batch goes on): the work holds it and tells it when it ends, or,
// in a batch, the batch tells each cause once when it ends, naming every
// work it left undone by that work's notDone. The text is the cause's whole
// message; without a work in hand it is shown at once.
void TellStopped(const std::string& cause, MessageIcon icon);

} // namespace platform
