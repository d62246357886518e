// Where the downloader finds the service: defaults, the INI file, then the
// environment.
#include "DownloaderTestSupport.h"

#include "downloader/DownloaderSettings.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace downloader;
using namespace downloader_test;

// Loads the settings anew after each change of source, with the steps in order of rising
// precedence: each one leaves the earlier sources in place and checks that the new one wins.
TEST(DownloaderSettings, DefaultsThenIniThenEnvironment)
{
    TempFolder folder;
    const std::string ini = folder.Path("registry.ini");
    ::setenv("ORVELA_REGISTRY", ini.c_str(), 1);
    // Clears what the surrounding shell may have set, since a value there would hide the defaults
    // checked next.
    for (const char* name : {"RUBIFEX_SERVICE", "RUBIFEX_PORTAL", "RUBIFEX_IDLE_TIMEOUT_MS", "RUBIFEX_LOW_SPEED_LIMIT",
                             "RUBIFEX_LOW_SPEED_TIME_S", "RUBIFEX_MAX_ANSWER_BYTES"})
        ::unsetenv(name);

    DownloaderSettings s = LoadDownloaderSettings();
    EXPECT_EQ(s.ServiceUrl, "http://vizier.cds.unistra.fr");
    EXPECT_EQ(s.PortalHost, "cdsportal.u-strasbg.fr");
    EXPECT_EQ(s.ConnectTimeoutMs, 30000);
    EXPECT_EQ(s.FirstByteTimeoutMs, 120000);
    EXPECT_EQ(s.IdleTimeoutMs, 20000);
    EXPECT_EQ(s.ConnectAttempts, 20);
    EXPECT_EQ(s.RetryDelayMs, 100);
    EXPECT_EQ(s.MaxRetryDelayMs, 2000);
    // The low-speed time outlasts the first-byte wait, which it also counts.
    EXPECT_EQ(s.LowSpeedLimitBytes, 100);
    EXPECT_EQ(s.LowSpeedTimeS, 180);
    // In milliseconds this is 180000 against 120000; a change to either default must keep that
    // order.
    EXPECT_GT(s.LowSpeedTimeS * 1000, s.FirstByteTimeoutMs);
    EXPECT_EQ(s.MaxAnswerBytes, std::int64_t{1} << 30);

    // The INI is written only now, so the load above had no entries from it to read.
    folder.Write("registry.ini", "[Software\\Orv\\Rubifex]\nservice=https://vizier.example.org:8443/\n"
                                 "portal=portal.example.org\n");
    s = LoadDownloaderSettings();
    EXPECT_EQ(s.ServiceUrl, "https://vizier.example.org:8443"); // the trailing '/' removed
    EXPECT_EQ(s.PortalHost, "portal.example.org");

    ::setenv("RUBIFEX_SERVICE", "http://127.0.0.1:8080", 1);
    ::setenv("RUBIFEX_PORTAL", "localhost", 1);
    ::setenv("RUBIFEX_IDLE_TIMEOUT_MS", "250", 1);
    ::setenv("RUBIFEX_LOW_SPEED_LIMIT", "50", 1);
    ::setenv("RUBIFEX_LOW_SPEED_TIME_S", "3", 1);
    ::setenv("RUBIFEX_MAX_ANSWER_BYTES", "100000", 1);
    // The INI still names the other service and portal here, so these values show that the
    // environment overrides it.
    s = LoadDownloaderSettings();
    EXPECT_EQ(s.ServiceUrl, "http://127.0.0.1:8080");
    EXPECT_EQ(s.PortalHost, "localhost");
    EXPECT_EQ(s.IdleTimeoutMs, 250);
    EXPECT_EQ(s.LowSpeedLimitBytes, 50);
    EXPECT_EQ(s.LowSpeedTimeS, 3);
    EXPECT_EQ(s.MaxAnswerBytes, 100000);
    ::setenv("RUBIFEX_IDLE_TIMEOUT_MS", "nonsense", 1);
    // Text that is no number gives the default of 20000, not the 250 loaded before.
    EXPECT_EQ(LoadDownloaderSettings().IdleTimeoutMs, 20000);

    // The environment belongs to the whole process, so later tests would inherit these values.
    // EXPECT checks do not leave the test on failure, so this loop still runs after one; an ASSERT
    // above would skip it.
    for (const char* name : {"ORVELA_REGISTRY", "RUBIFEX_SERVICE", "RUBIFEX_PORTAL", "RUBIFEX_IDLE_TIMEOUT_MS",
                             "RUBIFEX_LOW_SPEED_LIMIT", "RUBIFEX_LOW_SPEED_TIME_S", "RUBIFEX_MAX_ANSWER_BYTES"})
        ::unsetenv(name);
}
