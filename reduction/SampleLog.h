#pragma once
// Filing a measured sample's records: the solution log that holds them
// becomes the sample's own log beside the sample file, the log of an
// earlier measurement of the sample set aside among the earlier results.
#include "reduction/EarlierResults.h"

#include <string>

namespace platform {
class ResultsStep;
}

namespace reduction {

// The sample's log: the three characters after the last '.' of the sample
// file's path become "log".
std::string SampleLogPath(const std::string& samplePath);

// Files the records that the step measured for the sample at samplePath:
// an earlier log of the sample goes into the earlier results of stamp
// (SetAsideEarlierFile, told in earlier), then the solution log of the
// ResultsFolder is set aside as the sample's log under its appenders'
// lock, the records of other instances' running steps left in it, and the
// step finishes. Throws platform::FileError of the file that could not be
// set aside or written; the step is then left to its owner to abandon.
void FileSampleLog(platform::ResultsStep& step, const std::string& samplePath, const std::string& stamp,
                   SetAsideOutcome& earlier);

// Tells the user where the earlier logs of samples measured again went
// (nothing when none went): the command's one notice, at its end, also
// after an error. A log that stayed in place ended the command with its own
// error.
void TellEarlierSampleLogs(const SetAsideOutcome& earlier);

} // namespace reduction
