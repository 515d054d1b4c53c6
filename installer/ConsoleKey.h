#pragma once
// One key from standard input without echo, as a console program waits for "press any key".
#include <optional>

// The key's character code, or nothing when there is no key to wait for: end of input, standard
// input closed or unreadable, or a terminal owned by another foreground job. A terminal is put
// into raw mode only for the read and restored afterwards (also when a signal ends the wait).
std::optional<int> ReadKeyNoEcho();
