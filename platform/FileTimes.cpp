/*
 * Reads file times through statx and breaks them down into local calendar fields. The two path
 * queries share one statx call that follows links, and leave the caller's time untouched when it
 * fails.
 */
#include "platform/FileTimes.h"

#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>

namespace platform {

LocalTime ToLocalTime(const FileTime& time)
{
    const std::time_t t = static_cast<std::time_t>(time.seconds);
    std::tm tm {};
    LocalTime out;
    // A time that cannot be converted gives all zeros; month 0 and day 0 mark it as no real date.
    // Nanoseconds are dropped in any case.
    if (!localtime_r(&t, &tm))
        return out;
    out.year = tm.tm_year + 1900;
    out.month = tm.tm_mon + 1;
    out.day = tm.tm_mday;
    out.hour = tm.tm_hour;
    out.minute = tm.tm_min;
    out.second = tm.tm_sec;
    out.dayOfWeek = tm.tm_wday;
    return out;
}

LocalTime CurrentLocalTime()
{
    timespec ts {};
    clock_gettime(CLOCK_REALTIME, &ts);
    return ToLocalTime(FileTime{ts.tv_sec, static_cast<std::int32_t>(ts.tv_nsec)});
}

namespace {

bool Statx(const std::string& path, struct statx& st)
{
    return ::statx(AT_FDCWD, path.c_str(), 0, STATX_MTIME | STATX_BTIME, &st) == 0;
}

} // namespace

bool ModificationTime(const std::string& path, FileTime& time)
{
    struct statx st {};
    if (!Statx(path, st))
        return false;
    time = FileTime{st.stx_mtime.tv_sec, static_cast<std::int32_t>(st.stx_mtime.tv_nsec)};
    return true;
}

bool CreationTime(const std::string& path, FileTime& time)
{
    struct statx st {};
    if (!Statx(path, st))
        return false;
    // The birth time counts only when its bit is set in stx_mask.
    const statx_timestamp& t = (st.stx_mask & STATX_BTIME) ? st.stx_btime : st.stx_mtime;
    time = FileTime{t.tv_sec, static_cast<std::int32_t>(t.tv_nsec)};
    return true;
}

} // namespace platform
