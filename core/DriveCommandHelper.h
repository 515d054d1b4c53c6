#pragma once
// The auxiliary drive commands: save to EEPROM, factory settings, manufacturer settings of one
// axis and parameter take-effect. Each writes a command word to the family's command register
// and waits for the done word in the register after it (the command word with its bytes
// exchanged for 0xF0xx commands, its one's complement otherwise), then clears the exchange.
// The operations run on the calling (GUI) thread and answer 1 for done, 0 for failed. A vanished
// port surfaces as CSerialException, which the callers turn into their link-lost path.
//
// Waits ("[Timing]"): CommandHandshakeMs 5000 (polled handshake), HandshakePollPauseMs 20 (events
// handled between two polls), EepromWaitMs 600, FactoryResetWaitMs 3000, RecoveryCommandWaitMs
// 2000, RecoveryReadWaitMs 3000, TakeEffectWaitMs 300.
#include <cstdint>

#include "LinkResult.h"

enum class CommandLayout {
    A, // multi-axis family 144 or 136: 0x276C / 0x276D, polled
    B, // other multi-axis families: 0x276C / 0x276D, fixed waits
    C, // single-axis family 1 to 6: 0x27FE / 0x27FF, polled, clears the command register
    D, // every other drive: 0x1100 / 0x1101, polled
};

// The layout for the current AxisCount and DeviceFamily.
CommandLayout CurrentCommandLayout();

class DriveCommandHelper {
public:
    int station = 0;         // only its low byte is used
    std::uint16_t reply = 0; // status word of the fixed-wait reads, kept between calls

    int WriteEeprom();
    int RestoreFactorySettings();
    int RecoverManufacturerSettings();
    int CommitParameterChange();

private:
    std::uint8_t Station() const { return static_cast<std::uint8_t>(station & 0xFF); }
    int PolledHandshake(std::uint16_t commandRegister, std::uint16_t command, std::uint16_t done,
                        std::uint16_t clearRegister);
    int FixedWaitHandshake(std::uint16_t command, std::uint16_t done, int waitMs);
    int TakeEffectWithWaits(std::uint16_t commandRegister, bool clearStatusRegister);
};

// The link-result box of the command handshakes: "通讯超时", "写入异常" or "读取异常" for 131,
// 133 and 134 in a plain box; other results count as done and show nothing.
void ShowCommandLinkError(LinkResult r);

// The main frame's command object (manufacturer recovery).
extern DriveCommandHelper RecoveryCommandHelper;
