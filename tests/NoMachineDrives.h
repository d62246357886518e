#pragma once
// The mount table every suite runs with: none at all, so that no test walks
// the machine's own disks in search of a catalogue folder. Such a walk takes
// seconds and finds whatever another suite running beside it has put in the
// temporary folder (marker files of a catalogue's size). A test that wants
// drives installs its own table and puts this one back.
namespace testing_support {

inline constexpr const char* kNoMachineDrives = "/dev/null";

} // namespace testing_support
