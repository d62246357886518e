#pragma once
// The program's three folders, each kept with a trailing '/': the folder of
// the executable, of settings and data, and of results. Start-up sets them
// once; tests set them to temporary folders.
#include <string>

namespace platform {

const std::string& ProgramFolder();
const std::string& DataFolder();
const std::string& ResultsFolder();

// The folder of the running executable with a trailing '/' (from
// /proc/self/exe); empty when it cannot be found.
std::string ExecutableFolder();

// The user's own folder of the program's data: "$XDG_DATA_HOME/orvela/"
// when XDG_DATA_HOME is an absolute path, else "$HOME/.local/share/orvela/"
// (HOME from the password database when unset); empty when neither gives
// an absolute path. Nothing is created here.
std::string UserDataFolder();

// The login name of the user with id uid, as the user's fellows in a
// shared data folder know them; "пользователь с номером <uid>" when the
// system has no name for it.
std::string UserName(unsigned uid);

// Each setter appends the trailing '/' when it is missing.
void SetProgramFolder(const std::string& folder);
void SetDataFolder(const std::string& folder);
void SetResultsFolder(const std::string& folder);

} // namespace platform
