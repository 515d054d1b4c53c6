/*
 * Runs the built setup program as a child process with a chosen stdin, environment, working folder
 * and arguments, then checks its stdout, stderr, exit code, driver store contents and terminal
 * state. RunSetup copies the test's own environment, applies the Launch overrides and forks. It
 * points the child's standard streams at files in a scratch folder, or at a pseudo-terminal, and
 * after exec waits with a time limit. Everything it observes goes into an Outcome. Place puts each
 * kind of input file in the working folder, and the fixture gives every case a fresh folder and
 * store path. The expected output is two banner lines, one error line per failed file, a success
 * or failure line and, when a key can be read, that key's character code.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "TestEnvironment.h"

// Declared so RunSetup can copy the parent's environment as the base for the child's.
extern char** environ;

namespace fs = std::filesystem;

namespace {
// The program's first two output lines, expected verbatim before any result.
const std::string Line1 = "Install Serial Driver ...";
const std::string Line2 = "Please waite...";

// BackgroundTerminal: the program runs as a background job of the terminal's session.
enum class Input { Text, DevNull, Closed, Terminal, BackgroundTerminal };

// text is both the stdin file's contents for Input::Text and the bytes typed into the terminal for
// Input::Terminal. args follow the program path as argv[0].
struct Launch {
    std::string folder;
    Input input = Input::Text;
    std::string text = "q";
    std::vector<std::string> args;
    std::map<std::string, std::optional<std::string>> env; // nullopt removes the variable
};

// exitCode stays -1 unless the child finished and exited normally. finished stays false when the
// pty or fork failed, or when the 60-second limit ran out.
struct Outcome {
    bool finished = false;
    int exitCode = -1;
    std::string out;
    std::string err;
    std::string terminalEcho;      // what the terminal showed while waiting for the key
    bool terminalRestored = false; // canonical mode and echo back after the program ended
    // Set once the pty showed both ICANON and ECHO cleared while the program ran.
    bool sawRawTerminal = false;
};

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteFile(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// The note is added to the first comment line, so each file that Place writes carries its own name
// and the stored copy can be matched to its source.
std::string Inf(const std::string& driverVer = "08/16/2021,2.12.36.4", const std::string& note = "") {
    return "; FTDI bus driver" + note + "\r\n[Version]\r\nSignature=\"$Windows NT$\"\r\nClass=USB\r\n" +
           "DriverVer=" + driverVer + "\r\n\r\n[Manufacturer]\r\n%Ftdi%=FtdiHw,NTamd64\r\n";
}

// Ends every line, including the last, with a newline, matching output whose last printed line is
// also terminated.
std::string Lines(const std::vector<std::string>& lines) {
    std::string s;
    for (const auto& l : lines)
        s += l + "\n";
    return s;
}

// Waits without ever hanging the suite: a program that does not end is killed and reported.
bool WaitBounded(pid_t pid, int& status) {
    // Polls every 5 ms for up to 60 seconds. On timeout it sends SIGKILL and then does a blocking
    // waitpid, so the child is reaped and status is filled; it returns false so the test reports
    // the hang.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return false;
}

Outcome RunSetup(const Launch& launch) {
    Outcome outcome;
    // A separate scratch folder per run, so output files from several runs in one test never mix.
    std::string scratch = MakeTempFolder("run");
    std::string outPath = scratch + "/stdout", errPath = scratch + "/stderr", inPath = scratch + "/stdin";
    // The stdin file is written for every run, but only Input::Text opens it.
    WriteFile(inPath, launch.text);

    // Loading the environment into a map lets an override replace a key and nullopt erase it; the
    // map also sorts the final list.
    std::map<std::string, std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        size_t eq = entry.find('=');
        if (eq != std::string::npos)
            env[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    for (const auto& [key, value] : launch.env) {
        if (value)
            env[key] = *value;
        else
            env.erase(key);
    }
    // envp and argv point into the buffers of these strings, so the strings must outlive the
    // vectors. They do, through execve in the child, because fork copies the whole address space.
    std::vector<std::string> envStrings;
    for (const auto& [key, value] : env)
        envStrings.push_back(key + "=" + value);
    std::vector<char*> envp;
    for (auto& s : envStrings)
        envp.push_back(s.data());
    envp.push_back(nullptr);
    std::string program = USB_SERIAL_SETUP;
    std::vector<std::string> argStrings{program};
    argStrings.insert(argStrings.end(), launch.args.begin(), launch.args.end());
    std::vector<char*> argv;
    for (auto& s : argStrings)
        argv.push_back(s.data());
    argv.push_back(nullptr);

    int master = -1;
    std::string slaveName;
    // The pty is opened in the parent before fork, so the parent keeps the master to watch the
    // terminal mode and type the key. O_NOCTTY keeps the master from becoming the test process's
    // controlling terminal.
    bool terminal = launch.input == Input::Terminal || launch.input == Input::BackgroundTerminal;
    if (terminal) {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        // Returning here leaves finished false, so the calling test's ASSERT fails instead of
        // hanging.
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
            return outcome;
        slaveName = ptsname(master);
    }

    pid_t pid = fork();
    if (pid == 0) {
        // Exit code 126 marks a failed chdir, so it cannot be mistaken for the program's own 0 or
        // 1.
        if (chdir(launch.folder.c_str()) != 0)
            _exit(126);
        int in = -1;
        switch (launch.input) {
        case Input::Text:
            in = open(inPath.c_str(), O_RDONLY);
            break;
        case Input::DevNull:
            in = open("/dev/null", O_RDONLY);
            break;
        // in stays -1, so fd 0 is closed below and the program starts with no stdin at all.
        case Input::Closed:
            break;
        case Input::Terminal:
        case Input::BackgroundTerminal:
            setsid(); // the terminal becomes the program's own, as in a console window
            in = open(slaveName.c_str(), O_RDWR);
            // The child drops its copy of the master, so only the parent holds it.
            close(master);
            break;
        }
        // If fd 0 was free, open may have returned 0 itself; closing it then would throw away the
        // new stdin.
        if (in >= 0) {
            dup2(in, STDIN_FILENO);
            if (in != STDIN_FILENO)
                close(in);
        } else {
            close(STDIN_FILENO);
        }
        // stdout and stderr go to files in the scratch folder, which the parent reads after the
        // run.
        int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(out, STDOUT_FILENO);
        dup2(err, STDERR_FILENO);
        // The intermediate process stays session leader in the terminal's foreground group, while
        // the grandchild calls setpgid to form its own background group. A background read from
        // the terminal would stop the job, which the test below must not see. The grandchild's
        // exit code is passed through; 125 means the fork or wait failed, or the grandchild ended
        // by a signal.
        if (launch.input == Input::BackgroundTerminal) {
            // This process stays the terminal's foreground job; the program gets a group of its own.
            pid_t job = fork();
            if (job == 0) {
                setpgid(0, 0);
                execve(program.c_str(), argv.data(), envp.data());
                _exit(127);
            }
            int jobStatus = 0;
            if (job < 0 || waitpid(job, &jobStatus, 0) != job || !WIFEXITED(jobStatus))
                _exit(125);
            _exit(WEXITSTATUS(jobStatus));
        }
        // 127 is reached only when execve fails.
        execve(program.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    if (pid < 0)
        return outcome;

    int status = 0;
    // Polls every 2 ms until the program turns off both canonical mode and echo, or exits. Typing
    // earlier would let the line discipline echo the key and hold it back until a newline.
    if (launch.input == Input::Terminal) {
        // The key goes in once the program has taken the terminal out of line mode.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        bool exited = false;
        while (std::chrono::steady_clock::now() < deadline) {
            termios t{};
            if (tcgetattr(master, &t) == 0 && !(t.c_lflag & (ICANON | ECHO))) {
                outcome.sawRawTerminal = true;
                break;
            }
            if (waitpid(pid, &status, WNOHANG) == pid) {
                exited = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        if (!exited) {
            // The key is written only after raw mode was seen; otherwise WaitBounded alone decides
            // the outcome. (void)! discards write's result.
            if (outcome.sawRawTerminal)
                (void)!write(master, launch.text.data(), launch.text.size());
            outcome.finished = WaitBounded(pid, status);
        } else {
            outcome.finished = true;
        }
    } else if (terminal) {
        outcome.finished = WaitBounded(pid, status);
    }
    if (terminal) {
        termios after{};
        // Restored means both ICANON and ECHO are set again on the terminal after the program
        // ended.
        outcome.terminalRestored = tcgetattr(master, &after) == 0 && (after.c_lflag & ICANON) && (after.c_lflag & ECHO);
        // Non-blocking, so the loop drains whatever the terminal buffered and stops at EAGAIN
        // instead of blocking; anything echoed while the program waited ends up in terminalEcho.
        fcntl(master, F_SETFL, O_NONBLOCK);
        char buffer[256];
        ssize_t n;
        while ((n = read(master, buffer, sizeof buffer)) > 0)
            outcome.terminalEcho.append(buffer, static_cast<size_t>(n));
        close(master);
    } else {
        outcome.finished = WaitBounded(pid, status);
    }
    // A child killed by a signal or by the time limit keeps exitCode -1.
    if (outcome.finished && WIFEXITED(status))
        outcome.exitCode = WEXITSTATUS(status);
    outcome.out = ReadFile(outPath);
    outcome.err = ReadFile(errPath);
    return outcome;
}

enum class Kind { Absent, Valid, NotInf, Binary, Folder };

// Absent writes nothing. NotInf has no [Version] section. Binary passes the explicit length 40 so
// the embedded NULs and the [Version] text after them are kept. The literal is split after \x7f so
// the following letters are not read as more hex digits of that escape.
void Place(const fs::path& path, Kind kind) {
    switch (kind) {
    case Kind::Absent:
        break;
    case Kind::Valid:
        WriteFile(path, Inf("08/16/2021,2.12.36.4", " " + path.filename().string()));
        break;
    case Kind::NotInf:
        WriteFile(path, "[Strings]\r\nFtdi=\"FTDI\"\r\n");
        break;
    case Kind::Binary:
        WriteFile(path, std::string("\x7f"
                                    "ELF\x02\x01\x01\0\0\0[Version]\nSignature=$Chicago$\n",
                                    40));
        break;
    case Kind::Folder:
        fs::create_directory(path);
        break;
    }
}

// errorLines lists the expected error lines in output order; an empty list means the run should
// succeed.
struct InstallCase {
    const char* name;
    Kind bus;
    Kind port;
    std::vector<std::string> errorLines;
};

// The DriverDtore subfolder does not exist at first, so the program must create it when it stores
// a file.
class UsbSerialSetupTest : public ::testing::Test {
protected:
    void SetUp() override { FreshFolders(); }
    void FreshFolders() {
        folder = MakeTempFolder("cwd");
        store = MakeTempFolder("store") + "/DriverStore";
    }
    // Each run gets the fixture's store through the environment variable, so the test can inspect
    // what was written.
    Launch Default(Input input = Input::Text) const {
        Launch l;
        l.folder = folder;
        l.input = input;
        l.env["VELMORA_DRIVER_STORE"] = store;
        return l;
    }
    std::string folder;
    std::string store;
};

// The numbers are Linux errno values: 2 for a missing file (ENOENT), 22 for text that is not a
// driver information file or is binary (EINVAL), 21 for a folder (EISDIR). The bus file is
// reported before the port file. A failure of one file does not stop the other from being stored.
TEST_F(UsbSerialSetupTest, ReportsEachFileAndTheOutcome) {
    const InstallCase cases[] = {
        {"both present", Kind::Valid, Kind::Valid, {}},
        {"bus missing", Kind::Absent, Kind::Valid, {"Install FTDIBus Error Code is :2"}},
        {"port missing", Kind::Valid, Kind::Absent, {"Install FTDIPort Error Code is :2"}},
        {"both missing",
         Kind::Absent,
         Kind::Absent,
         {"Install FTDIBus Error Code is :2", "Install FTDIPort Error Code is :2"}},
        {"bus without a signature", Kind::NotInf, Kind::Valid, {"Install FTDIBus Error Code is :22"}},
        {"port is binary", Kind::Valid, Kind::Binary, {"Install FTDIPort Error Code is :22"}},
        {"bus is a folder", Kind::Folder, Kind::Valid, {"Install FTDIBus Error Code is :21"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FreshFolders();
        Place(fs::path(folder) / "ftdibus.inf", c.bus);
        Place(fs::path(folder) / "ftdiport.inf", c.port);
        bool success = c.errorLines.empty();

        Outcome run = RunSetup(Default());

        ASSERT_TRUE(run.finished);
        std::vector<std::string> expected{Line1, Line2};
        expected.insert(expected.end(), c.errorLines.begin(), c.errorLines.end());
        expected.push_back(success ? "Install Success!" : "Install Failed!");
        expected.push_back("113"); // 'q'
        EXPECT_EQ(run.out, Lines(expected));
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.exitCode, success ? 0 : 1);
        // A valid file must be stored byte for byte; any other kind must leave no stored file.
        for (auto [name, kind] : {std::pair{"ftdibus.inf", c.bus}, std::pair{"ftdiport.inf", c.port}}) {
            fs::path stored = fs::path(store) / name;
            if (kind == Kind::Valid)
                EXPECT_EQ(ReadFile(stored), ReadFile(fs::path(folder) / name)) << name;
            else
                EXPECT_FALSE(fs::exists(stored)) << name;
        }
    }
}

// With stdin at /dev/null or closed, no key line is printed, and the program must end instead of
// waiting.
TEST_F(UsbSerialSetupTest, EndsWithoutAKeyWhenThereIsNoInput) {
    for (Input input : {Input::DevNull, Input::Closed}) {
        for (bool present : {true, false}) {
            SCOPED_TRACE(std::string(input == Input::Closed ? "closed" : "/dev/null") +
                         (present ? ", files present" : ", files missing"));
            FreshFolders();
            if (present) {
                Place(fs::path(folder) / "ftdibus.inf", Kind::Valid);
                Place(fs::path(folder) / "ftdiport.inf", Kind::Valid);
            }
            Outcome run = RunSetup(Default(input));
            ASSERT_TRUE(run.finished) << "the program waited for a key that cannot come";
            if (present) {
                EXPECT_EQ(run.out, Lines({Line1, Line2, "Install Success!"}));
                EXPECT_EQ(run.exitCode, 0);
            } else {
                EXPECT_EQ(run.out, Lines({Line1, Line2, "Install FTDIBus Error Code is :2",
                                          "Install FTDIPort Error Code is :2", "Install Failed!"}));
                EXPECT_EQ(run.exitCode, 1);
            }
        }
    }
}

// The key k has character code 107. An empty terminalEcho shows the key was read without being
// echoed, and the terminal mode must be restored afterwards.
TEST_F(UsbSerialSetupTest, ReadsOneKeyFromATerminalWithoutEcho) {
    Place(fs::path(folder) / "ftdibus.inf", Kind::Valid);
    Place(fs::path(folder) / "ftdiport.inf", Kind::Valid);
    Launch launch = Default(Input::Terminal);
    launch.text = "k"; // no Enter: a single key ends the wait

    Outcome run = RunSetup(launch);

    ASSERT_TRUE(run.sawRawTerminal);
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.out, Lines({Line1, Line2, "Install Success!", "107"}));
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.terminalEcho, "");
    EXPECT_TRUE(run.terminalRestored);
}

// No key line is expected, because a job in the background cannot read from the terminal.
TEST_F(UsbSerialSetupTest, DoesNotWaitOnATerminalItRunsBehind) {
    Place(fs::path(folder) / "ftdibus.inf", Kind::Valid);
    Place(fs::path(folder) / "ftdiport.inf", Kind::Valid);

    Outcome run = RunSetup(Default(Input::BackgroundTerminal));

    ASSERT_TRUE(run.finished) << "a background job reading the terminal is stopped";
    EXPECT_EQ(run.out, Lines({Line1, Line2, "Install Success!"}));
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(run.terminalRestored) << "the foreground job's terminal was changed";
}

// Six path components of 60 characters each, plus separators and the temp folder, give more than
// 360 characters.
TEST_F(UsbSerialSetupTest, WorksFromAFolderWithAPathLongerThan260Characters) {
    fs::path deep = folder;
    for (int i = 0; i < 6; ++i)
        deep /= std::string(60, static_cast<char>('a' + i));
    fs::create_directories(deep);
    ASSERT_GT(deep.string().size(), 360u);
    Place(deep / "ftdibus.inf", Kind::Valid);
    Place(deep / "ftdiport.inf", Kind::Valid);
    Launch launch = Default();
    launch.folder = deep.string();

    Outcome run = RunSetup(launch);

    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.out, Lines({Line1, Line2, "Install Success!", "113"}));
    EXPECT_EQ(ReadFile(fs::path(store) / "ftdiport.inf"), ReadFile(deep / "ftdiport.inf"));
}

// The arguments look like options and a file name but must change nothing. Enter is read as a key
// and printed as 10.
TEST_F(UsbSerialSetupTest, IgnoresItsArguments) {
    Place(fs::path(folder) / "ftdibus.inf", Kind::Valid);
    Place(fs::path(folder) / "ftdiport.inf", Kind::Valid);
    Launch launch = Default();
    launch.args = {"--help", "/uninstall", "ftdiport.inf"};
    launch.text = "\n";

    Outcome run = RunSetup(launch);

    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.out, Lines({Line1, Line2, "Install Success!", "10"}));
    EXPECT_EQ(run.exitCode, 0);
}

TEST_F(UsbSerialSetupTest, KeepsANewerStoredFileAndReplacesAnOlderOne) {
    WriteFile(fs::path(folder) / "ftdibus.inf", Inf("08/16/2021,2.12.36.4", " offered"));
    WriteFile(fs::path(folder) / "ftdiport.inf", Inf("08/16/2021,2.12.36.4", " offered"));
    fs::create_directories(store);
    const std::string newerBus = Inf("01/05/2023,2.12.36.4", " stored");
    WriteFile(fs::path(store) / "ftdibus.inf", newerBus);
    WriteFile(fs::path(store) / "ftdiport.inf", Inf("08/16/2021,2.12.28.0", " stored"));

    Outcome run = RunSetup(Default());

    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.out, Lines({Line1, Line2, "Install Success!", "113"}));
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(ReadFile(fs::path(store) / "ftdibus.inf"), newerBus);
    EXPECT_EQ(ReadFile(fs::path(store) / "ftdiport.inf"), ReadFile(fs::path(folder) / "ftdiport.inf"));
}

// With the store variable removed, the first run has no settings file and is expected to use a
// fixed subfolder under XDG_DATA_HOME. The settings file written before the second run names
// another folder under [Installer], and that run must store there. Both runs use the same source
// files.
TEST_F(UsbSerialSetupTest, FindsTheDriverStoreInTheSettingsOrUnderTheUserDataFolder) {
    Place(fs::path(folder) / "ftdibus.inf", Kind::Valid);
    Place(fs::path(folder) / "ftdiport.inf", Kind::Valid);
    std::string config = MakeTempFolder("config");
    std::string data = MakeTempFolder("data");
    std::string configured = MakeTempFolder("configured") + "/Drivers";
    Launch launch = Default();
    launch.env["VELMORA_DRIVER_STORE"] = std::nullopt;
    launch.env["VELMORA_CONFIG_DIR"] = config;
    launch.env["XDG_DATA_HOME"] = data;

    Outcome byDefault = RunSetup(launch);
    WriteFile(fs::path(config) / "VelmoraStudio.ini", "[Installer]\nDriverStore=" + configured + "\n");
    Outcome bySetting = RunSetup(launch);

    ASSERT_TRUE(byDefault.finished && bySetting.finished);
    EXPECT_EQ(byDefault.exitCode, 0);
    EXPECT_EQ(bySetting.exitCode, 0);
    for (const char* name : {"ftdibus.inf", "ftdiport.inf"}) {
        EXPECT_TRUE(fs::is_regular_file(fs::path(data) / "VelmoraStudio/DriverStore" / name)) << name;
        EXPECT_TRUE(fs::is_regular_file(fs::path(configured) / name)) << name;
    }
}

// A regular file sits where the store folder should be. Each file then fails with 20 (ENOTDIR on
// Linux), but the key is still read and printed.
TEST_F(UsbSerialSetupTest, FailsWhenTheDriverStoreIsNotAFolder) {
    Place(fs::path(folder) / "ftdibus.inf", Kind::Valid);
    Place(fs::path(folder) / "ftdiport.inf", Kind::Valid);
    fs::create_directories(fs::path(store).parent_path());
    WriteFile(store, "a file where the store should be");

    Outcome run = RunSetup(Default());

    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.out, Lines({Line1, Line2, "Install FTDIBus Error Code is :20", "Install FTDIPort Error Code is :20",
                              "Install Failed!", "113"}));
    EXPECT_EQ(run.exitCode, 1);
}
} // namespace
