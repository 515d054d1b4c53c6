#pragma once
// Reading a whole file the program was pointed at: only a regular file, and only up to a size
// the reader can hold. A FIFO, device or directory is refused without waiting on it.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// The largest parameter or dictionary file a drive gives is well under 1 MB; a parser holds
// many times a file's size in nodes.
constexpr std::size_t MaxXmlFileBytes = 16u << 20;
constexpr std::size_t MaxIniFileBytes = 1u << 20;

// The file's bytes; nothing when it cannot be opened, is not a regular file, or is larger
// than maxBytes.
std::optional<std::string> ReadRegularFile(const std::string& path, std::size_t maxBytes);

// The text without an editor's UTF-8 byte-order mark at its start: no part of a first line's
// section, key or value.
std::string_view WithoutByteOrderMark(std::string_view text);

// A regular file read one line at a time, so that a reader can refuse a bad line without reading
// the rest: the same refusals as ReadRegularFile, and no line longer than the caller's bound is
// ever held.
class RegularFileLines {
public:
    enum class Next { Line, End, TooLong, Failed };
    RegularFileLines() = default;
    RegularFileLines(const RegularFileLines&) = delete;
    RegularFileLines& operator=(const RegularFileLines&) = delete;
    ~RegularFileLines();
    // False when the file cannot be opened, is not a regular file, or is larger than maxBytes.
    bool Open(const std::string& path, std::size_t maxBytes);
    // The next line without its '\n'. TooLong when more than maxLine bytes come before it; the
    // file is then read no further.
    Next Read(std::string& line, std::size_t maxLine);

private:
    int Fill();
    int fd_ = -1;
    std::string buffer_;
    std::size_t start_ = 0;
    bool end_ = false;
};
