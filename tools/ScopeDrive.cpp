/*
 * Works out the oscilloscope's register addresses for the connected drive's layout and reads the
 * drive's two scope settings. The layout comes from the shared program state: the long-frame
 * family wins first, then the axis count decides. In the multi-axis and long-frame layouts the
 * command and data blocks sit at fixed offsets from a section base address; for a single axis they
 * are at fixed addresses.
 */
#include "ScopeDrive.h"

#include <cstdio>

#include "WaveChannelTable.h"
#include "core/DriveFamilies.h"
#include "core/DriveLink.h"
#include "core/ProgramState.h"
#include "platform/MessageBox.h"

std::atomic<int> ScopeP901{100};
std::atomic<int> ScopeP907{1250};

namespace {
int AxisBase(int axis) {
    const auto bases = SectionBaseAddresses.Get();
    // Each axis takes FamilySectionCount entries: with a count of 4, axis 3 takes entry 8. An
    // entry outside the table, axis 0 among them, gives base 0.
    const int entry = (axis - 1) * FamilySectionCount.load();
    if (entry < 0 || entry >= static_cast<int>(bases.size()))
        return 0;
    return bases[static_cast<std::size_t>(entry)];
}
} // namespace

WaveLayout CurrentWaveLayout() {
    if (LongFrameFamily.load())
        return WaveLayout::LongFrame;
    return AxisCount.load() >= 2 ? WaveLayout::MultiAxis : WaveLayout::SingleAxis;
}

std::uint16_t WaveCommandBlock(WaveLayout layout, int axis) {
    switch (layout) {
    case WaveLayout::LongFrame:
        return static_cast<std::uint16_t>(AxisBase(axis) + 0x7D0);
    case WaveLayout::MultiAxis:
        return static_cast<std::uint16_t>(AxisBase(axis) + 0x770);
    default:
        return 0x1100;
    }
}

std::uint16_t WaveDataBlock(WaveLayout layout) {
    switch (layout) {
    case WaveLayout::LongFrame:
        // The data block follows axis 1's base, whatever axis is recorded.
        return static_cast<std::uint16_t>(AxisBase(1) + 0x7D2);
    case WaveLayout::MultiAxis:
        return static_cast<std::uint16_t>(AxisBase(1) + 0x775);
    default:
        return 0x1300;
    }
}

std::uint8_t WavePollStation(WaveLayout layout) {
    return layout == WaveLayout::LongFrame ? 1 : 0;
}

std::array<std::uint16_t, 5> WaveChannelRecord(WaveLayout layout, int channel, int row, int axis, bool enabled) {
    const WaveChannelItem& item =
        WaveChannelTable()[static_cast<std::size_t>(row >= 0 && row < WaveChannelTableRows ? row : 0)];
    std::uint16_t source;
    switch (layout) {
    case WaveLayout::LongFrame:
        // Each axis adds 0x800: for axis 2 the source is itemNumber + 0x800 + 0x2640.
        source = static_cast<std::uint16_t>(item.itemNumber + (axis - 1) * 0x800 + 0x2640);
        break;
    case WaveLayout::MultiAxis:
        source = static_cast<std::uint16_t>(item.registerAxis1 + (axis - 1) * 0x800);
        break;
    default:
        source = item.itemNumber;
        break;
    }
    return {WaveConfigureCommand, static_cast<std::uint16_t>(channel), source, item.widthBytes,
            static_cast<std::uint16_t>(enabled ? 1 : 0)};
}

const char* ScopeLinkText(LinkResult result) {
    switch (result) {
    case 131:
        return "通讯超时";
    case 133:
        return "写入异常";
    case 134:
        return "读取异常";
    default:
        return "";
    }
}

namespace {
// One drive value: the default stays unless the read answers with 0.
void ReadValue(std::uint16_t reg, std::atomic<int>& value, int divisor) {
    std::uint16_t word = 0;
    const std::optional<LinkResult> read = ScopeLinkCall([&] { return ReadHoldingRegisters(0, reg, 1, &word); });
    if (!read)
        return; // the link is gone: the window closes with its own text
    const LinkResult r = *read;
    if (r == LinkDone) {
        // Integer division: with a divisor of 10, a word of 12500 gives 1250. A result that is
        // neither LinkDone nor a link failure leaves the default, with no message.
        value = word / divisor;
        return;
    }
    if (IsLinkFailure(r)) {
        WaveRecordState = -1;
        const char* text = r == 131 ? "串口通讯超时" : r == 133 ? "串口写入异常" : "串口读取异常";
        ShowMessageBox(text, ApplicationTitle, MbIcon::Warning);
    }
}
} // namespace

void ReadScopeDriveValues() {
    // Offline, P907 stays 1250 and P901 keeps what it held. Online, each is reset to its default
    // (100, then 500) just before its read, so a failed read leaves that default.
    ScopeP907 = 1250;
    if (!DriveOnline)
        return;
    const WaveLayout layout = CurrentWaveLayout();
    const int section = SectionBaseAddresses.Get()[WaveSettingSectionEntry];
    ScopeP901 = 100;
    ReadValue(layout == WaveLayout::SingleAxis ? 0x5901 : static_cast<std::uint16_t>(section + 1), ScopeP901, 1);
    // Only a read that answered 0 gets here, since a failed read leaves 100.
    if (ScopeP901 == 0) {
        char text[128];
        std::snprintf(text, sizeof text, "伺服内部参数P901设定值(%d)\n超出允许范围!", 0);
        ShowMessageBox(text, ApplicationTitle, MbIcon::Warning);
        ScopeP901 = 100;
    }
    ScopeP907 = 500;
    ReadValue(layout == WaveLayout::SingleAxis ? 0x5907 : static_cast<std::uint16_t>(section + 7), ScopeP907,
              layout == WaveLayout::LongFrame ? 10 : 1);
}
