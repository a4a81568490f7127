#include "time_text.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace zeloe::cli {
namespace {

std::tm Broken(std::time_t seconds, bool local) {
    std::tm parts{};
#if defined(_WIN32)
    local ? localtime_s(&parts, &seconds) : gmtime_s(&parts, &seconds);
#else
    local ? localtime_r(&seconds, &parts) : gmtime_r(&seconds, &parts);
#endif
    return parts;
}

}  // namespace

std::string Timestamp(bool local) {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const int millis = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() %
        1000);
    const std::tm parts = Broken(seconds, local);
    char text[40];
    std::strftime(text, sizeof text, local ? "%Y-%m-%d %H:%M:%S" : "%Y-%m-%dT%H:%M:%S", &parts);
    char full[48];
    std::snprintf(full, sizeof full, local ? "%s.%03d" : "%s.%03dZ", text, millis);
    return full;
}

std::string UtcOffset() {
    const std::time_t now = std::time(nullptr);
    std::tm local = Broken(now, true), utc = Broken(now, false);
    utc.tm_isdst = local.tm_isdst;
    const long seconds = static_cast<long>(std::difftime(std::mktime(&local), std::mktime(&utc)));
    char text[48];
    std::snprintf(text, sizeof text, "%c%02ld:%02ld", seconds < 0 ? '-' : '+',
                  std::labs(seconds) / 3600, std::labs(seconds) % 3600 / 60);
    return text;
}

}  // namespace zeloe::cli
