// Appending measurement records to their log files, with the cut of the
// cumulative profile log.
#include "measure/MeasurementRecord.h"

#include "platform/AtomicFile.h"
#include "platform/File.h"
#include "platform/FileError.h"

#include <memory>

namespace measure {

namespace {

// One log, opened and ready for its text.
struct OpenLog {
    const LogAppend* log = nullptr;
    platform::File append;                             // the log itself, at its end
    std::unique_ptr<platform::AtomicFileWriter> cut;   // the cut copy that replaces it
    std::int64_t length = 0;                           // length of the old log when cut
};

} // namespace

void AppendToLogs(const std::vector<LogAppend>& logs)
{
    std::vector<OpenLog> open(logs.size());
    for (std::size_t i = 0; i < logs.size(); ++i) {
        OpenLog& o = open[i];
        o.log = &logs[i];
        if (logs[i].trim) {
            platform::File probe;
            if (probe.TryOpen(logs[i].path, platform::File::Mode::Read))
                o.length = probe.Length();
        }
        if (o.length > kProfileLogLimit)
            o.cut = std::make_unique<platform::AtomicFileWriter>(logs[i].path);
        else
            o.append.Open(logs[i].path, platform::File::Mode::Append);
    }
    for (OpenLog& o : open) {
        if (o.cut) {
            platform::File old(o.log->path, platform::File::Mode::Read);
            old.Seek(o.length - kProfileLogKeep);
            std::string tail(static_cast<std::size_t>(kProfileLogKeep), '\0');
            const std::size_t got = old.Read(tail.data(), tail.size());
            if (got != tail.size())
                throw platform::FileError(o.log->path, "the log changed while it was cut");
            o.cut->Write(tail);
            o.cut->Write(o.log->text);
            o.cut->Commit();
        } else {
            o.append.Write(o.log->text);
            o.append.Close();
        }
    }
}

} // namespace measure
