/*
 * Compares two table names byte by byte after lowering each byte's case, so their lengths must
 * match exactly.
 */
#include "DictionaryState.h"

#include <algorithm>
#include <cctype>

bool SameTableName(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}
