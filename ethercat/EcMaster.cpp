#include "EcMaster.h"

#include <cstdio>

#include "EcBase.h"
#include "EcSettings.h"

std::atomic<int> ecmaster_state{0};
std::atomic<bool> ecmaster_run{false};

namespace {
std::atomic<int> axisTotal{0};
std::atomic<bool> checkPending{false};
std::atomic<void (*)()> closeHook{nullptr};

int Fail(char* message, int size, const char* text, int code) {
    if (message && size > 0)
        std::snprintf(message, static_cast<std::size_t>(size), "%s", text);
    return code;
}

// Requests the state with acknowledge for all slaves up to `attempts` times.
bool RequestAll(std::uint16_t state, int attempts) {
    for (int i = 0; i < attempts; ++i) {
        ec_readstate();
        ec_slave[0].state = static_cast<std::uint16_t>(state | EC_STATE_ACK);
        ec_writestate(0);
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
void ecmaster_set_close_hook(void (*hook)()) {
    closeHook = hook;
}

int ecmaster_boot(const char* adapterName, char* message, int messageSize) {
    if (!adapterName || !*adapterName)
        return Fail(message, messageSize, "网卡选择不正确!", -2);
    if (ec_init(adapterName) <= 0)
        return Fail(message, messageSize, "无法打开指定的网卡!", -3);
    ecmaster_state = 3;
    ec_slavecount = 0;
    axisTotal = 0;
    ec_config_init(0);
    ec_sleep_ms(EcScanSettleMs());
    if (ec_slavecount <= 0)
        return Fail(message, messageSize, "没有发现从站!", -4);
    ecmaster_state = 20;
    int result = 0;
    const char* text = nullptr;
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
    if (text)
        Fail(message, messageSize, text, result);
    ecmaster_check_state();
    return result;
}

int ecmaster_set_state(int slave, int state, char* message, int messageSize) {
    if (slave < 0 || slave > ec_slavecount)
        return Fail(message, messageSize, "ecmaster failed to enter state !", -40);
    for (int i = 0; i < 2; ++i) {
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
    if (!ecmaster_run) {
        checkPending = true;
        int before = ecmaster_state;
        if (before >= 10) {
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
    if (ec_slavecount <= 0) {
        ecmaster_state = 10;
    } else if (ecmaster_state > 10) {
        ecmaster_print("\nRequest init state for all slaves\n");
        failed = !RequestAll(EC_STATE_INIT, 2);
        ecmaster_state = 10;
    }
    if (auto hook = closeHook.load())
        hook();
    ec_sleep_ms(EcCloseWaitMs());
    ec_close();
    ec_slavecount = 0;
    axisTotal = 0;
    ecmaster_state = 0;
    if (failed)
        return Fail(message, messageSize, "ecmaster failed to enter INIT state !", -1);
    return 0;
}
