#pragma once
// Where the downloader finds the catalogue service, and how long it waits.
//
// The service's base URL and the portal host named in the '|'-separated
// bodies come from the runtime layer's INI file, section
// [Software\Orv\Rubifex], values "service" and "portal"; the environment
// variables RUBIFEX_SERVICE and RUBIFEX_PORTAL override them. The waits can be
// shortened through RUBIFEX_CONNECT_TIMEOUT_MS, RUBIFEX_FIRST_BYTE_TIMEOUT_MS,
// RUBIFEX_IDLE_TIMEOUT_MS, RUBIFEX_LOW_SPEED_LIMIT, RUBIFEX_LOW_SPEED_TIME_S,
// RUBIFEX_CONNECT_ATTEMPTS, RUBIFEX_RETRY_DELAY_MS and
// RUBIFEX_MAX_RETRY_DELAY_MS (tests against a local fake service), the limit
// of an answer through RUBIFEX_MAX_ANSWER_BYTES.
#include <cstdint>
#include <string>

namespace downloader {

inline constexpr const char* kDefaultServiceUrl = "http://vizier.cds.unistra.fr";
inline constexpr const char* kDefaultPortalHost = "cdsportal.u-strasbg.fr";
inline constexpr const char* kDownloaderRegistryKey = "Software\\Orv\\Rubifex";

struct DownloaderSettings {
    // http or https, host and optional port; no path and no trailing '/'.
    std::string ServiceUrl = kDefaultServiceUrl;
    std::string PortalHost = kDefaultPortalHost;
    long ConnectTimeoutMs = 30000;
    // Until the first byte of the answer: a large cone is computed long.
    long FirstByteTimeoutMs = 120000;
    // Between two bytes of an answer; there is no limit on the whole transfer.
    long IdleTimeoutMs = 20000;
    // An answer that comes slower than LowSpeedLimitBytes a second for
    // LowSpeedTimeS seconds fails. The count starts with the request, so the
    // time is longer than the first-byte wait.
    long LowSpeedLimitBytes = 100;
    long LowSpeedTimeS = 180;
    // Connection attempts of one request before it fails.
    int ConnectAttempts = 20;
    // The first retry delay; it doubles up to MaxRetryDelayMs.
    long RetryDelayMs = 100;
    long MaxRetryDelayMs = 2000;
    // An answer longer than this, or a compressed one that inflates to more,
    // is stopped and refused: one that never ends would fill the disc.
    std::int64_t MaxAnswerBytes = std::int64_t{1} << 30;
};

// The settings in force: the defaults, then the INI file, then the
// environment. A trailing '/' of the service URL is removed.
DownloaderSettings LoadDownloaderSettings();

} // namespace downloader
