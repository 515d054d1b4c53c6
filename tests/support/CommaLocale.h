#pragma once
// The decimal-comma locale the number tests run under, made once by localedef into the build's
// own folder, with LOCPATH pointing there: nothing of the system is changed. A test that cannot
// have it fails, saying what is missing; it never skips.
#include <string>

constexpr const char* CommaLocaleName = "de_DE.UTF-8";

// Where the build keeps the locale it made (LOCPATH of the comma-locale runs).
std::string CommaLocaleFolder();

// Makes the locale in CommaLocaleFolder() unless it is there, and points this process's LOCPATH
// at it: true when it then gives the decimal comma; false with the reason in `why`.
bool MakeCommaLocale(std::string& why);

// The C library's categories set to the comma locale for a scope, put back at its end. Active()
// is false (a failure already added) when the locale could not be had.
class CommaLocaleScope {
public:
    explicit CommaLocaleScope(int category);
    ~CommaLocaleScope();
    CommaLocaleScope(const CommaLocaleScope&) = delete;
    CommaLocaleScope& operator=(const CommaLocaleScope&) = delete;
    bool Active() const { return active_; }

private:
    int category_;
    std::string previous_;
    bool active_ = false;
};

// In a run of the test programs under the comma locale (VELMORA_TEST_LOCALE set by the test
// command): the C library's locale taken from the environment, as a library or the toolkit
// would take it. Empty when that gives the decimal comma; otherwise what is wrong, and the
// program must not run its tests.
std::string TakeTestLocale();
