/*
 * ReadRegularFile and RegularFileLines::Open apply the same checks: open without blocking, fstat
 * the opened descriptor, refuse anything that is not a regular file or is larger than the bound.
 * ReadRegularFile then reads at most the size fstat gave. RegularFileLines keeps the descriptor
 * and a buffer; Read scans the buffer for '\n' and calls Fill for 64 KiB chunks until it finds a
 * line, the end, or more bytes than the line bound.
 */
#include "FileText.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

std::string_view WithoutByteOrderMark(std::string_view text) {
    constexpr std::string_view bom = "\xEF\xBB\xBF";
    // A text shorter than the mark is returned unchanged.
    return text.substr(0, bom.size()) == bom ? text.substr(bom.size()) : text;
}

std::optional<std::string> ReadRegularFile(const std::string& path, std::size_t maxBytes) {
    // O_NONBLOCK: opening a FIFO with no writer must not wait for one.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return std::nullopt;
    // Closes the descriptor on every return below, including the failures.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    // Checking the descriptor rather than the path judges the file actually opened; a 2 MB file
    // against MaxIniFileBytes (1 MiB) is refused.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0 ||
        static_cast<unsigned long long>(st.st_size) > maxBytes)
        return std::nullopt;
    std::string text;
    text.resize(static_cast<std::size_t>(st.st_size));
    std::size_t done = 0;
    // The file may change under us: never read past what was sized, and keep what is there.
    while (done < text.size()) {
        const ssize_t n = ::read(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    // A file that shrank meanwhile gives the shorter text; growth past the sized length is never
    // read.
    text.resize(done);
    return text;
}

RegularFileLines::~RegularFileLines() {
    if (fd_ >= 0)
        ::close(fd_);
}

bool RegularFileLines::Open(const std::string& path, std::size_t maxBytes) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0 ||
        static_cast<unsigned long long>(st.st_size) > maxBytes) {
        ::close(fd);
        return false;
    }
    fd_ = fd;
    return true;
}

// Appends one chunk: 1, 0 at the end of the file, -1 on an error.
int RegularFileLines::Fill() {
    constexpr std::size_t Chunk = 64 * 1024;
    // Consumed lines are dropped before appending, so the buffer holds only the unread tail.
    if (start_ > 0) {
        buffer_.erase(0, start_);
        start_ = 0;
    }
    const std::size_t had = buffer_.size();
    buffer_.resize(had + Chunk);
    ssize_t n;
    do
        n = ::read(fd_, buffer_.data() + had, Chunk);
    while (n < 0 && errno == EINTR);
    // On end or error the buffer shrinks back to what it held before the read.
    buffer_.resize(had + (n > 0 ? static_cast<std::size_t>(n) : 0));
    return n > 0 ? 1 : n == 0 ? 0 : -1;
}

RegularFileLines::Next RegularFileLines::Read(std::string& line, std::size_t maxLine) {
    if (fd_ < 0)
        return Next::Failed;
    // Keeps repeated searches from rescanning: after 100 bytes without '\n', the next search
    // starts at start_ + 100.
    std::size_t scanned = 0; // bytes after start_ already searched for the line's end
    for (;;) {
        const std::size_t nl = buffer_.find('\n', start_ + scanned);
        if (nl != std::string::npos) {
            // With maxLine 80, a line of 81 bytes is TooLong while one of 80 is returned.
            if (nl - start_ > maxLine)
                return Next::TooLong;
            line.assign(buffer_, start_, nl - start_);
            start_ = nl + 1;
            return Next::Line;
        }
        scanned = buffer_.size() - start_;
        // Checked before reading more, so the unread tail grows to at most maxLine plus one chunk
        // before TooLong.
        if (scanned > maxLine)
            return Next::TooLong;
        // Once the end is seen the file is not read again; further calls return only what is
        // buffered.
        const int filled = end_ ? 0 : Fill();
        if (filled < 0)
            return Next::Failed;
        if (filled == 0) {
            end_ = true;
            if (start_ >= buffer_.size())
                return Next::End;
            // A final line without '\n' is still returned; its length was already checked against
            // maxLine above.
            line.assign(buffer_, start_, std::string::npos);
            start_ = buffer_.size();
            return Next::Line;
        }
    }
}
