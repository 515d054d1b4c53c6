/*
 * Makes one private scratch folder under /tmp for the test program, points the config, runtime and
 * device-root variables into it, and deletes it at exit unless VELMORA_KEEP_TEST_FILES is set.
 * PrepareTestEnvironment must run first, because MakeTempFolder builds its paths on the folder it
 * records.
 */
#include "TestEnvironment.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace {
std::string scratch;

void RemoveScratch() {
    if (!scratch.empty() && !std::getenv("VELMORA_KEEP_TEST_FILES")) {
        std::error_code ec;
        std::filesystem::remove_all(scratch, ec);
    }
}
} // namespace

void PrepareTestEnvironment() {
    char tmpl[] = "/tmp/velmora-test-XXXXXX";
    if (!mkdtemp(tmpl))
        throw std::runtime_error("cannot make a scratch folder");
    scratch = tmpl;
    std::atexit(RemoveScratch);
    std::string config = scratch + "/config";
    std::string runtime = scratch + "/runtime";
    std::string devices = scratch + "/dev";
    mkdir(config.c_str(), 0700);
    mkdir(runtime.c_str(), 0700);
    mkdir(devices.c_str(), 0700);
    setenv("VELMORA_CONFIG_DIR", config.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    // The port table scans this empty folder, not the machine's /dev.
    setenv("VELMORA_DEV_ROOT", devices.c_str(), 0);
    // Overwrite flag 0 keeps a platform the caller already chose.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
}

std::string MakeTempFolder(const std::string& prefix) {
    static int counter = 0;
    // Counter starts at zero, so prefix "t" gives t1, then t2.
    std::string path = scratch + "/" + prefix + std::to_string(++counter);
    std::filesystem::create_directories(path);
    return path;
}
