/*
 * Keeps one process-wide map from command id to a handler and an optional enable check. Register
 * replaces any earlier entry for the same id.
 */
#include "CommandTable.h"

CommandTable& CommandTable::Instance() {
    static CommandTable table;
    return table;
}

void CommandTable::Register(int commandId, Handler handler, EnableCheck enabled) {
    entries_[commandId] = Entry{std::move(handler), std::move(enabled)};
}

bool CommandTable::Has(int commandId) const { return entries_.count(commandId) != 0; }

bool CommandTable::Run(int commandId) const {
    auto it = entries_.find(commandId);
    if (it == entries_.end() || !it->second.handler)
        return false;
    Handler handler = it->second.handler; // a command may re-register itself while it runs
    handler();
    return true;
}

bool CommandTable::IsEnabled(int commandId) const {
    auto it = entries_.find(commandId);
    // A missing check counts as enabled; an id that was never registered is always disabled.
    return it != entries_.end() && (!it->second.enabled || it->second.enabled());
}

void CommandTable::Clear() { entries_.clear(); }
