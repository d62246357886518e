#pragma once
// File times and the local calendar time that the program shows, stamps and
// turns into dates.
#include <compare>
#include <cstdint>
#include <string>

namespace platform {

// A point in time: seconds and nanoseconds since 1970-01-01 00:00 UTC.
struct FileTime {
    std::int64_t seconds = 0;
    std::int32_t nanoseconds = 0;
    auto operator<=>(const FileTime&) const = default;
};

// Calendar date and time in the local time zone.
struct LocalTime {
    int year = 0;
    int month = 0;     // 1..12
    int day = 0;       // 1..31
    int hour = 0;      // 0..23
    int minute = 0;
    int second = 0;
    int dayOfWeek = 0; // 0 = Sunday
};

// time in the local time zone (the TZ of the process).
LocalTime ToLocalTime(const FileTime& time);
// The present moment in the local time zone.
LocalTime CurrentLocalTime();

// The last modification of the file or folder at path; false when it does not
// exist.
bool ModificationTime(const std::string& path, FileTime& time);
// When the file was created: the file system's birth time, or the
// modification time where the file system keeps none; false when path does
// not exist.
bool CreationTime(const std::string& path, FileTime& time);

} // namespace platform
