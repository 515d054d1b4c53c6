#pragma once
// Reading a whole file the program was pointed at: only a regular file, and only up to a size
// the reader can hold. A FIFO, device or directory is refused without waiting on it.
#include <cstddef>
#include <optional>
#include <string>

// The largest parameter or dictionary file a drive gives is well under 1 MB; a parser holds
// many times a file's size in nodes.
constexpr std::size_t MaxXmlFileBytes = 16u << 20;
constexpr std::size_t MaxIniFileBytes = 1u << 20;

// The file's bytes; nothing when it cannot be opened, is not a regular file, or is larger
// than maxBytes.
std::optional<std::string> ReadRegularFile(const std::string& path, std::size_t maxBytes);
