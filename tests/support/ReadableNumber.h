#pragma once
// Fifteen digits, so that 3333.3333 reads as typed where a stream's default six would round it.
#include <iomanip>
#include <sstream>
#include <string>

inline std::string Readable(double value) {
    std::ostringstream text;
    text << std::setprecision(15) << value;
    return text.str();
}
