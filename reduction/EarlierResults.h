#pragma once
// Starting the results afresh without losing the earlier ones: the output
// files are moved into ResultsFolder() + "earlier/<date>_<time>/" instead of
// being deleted, and what could not be moved is named.
#include "platform/FileError.h"

#include <optional>
#include <string>
#include <vector>

namespace reduction {

// The four output files of the ResultsFolder that a fresh run starts anew.
inline constexpr const char* kOutputFiles[4] = {"orvela.log", "MpcReportOr.txt", "MpcReport.txt", "fotom.txt"};
// The kept positions of known minor planets, in the DataFolder.
inline constexpr const char* kKnownPositionsFile = "mpfmpc.bin";

// A file that SetAsideOutputFiles left where it was, and the failure that
// kept it (which may name another file: the folder it was to go to, the
// record of its move).
struct KeptFile {
    std::string path;
    platform::FileError failure;
};

// What SetAsideOutputFiles did.
struct SetAsideOutcome {
    std::string folder;             // where the files went, with a trailing '/'; empty when nothing moved
    std::vector<std::string> moved; // paths the files had before the move
    std::vector<KeptFile> kept;     // every file left where it was
    // Paths of files that were there when looked for but had gone from
    // their paths (another window's move, say) when their move came.
    std::vector<std::string> gone;
};

// The local time as "YYYY-MM-DD_HH-MM-SS", the name of a set-aside folder.
std::string EarlierStamp();

// Moves every output file that exists (the four of the ResultsFolder and
// mpfmpc.bin of the DataFolder) into ResultsFolder() + "earlier/" + stamp +
// "/", created as needed ("-2", "-3", ... appended when that folder is
// already there). A file that cannot be moved stays where it is, untouched,
// and is listed in kept; one gone meanwhile is listed in gone. Nothing is
// created when there is nothing to move.
SetAsideOutcome SetAsideOutputFiles(const std::string& stamp);

// What SetAsideEarlierFile did with its file.
enum class SetAside { Absent, Moved, Kept };
// Moves the file at path, when there is one, into outcome.folder as
// SetAsideOutputFiles moves each file, under its appenders' lock, and lists
// it in outcome.moved. An empty outcome.folder is made first from stamp as
// SetAsideOutputFiles makes its own; one made for a file that then stays or
// is gone is removed again, and so is "earlier/" made with it. Kept, with
// failure (the error met, naming its own file, and listed in
// outcome.kept), when the file stays where it is, untouched; Absent, and
// listed in outcome.gone, when it went from its path before its move.
SetAside SetAsideEarlierFile(const std::string& path, const std::string& stamp, SetAsideOutcome& outcome,
                             std::optional<platform::FileError>& failure);

// The user's notice of an outcome: where the files went, which stayed
// ("<path>: <cause>") and what to do about each cause that kept them;
// empty when nothing existed.
std::string SetAsideNotice(const SetAsideOutcome& outcome);

} // namespace reduction
