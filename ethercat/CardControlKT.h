#pragma once
// The one entry point through which the program uses the EtherCAT master: bus bring-up to BOOT
// or for SDO work, SDO and FoE, slave states, the adapter list. No state of its own: all of it
// lives in the ecmaster module, so there is one bus per process. Results are plain integers,
// error texts come back in the text parameter. Every operation runs on the caller's thread.
#include <cstdint>
#include <string>
#include <vector>

struct CardControlSettings {
    std::string adapterName;
    std::int32_t reserved = 0;
    double maxSpeed = 0;        // pulses per second
    double maxAcceleration = 0; // pulses per second squared
    std::int32_t cycleUs = 0;   // not read: Init always uses 8000
    std::int32_t brakeMode = 0;
    std::int32_t logEnable = 0;
};

class CCardControlKT {
public:
    // The parameter table is read at start by the program's loader of "ecmaster.ini".
    CCardControlKT() = default;

    // Every slave to BOOT for a firmware download. 0 or -1.
    int Boot(const CardControlSettings& settings, std::string& errorText);
    // The bus opened for SDO work, the cycle and the motion layer armed. 0, -2 .. -5 or -7.
    int Init(const CardControlSettings& settings, std::string& errorText);
    // Everything taken down; always 0, also when nothing is open.
    int UnInit();
    // axis counted from 0 over all recognised drives. 0, -1 axis out of range, -2 failed.
    int SdoRead(int axis, std::uint16_t index, std::uint8_t subIndex, int size, void* data, std::string& errorText);
    int SdoWrite(int axis, std::uint16_t index, std::uint8_t subIndex, int size, const void* data,
                 std::string& errorText);
    int GetAxisCount();
    // The FoE result unchanged (> 0 the whole file acknowledged).
    int FoeWrite(int slave, const char* fileName, std::uint32_t password, const void* data, int size);
    int GetSlaveCount();
    // The slave's first axis counted from 1.
    int GetSlaveFirstAxis(int slave);
    // 0 or -40.
    int SetSlaveState(int slave, int state, std::string& errorText);
    // "p. description: device" lines, the remembered adapter (row 70) first. 0.
    int GetAdapterList(std::vector<std::string>& list);
};

extern CCardControlKT g_CardControl;
extern CardControlSettings g_CardControlSettings;

// Joins the cycle and homing threads and closes the socket, nothing else (the program's exit).
void CardControlExitTeardown();
