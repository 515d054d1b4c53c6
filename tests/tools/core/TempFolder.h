/*
 * Gives each test a fresh directory under /tmp as the process's current directory and deletes it
 * afterwards, so files the code writes by relative name land there.
 */
#pragma once
// A fresh current directory for tests of files the oscilloscope keeps there.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

class TempFolder {
public:
    TempFolder() {
        char pattern[] = "/tmp/velmora-scope-XXXXXX";
        path_ = mkdtemp(pattern);
        previous_ = std::filesystem::current_path();
        // The current directory is process-wide, so threads running at the same time see this
        // change too.
        std::filesystem::current_path(path_);
    }
    ~TempFolder() {
        std::filesystem::current_path(previous_);
        // The old directory is restored before the removal, and the error_code overload keeps a
        // failed removal from throwing out of the destructor.
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    std::string File(const std::string& name) const { return (path_ / name).string(); }
    void Write(const std::string& name, const std::string& text) const {
        std::ofstream(File(name), std::ios::binary) << text;
    }
    std::string Read(const std::string& name) const {
        std::ifstream in(File(name), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

private:
    std::filesystem::path path_;
    std::filesystem::path previous_;
};
