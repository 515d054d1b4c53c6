#pragma once
// The sample databases of this build (scripts/make-databases.sh), made when their sources changed.
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>

// The folder holding DB_PARAMETER.FDB, MotorTypeInfo.FDB and DB_FIRMWARE.FDB; empty when they
// cannot be made. The script is not started while its stamp is newer than every source and the
// databases are there: started from a test process it costs that process about a third of a
// second, and nearly every test of the database windows is a process of its own.
inline std::string SampleDatabasesFolder() {
    namespace fs = std::filesystem;
    static std::once_flag once;
    static std::string folder;
    std::call_once(once, [] {
        const std::string made = std::string(VELMORA_BINARY_DIR) + "/sample-databases";
        const fs::path script = fs::path(VELMORA_SOURCE_DIR) / "scripts/make-databases.sh";
        const fs::path sources = fs::path(VELMORA_SOURCE_DIR) / "resources/database";
        std::error_code e;
        const auto stamped = fs::last_write_time(made + "/.sample-databases.stamp", e);
        bool current = !e;
        for (const char* name : {"DB_PARAMETER.FDB", "MotorTypeInfo.FDB", "DB_FIRMWARE.FDB"})
            current = current && fs::exists(made + "/" + name, e);
        current = current && fs::last_write_time(script, e) < stamped && !e;
        for (fs::directory_iterator it(sources, e), end; current && !e && it != end; it.increment(e)) {
            const std::string ext = it->path().extension().string();
            if (ext == ".sql" || ext == ".py")
                current = it->last_write_time(e) < stamped && !e;
        }
        if (!current) {
            const std::string command = "bash '" + script.string() + "' '" + made + "' >/dev/null 2>&1";
            if (std::system(command.c_str()) != 0)
                return;
        }
        folder = made;
    });
    return folder;
}
