/*
 * Installs a driver information file into a per-user driver store. The source file is read with
 * type and size checks, decoded, and scanned for its [Version] section's Signature and DriverVer
 * entries. SetupCopyOEMInf checks its arguments and the parse, creates the store folder, and with
 * SP_COPY_NEWER keeps an existing stored copy when both files state a DriverVer and the offered
 * one compares lower. Otherwise the bytes are written atomically under the source's file name. It
 * reports failure as false with errno set, and success as true with errno cleared.
 */
#include "SetupApi.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/NumberText.h"
#include "platform/Settings.h"

namespace fs = std::filesystem;

namespace {
// The vendors' files are tens of kilobytes; anything this large is not one of them.
constexpr off_t MaxInfBytes = 4 * 1024 * 1024;

// All-whitespace or empty input gives an empty string; otherwise both ends are cut, so "  a b \r"
// becomes "a b".
std::string Trim(const std::string& s) {
    const char* space = " \t\r\n\f\v";
    size_t first = s.find_first_not_of(space);
    if (first == std::string::npos)
        return {};
    return s.substr(first, s.find_last_not_of(space) - first + 1);
}

std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// A pair of quotes is removed only when the string both starts and ends with one; a lone quote is
// kept.
std::string Unquote(const std::string& s) {
    if (s.size() >= 2 && s.front() == '"' && s.back() == '"')
        return s.substr(1, s.size() - 2);
    return s;
}

// Only the ASCII keys and values matter here; other characters become '?'. False for text with
// NUL characters, which no driver information file has.
bool DecodeText(const std::string& bytes, std::string& text) {
    text.clear();
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
        static_cast<unsigned char>(bytes[1]) == 0xFE) {
        // A UTF-16LE text after its byte-order mark must have an even length; each unit below 0x80
        // is kept as that character, so a surrogate pair becomes two '?'.
        if (bytes.size() % 2 != 0)
            return false;
        for (size_t i = 2; i < bytes.size(); i += 2) {
            unsigned unit = static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
            if (unit == 0)
                return false;
            text += unit < 0x80 ? static_cast<char>(unit) : '?';
        }
        return true;
    }
    // A UTF-8 byte-order mark is skipped; the rest is taken byte for byte, non-ASCII included.
    size_t start = bytes.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    if (bytes.find('\0', start) != std::string::npos)
        return false;
    text = bytes.substr(start);
    return true;
}

// A ';' inside double quotes does not start a comment, so `a = "x;y" ; note` keeps `a = "x;y" `.
std::string StripComment(const std::string& line) {
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '"')
            quoted = !quoted;
        else if (line[i] == ';' && !quoted)
            return line.substr(0, i);
    }
    return line;
}

bool ParseNumber(const std::string& s, unsigned long long& value) {
    // Digits alone, nine at most: a field of a date or a version.
    const std::string t = Trim(s);
    // The nine-digit limit keeps every accepted value far inside long long; an empty field passes
    // this check and is left to ReadNumber.
    if (t.size() > 9 || t.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const std::optional<long long> number = ReadNumber<long long>(t, {.whole = true});
    if (!number)
        return false;
    value = static_cast<unsigned long long>(*number);
    return true;
}

// The date may mix '/' and '-'; it is read as month, day, year, with the day not checked against
// the month. Text after a comma is the version of one to four dot-separated parts. "1.2.3" sets
// three parts and leaves the fourth as DriverVersion starts it; "1.2.3.4.5" still has text left
// after four parts and fails.
bool ParseDriverVer(const std::string& value, DriverVersion& out) {
    DriverVersion v;
    size_t comma = value.find(',');
    std::string date = Trim(Unquote(Trim(value.substr(0, comma))));
    unsigned long long fields[3];
    size_t pos = 0;
    for (int i = 0; i < 3; ++i) {
        // The third field runs to the end of the date, so trailing characters make ParseNumber
        // refuse it.
        size_t end = i < 2 ? date.find_first_of("/-", pos) : date.size();
        if (end == std::string::npos || !ParseNumber(date.substr(pos, end - pos), fields[i]))
            return false;
        pos = end + 1;
    }
    if (fields[0] < 1 || fields[0] > 12 || fields[1] < 1 || fields[1] > 31 || fields[2] < 1980 || fields[2] > 9999)
        return false;
    v.month = static_cast<int>(fields[0]);
    v.day = static_cast<int>(fields[1]);
    v.year = static_cast<int>(fields[2]);
    if (comma != std::string::npos) {
        std::string version = Trim(Unquote(Trim(value.substr(comma + 1))));
        pos = 0;
        for (int i = 0; i < 4 && pos <= version.size(); ++i) {
            size_t end = version.find('.', pos);
            if (end == std::string::npos)
                end = version.size();
            if (!ParseNumber(version.substr(pos, end - pos), v.parts[i]))
                return false;
            pos = end + 1;
        }
        if (pos <= version.size())
            return false; // more than four parts
    }
    out = v;
    return true;
}

// 0, or the errno that opening, checking or reading the file gave.
int ReadInfFile(const std::string& path, std::string& bytes) {
    // Non-blocking, so a FIFO under the file's name cannot stall the installer.
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno;
    // Non-regular files, directories and files over the limit are refused before any byte is read.
    struct stat st {};
    int result = 0;
    if (fstat(fd, &st) != 0)
        result = errno;
    else if (S_ISDIR(st.st_mode))
        result = EISDIR;
    else if (!S_ISREG(st.st_mode))
        result = EINVAL;
    else if (st.st_size > MaxInfBytes)
        result = EFBIG;
    bytes.clear();
    char buffer[65536];
    while (result == 0) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            result = errno;
        else if (n == 0)
            break;
        else if (bytes.size() + static_cast<size_t>(n) > static_cast<size_t>(MaxInfBytes))
            result = EFBIG; // grew while being read
        else
            bytes.append(buffer, static_cast<size_t>(n));
    }
    close(fd);
    return result;
}

