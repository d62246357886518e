#pragma once
// Why the commands that want files are greyed: the status line and the
// tooltip of such a command name the files it lacks.
#include <string>

class CProperties;

// The reason command id is greyed for want of files, in the user's words;
// empty for a command that wants none or lacks none. Ephemerides, O-C and
// the export of minor planets want the DE405 files and an orbit file
// (catalog::MissingEphemerisFiles); O-C also the results' MpcReport.txt.
std::string DisabledCommandReason(unsigned id, const CProperties& settings);
