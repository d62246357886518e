#pragma once
// The read-only registry of the program and its drive-letter map, both kept in
// one small INI file:
//
//   [Software\Orv\Orvela]
//   path=/opt/orvela
//   apppath=/home/obs/orvela
//   docpath=/home/obs/results
//
//   [Drives]
//   D=/mnt/data
//   H=/srv/exchange
//
// The file is the one named by the environment variable ORVELA_REGISTRY when
// that is set (tests; nothing else is then read), else
// $XDG_CONFIG_HOME/orvela/registry.ini (~/.config when XDG_CONFIG_HOME is not
// set), else /etc/orvela/registry.ini. No file means no key. Section and value
// names compare without regard to case, as the Windows registry does; values
// are taken literally (backslashes included), with blanks around them removed;
// lines starting with ';' or '#' are comments.
#include <string>

namespace platform {

// The path of the INI file in force, or empty when none exists.
std::string RegistryFilePath();

// Reads value name of key (the section); false when there is no file, no such
// section or no such value. The file is read anew at every call.
bool ReadRegistryValue(const std::string& key, const std::string& name, std::string& value);
// Whether the section key exists.
bool RegistryKeyExists(const std::string& key);

// The key of the program's three start-up values path, apppath and docpath.
inline constexpr const char* kProgramRegistryKey = "Software\\Orv\\Orvela";

// The folder that drive letter stands for (section [Drives]), with a trailing
// '/'; empty when the letter is not mapped. letter in either case.
std::string DriveFolder(char letter);

// Where the user sets the folder of drive letter, in the program's words:
// "строка D= раздела [Drives] файла <path>", the file in force, else the
// user's own one (~/.config/orvela/registry.ini).
std::string DriveMapSetting(char letter);

// The folder of the drive that holds the current folder: of the mapped
// folders that contain it, the longest, with a trailing '/'; empty when none
// does. A rooted path without a letter ("\\baza.dbc") lies in this folder.
std::string CurrentDriveFolder();

// A path as the program writes it, made usable here: "D:\\zencam\\a.dat" (or
// with '/') becomes the mapped folder of D plus "zencam/a.dat"; a path with an
// unmapped letter gives an empty text, so the feature finds nothing; any other
// path only has its backslashes turned into '/'.
std::string MapDrivePath(const std::string& path);

} // namespace platform
