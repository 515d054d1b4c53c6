#include "ConsoleKey.h"

#include <cerrno>
#include <csignal>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {
termios savedTerminal{};
volatile sig_atomic_t terminalRaw = 0;

// A signal that ends the wait must not leave the user's terminal without echo.
void RestoreAndRethrow(int sig) {
    if (terminalRaw)
        tcsetattr(STDIN_FILENO, TCSANOW, &savedTerminal);
    signal(sig, SIG_DFL);
    raise(sig);
}

std::optional<int> ReadOneByte() {
    for (;;) {
        unsigned char c = 0;
        ssize_t n = read(STDIN_FILENO, &c, 1);
        if (n == 1)
            return c;
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // Standard input was left non-blocking by whoever shares it: wait for it here.
            pollfd p{STDIN_FILENO, POLLIN, 0};
            if (poll(&p, 1, -1) >= 0 || errno == EINTR)
                continue;
        }
        return std::nullopt; // end of input, closed or unreadable: nothing to wait for
    }
}
} // namespace

std::optional<int> ReadKeyNoEcho() {
    if (!isatty(STDIN_FILENO))
        return ReadOneByte();
    // A job in the background would be stopped by the terminal on reading; there is no key for it.
    pid_t foreground = tcgetpgrp(STDIN_FILENO);
    if (foreground != -1 && foreground != getpgrp())
        return std::nullopt;
    if (tcgetattr(STDIN_FILENO, &savedTerminal) != 0)
        return ReadOneByte();

    struct sigaction restore {};
    restore.sa_handler = RestoreAndRethrow;
    sigemptyset(&restore.sa_mask);
    struct sigaction oldTerm {
    }, oldHup{};
    sigaction(SIGTERM, &restore, &oldTerm);
    sigaction(SIGHUP, &restore, &oldHup);

    // Ctrl+C arrives as key 3, as a console key read gives it, instead of killing the program
    // with the terminal still raw.
    termios raw = savedTerminal;
    raw.c_lflag &= ~(ICANON | ECHO | ISIG);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    std::optional<int> key;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0) {
        terminalRaw = 1;
        key = ReadOneByte();
        tcsetattr(STDIN_FILENO, TCSANOW, &savedTerminal);
        terminalRaw = 0;
    } else {
        key = ReadOneByte();
    }
    sigaction(SIGTERM, &oldTerm, nullptr);
    sigaction(SIGHUP, &oldHup, nullptr);
    return key;
}
