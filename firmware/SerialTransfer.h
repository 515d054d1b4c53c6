#pragma once
// Loading a checked build into the serial bootloaders: the new one (0x2780 block: whole or in
// 128 KiB segments with a verdict per segment) and the old one (0x1300 block: erase, data at
// 0x1200, single or two-part over stations 2, 3, 4 and 0). Runs on the download window's
// transfer worker; what the user sees goes through the reporter.
#include <cstdint>
#include <functional>
#include <string>

#include "core/LinkResult.h"
#include "firmware/BootloaderProtocol.h"
#include "firmware/FirmwareCatalogue.h"
#include "firmware/FirmwareImage.h"

// What became of a build's image: ready for the drive; not fetched (the server or its database
// failed); or fetched and refused by its checksum. Failures have been shown by whoever prepared it.
enum class ImageOutcome { Ready, NotFetched, Refused };

// How a transfer ended, as the status line shows it: only Success may leave the bar full.
enum class TransferVerdict { Success, Failure };

struct TransferReporter {
    std::function<void(const std::string&)> log;
    std::function<void(const std::string&)> status;
    std::function<void(int)> percent;
    std::function<void(bool)> waitCursor;
    // Fetches the selected build's part into image, checks it against its stored checksum and
    // reports failures itself.
    std::function<ImageOutcome(FirmwarePart, PreparedFirmware& image)> prepare;
    // Counts the download (and reads the list again); false after a reported failure.
    std::function<bool()> countDownload;
    int seriesIdentifier = 0; // for the online check after the new bootloader's success
};

constexpr int BlockWords = 128;

// Erase wait of the old bootloader, in ms before scaling, for the flash kind and the image's
// byte size as stored; 0 for no wait.
int EraseWaitMs(int flashKind, std::size_t imageBytes);

// How long the new bootloader may stay in states other than 3 ("writing") before the transfer
// counts as failed: [Firmware] StatePollLimitMs, default 60000.
int NewBootStateLimitMs();

TransferVerdict TransferToNewBootloader(const TransferReporter& reporter);
TransferVerdict TransferToOldBootloader(const TransferReporter& reporter);
TransferVerdict TransferTwoPartToOldBootloader(const TransferReporter& reporter);
