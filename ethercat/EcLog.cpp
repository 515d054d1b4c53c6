/*
 * Writes the log through one FILE under a single mutex, which also guards the enable flag and the
 * last path. Opening first closes any earlier file, and without a path it reopens the remembered
 * one. Each message is checked against the line limit before it is written.
 */
#include "EcLog.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>

namespace {
std::mutex logMutex;
int enabled = 0;
std::FILE* file = nullptr;
// A path longer than 255 characters is cut by snprintf.
char lastPath[256] = "";

constexpr int LineLimit = 253;
} // namespace

void ecmaster_log_enable(int enable) {
    std::lock_guard lock(logMutex);
    enabled = enable;
}

int ecmaster_log_open(const char* path) {
    {
        std::lock_guard lock(logMutex);
        if (!enabled)
            return -1;
        if (file) {
            std::fclose(file);
            file = nullptr;
        }
        if (path)
            std::snprintf(lastPath, sizeof lastPath, "%s", path);
        file = std::fopen(lastPath, "wt+");
        if (!file)
            return -2;
    }
    // Called after the lock is released, because ecmaster_log takes the same non-recursive mutex.
    ecmaster_log("\n\n======================================================");
    return 0;
}

int ecmaster_log(const char* format, ...) {
    std::lock_guard lock(logMutex);
    if (!enabled)
        return -1;
    if (!file)
        return -2;
    char line[512];
    std::time_t now = std::time(nullptr);
    std::tm local{};
    std::size_t stamp = 0;
    if (localtime_r(&now, &local))
        stamp = std::strftime(line, 257 > sizeof line ? sizeof line : 257, "%Y-%m-%d <%H:%M:%S>  ", &local);
    // The message replaces the stamp's last blank, so one blank follows '>'.
    std::size_t at = stamp > 0 ? stamp - 1 : 0;
    std::size_t limit = LineLimit > static_cast<int>(at) ? LineLimit - at : 0;
    char message[1024];
    va_list args;
    va_start(args, format);
    int length = std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    if (length >= 0 && static_cast<std::size_t>(length) <= limit) {
        std::memcpy(line + at, message, static_cast<std::size_t>(length));
        line[at + length] = '\0';
    } else {
        // A message that is too long, or that fails to format, leaves the stamp with its trailing
        // blanks alone on the line.
        line[stamp] = '\0';
    }
    std::fputs(line, file);
    std::fputc('\n', file);
    std::fflush(file);
    return 0;
}

int ecmaster_log_close() {
    std::lock_guard lock(logMutex);
    if (file) {
        std::fclose(file);
        file = nullptr;
    }
    return 0;
}
