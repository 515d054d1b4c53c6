/*
 * Builds once, on first call, a fixed-size copy of the core's axis wave channels narrowed to
 * 16-bit fields, so each quantity keeps its core index as its row.
 */
#include "WaveChannelTable.h"

#include "core/AxisWaveChannels.h"

const std::array<WaveChannelItem, WaveChannelTableRows>& WaveChannelTable() {
    static const std::array<WaveChannelItem, WaveChannelTableRows> table = [] {
        std::array<WaveChannelItem, WaveChannelTableRows> rows{};
        // Rows past the core table stay blank: empty name, no mask, no register.
        for (auto& r : rows)
            r = {"", 0, 0, 0, 0};
        for (std::size_t i = 0; i < AxisWaveChannelTable.size(); ++i) {
            const WaveChannelRow& s = AxisWaveChannelTable[i];
            rows[i] = {s.name, static_cast<std::uint16_t>(s.categoryMask),
                       static_cast<std::uint16_t>(s.registerAddress), static_cast<std::uint16_t>(s.widthBytes),
                       static_cast<std::uint16_t>(s.itemNumber)};
        }
        return rows;
    }();
    return table;
}
