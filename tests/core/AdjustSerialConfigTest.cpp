/*
 * Tests the adapter latency adjustment against a fake sysfs tree in temporary folders. FakeSysfs
 * lays out a driver folder with links to port folders and points the settings at that tree. The
 * tests then call CAdjustSerialConfig or AdjustAdapterLatencyOrWarn and read back each port's
 * latency_timer. The parameterised suite checks that every settable port ends at 2 while the
 * result is true only when all ports were set. Other tests cover enumeration order, the single
 * warning box, the kernel checks made when no driver folder exists, and how the sysfs root setting
 * is read.
 */
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

#include "MessageBoxRecorder.h"
#include "TestEnvironment.h"
#include "core/AdjustSerialConfig.h"
#include "platform/Settings.h"

namespace fs = std::filesystem;

namespace {

// Good has a writable attribute holding 16. AttributeIsFolder makes the write fail even for root.
// NoAttribute has no file at all.
enum class Port { Good, AttributeIsFolder, NoAttribute };

std::string ReadText(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A sysfs tree as the kernel lays it out: the driver folder holds links to the port folders,
// besides its control files and the link to its module. Tests run as root, so a port that
// refuses the write is built by structure: its attribute is a folder.
class FakeSysfs {
public:
    // moduleLists, when given, becomes modules.dep. The settings text replaces earlier settings
    // and points SysfsRoot (with a trailing slash) and KernelModules at the two temporary folders.
    explicit FakeSysfs(bool withDriver, const std::string& moduleLists = {})
        : root_(MakeTempFolder("sysfs")), modules_(MakeTempFolder("modules")) {
        fs::create_directories(root_ / "devices");
        if (withDriver) {
            fs::create_directories(root_ / "module/ftdi_sio");
            fs::create_directories(Driver());
            std::ofstream(Driver() / "bind") << "";
            std::ofstream(Driver() / "uevent") << "DRIVER=ftdi_sio\n";
            // The module link sits in the driver folder beside bind, uevent and the port links,
            // which the enumeration test expects to be left out.
            fs::create_directory_symlink(root_ / "module/ftdi_sio", Driver() / "module");
        }
        if (!moduleLists.empty())
            std::ofstream(modules_ / "modules.dep") << moduleLists;
        UseSettingsText("[Paths]\nSysfsRoot=" + root_.string() + "/\nKernelModules=" + modules_.string() + "\n");
    }
    fs::path Root() const { return root_; }
    fs::path Modules() const { return modules_; }
    fs::path Driver() const { return root_ / "bus/usb-serial/drivers/ftdi_sio"; }

    fs::path AddPort(const std::string& name, Port kind) {
        // Every port's folder lies under one USB interface folder, and the driver folder gets a
        // link named after the port.
        fs::path device = root_ / "devices/usb1/1-1:1.0" / name;
        fs::create_directories(device);
        if (kind == Port::Good)
            std::ofstream(device / "latency_timer") << "16\n";
        else if (kind == Port::AttributeIsFolder)
            fs::create_directories(device / "latency_timer");
        fs::create_directory_symlink(device, Driver() / name);
        // The attribute path is returned even when it was not created, so the NoAttribute check
        // can assert that it stays absent.
        return device / "latency_timer";
    }

private:
    fs::path root_;
    fs::path modules_;
};

struct LatencyCase {
    const char* name;
    bool driver;
    std::vector<Port> ports;
    bool expected;
};

// googletest prints a case this way in failure messages.
void PrintTo(const LatencyCase& c, std::ostream* os) {
    *os << c.name << (c.expected ? " -> succeeds" : " -> fails");
}

class AdjustSerialConfigCases : public ::testing::TestWithParam<LatencyCase> {};

TEST_P(AdjustSerialConfigCases, SetsEveryPortItCanAndReportsAllOrNothing) {
    const LatencyCase& c = GetParam();
    FakeSysfs sysfs(c.driver);
    std::vector<std::pair<Port, fs::path>> ports;
    // Ports are named ttyUSB0, ttyUSB1 and so on, in the order the case lists them.
    for (std::size_t i = 0; i < c.ports.size(); ++i)
        ports.emplace_back(c.ports[i], sysfs.AddPort("ttyUSB" + std::to_string(i), c.ports[i]));

    CAdjustSerialConfig config;
    // A driver folder with no ports counts as success, and a missing driver folder counts as
    // failure.
    EXPECT_EQ(config.SetValueUnderSubkeys(FtdiDriverFolder, "", LatencyTimerAttribute, AdapterLatencyMs), c.expected);

    // subkeyNames counts every port found, whether writable or not.
    EXPECT_EQ(config.subkeyNames.size(), c.ports.size());
    for (auto& [kind, attribute] : ports) {
        if (kind == Port::Good)
            EXPECT_EQ(ReadText(attribute), "2\n") << attribute;
        else if (kind == Port::NoAttribute)
            EXPECT_FALSE(fs::exists(attribute)) << "the attribute must not be created";
        else
            EXPECT_TRUE(fs::is_directory(attribute));
    }
}

// The last argument names each instance after the case's name field.
INSTANTIATE_TEST_SUITE_P(
    FakeTree, AdjustSerialConfigCases,
    ::testing::Values(LatencyCase{"NoDriverFolder", false, {}, false}, LatencyCase{"NoPorts", true, {}, true},
                      LatencyCase{"TwoUnwritable", true, {Port::AttributeIsFolder, Port::AttributeIsFolder}, false},
                      LatencyCase{"OneGoodOneWithoutAttribute", true, {Port::Good, Port::NoAttribute}, false},
                      LatencyCase{"OneUnwritableBeforeAGoodOne", true, {Port::AttributeIsFolder, Port::Good}, false},
                      LatencyCase{"TwoGood", true, {Port::Good, Port::Good}, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AdjustSerialConfig, EnumeratesOnlyThePortsOfTheDriverInOrder) {
    FakeSysfs sysfs(true);
    // The ports are added out of order, and the expected list is sorted.
    sysfs.AddPort("ttyUSB1", Port::Good);
    sysfs.AddPort("ttyUSB0", Port::Good);
    CAdjustSerialConfig config;
    ASSERT_TRUE(config.EnumerateSubkeys(sysfs.Driver().string()));
    EXPECT_EQ(config.subkeyNames, (std::vector<std::string>{"ttyUSB0", "ttyUSB1"}));
}

TEST(AdjustSerialConfig, StartUpStepWarnsOnceWhenAPortCannotBeSet) {
    FakeSysfs sysfs(true);
    fs::path good = sysfs.AddPort("ttyUSB0", Port::Good);
    sysfs.AddPort("ttyUSB1", Port::NoAttribute);
    MessageBoxRecorder boxes;
    // The latency warning is expected once and is answered with IDOK.
    boxes.Expect(LatencyWarningText, IDOK);
    EXPECT_FALSE(AdjustAdapterLatencyOrWarn());
    boxes.VerifyAllShown();
    EXPECT_EQ(boxes.Count(), 1);
    // The good port is still set even though the call returns false.
    EXPECT_EQ(ReadText(good), "2\n");
}

TEST(AdjustSerialConfig, StartUpStepIsSilentWhenEveryPortIsSet) {
    FakeSysfs sysfs(true);
    fs::path port = sysfs.AddPort("ttyUSB0", Port::Good);
    MessageBoxRecorder boxes;
    EXPECT_TRUE(AdjustAdapterLatencyOrWarn());
    EXPECT_EQ(boxes.Count(), 0);
    EXPECT_EQ(ReadText(port), "2\n");
}

struct KernelCase {
    const char* what;
    std::string moduleDep;
    std::string builtin;
    bool loadedModuleFolder;
    bool expected;
};

// Without the driver's folder no adapter is there to set: a kernel that carries the driver
// needs nothing (no warning), a kernel without it gets the warning.
TEST(AdjustSerialConfig, WithoutAnAdapterOnlyAKernelWithoutTheDriverWarns) {
    // The driver can show up as a key in modules.dep (compressed name), as a line in
    // modules.builtin, or as a loaded module folder. The not_ftdi_sio.ko entry must not match just
    // because it contains the name.
    const KernelCase cases[] = {
        {"loadable module", "kernel/drivers/usb/serial/ftdi_sio.ko.xz: kernel/drivers/usb/serial/usbserial.ko.xz\n", "",
         false, true},
        {"built in", "kernel/drivers/usb/serial/cp210x.ko:\n", "kernel/drivers/usb/serial/ftdi_sio.ko\n", false, true},
        {"loaded, folder in sysfs", "", "", true, true},
        {"other serial drivers only", "kernel/drivers/usb/serial/cp210x.ko:\nkernel/x/not_ftdi_sio.ko:\n", "", false,
         false},
        {"no module lists at all", "", "", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeSysfs sysfs(false, c.moduleDep);
        // modules.builtin is written only for the case that lists it.
        if (!c.builtin.empty())
            std::ofstream(sysfs.Modules() / "modules.builtin") << c.builtin;
        if (c.loadedModuleFolder)
            fs::create_directories(sysfs.Root() / "module/ftdi_sio");
        MessageBoxRecorder boxes;
        boxes.AnswerAllWith(IDOK);
        EXPECT_EQ(AdjustAdapterLatencyOrWarn(), c.expected);
        EXPECT_EQ(boxes.Count(), c.expected ? 0 : 1);
    }
}

TEST(AdjustSerialConfig, SysfsRootDefaultsToTheKernelsAndDropsTrailingSlashes) {
    // Empty settings give the default /sys, and every trailing slash is dropped, so /tmp/x//
    // becomes /tmp/x.
    UseSettingsText("");
    EXPECT_EQ(SysfsRoot(), "/sys");
    UseSettingsText("[Paths]\nSysfsRoot=/tmp/x//\n");
    EXPECT_EQ(SysfsRoot(), "/tmp/x");
}

} // namespace
