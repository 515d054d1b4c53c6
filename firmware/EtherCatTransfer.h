#pragma once
// "FOE mode": every drive on an EtherCAT bus loaded at once. The drives are asked into their
// bootloaders (0x5FF0), confirmed there (0x5F00), told length and checksum (0x5F09, 0x5F0A),
// sent the image as the FoE file "test" in BOOT, started (0x5F0B), waited for (0x5F0C) and
// finally read back at 0x2003. All bus work goes through the card-control facade; the facade
// is reached through EtherCatFacade so the logic can be tried against a scripted bus.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "firmware/FirmwareImage.h"
#include "firmware/SerialTransfer.h"

struct CardControlSettings;

class EtherCatFacade {
public:
    virtual ~EtherCatFacade() = default;
    virtual int Init(const CardControlSettings& settings, std::string& errorText) = 0;
    virtual int Boot(const CardControlSettings& settings, std::string& errorText) = 0;
    virtual int UnInit() = 0;
    virtual int SdoRead(int axis, std::uint16_t index, std::uint8_t subIndex, int size, void* data,
                        std::string& errorText) = 0;
    virtual int SdoWrite(int axis, std::uint16_t index, std::uint8_t subIndex, int size, const void* data,
                         std::string& errorText) = 0;
    virtual int FoeWrite(int slave, const char* fileName, std::uint32_t password, const void* data, int size) = 0;
    virtual int GetSlaveCount() = 0;
    virtual int GetSlaveFirstAxis(int slave) = 0;
    virtual int SetSlaveState(int slave, int state, std::string& errorText) = 0;
    virtual int GetAdapterList(std::vector<std::string>& list) = 0;
};
// The program's one facade (g_CardControl); tests put their own in its place.
EtherCatFacade& DownloadFacade();
EtherCatFacade* SetDownloadFacade(EtherCatFacade* facade);

// The device name of an adapter-list line: the text after its last ": " (Linux interface
// names); empty for a line without one.
std::string AdapterDeviceName(const std::string& line);

// Fills the settings, then Init on each listed adapter until one works: the last Init result,
// or -2 when none did (the list call's result when the list is empty).
int StartEtherCat(EtherCatFacade& bus, CardControlSettings& settings,
                  const std::function<void(const std::string&)>& log);

// Chip words 0x5F04 .. 0x5F08 of the drive's first axis (axis counted from 0).
bool ReadEtherCatChipUid(EtherCatFacade& bus, int axis, ChipUid& out,
                         const std::function<void(const std::string&)>& log);

struct EtherCatTransferHooks {
    TransferReporter report; // log, status, percent, wait cursor, counter
    // Lists the chip's builds and selects the newest; false after a reported failure.
    std::function<bool(std::uint64_t chipKey)> selectNewestForChip;
    // The selected build's image, checked against its stored checksum with this chip's key.
    std::function<ImageOutcome(std::uint64_t chipKey, PreparedFirmware& image)> prepareForChip;
};

// The bootloader's word for "running the bootloader" at 0x5F00, and the FoE file's name.
constexpr std::uint32_t EtherCatBootloaderMark = 0xFFFF;

TransferVerdict TransferOverEtherCat(EtherCatFacade& bus, const CardControlSettings& settings, int slaveCount,
                                     const EtherCatTransferHooks& hooks);
