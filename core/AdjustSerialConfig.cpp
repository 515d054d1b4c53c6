#include "AdjustSerialConfig.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/utsname.h>
#include <system_error>
#include <unistd.h>

#include "platform/MessageBox.h"
#include "platform/Settings.h"

namespace fs = std::filesystem;

namespace {

// Whole write or failure; EINTR is retried so a signal does not count as a refused setting.
bool WriteAttribute(const std::string& path, const std::string& text) {
    // No O_CREAT: a device without the attribute is a failure, not a new file.
    int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = true;
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    // sysfs reports a rejected value at write or at close.
    if (::close(fd) != 0)
        ok = false;
    return ok;
}

} // namespace

bool CAdjustSerialConfig::EnumerateSubkeys(const std::string& folder) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec)
        return false;
    std::vector<std::string> names;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec)
            return false;
        std::string name = it->path().filename().string();
        // Besides its ports, a driver folder holds files (bind, uevent ...) and the "module"
        // link, which also leads to a folder.
        if (name == "module")
            continue;
        std::error_code typeError;
        if (fs::is_directory(it->path(), typeError))
            names.push_back(std::move(name));
    }
    // The kernel lists in no fixed order; sorted, the adapters are set in port order.
    std::sort(names.begin(), names.end());
    subkeyNames.insert(subkeyNames.end(), names.begin(), names.end());
    return true;
}

bool CAdjustSerialConfig::SetValueUnderSubkeys(const std::string& baseFolder, const std::string& suffix,
                                               const std::string& valueName, std::uint32_t value) {
    bool result = true;
    const std::string base = SysfsRoot() + "/" + baseFolder;
    if (!EnumerateSubkeys(base))
        result = false;
    const std::string text = std::to_string(value) + "\n";
    for (const std::string& name : subkeyNames) {
        std::string path = base;
        if (!path.empty() && path.back() != '/')
            path += '/';
        path += name + suffix + "/" + valueName;
        if (!WriteAttribute(path, text))
            result = false;
    }
    return result;
}

std::string SysfsRoot() {
    std::string root = SettingString("Paths", "SysfsRoot", "/sys");
    while (root.size() > 1 && root.back() == '/')
        root.pop_back();
    return root;
}

std::string KernelModulesFolder() {
    utsname u{};
    std::string fallback = "/lib/modules/";
    if (uname(&u) == 0)
        fallback += u.release;
    return SettingString("Paths", "KernelModules", fallback);
}

bool KernelCarriesFtdiDriver() {
    std::error_code ec;
    if (fs::exists(SysfsRoot() + "/module/ftdi_sio", ec))
        return true;
    // modules.builtin names the drivers built in, modules.dep every loadable one.
    for (const char* list : {"modules.builtin", "modules.dep"}) {
        std::ifstream in(KernelModulesFolder() + "/" + list);
        std::string line;
        while (std::getline(in, line)) {
            const std::string path = line.substr(0, line.find(':'));
            const std::size_t slash = path.rfind('/');
            const std::string file = path.substr(slash == std::string::npos ? 0 : slash + 1);
            if (file.rfind("ftdi_sio.ko", 0) == 0) // also .ko.xz, .ko.zst
                return true;
        }
    }
    return false;
}

bool AdjustAdapterLatency() {
    std::error_code ec;
    if (!fs::exists(SysfsRoot() + "/" + FtdiDriverFolder, ec))
        return KernelCarriesFtdiDriver();
    CAdjustSerialConfig config;
    return config.SetValueUnderSubkeys(FtdiDriverFolder, "", LatencyTimerAttribute, AdapterLatencyMs);
}

bool AdjustAdapterLatencyOrWarn() {
    if (AdjustAdapterLatency())
        return true;
    ShowMessageBox(LatencyWarningText, ApplicationTitle, MbIcon::Warning, MbButtons::Ok);
    return false;
}
