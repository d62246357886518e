#pragma once
// The result files that the plate solutions append to, in the ResultsFolder.
// They are only ever appended to (created when missing, never truncated);
// deleting them is the user's choice elsewhere.
#include "platform/File.h"
#include "platform/FileError.h"

#include <string>

namespace reduction {

inline constexpr const char* kSolutionLogFile = "orvela.log";
inline constexpr const char* kMpcReportFile = "MpcReport.txt";
inline constexpr const char* kMpcReportOrFile = "MpcReportOr.txt";

// One result file open for appending for the length of a solution.
class ResultsAppender {
public:
    // Opens ResultsFolder() + name for appending: created when missing,
    // positioned at its end. A failure is told to the user once
    // (platform::TellWriteFailure: "<path>: <cause>", stop icon, or held
    // by the work in hand) and leaves the appender closed.
    explicit ResultsAppender(const std::string& name);

    bool IsOpen() const { return m_file.IsOpen(); }
    const std::string& Path() const { return m_path; }

    // Appends text at the end. False when the file is not open or the write
    // fails; a failed write leaves the file at its length before (no torn
    // record for the next run to append to), is told once, as the open's
    // failure, naming the file that failed (this one, or the running
    // step's record in the StepFolder), and closes the
    // appender, so that observations are never lost without a word. The
    // append is noted in the thread's platform::AppendJournal.
    bool Append(const std::string& text);
    // Whether a failure was shown: the file did not open or an append was
    // not written.
    bool Failed() const { return m_reported; }

private:
    void Report(const platform::FileError& error);

    std::string m_path;
    platform::File m_file;
    bool m_reported = false;
};

} // namespace reduction
