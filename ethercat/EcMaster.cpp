/*
 * Brings the EtherCAT bus up through the library's scan, mapping and distributed-clock calls. It
 * keeps the axis tables that number the axes of recognised drives across all slaves, and gives
 * per-axis access to SDO objects and to the mapped process-data records. ecmaster_start fills the
 * tables and installs ecmaster_map_pdo as each recognised drive's PO2SOconfig hook, so the tables
 * must be complete before ec_config_map runs the hooks. The image buffer holds the process data,
 * and ecmaster_rxpdo and ecmaster_txpdo return offsets into each slave's outputs and inputs within
 * it. Failures go through Fail, which puts a text in the caller's buffer and returns a negative
 * code.
 */
#include "EcMaster.h"

#include <array>
#include <cstdio>
#include <vector>

#include "DriveVendorIds.h"
#include "EcBase.h"
#include "EcCoe.h"
#include "EcCycle.h"
#include "EcFoe.h"
#include "EcMailbox.h"
#include "EcParam.h"
#include "EcProcessData.h"
#include "EcSettings.h"
#include "EcWorkingCopies.h"

std::atomic<int> ecmaster_state{0};
std::atomic<bool> ecmaster_run{false};
// One entry per axis slot; ecmaster_start sets every entry to -1 before each scan.
std::atomic<signed char> ecmaster_last_tag[300];

namespace {
// Number of axes assigned in the tables; ecmaster_axis_slave rejects any axis at or above it.
std::atomic<int> axisTotal{0};
std::atomic<bool> checkPending{false};

// Copies the text into the caller's buffer, cut to size-1 characters and terminated by snprintf; a
// null buffer or a size of zero or less skips the copy. Returning the code lets callers write
// return Fail(...).
int Fail(char* message, int size, const char* text, int code) {
    if (message && size > 0)
        std::snprintf(message, static_cast<std::size_t>(size), "%s", text);
    return code;
}

// axisSlave maps a global axis number to its 1-based slave index, slaveAxes holds each slave's
// axis count, and slaveFirstAxis holds each slave's first global axis, or -1 when it has none.
std::array<int, ECMASTER_MAX_AXES> axisSlave{};
std::array<int, EC_MAXSLAVE> slaveAxes{};
std::array<int, EC_MAXSLAVE> slaveFirstAxis{};
// Process image handed to ec_config_map; the 8-byte alignment applies to its start, and slaves'
// outputs and inputs point into it.
alignas(8) std::uint8_t image[ECMASTER_IMAGE_SIZE];

// Runs on every scan and on close, so axis numbering from an earlier bus never survives into a new
// one.
void ClearAxisTables() {
    axisSlave.fill(0);
    slaveAxes.fill(0);
    slaveFirstAxis.fill(-1);
    axisTotal = 0;
}

// One mapping entry: object index, subindex and bit length, packed by ecmaster_map_pdo as
// index<<16 | sub<<8 | bits. The Rx rows add up to 5x32+16+8 = 184 bits = 23 bytes and the Tx rows
// to 5x32+3x16+8 = 216 bits = 27 bytes, which matches ECMASTER_RXPDO_SIZE and ECMASTER_TXPDO_SIZE.
struct PdoRow {
    std::uint16_t index;
    std::uint8_t sub;
    std::uint8_t bits;
};
// Master to drive: the four target position words, digital outputs, control word, mode.
const PdoRow RxTemplate[] = {{0x607A, 0, 32}, {0x60FF, 0, 32}, {0x60B0, 0, 32}, {0x60B1, 0, 32},
                             {0x60FE, 1, 32}, {0x6040, 0, 16}, {0x6060, 0, 8}};
// Drive to master: the four actual position words, digital inputs, torque, error code, status
// word, mode display.
const PdoRow TxTemplate[] = {{0x60BA, 0, 32}, {0x60BB, 0, 32}, {0x60BC, 0, 32}, {0x60BD, 0, 32}, {0x60FD, 0, 32},
                             {0x6077, 0, 16}, {0x603F, 0, 16}, {0x6041, 0, 16}, {0x6061, 0, 8}};

// These helpers write to axis 0, so the index is not shifted; the write result is ignored.
void WriteU8(int slave, std::uint16_t index, std::uint8_t sub, std::uint8_t value) {
    ecmaster_sdo_write(slave, 0, index, sub, 1, &value);
}
void WriteU16(int slave, std::uint16_t index, std::uint8_t sub, std::uint16_t value) {
    // Little-endian byte order as CoE expects; for example 0x1600 becomes {0x00, 0x16}.
    std::uint8_t b[2] = {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8)};
    ecmaster_sdo_write(slave, 0, index, sub, 2, b);
}
void WriteU32(int slave, std::uint16_t index, std::uint8_t sub, std::uint32_t value) {
    std::uint8_t b[4];
    for (int i = 0; i < 4; ++i)
        b[i] = static_cast<std::uint8_t>(value >> (8 * i));
    ecmaster_sdo_write(slave, 0, index, sub, 4, b);
}

