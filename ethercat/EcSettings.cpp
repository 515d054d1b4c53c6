/*
 * Reads each wait from the EtherCAT section with its default and clamps it to between zero and
 * that wait's ceiling.
 */
#include "EcSettings.h"

#include <algorithm>

#include "platform/Settings.h"

namespace {
// Example: a stored -5 gives 0, and a stored 20000000 for FrameTimeoutUs gives 10000000. The clamp
// happens before the cast to int.
int Bounded(const char* key, long long fallback, long long max) {
    long long v = SettingInt(EtherCatSection, key, fallback);
    return static_cast<int>(std::clamp<long long>(v, 0, max));
}
} // namespace

int EcFrameTimeoutUs() {
    return Bounded("FrameTimeoutUs", 30000, 10000000);
}
int EcEepromTimeoutUs() {
    return Bounded("EepromTimeoutUs", 20000, 10000000);
}
int EcScanSettleMs() {
    return Bounded("ScanSettleMs", 2000, 600000);
}
int EcStateTimeoutMs() {
    return Bounded("StateTimeoutMs", 2000, 600000);
}
int EcCloseWaitMs() {
    return Bounded("CloseWaitMs", 100, 600000);
}
int EcMailboxSendTimeoutUs() {
    return Bounded("MailboxSendTimeoutUs", 40000, 10000000);
}
int EcMailboxReceiveTimeoutUs() {
    return Bounded("MailboxReceiveTimeoutUs", 700000, 60000000);
}
int EcMailboxTimeoutMs() {
    return Bounded("MailboxTimeoutMs", 700, 600000);
}
int EcSdoRetryPauseMs() {
    return Bounded("SdoRetryPauseMs", 100, 600000);
}