// Written beside the target and renamed over it, so the store never holds half a file.
int WriteAtomically(const fs::path& target, const std::string& bytes) {
    // The hidden temporary file sits in the target's own folder, so rename stays on one file
    // system and replaces the target in one step.
    std::string temp = (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
    int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        return errno;
    int result = 0;
    if (fchmod(fd, 0644) != 0)
        result = errno;
    size_t done = 0;
    while (result == 0 && done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            result = errno;
        else
            done += static_cast<size_t>(n);
    }
    // fsync runs before the rename so the new name never points at contents not yet on disk.
    if (result == 0 && fsync(fd) != 0)
        result = errno;
    if (close(fd) != 0 && result == 0)
        result = errno;
    if (result == 0 && rename(temp.c_str(), target.c_str()) != 0)
        result = errno;
    // On any failure the temporary file is removed; the target is left untouched.
    if (result != 0)
        unlink(temp.c_str());
    return result;
}

// XDG_DATA_HOME counts only when it is absolute; then come HOME, the password entry, and finally
// /tmp.
std::string UserDataFolder() {
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/')
        return xdg;
    if (const char* home = std::getenv("HOME"); home && *home)
        return std::string(home) + "/.local/share";
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir && *pw->pw_dir)
        return std::string(pw->pw_dir) + "/.local/share";
    return "/tmp";
}
} // namespace

// The environment variable overrides the "Installer/DriverStore" setting, which overrides the
// default under the user data folder.
std::string DriverStoreFolder() {
    if (const char* dir = std::getenv("VELMORA_DRIVER_STORE"); dir && *dir)
        return dir;
    return SettingString("Installer", "DriverStore", UserDataFolder() + "/VelmoraStudio/DriverStore");
}

InfInfo ParseInf(const std::string& bytes) {
    InfInfo info;
    std::string text;
    if (!DecodeText(bytes, text))
        return info;
    bool inVersion = false;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos)
            end = text.size();
        std::string line = Trim(StripComment(text.substr(pos, end - pos)));
        pos = end + 1;
        if (line.empty())
            continue;
        // Section names compare without case. A header without ']' ends the Version section, and
        // keys in other sections are ignored.
        if (line.front() == '[') {
            size_t close = line.find(']');
            inVersion = close != std::string::npos && Lower(Trim(line.substr(1, close - 1))) == "version";
            continue;
        }
        size_t eq = line.find('=');
        if (!inVersion || eq == std::string::npos)
            continue;
        std::string key = Lower(Trim(line.substr(0, eq)));
        std::string value = Trim(line.substr(eq + 1));
        // Once a recognised signature is seen, valid stays true even if a later Signature line
        // differs.
        if (key == "signature") {
            std::string signature = Lower(Trim(Unquote(value)));
            if (signature == "$windows nt$" || signature == "$chicago$" || signature == "$windows 95$")
                info.valid = true;
        } else if (key == "driverver") {
            // A later DriverVer line decides hasDriverVer. If that line fails to parse, driverVer
            // keeps the earlier value but is marked absent.
            info.hasDriverVer = ParseDriverVer(value, info.driverVer);
        }
    }
    return info;
}

bool SetupCopyOEMInf(const std::string& sourceInfFileName, int oemSourceMediaType, unsigned copyStyle) {
    auto fail = [](int code) {
        errno = code;
        return false;
    };
    if (oemSourceMediaType != SPOST_NONE && oemSourceMediaType != SPOST_PATH)
        return fail(EINVAL);
    // Only the final name component is used, so a source in any folder lands directly in the
    // store.
    std::string name = fs::path(sourceInfFileName).filename().string();
    if (name.empty() || name == "." || name == "..")
        return fail(EINVAL);
    std::string bytes;
    if (int code = ReadInfFile(sourceInfFileName, bytes))
        return fail(code);
    InfInfo offered = ParseInf(bytes);
    if (!offered.valid)
        return fail(EINVAL);

    fs::path store = DriverStoreFolder();
    std::error_code ec;
    // A store path that exists but is a file fails with ENOTDIR instead of letting
    // create_directories report it.
    if (fs::exists(store, ec) && !fs::is_directory(store, ec))
        return fail(ENOTDIR);
    fs::create_directories(store, ec);
    if (ec)
        return fail(ec.value());
    fs::path target = store / name;

    if (copyStyle & SP_COPY_NEWER) {
        // Only a version both files state can prove the stored copy newer; a damaged stored
        // copy is replaced.
        std::string existingBytes;
        // A stored copy that cannot be read, or that parses as invalid or without a version, never
        // blocks the write.
        if (ReadInfFile(target.string(), existingBytes) == 0) {
            InfInfo existing = ParseInf(existingBytes);
            if (existing.valid && existing.hasDriverVer && offered.hasDriverVer &&
                offered.driverVer < existing.driverVer) {
                errno = 0;
                return true;
            }
        }
    }
    if (int code = WriteAtomically(target, bytes))
        return fail(code);
    errno = 0;
    return true;
}
