/*
 * Formats numbers with a decimal point whatever the process locale. Each formatting call holds a
 * CLocaleScope, which switches only the calling thread to one cached C locale through uselocale
 * and restores the thread's previous locale on return. KeepCNumbers instead changes the
 * process-wide LC_NUMERIC category.
 */
#include "NumberFormat.h"

#include <clocale>
#include <cstdarg>
#include <locale.h>

namespace {

// The calling thread formats as the C locale does while one of these lives.
class CLocaleScope {
public:
    CLocaleScope() : previous_(uselocale(CLocale())) {}
    ~CLocaleScope() { uselocale(previous_); }
    CLocaleScope(const CLocaleScope&) = delete;
    CLocaleScope& operator=(const CLocaleScope&) = delete;

private:
    static locale_t CLocale() {
        // Never freed: formatting may happen while statics are destroyed.
        static const locale_t c = newlocale(LC_ALL_MASK, "C", nullptr);
        return c;
    }
    locale_t previous_;
};

} // namespace

std::string CFormat(const char* format, ...) {
    CLocaleScope scope;
    char buffer[256];
    va_list args;
    va_start(args, format);
    va_list again;
    // vsnprintf consumes args, so a copy is kept for the second pass that runs when the text does
    // not fit in buffer.
    va_copy(again, args);
    const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    std::string text;
    if (n >= 0 && static_cast<std::size_t>(n) < sizeof buffer) {
        text.assign(buffer, static_cast<std::size_t>(n));
    } else if (n >= 0) {
        // n excludes the terminator: a 300-character result gets 301 bytes to write into and is
        // then cut back to 300. A negative n from the first pass leaves the text empty.
        text.resize(static_cast<std::size_t>(n) + 1);
        std::vsnprintf(text.data(), text.size(), format, again);
        text.resize(static_cast<std::size_t>(n));
    }
    va_end(again);
    return text;
}

int CFprintf(std::FILE* file, const char* format, ...) {
    CLocaleScope scope;
    va_list args;
    va_start(args, format);
    const int n = std::vfprintf(file, format, args);
    va_end(args);
    return n;
}

void KeepCNumbers() {
    std::setlocale(LC_NUMERIC, "C");
}
