/*
 * Wraps the C-style ecmaster, ecparam and adapter functions behind one global object. Boot or Init
 * opens the log and brings the bus up, the SDO, FoE and slave-state calls then work on it, and
 * UnInit takes it down and closes the log. Failures come back as small negative codes, with the
 * master's message or a fixed text in errorText. Row 70 of the parameter table holds the
 * remembered adapter name: Init rewrites an ini file when the adapter differs from it, and
 * GetAdapterList puts that adapter first.
 */
#include "CardControlKT.h"

#include <cstdio>
#include <strings.h>

#include "EcAdapters.h"
#include "EcBase.h"
#include "EcCycle.h"
#include "EcLog.h"
#include "EcMaster.h"
#include "EcMotion.h"
#include "EcParam.h"
#include "platform/Paths.h"

CCardControlKT g_CardControl;
CardControlSettings g_CardControlSettings;

namespace {
constexpr int MessageSize = 256;

// Boot and Init both open the log, so either may be the first call; the file lies in the program's
// writable folder.
void OpenLog(const CardControlSettings& settings) {
    ecmaster_log_enable(settings.logEnable);
    std::string path = WritableProgramFolder() + "ecmaster.log";
    ecmaster_log_open(path.c_str());
}
} // namespace

int CCardControlKT::Boot(const CardControlSettings& settings, std::string& errorText) {
    OpenLog(settings);
    ecmaster_log("CCardControlKT::Boot(0): Start ...");
    // The buffer starts empty, so errorText gets an empty string if the call writes no message.
    char message[MessageSize] = "";
    int ret = ecmaster_boot(settings.adapterName.c_str(), message, sizeof message);
    if (ret < 0) {
        errorText = message;
        ecmaster_log("CCardControlKT::Boot(2): ret=%d, error_str=%s", ret, message);
        return -1;
    }
    ecmaster_log("CCardControlKT::Boot(3) ok!");
    return 0;
}

int CCardControlKT::Init(const CardControlSettings& settings, std::string& errorText) {
    OpenLog(settings);
    ecmaster_log("CCardControlKT::Init() Start ...");
    // Rows 30 and 31 get the settings' speed and acceleration scaled by the quotient of rows 95
    // and 96, row 98 gets a fixed 8000 and row 8 the brake mode. The first row that is refused
    // stops Init with its own code, before ecmaster_init runs.
    double mmPerPulse = ecparam_get(95) / ecparam_get(96);
    if (ecparam_set(30, settings.maxSpeed * mmPerPulse) != 0) {
        errorText = "initParam: vel_max setting failed !";
        return -2;
    }
    if (ecparam_set(31, settings.maxAcceleration * mmPerPulse) != 0) {
        errorText = "initParam: acc_max setting failed !";
        return -3;
    }
    if (ecparam_set(98, 8000) != 0) {
        errorText = "initParam: cycle_us setting failed !";
        return -4;
    }
    if (ecparam_set(8, settings.brakeMode) != 0) {
        errorText = "initParam: brake_mode setting failed !";
        return -5;
    }
    ecmaster_log("CCardControlKT::Init(1) ok!");
    ecmaster_init();
    ecmaster_log("CCardControlKT::Init(2) ok!");
    ecmaster_motion_init();
    ecmaster_log("CCardControlKT::Init(3) ok!");
    ecmaster_log("CCardControlKT::Init(4) ok!");
    char message[MessageSize] = "";
    int ret = ecmaster_start(settings.adapterName.c_str(), message, sizeof message);
    // A start that answers -4 is tried once more with a fresh message; any other negative result,
    // or a second failure, ends Init with -7.
    if (ret == -4) {
        ecmaster_log("CCardControlKT::Init(5): ret=%d, error_str=%s", ret, message);
        message[0] = '\0';
        ret = ecmaster_start(settings.adapterName.c_str(), message, sizeof message);
    }
    if (ret < 0) {
        errorText = message;
        ecmaster_log("CCardControlKT::Init(5): ret=%d, error_str=%s", ret, message);
        return -7;
    }
    ecmaster_log("CCardControlKT::Init(5) ok!");
    // The comparison ignores case. For adapter eth1 the truncated file holds its heading and the
    // line "70:  1    ;eth1". A file that cannot be opened is passed over, and Init still returns
    // 0.
    if (strcasecmp(settings.adapterName.c_str(), ecparam_text(70)) != 0) {
        std::string path = WritableProgramFolder() + "CardControlKT.ini";
        if (std::FILE* f = std::fopen(path.c_str(), "wt+")) {
            std::fprintf(f, ";CardControlKT.ini\n\n");
            std::fprintf(f, "%2d:  1    ;%s\n", 70, settings.adapterName.c_str());
            std::fclose(f);
        }
    }
    ecmaster_log("CCardControlKT::Init(8) ok!");
    return 0;
}

