#pragma once
// Where the engine finds the data files the user puts beside the program.
#include <string>

namespace ephem {

// The path of the file called name (without regard to case) that opens for
// reading in the DataFolder, else the ProgramFolder, else the ResultsFolder;
// empty when there is none.
std::string FindInProgramFolders(const std::string& name);

// The same in the DataFolder alone.
std::string FindInDataFolder(const std::string& name);

} // namespace ephem
