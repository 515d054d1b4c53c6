/*
 * Builds the decimal-comma locale for the number tests and switches to it. MakeCommaLocale runs
 * localedef once into the build folder under a file lock shared by test programs started side by
 * side, points LOCPATH there, and checks the result with GivesDecimalComma. CommaLocaleScope uses
 * it to set one category and puts the previous name back at its end. TakeTestLocale instead takes
 * the locale from the environment and says what is wrong with it.
 */
#include "CommaLocale.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <locale.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Through setlocale, not newlocale: glibc's newlocale never frees its copy of LOCPATH.
bool GivesDecimalComma(const char* name) {
    // The current name is copied into a string before the next setlocale, which may overwrite the
    // text it returned; a null answer is taken as C.
    const char* current = std::setlocale(LC_NUMERIC, nullptr);
    const std::string previous = current ? current : "C";
    const bool comma = std::setlocale(LC_NUMERIC, name) && std::strcmp(std::localeconv()->decimal_point, ",") == 0;
    std::setlocale(LC_NUMERIC, previous.c_str());
    return comma;
}

std::string Shell(const std::string& text) {
    // Single quotes keep a path with spaces one argument to the shell.
    return "'" + text + "'";
}

} // namespace

std::string CommaLocaleFolder() {
    return std::string(VELMORA_BINARY_DIR) + "/comma-locale";
}

bool MakeCommaLocale(std::string& why) {
    const std::string folder = CommaLocaleFolder();
    std::error_code ec;
    // An error making the folder is left to the open below, which then fails and reports it.
    std::filesystem::create_directories(folder, ec);
    // Test programs start side by side: one makes the locale, the others wait for it.
    const int lock = open((folder + "/.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    // flock blocks until the program holding the lock is done, so a waiter then finds LC_NUMERIC
    // already there and skips localedef.
    if (lock < 0 || flock(lock, LOCK_EX) != 0) {
        why = "cannot lock " + folder + ": " + std::strerror(errno);
        if (lock >= 0)
            close(lock);
        return false;
    }
    // The build's own copy even where the system has one: every run reads the same definition.
    const std::string target = folder + "/" + CommaLocaleName;
    const std::string output = folder + "/localedef.log";
    // The LC_NUMERIC file is the sign of a made locale, both before and after localedef; the exit
    // status only goes into the message.
    bool made = std::filesystem::exists(target + "/LC_NUMERIC");
    if (!made) {
        const std::string command = "localedef -i de_DE -f UTF-8 " + Shell(target) + " >" + Shell(output) + " 2>&1";
        const int status = std::system(command.c_str());
        made = std::filesystem::exists(target + "/LC_NUMERIC");
        if (!made)
            why = std::string("the locale ") + CommaLocaleName + " cannot be made: \"" + command + "\" ended with " +
                  (WIFEXITED(status) ? "exit code " + std::to_string(WEXITSTATUS(status))
                                     : "status " + std::to_string(status)) +
                  " (see " + output + "; the definitions localedef reads come with the package \"locales\")";
    }
    // The lock is released on both outcomes before returning.
    flock(lock, LOCK_UN);
    close(lock);
    if (!made)
        return false;
    // LOCPATH is set only once the locale exists, overwriting any earlier value.
    setenv("LOCPATH", folder.c_str(), 1);
    if (!GivesDecimalComma(CommaLocaleName)) {
        why = "the locale made in " + folder + " gives no decimal comma";
        return false;
    }
    return true;
}

CommaLocaleScope::CommaLocaleScope(int category) : category_(category) {
    const char* previous = std::setlocale(category, nullptr);
    previous_ = previous ? previous : "C";
    std::string why;
    if (!MakeCommaLocale(why)) {
        ADD_FAILURE() << why;
        return;
    }
    // active_ stays false when the locale could not be made; the destructor restores the saved
    // name either way.
    active_ = std::setlocale(category, CommaLocaleName) != nullptr;
    if (!active_)
        ADD_FAILURE() << "setlocale refused " << CommaLocaleName << " though it can be had";
}

CommaLocaleScope::~CommaLocaleScope() {
    std::setlocale(category_, previous_.c_str());
}

std::string TakeTestLocale() {
    const char* wanted = std::getenv("VELMORA_TEST_LOCALE");
    if (!wanted)
        return {};
    // The empty name takes the locale from LC_ALL and the other environment variables, which is
    // what the checks below test.
    const char* taken = std::setlocale(LC_ALL, "");
    const char* lcAll = std::getenv("LC_ALL");
    const char* locpath = std::getenv("LOCPATH");
    const std::string where =
        std::string(" (LC_ALL=") + (lcAll ? lcAll : "") + ", LOCPATH=" + (locpath ? locpath : "") + ")";
    if (!taken)
        return std::string("the test locale ") + wanted + " cannot be set" + where;
    if (std::strcmp(std::localeconv()->decimal_point, ",") != 0)
        return std::string("the test locale ") + wanted + " gives no decimal comma" + where;
    return {};
}