// Requests the state with acknowledge for all slaves up to `attempts` times.
bool RequestAll(std::uint16_t state, int attempts) {
    for (int i = 0; i < attempts; ++i) {
        // Refreshes the slaves' states before each new request.
        ec_readstate();
        // Slave 0 addresses all slaves. The acknowledge bit is sent with the state, so a slave
        // with an error indication is acknowledged by the same request.
        ec_slave[0].state = static_cast<std::uint16_t>(state | EC_STATE_ACK);
        ec_writestate(0);
        // The time-out setting is in milliseconds, and ec_statecheck is given microseconds.
        if (ec_statecheck(0, state, EcStateTimeoutMs() * 1000) == state)
            return true;
    }
    return false;
}
} // namespace

int ecmaster_print(const char*, ...) {
    return 0;
}

int ecmaster_slave_count() {
    return ec_slavecount;
}
int ecmaster_axis_total() {
    return axisTotal;
}
void ecmaster_set_axis_total(int axes) {
    axisTotal = axes;
}

int ecmaster_boot(const char* adapterName, char* message, int messageSize) {
    if (!adapterName || !*adapterName)
        return Fail(message, messageSize, "网卡选择不正确!", -2);
    if (ec_init(adapterName) <= 0)
        return Fail(message, messageSize, "无法打开指定的网卡!", -3);
    // Scanning phase of the state code; see the header for the values.
    ecmaster_state = 3;
    // Zeroed first so that a failed scan leaves the count at 0.
    ec_slavecount = 0;
    ClearAxisTables();
    ec_config_init(0);
    ec_sleep_ms(EcScanSettleMs());
    if (ec_slavecount <= 0)
        return Fail(message, messageSize, "没有发现从站!", -4);
    ecmaster_state = 20;
    int result = 0;
    const char* text = nullptr;
    // BOOT is requested only after every slave has reached INIT.
    if (!RequestAll(EC_STATE_INIT, 5)) {
        result = -40;
        text = "EtherCat总线无法进入INIT状态!";
    } else {
        ecmaster_print("all slaves reached INIT state\n");
        if (!RequestAll(EC_STATE_BOOT, 5)) {
            result = -40;
            text = "EtherCat总线无法进入BOOT状态!";
        }
    }
    // The message is written, but the function still refreshes the state code before it returns
    // the failure.
    if (text)
        Fail(message, messageSize, text, result);
    // Sets ecmaster_state from the slaves' real lowest state; for example, all slaves in BOOT
    // (0x03) gives 30.
    ecmaster_check_state();
    return result;
}

int ecmaster_set_state(int slave, int state, char* message, int messageSize) {
    // Slave 0 is accepted and means all slaves; the upper bound includes ec_slavecount because
    // slaves are numbered from 1.
    if (slave < 0 || slave > ec_slavecount)
        return Fail(message, messageSize, "ecmaster failed to enter state !", -40);
    for (int i = 0; i < 2; ++i) {
        // Unlike RequestAll, the acknowledge bit is not added, and ecmaster_state is not updated
        // on success.
        ec_slave[slave].state = static_cast<std::uint16_t>(state);
        ec_writestate(static_cast<std::uint16_t>(slave));
        if (ec_statecheck(static_cast<std::uint16_t>(slave), static_cast<std::uint16_t>(state),
                          EcStateTimeoutMs() * 1000) == state) {
            ecmaster_print("all slaves reached state\n");
            return 0;
        }
    }
    return Fail(message, messageSize, "ecmaster failed to enter state !", -40);
}