int CCardControlKT::UnInit() {
    ecmaster_log("CCardControlKT::UnInit() start...");
    char message[MessageSize] = "";
    // Each step runs whatever the one before returned, so UnInit gives 0 even when nothing is
    // open.
    ecmaster_stop(message, sizeof message);
    ecmaster_log("CCardControlKT::UnInit(1) ok!");
    ecmaster_motion_stop();
    ecmaster_log("CCardControlKT::UnInit(2) ok!");
    ecmaster_close(message, sizeof message);
    ecmaster_log("CCardControlKT::UnInit(3) ok!");
    ecmaster_log_close();
    return 0;
}

int CCardControlKT::SdoRead(int axis, std::uint16_t index, std::uint8_t subIndex, int size, void* data,
                            std::string& errorText) {
    if (axis < 0 || axis >= GetAxisCount()) {
        errorText = "axis index invalid !";
        return -1;
    }
    // The master addresses an axis by its slave and by its place within that slave: if the slave's
    // first axis is 4, axis 5 is its axis 1. Results of 0 or below count as failure.
    int slave = ecmaster_axis_slave(axis);
    if (ecmaster_sdo_read(slave, axis - ecmaster_slave_first_axis(slave), index, subIndex, size, data) <= 0) {
        errorText = "sdo read failed !";
        return -2;
    }
    return 0;
}

int CCardControlKT::SdoWrite(int axis, std::uint16_t index, std::uint8_t subIndex, int size, const void* data,
                             std::string& errorText) {
    if (axis < 0 || axis >= GetAxisCount()) {
        errorText = "axis index invalid !";
        return -1;
    }
    int slave = ecmaster_axis_slave(axis);
    if (ecmaster_sdo_write(slave, axis - ecmaster_slave_first_axis(slave), index, subIndex, size, data) <= 0) {
        errorText = "sdo write failed !";
        return -2;
    }
    return 0;
}

int CCardControlKT::GetAxisCount() {
    return ecmaster_slave_axes(-1);
}

int CCardControlKT::FoeWrite(int slave, const char* fileName, std::uint32_t password, const void* data, int size) {
    return ecmaster_foe_write(slave, fileName, password, data, size);
}

int CCardControlKT::GetSlaveCount() {
    return ecmaster_slave_count();
}

int CCardControlKT::GetSlaveFirstAxis(int slave) {
    // Counted from 1, while SdoRead and SdoWrite take axes from 0: a slave whose first axis is 0
    // reports 1.
    return ecmaster_slave_first_axis(slave) + 1;
}

int CCardControlKT::SetSlaveState(int slave, int state, std::string& errorText) {
    char message[MessageSize] = "";
    if (ecmaster_set_state(slave, state, message, sizeof message) != 0) {
        errorText = message;
        return -40;
    }
    // Cleared on success so no earlier message stays behind.
    errorText.clear();
    return 0;
}

int CCardControlKT::GetAdapterList(std::vector<std::string>& list) {
    list.clear();
    ec_adaptert* adapters = ec_find_adapters();
    // "%c. %s" into at most 127 characters, then ": %s", the whole at most 255.
    auto line = [](int position, const ec_adaptert* a) {
        std::string head =
            std::string(1, static_cast<char>('1' + position)) + ". " + (a->desc[0] ? a->desc : "Unknown Adapter -----");
        if (head.size() > 127)
            head.resize(127);
        std::string whole = head + ": " + a->name;
        if (whole.size() > 255)
            whole.resize(255);
        return whole;
    };
    // Three passes: find the position of the adapter whose name matches row 70, add it first, then
    // add the rest in list order. Line numbers keep the list positions, so with eth0, eth1 and
    // eth2 and eth1 remembered, the lines begin 2., 1., 3.
    int remembered = -1, position = 0;
    for (const ec_adaptert* a = adapters; a; a = a->next, ++position) {
        if (strcasecmp(a->name, ecparam_text(70)) == 0) {
            remembered = position;
            break;
        }
    }
    position = 0;
    const ec_adaptert* first = nullptr;
    for (const ec_adaptert* a = adapters; a; a = a->next, ++position)
        if (position == remembered)
            first = a;
    if (first)
        list.push_back(line(remembered, first));
    position = 0;
    for (const ec_adaptert* a = adapters; a; a = a->next, ++position)
        if (position != remembered)
            list.push_back(line(position, a));
    // The list is freed only after every line has been copied into strings.
    ec_free_adapters(adapters);
    return 0;
}

void CardControlExitTeardown() {
    // The timer goes first, then the motion layer; the socket is closed last.
    ecmaster_kill_timer();
    ecmaster_motion_stop();
    ec_close();
}
