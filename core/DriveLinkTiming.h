#pragma once
// The drive link's waits and limits: the settings that shorten or lengthen them, and the fixed
// figures of the line. Used by the link's engine and by its callers (through DriveLink.h).
#include <chrono>

// Waits of the link, in ms, with their defaults; section "Timing" of the settings overrides
// them (tests shorten them there). A reply wait is the longest the master waits for an answer:
// it takes the answer as soon as the length the answer announces is in (an answer still arriving
// when the wait ends is read to its end); a write whose first send met silence listens on for
// one more wait before it goes again (a write sent again is applied twice, and a loaded computer
// hands the line's bytes over late). With FixedReplyWait=1 it waits the whole wait after
// every send and then judges what arrived, for a drive that needs the pause; both modes keep the
// same guards against answers out of step.
constexpr const char* LinkTimingSection = "Timing";
constexpr const char* ReplyWaitKey = "ReplyWaitMs";             // 30
constexpr const char* FastReplyWaitKey = "FastReplyWaitMs";     // 10, while DownloadFastTiming
constexpr const char* BulkReplyWaitKey = "BulkReplyWaitMs";     // 65, while BulkReadMode
constexpr const char* QueuedWriteWaitKey = "QueuedWriteWaitMs"; // 1000, a write queued during a recording
constexpr const char* FixedReplyWaitKey = "FixedReplyWait";     // 0
// After a read some of whose sends the drive left unanswered while it answered a later one, the
// next other request waits at most this long after the last such send for those answers, so
// that none is taken for its own; a write's late echoes are all alike and are told by their
// bytes instead, until the drive has once sent an answer to an earlier send. Those of a request
// the drive never answered are waited for only once the drive answers again within this time.
// No answer is expected later than this: a command (WriteKind::Command) whose send met silence
// goes again only once it has passed, and a recording poll's sends that met silence owe their
// answers this long after the poll's last send.
constexpr const char* LateAnswerKey = "LateAnswerMs"; // 500
constexpr int DefaultLateAnswerMs = 500;
// A recording poll whose every send met silence listens on for its answers until this long after
// its first send before it fails: a computer that stalls holds the line's bytes and then delivers
// them in one lump, while a drive that stopped answering sends nothing. A recording ends for the
// link only this long after the drive's last answer (or at once when the adapter is pulled).
constexpr const char* RecordingSilenceKey = "RecordingSilenceMs"; // 2000
constexpr int DefaultRecordingSilenceMs = 2000;
constexpr int MinimumReplyWaitMs = 1;
constexpr int MinimumQueuedWriteWaitMs = 30; // one recording poll
constexpr int DefaultReplyWaitMs = 30;
constexpr int DefaultFastReplyWaitMs = 10;
constexpr int DefaultBulkReplyWaitMs = 65;
constexpr int DefaultQueuedWriteWaitMs = 1000;
// The line stays quiet this long between the end of an answer (or a time-out) and the next
// send: the Modbus-RTU inter-frame time above 19200 baud.
constexpr std::chrono::microseconds InterFrameQuiet{1750};
// Sends of one request before it gives up.
constexpr int LinkAttempts = 8;
// Words a bulk read hands to its caller at most.
constexpr int BulkReadMaxWords = 4136;
