/*
 * Locates the program's folders from the environment, the Linux /proc/self/exe link and the
 * current directory. When a lookup fails, each function falls back to a fixed value instead of
 * reporting the failure.
 */
#include "Paths.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <unistd.h>

namespace fs = std::filesystem;

std::string ProgramFolder() {
    if (const char* dir = std::getenv("VELMORA_PROGRAM_DIR"); dir && *dir) {
        std::string s = dir;
        if (s.back() != '/')
            s += '/';
        return s;
    }
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec)
        return "./";
    return exe.parent_path().string() + "/";
}

std::string ProgramBaseName() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec)
        return "VelmoraStandardEn";
    return exe.stem().string();
}

std::string GetWorkingDirectory() {
    std::error_code ec;
    fs::path cwd = fs::current_path(ec);
    return ec ? std::string(".") : cwd.string();
}

std::string WritableProgramFolder() {
    std::string folder = ProgramFolder();
    // When the program folder is not writable, a per-user data folder is made and limited to its
    // owner. Its path is returned whether or not creating it or setting its mode succeeded, since
    // both errors are left in ec.
    if (access(folder.c_str(), W_OK) == 0)
        return folder;
    std::string base;
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg)
        base = xdg;
    else if (const char* home = std::getenv("HOME"); home && *home)
        base = std::string(home) + "/.local/share";
    else
        base = "/tmp";
    fs::path data = fs::path(base) / "VelmoraStudio";
    std::error_code ec;
    fs::create_directories(data, ec);
    fs::permissions(data, fs::perms::owner_all, fs::perm_options::replace, ec);
    return data.string() + "/";
}