int ecmaster_check_state() {
    // Refreshes only while the cycle is not driving the axes, and only once the bus has passed the
    // scanning phase (code 10 or higher).
    if (!ecmaster_run) {
        checkPending = true;
        int before = ecmaster_state;
        if (before >= 10) {
            // ec_readstate gives the lowest state of all slaves. Masking with 0x0F drops the error
            // bit, so PRE-OP (0x02) gives 20 and SAFE-OP with an error (0x14) gives 40.
            int now = (ec_readstate() & 0x0F) * 10;
            ecmaster_state = now;
            return now != before ? 1 : 0;
        }
        return 0;
    }
    return 0;
}

int ecmaster_close(char* message, int messageSize) {
    bool failed = false;
    // INIT is requested only when there are slaves and the bus is above INIT. A failure is
    // remembered, but the shutdown still runs to the end.
    if (ec_slavecount <= 0) {
        ecmaster_state = 10;
    } else if (ecmaster_state > 10) {
        ecmaster_print("\nRequest init state for all slaves\n");
        failed = !RequestAll(EC_STATE_INIT, 2);
        ecmaster_state = 10;
    }
    // The cycle timer is stopped before the adapter is closed, and a wait follows in between.
    ecmaster_kill_timer();
    ec_sleep_ms(EcCloseWaitMs());
    ec_close();
    ec_slavecount = 0;
    ClearAxisTables();
    ecmaster_state = 0;
    if (failed)
        return Fail(message, messageSize, "ecmaster failed to enter INIT state !", -1);
    return 0;
}

int ecmaster_start(const char* adapterName, char* message, int messageSize) {
    // Cleared before any check, so a refused start never leaves the cycle exchanging.
    ecmaster_run = false;
    // Row 94 must lie in 1..999, the cycle must exceed 99 µs and the pulses per revolution must be
    // at least 1000. All three checks run before the adapter is opened.
    double servoPeriod = ecparam_get(94);
    if (servoPeriod < 1 || servoPeriod > 999)
        return Fail(message, messageSize, "ecparam p94 error !", -1);
    if (ecmaster_get_cycle_us() <= 99)
        return Fail(message, messageSize, "ecmaster cycle error !", -1);
    if (ecmaster_get_pulses() < 1000)
        return Fail(message, messageSize, "ecmaster pulse error !", -1);
    if (!adapterName || !*adapterName)
        return Fail(message, messageSize, "ecmaster adapter error !", -2);
    if (ec_init(adapterName) <= 0)
        return Fail(message, messageSize, "ecmaster adapter init failed !", -3);
    for (auto& tag : ecmaster_last_tag)
        tag = -1;
    ecmaster_state = 3;
    ec_slavecount = 0;
    ClearAxisTables();
    ec_config_init(0);
    ec_sleep_ms(EcScanSettleMs());
    if (ec_slavecount <= 0)
        return Fail(message, messageSize, "no slaves found !", -4);
    int total = 0;
    std::vector<ec_errort> unrecognised;
    // Slaves are numbered from 1. Slaves of other vendors get no axes and keep their own
    // PO2SOconfig.
    for (int n = 1; n <= ec_slavecount; ++n) {
        ec_slavet& s = ec_slave[n];
        if (s.eep_man != DriveVendorIdPrimary && s.eep_man != DriveVendorIdSecondary)
            continue;
        // The product code is the drive's number of axes; one that does not fit the tables
        // (or no drive has) leaves the slave unrecognised, noted in the error list.
        std::uint32_t axes = s.eep_id;
        // A drive reporting 0 axes passes this check: it gets no axis entries, but its hook still
        // runs and assigns no PDOs.
        if (axes > static_cast<std::uint32_t>(DriveMaxAxes) || total + static_cast<int>(axes) > ECMASTER_MAX_AXES) {
            // The error entry carries the slave number, a configuration-error type and the
            // rejected product code.
            unrecognised.push_back(
                {0, static_cast<std::uint16_t>(n), 0, 0, EC_ERR_TYPE_CONFIG_ERROR, static_cast<std::int32_t>(axes)});
            continue;
        }
        slaveAxes[n] = static_cast<int>(axes);
        // Example: a 2-axis drive at slave 1 and a 3-axis drive at slave 2 give slaveFirstAxis 0
        // and 2, axisSlave {1,1,2,2,2} and total 5.
        slaveFirstAxis[n] = total;
        for (std::uint32_t k = 0; k < axes; ++k)
            axisSlave[static_cast<std::size_t>(total) + k] = n;
        total += static_cast<int>(axes);
        s.PO2SOconfig = ecmaster_map_pdo;
    }
    axisTotal = total;
    ecmaster_state = 20;
    // Runs each recognised drive's ecmaster_map_pdo hook and lays the slaves' outputs and inputs
    // out in image.
    ec_config_map(image, sizeof image);
    // Entered after the mapping, whose hooks hand the list to the debug printer.
    for (const ec_errort& e : unrecognised)
        ec_pusherror(e);
    ecmaster_state = 21;
    // Configures distributed clocks once the mapping is done.
    ec_configdc();
    ecmaster_state = 22;
    ecmaster_state = 23;
    ecmaster_check_state();
    return 0;
}

