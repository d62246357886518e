/*
 * Builds the settings in layers, each written over the one before: the struct's defaults, the
 * registry values, the environment. Numbers have no registry layer. Values are tidied only after
 * the overrides they depend on.
 */
#include "downloader/DownloaderSettings.h"

#include "platform/CRuntime.h"
#include "platform/Registry.h"

#include <cstdlib>

namespace downloader {

namespace {

void OverrideText(std::string& value, const char* iniName, const char* envName)
{
    // An empty value counts as unset in both places, so it cannot blank out the default.
    std::string text;
    if (platform::ReadRegistryValue(kDownloaderRegistryKey, iniName, text) && !text.empty())
        value = text;
    if (const char* env = std::getenv(envName); env && *env)
        value = env;
}

template <class T>
void OverrideNumber(T& value, const char* envName)
{
    // Only a positive number is taken: a variable set to 0 leaves the default in force.
    if (const char* env = std::getenv(envName); env && *env) {
        const int number = platform::CrtAtoi(env);
        if (number > 0)
            value = static_cast<T>(number);
    }
}

} // namespace

DownloaderSettings LoadDownloaderSettings()
{
    DownloaderSettings s;
    OverrideText(s.ServiceUrl, "service", "RUBIFEX_SERVICE");
    OverrideText(s.PortalHost, "portal", "RUBIFEX_PORTAL");
    while (!s.ServiceUrl.empty() && s.ServiceUrl.back() == '/')
        s.ServiceUrl.pop_back();
    OverrideNumber(s.ConnectTimeoutMs, "RUBIFEX_CONNECT_TIMEOUT_MS");
    OverrideNumber(s.FirstByteTimeoutMs, "RUBIFEX_FIRST_BYTE_TIMEOUT_MS");
    OverrideNumber(s.IdleTimeoutMs, "RUBIFEX_IDLE_TIMEOUT_MS");
    OverrideNumber(s.LowSpeedLimitBytes, "RUBIFEX_LOW_SPEED_LIMIT");
    OverrideNumber(s.LowSpeedTimeS, "RUBIFEX_LOW_SPEED_TIME_S");
    OverrideNumber(s.ConnectAttempts, "RUBIFEX_CONNECT_ATTEMPTS");
    OverrideNumber(s.RetryDelayMs, "RUBIFEX_RETRY_DELAY_MS");
    OverrideNumber(s.MaxRetryDelayMs, "RUBIFEX_MAX_RETRY_DELAY_MS");
    OverrideNumber(s.MaxAnswerBytes, "RUBIFEX_MAX_ANSWER_BYTES");
    // With a first delay of 5000 and the default limit of 2000, the limit is raised to 5000.
    if (s.MaxRetryDelayMs < s.RetryDelayMs)
        s.MaxRetryDelayMs = s.RetryDelayMs;
    return s;
}

} // namespace downloader
