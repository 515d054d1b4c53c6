#pragma once
// Menu and toolbar commands by their command id. The main frame builds its menus and routes every
// triggered command id here; the commands and their gates register themselves, and tool windows
// built later plug in through the same table.
#include <functional>
#include <map>

class CommandTable {
public:
    using Handler = std::function<void()>;
    using EnableCheck = std::function<bool()>;

    static CommandTable& Instance();

    void Register(int commandId, Handler handler, EnableCheck enabled = {});
    bool Has(int commandId) const;
    // Runs the command; false when no handler is registered for the id.
    bool Run(int commandId) const;
    // True when registered and (no check or the check passes).
    bool IsEnabled(int commandId) const;
    void Clear();

private:
    struct Entry {
        Handler handler;
        EnableCheck enabled;
    };
    std::map<int, Entry> entries_;
};