int ecmaster_map_pdo(std::uint16_t slave) {
    // The check keeps the table read in bounds for a slave number outside the tables, which then
    // gets no axes.
    int n = slave < EC_MAXSLAVE ? slaveAxes[slave] : 0;
    // Both assignment counts are cleared before any entry is rewritten, and set to n only at the
    // end.
    WriteU8(slave, 0x1C12, 0, 0);
    WriteU8(slave, 0x1C13, 0, 0);
    for (int k = 0; k < n; ++k) {
        // Each local axis k uses objects shifted by 0x800·k and its own PDO objects 0x1600+16k and
        // 0x1A00+16k. For axis 1 these are 0x1610 and 0x1A10, and the target position 0x607A
        // becomes 0x687A.
        std::uint16_t shift = static_cast<std::uint16_t>(0x800 * k);
        std::uint16_t rx = static_cast<std::uint16_t>(0x1600 + 16 * k);
        std::uint16_t tx = static_cast<std::uint16_t>(0x1A00 + 16 * k);
        // Each mapping's count is cleared, its entries written from subindex 1, then the count is
        // set to the number of template rows (7 Rx, 9 Tx).
        WriteU8(slave, rx, 0, 0);
        std::uint8_t sub = 1;
        for (const PdoRow& r : RxTemplate)
            WriteU32(slave, rx, sub++,
                     static_cast<std::uint32_t>(static_cast<std::uint16_t>(r.index + shift)) << 16 | r.sub << 8 |
                         r.bits);
        WriteU8(slave, rx, 0, 7);
        WriteU8(slave, tx, 0, 0);
        sub = 1;
        for (const PdoRow& r : TxTemplate)
            WriteU32(slave, tx, sub++,
                     static_cast<std::uint32_t>(static_cast<std::uint16_t>(r.index + shift)) << 16 | r.sub << 8 |
                         r.bits);
        WriteU8(slave, tx, 0, 9);
        // Assignment subindex k+1 holds the PDO object of local axis k.
        WriteU16(slave, 0x1C12, static_cast<std::uint8_t>(k + 1), rx);
        WriteU16(slave, 0x1C13, static_cast<std::uint8_t>(k + 1), tx);
    }
    WriteU8(slave, 0x1C12, 0, static_cast<std::uint8_t>(n));
    WriteU8(slave, 0x1C13, 0, static_cast<std::uint8_t>(n));
    // Drains the library's error list through the debug printer while EcatError is set. The hook
    // always reports success.
    while (EcatError)
        ecmaster_print("%s", ec_elist2string().c_str());
    ecmaster_print("slave %d: process data mapped\n", slave);
    return 1;
}

int ecmaster_sdo_read(int slave, int axis, std::uint16_t index, std::uint8_t subindex, int size, void* data) {
    // Shifts the index to the given local axis of the slave; for axis 2, 0x2041 becomes 0x3041.
    std::uint16_t shifted = static_cast<std::uint16_t>(index + 0x800 * axis);
    int result = 0;
    for (int attempt = 0; attempt < 2; ++attempt) {
        // Reset on every attempt, because ec_SDOread overwrites it with the received size; the
        // received size is not passed back to the caller.
        int got = size;
        result = ec_SDOread(static_cast<std::uint16_t>(slave), shifted, subindex, false, &got, data,
                            EcMailboxTimeoutMs() * 1000);
        // A positive library result counts as success; after the last failed attempt the pause
        // still runs before returning.
        if (result > 0)
            break;
        ec_sleep_ms(EcSdoRetryPauseMs());
    }
    return result;
}

