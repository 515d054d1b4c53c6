#pragma once
// The master's fixed waits, section "EtherCAT" of the program's settings. The defaults are
// the waits a drive on the bus needs; tests shorten them there.
#include <string>

constexpr const char* EtherCatSection = "EtherCAT";

// Wait for a datagram's return (FrameTimeoutUs, 30000).
int EcFrameTimeoutUs();
// Wait for the EEPROM interface (EepromTimeoutUs, 20000).
int EcEepromTimeoutUs();
// Pause after a scan before states are requested (ScanSettleMs, 2000).
int EcScanSettleMs();
// Wait for the slaves to report a requested state (StateTimeoutMs, 2000).
int EcStateTimeoutMs();
// Wait until a slave takes a mailbox request (MailboxSendTimeoutUs, 40000).
int EcMailboxSendTimeoutUs();
// Wait for a mailbox answer when the caller names none (MailboxReceiveTimeoutUs, 700000).
int EcMailboxReceiveTimeoutUs();
// Wait of one SDO or FoE exchange of the ecmaster module (MailboxTimeoutMs, 700).
int EcMailboxTimeoutMs();
// Pause after a failed SDO attempt (SdoRetryPauseMs, 100).
int EcSdoRetryPauseMs();
// Pause inside the master's close before the adapter goes (CloseWaitMs, 100).
int EcCloseWaitMs();
