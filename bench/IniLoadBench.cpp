// Time to load an ini file of many keys in one section (default 80 000): bin/ini_load_bench [KEYS]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

#include "platform/IniFile.h"

int main(int argc, char** argv) {
    // A non-numeric, zero or negative count is raised to 1 key; a missing argument gives 80000.
    const int keys = argc > 1 ? std::max(1, std::atoi(argv[1])) : 80000;
    char pattern[] = "/tmp/velmora-ini-XXXXXX";
    // mkstemp creates a unique file and fills in pattern. The descriptor is closed because the
    // file is rewritten by name.
    const int fd = mkstemp(pattern);
    if (fd < 0)
        return 1;
    close(fd);
    {
        std::ofstream out(pattern, std::ios::binary);
        out << "[Section]\n";
        for (int i = 0; i < keys; ++i)
            out << "k" << i << "=1\n"; // about 9 bytes a key
    }
    std::ifstream size(pattern, std::ios::binary | std::ios::ate);
    const long long bytes = static_cast<long long>(size.tellg());
    IniFile ini;
    const auto start = std::chrono::steady_clock::now();
    // Only Load is timed, not the writing of the file.
    const bool loaded = ini.Load(pattern);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    unlink(pattern);
    // Comparing kept keys with written keys shows whether every key survived loading.
    std::printf("%d keys, %lld bytes: loaded %s, %zu keys kept, %.3f s\n", keys, bytes, loaded ? "yes" : "no",
                ini.Entries("Section").size(), seconds);
    return loaded ? 0 : 1;
}