int ecmaster_sdo_write(int slave, int axis, std::uint16_t index, std::uint8_t subindex, int size, const void* data) {
    std::uint16_t shifted = static_cast<std::uint16_t>(index + 0x800 * axis);
    int result = 0;
    for (int attempt = 0; attempt < 3; ++attempt) {
        result = ec_SDOwrite(static_cast<std::uint16_t>(slave), shifted, subindex, false, size, data,
                             EcMailboxTimeoutMs() * 1000);
        if (result > 0)
            break;
        ec_sleep_ms(EcSdoRetryPauseMs());
    }
    return result;
}

int ecmaster_foe_write(int slave, const char* fileName, std::uint32_t password, const void* data, int size) {
    // Single attempt, with no index shift and no retry.
    return ec_FOEwrite(static_cast<std::uint16_t>(slave), fileName, password, size, data, EcMailboxTimeoutMs() * 1000);
}

int ecmaster_axis_slave(int axis) {
    // Returns 0 for a bad axis; real slaves are numbered from 1, so 0 never names one.
    return axis >= 0 && axis < axisTotal ? axisSlave[static_cast<std::size_t>(axis)] : 0;
}

int ecmaster_slave_first_axis(int slave) {
    return slave >= 1 && slave <= ec_slavecount && slaveAxes[slave] > 0 ? slaveFirstAxis[slave] : -1;
}

int ecmaster_slave_axes(int slave) {
    // -1 asks for the total of all slaves.
    if (slave == -1)
        return axisTotal;
    return slave >= 1 && slave <= ec_slavecount ? slaveAxes[slave] : 0;
}

std::uint8_t* ecmaster_rxpdo(int axis) {
    // An axis outside the table maps to slave 0 and is rejected here.
    int slave = ecmaster_axis_slave(axis);
    if (slave < 1 || slave > ec_slavecount || !ec_slave[slave].outputs)
        return nullptr;
    // k is the axis' position within its drive; record k begins at k times the record size.
    int k = axis - slaveFirstAxis[slave];
    // Checks that the whole record fits the slave's mapped output bytes; for a 2-axis drive with
    // 46 bytes, k=1 needs 46 ≤ 46 and is accepted.
    if (static_cast<std::uint32_t>((k + 1) * ECMASTER_RXPDO_SIZE) > ec_slave[slave].Obytes)
        return nullptr;
    return ec_slave[slave].outputs + ECMASTER_RXPDO_SIZE * k;
}

std::uint8_t* ecmaster_txpdo(int axis) {
    int slave = ecmaster_axis_slave(axis);
    if (slave < 1 || slave > ec_slavecount || !ec_slave[slave].inputs)
        return nullptr;
    int k = axis - slaveFirstAxis[slave];
    // Same bound as for outputs, applied to the 27-byte input records and Ibytes.
    if (static_cast<std::uint32_t>((k + 1) * ECMASTER_TXPDO_SIZE) > ec_slave[slave].Ibytes)
        return nullptr;
    return ec_slave[slave].inputs + ECMASTER_TXPDO_SIZE * k;
}

int ecmaster_stop(char* message, int messageSize) {
    // Servo off and the run flag are cleared before any state change is requested.
    ecmaster_svoff();
    ecmaster_run = false;
    // Capping at 79 makes ecmaster_motion_supervisor return at once from now on.
    if (ecmaster_state >= 80)
        ecmaster_state = 79;
    if (ec_slavecount <= 0) {
        ecmaster_state = 10;
        return 0;
    }
    // PRE-OP is requested only above code 20. If it fails, the state code is left as it was and -2
    // is returned.
    if (ecmaster_state > 20) {
        if (!RequestAll(EC_STATE_PRE_OP, 2))
            return Fail(message, messageSize, "ecmaster failed to enter PO state !", -2);
        ecmaster_state = 20;
    }
    return 0;
}
