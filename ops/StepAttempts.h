#pragma once
// How many attempts at a work of the folder batch (a file, or a subfolder
// processed as one series) kills cut in a row, so that a work that kills
// the program every time is passed over rather than tried for ever.
#include <string>

namespace ops {

// An attempt at what (a file's or folder's path): a note in the StepFolder,
// the user's alone, written when the attempt starts and removed when it
// ends, finished or not; one that a kill cut stays for the next attempt,
// which counts it. A note counts only while the file or folder it was
// written for is at what: a new file at the same path starts afresh.
// Without a StepFolder, or when the note cannot be written, nothing is
// counted; when the look at the folder is refused, an earlier note there
// still goes with the attempt.
class AttemptNote {
public:
    explicit AttemptNote(std::string what);
    ~AttemptNote();
    AttemptNote(const AttemptNote&) = delete;
    AttemptNote& operator=(const AttemptNote&) = delete;

    // How many attempts kills cut in a row just before this one.
    int EarlierCuts() const { return m_earlierCuts; }
    // The note's path; empty when none is kept. The step of the attempt
    // removes it once its work stands (ResultsStep::GoesWhenDone), so that
    // a kill between the two leaves none.
    const std::string& Path() const { return m_path; }

private:
    std::string m_what, m_path;
    int m_earlierCuts = 0;
};

// Whether another user of a data folder that a group shares has an attempt
// at what open (running, or cut by a kill): its records may stand half in
// the results, to be taken back by that user's next run. member, when
// given, is set to that user's id.
bool OthersAttemptOpen(const std::string& what, unsigned* member = nullptr);

} // namespace ops
