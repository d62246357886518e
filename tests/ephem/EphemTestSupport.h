#pragma once
// What the ephemeris engine's catalogue tests share: the time zone fixed to
// UTC, the stamps of file times as the caches keep them, and a run of a
// loader that answers its boxes with OK.
#include "astro/Dates.h"
#include "platform/FileTimes.h"
#include "platform/ScriptedPrompter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace testing_support {

// Runs with TZ=UTC, so that local file times are UTC.
class UtcTimeZone : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* tz = std::getenv("TZ");
        m_hadTz = tz != nullptr;
        m_oldTz = tz ? tz : "";
        ::setenv("TZ", "UTC", 1);
        ::tzset();
    }
    void TearDown() override
    {
        if (m_hadTz)
            ::setenv("TZ", m_oldTz.c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }

private:
    std::string m_oldTz;
    bool m_hadTz = false;
};

// The stamp of a file time (MJD of the UTC date and time to the second) and
// its "yyyy-mm-dd hh:mm:ss" text.
inline double StampOf(const platform::FileTime& t, std::string* text = nullptr)
{
    const std::time_t secs = static_cast<std::time_t>(t.seconds);
    std::tm tm{};
    gmtime_r(&secs, &tm);
    if (text) {
        char buf[32];
        std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
        *text = buf;
    }
    return astro::ModifiedJulianDate(tm.tm_mday, tm.tm_mon + 1, tm.tm_year + 1900,
                                     tm.tm_hour + tm.tm_min / 60.0 + tm.tm_sec / 3600.0);
}

// The stamp of the creation time of path as the file system reports it.
inline double CreationStampOf(const std::string& path, std::string* text = nullptr)
{
    platform::FileTime t;
    EXPECT_TRUE(platform::CreationTime(path, t)) << path;
    return StampOf(t, text);
}

// Sets the last write of path to the stamp (whole seconds).
inline void SetModificationStamp(const std::string& path, double stamp)
{
    const double unix = std::round((stamp - 40587.0) * 86400.0);
    struct timespec times[2];
    times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(unix);
    times[0].tv_nsec = times[1].tv_nsec = 0;
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// The box a loader showed (every box answered with OK, OK button only).
struct Boxes {
    std::string text;  // the last box
    int count = 0;
};
inline Boxes RunAnsweringOk(const std::function<void()>& load)
{
    platform::ScriptedPrompter script;
    script.AnswerMessage(platform::MessageAnswer::Ok, "", 5);
    {
        platform::ScopedPrompter use(script);
        load();
    }
    Boxes out;
    for (const auto& q : script.Asked()) {
        EXPECT_EQ(q.buttons, platform::MessageButtons::Ok);
        out.text = q.text;
        ++out.count;
    }
    return out;
}

// One row of the table of stamps that decide between a text and its cache:
// the text present or not, the cache's stamp relative to the text's T (NaN:
// no cache), bytes added to the cache (-1: cut to 7 bytes), and what the
// loader must do.
enum class CacheOutcome { Text, Cache, Nothing };
struct CacheStampCase {
    const char* what;
    bool text;
    double cache;
    int extraBytes;
    CacheOutcome outcome;
};

// The rows both small catalogues (stations, comets) are checked with.
inline std::vector<CacheStampCase> CacheStampCases()
{
    const double none = std::nan("");
    using O = CacheOutcome;
    return {
        {"text two days newer", true, -2, 0, O::Text},
        {"text exactly a day newer", true, -1, 0, O::Cache},
        {"text half a day newer", true, -0.5, 0, O::Cache},
        {"no cache", true, none, 0, O::Text},
        {"cache of the wrong length", true, -0.5, 3, O::Text},
        {"only the cache", false, 1e6, 0, O::Cache},
        {"only a damaged cache", false, 1e6, 5, O::Nothing},
        {"only a cache shorter than its stamp", false, 1e6, -1, O::Nothing},
        {"nothing", false, none, 0, O::Nothing},
    };
}

} // namespace testing_support
