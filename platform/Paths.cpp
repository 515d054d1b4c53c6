#include "Paths.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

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
