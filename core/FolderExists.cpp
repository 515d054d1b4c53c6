/*
 * Asks whether a path names a folder, turning every error into false.
 */
#include "FolderExists.h"

#include <filesystem>

bool FolderExists(const std::string& path) {
    std::error_code error;
    return !path.empty() && std::filesystem::is_directory(path, error) && !error;
}
