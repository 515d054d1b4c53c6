#pragma once
// "ecmaster.log": one plain-text log, truncated at each open. A line is the local time as
// "%Y-%m-%d <%H:%M:%S>  " with the message written over its last character, then a line feed;
// every line is flushed at once.

void ecmaster_log_enable(int enable);
// 0; -1 logging is off (nothing happens); -2 the file cannot be created. Without a path the
// last path is opened again.
int ecmaster_log_open(const char* path);
// 0; -1 logging is off; -2 no open file. A message longer than 253 characters less the stamp
// is dropped and the line holds the stamp alone.
int ecmaster_log(const char* format, ...) __attribute__((format(printf, 1, 2)));
int ecmaster_log_close();
