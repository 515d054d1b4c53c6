#pragma once
// The drive families whose drives have the CiA 402 and EtherCAT state displays; the program's
// pollers and the simulated drive both ask here.
inline bool IsStateMachineFamily(int familyCode) {
    switch (familyCode) {
    case 96:
    case 103:
    case 104:
    case 105:
    case 112:
    case 120:
    case 121:
    case 136:
    case 144:
        return true;
    default:
        return false;
    }
}
