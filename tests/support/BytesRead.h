#pragma once
// Bytes this process has read through read(2) so far, or -1 where /proc does not tell.
#include <fstream>
#include <string>

inline long long BytesRead() {
    std::ifstream io("/proc/self/io");
    std::string key;
    long long value = 0;
    while (io >> key >> value)
        if (key == "rchar:")
            return value;
    return -1;
}
