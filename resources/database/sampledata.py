"""Sample contents of the databases: invented, plausible servo-drive data for trying every window.

Nothing here comes from a drive maker. Parameter entries are
(name, unit, minimum, maximum, default, decimals, signed, restart class) with the restart class
0 = takes effect at once, 1 = after a restart of the drive, 2 = shown only (read-only).
"""

P = None  # a position left to a reserved (hidden) parameter

BASIC = [
    ("Control mode selection", "--", 0, 6, 0, 0, False, 1),
    ("Drive rating code", "--", 0, 65535, 0, 0, False, 2),
    ("Rotation direction", "--", 0, 1, 0, 0, False, 1),
    ("Motor code", "--", 0, 65535, 0, 0, False, 2),
    ("Encoder type", "--", 0, 7, 3, 0, False, 1),
    ("Command pulse input mode", "--", 0, 3, 0, 0, False, 1),
    ("Command pulse logic", "--", 0, 1, 0, 0, False, 1),
    ("Pulses per motor revolution", "pulse", 0, 32767, 10000, 0, False, 1),
    ("Electronic gear numerator 1", "--", 1, 32767, 1, 0, False, 0),
    ("Electronic gear denominator", "--", 1, 32767, 1, 0, False, 0),
    ("Pulse output ratio", "pulse", 16, 32767, 2500, 0, False, 1),
    ("Pulse output logic", "--", 0, 1, 0, 0, False, 1),
    ("Regenerative resistor selection", "--", 0, 2, 0, 0, False, 0),
    ("External regenerative resistor power", "W", 10, 5000, 100, 0, False, 0),
    ("External regenerative resistor value", "ohm", 5, 500, 50, 0, False, 0),
    ("Overload warning level", "%", 0, 100, 80, 0, False, 0),
    ("Overspeed detection level", "rpm", 0, 9000, 6400, 0, False, 0),
    ("Stop mode at servo off", "--", 0, 3, 0, 0, False, 0),
    ("Stop mode at alarm", "--", 0, 3, 0, 0, False, 0),
    ("Servo-off delay", "ms", 0, 2000, 0, 0, False, 0),
    ("Brake release delay", "ms", 0, 1000, 100, 0, False, 0),
    ("Brake engage delay", "ms", 0, 1000, 100, 0, False, 0),
    ("Brake engage speed", "rpm", 0, 3000, 30, 0, False, 0),
    ("Default monitor display", "--", 0, 30, 0, 0, False, 0),
    ("Serial baud rate", "--", 0, 7, 6, 0, False, 1),
    ("Station number", "--", 0, 247, 1, 0, False, 1),
    ("Serial parity", "--", 0, 3, 0, 0, False, 1),
    ("Modbus response delay", "ms", 0, 100, 0, 0, False, 0),
    ("Absolute encoder use", "--", 0, 2, 0, 0, False, 1),
    ("Multi-turn overflow action", "--", 0, 1, 0, 0, False, 1),
    ("Main power input phase", "--", 0, 1, 0, 0, False, 1),
    ("Main power loss detection time", "ms", 20, 1000, 70, 0, False, 0),
    ("Servo enable at power-on", "--", 0, 1, 0, 0, False, 1),
    ("Forward drive prohibition input", "--", 0, 2, 1, 0, False, 1),
    ("Reverse drive prohibition input", "--", 0, 2, 1, 0, False, 1),
    ("Emergency stop torque", "%", 0, 500, 300, 0, False, 0),
    ("Fan control mode", "--", 0, 2, 0, 0, False, 0),
    ("Panel lock", "--", 0, 1, 0, 0, False, 0),
    ("Parameter write protection", "--", 0, 1, 0, 0, False, 0),
    ("Motor overheat detection", "--", 0, 2, 1, 0, False, 1),
    ("Allowable instantaneous stop time", "ms", 0, 2000, 500, 0, False, 0),
    ("Dynamic brake hold time", "ms", 0, 5000, 2000, 0, False, 0),
    ("Absolute position hold after power loss", "--", 0, 1, 0, 0, False, 1),
]

GAIN = [
    ("Position loop gain 1", "1/s", 0, 3000, 48.0, 1, False, 0),
    ("Speed loop gain 1", "Hz", 1, 3500, 27.0, 1, False, 0),
    ("Speed loop integral time 1", "ms", 0.2, 1000, 21.0, 1, False, 0),
    ("Speed detection filter 1", "--", 0, 5, 0, 0, False, 0),
    ("Torque command filter 1", "ms", 0, 25, 0.84, 2, False, 0),
    ("Position loop gain 2", "1/s", 0, 3000, 57.0, 1, False, 0),
    ("Speed loop gain 2", "Hz", 1, 3500, 27.0, 1, False, 0),
    ("Speed loop integral time 2", "ms", 0.2, 1000, 1000.0, 1, False, 0),
    ("Speed detection filter 2", "--", 0, 5, 0, 0, False, 0),
    ("Torque command filter 2", "ms", 0, 25, 0.84, 2, False, 0),
    ("Inertia ratio", "%", 0, 10000, 250, 0, False, 0),
    ("Speed feedforward gain", "%", 0, 100, 30.0, 1, False, 0),
    ("Speed feedforward filter", "ms", 0, 64, 0.5, 2, False, 0),
    ("Torque feedforward gain", "%", 0, 100, 0, 1, False, 0),
    ("Torque feedforward filter", "ms", 0, 64, 0, 2, False, 0),
    ("Gain switching mode", "--", 0, 10, 0, 0, False, 0),
    ("Gain switching level", "--", 0, 20000, 50, 0, False, 0),
    ("Gain switching hysteresis", "--", 0, 20000, 33, 0, False, 0),
    ("Gain switching delay", "ms", 0, 1000, 5.0, 1, False, 0),
    ("Position gain switching time", "ms", 0, 1000, 3.3, 1, False, 0),
    ("Notch filter 1 frequency", "Hz", 50, 5000, 5000, 0, False, 0),
    ("Notch filter 1 width", "--", 0, 20, 2, 0, False, 0),
    ("Notch filter 1 depth", "--", 0, 99, 0, 0, False, 0),
    ("Notch filter 2 frequency", "Hz", 50, 5000, 5000, 0, False, 0),
    ("Notch filter 2 width", "--", 0, 20, 2, 0, False, 0),
    ("Notch filter 2 depth", "--", 0, 99, 0, 0, False, 0),
    ("Adaptive notch mode", "--", 0, 4, 0, 0, False, 0),
    ("Vibration suppression frequency 1", "Hz", 0, 200, 0, 1, False, 0),
    ("Vibration suppression filter 1", "Hz", 0, 200, 0, 1, False, 0),
    ("Vibration suppression frequency 2", "Hz", 0, 200, 0, 1, False, 0),
    ("Vibration suppression filter 2", "Hz", 0, 200, 0, 1, False, 0),
    ("Load estimation mode", "--", 0, 2, 0, 0, False, 0),
    ("Real-time auto-tuning mode", "--", 0, 6, 1, 0, False, 0),
    ("Machine stiffness level", "--", 0, 31, 13, 0, False, 0),
    ("Disturbance observer gain", "%", 0, 100, 0, 0, False, 0),
    ("Disturbance observer filter", "ms", 0.1, 25, 0.53, 2, False, 0),
    ("Friction compensation torque", "%", -100, 100, 0, 1, True, 0),
    ("Gravity compensation torque", "%", -100, 100, 0, 1, True, 0),
]

CONTROL = [
    ("Internal speed 1", "rpm", -6000, 6000, 0, 0, True, 0),
    ("Internal speed 2", "rpm", -6000, 6000, 100, 0, True, 0),
    ("Internal speed 3", "rpm", -6000, 6000, 200, 0, True, 0),
    ("Internal speed 4", "rpm", -6000, 6000, 300, 0, True, 0),
    ("Internal speed 5", "rpm", -6000, 6000, 400, 0, True, 0),
    ("Internal speed 6", "rpm", -6000, 6000, 500, 0, True, 0),
    ("Internal speed 7", "rpm", -6000, 6000, 600, 0, True, 0),
    ("Internal speed 8", "rpm", -6000, 6000, 700, 0, True, 0),
    ("Acceleration time", "ms", 0, 10000, 0, 0, False, 0),
    ("Deceleration time", "ms", 0, 10000, 0, 0, False, 0),
    ("S-curve time", "ms", 0, 1000, 0, 0, False, 0),
    ("Zero-speed clamp level", "rpm", 10, 2000, 30, 0, False, 0),
    ("Speed limit", "rpm", 0, 6000, 3000, 0, False, 0),
    ("Forward torque limit", "%", 0, 500, 300, 0, False, 0),
    ("Reverse torque limit", "%", 0, 500, 300, 0, False, 0),
    ("Analog speed command gain", "rpm/V", 10, 2000, 500, 0, False, 0),
    ("Analog speed command offset", "mV", -2000, 2000, 0, 1, True, 0),
    ("Analog speed command filter", "ms", 0, 64, 0.2, 2, False, 0),
    ("Analog torque command gain", "%/V", 10, 100, 30.0, 1, False, 0),
    ("Analog torque command offset", "mV", -2000, 2000, 0, 1, True, 0),
    ("Positioning complete range", "pulse", 0, 32767, 10, 0, False, 0),
    ("Positioning complete output mode", "--", 0, 3, 0, 0, False, 0),
    ("Position deviation limit", "0.1rev", 0, 32767, 30, 0, False, 0),
    ("Speed coincidence range", "rpm", 10, 2000, 50, 0, False, 0),
    ("Speed arrival level", "rpm", 10, 6000, 1000, 0, False, 0),
    ("Zero speed level", "rpm", 10, 2000, 50, 0, False, 0),
    ("Command smoothing filter", "ms", 0, 1000, 0, 1, False, 0),
    ("FIR smoothing filter", "ms", 0, 1000, 0, 1, False, 0),
    ("Speed limit in torque control", "rpm", 0, 6000, 3000, 0, False, 0),
    ("Torque ramp time", "ms", 0, 1000, 0, 0, False, 0),
    ("Electronic gear numerator 2", "--", 1, 32767, 1, 0, False, 0),
    ("Electronic gear numerator 3", "--", 1, 32767, 1, 0, False, 0),
    ("Electronic gear numerator 4", "--", 1, 32767, 1, 0, False, 0),
    ("Deviation clear mode", "--", 0, 3, 1, 0, False, 0),
    ("Pulse inhibit input", "--", 0, 1, 1, 0, False, 1),
    ("Command division multiplier", "--", 1, 32767, 1, 0, False, 1),
]

IO = [
    ("DI1 function", "--", 0, 64, 1, 0, False, 0),
    ("DI2 function", "--", 0, 64, 2, 0, False, 0),
    ("DI3 function", "--", 0, 64, 3, 0, False, 0),
    ("DI4 function", "--", 0, 64, 4, 0, False, 0),
    ("DI5 function", "--", 0, 64, 5, 0, False, 0),
    ("DI6 function", "--", 0, 64, 6, 0, False, 0),
    ("DI7 function", "--", 0, 64, 7, 0, False, 0),
    ("DI8 function", "--", 0, 64, 8, 0, False, 0),
    ("DI logic", "--", 0, 255, 0, 0, False, 0),
    ("DO1 function", "--", 0, 32, 1, 0, False, 0),
    ("DO2 function", "--", 0, 32, 2, 0, False, 0),
    ("DO3 function", "--", 0, 32, 3, 0, False, 0),
    ("DO4 function", "--", 0, 32, 4, 0, False, 0),
    ("DO logic", "--", 0, 15, 0, 0, False, 0),
    ("DI filter time", "ms", 0, 100, 1, 0, False, 0),
    ("Analog monitor 1 selection", "--", 0, 20, 1, 0, False, 0),
    ("Analog monitor 1 gain", "--", 1, 1000, 100, 0, False, 0),
    ("Analog monitor 2 selection", "--", 0, 20, 4, 0, False, 0),
    ("Analog monitor 2 gain", "--", 1, 1000, 100, 0, False, 0),
    ("Analog monitor offset", "mV", -1000, 1000, 0, 0, True, 0),
    ("Homing method", "--", 0, 35, 1, 0, False, 0),
    ("Homing speed (high)", "rpm", 1, 3000, 100, 0, False, 0),
    ("Homing speed (low)", "rpm", 1, 1000, 10, 0, False, 0),
    ("Homing acceleration", "ms", 0, 10000, 1000, 0, False, 0),
    ("Homing time-out", "s", 0, 650, 50.0, 1, False, 0),
    ("Home offset", "pulse", -32768, 32767, 0, 0, True, 0),
    ("Touch probe function", "--", 0, 65535, 0, 0, False, 0),
    ("Bus communication time-out", "ms", 0, 10000, 100, 0, False, 0),
    ("Bus synchronisation cycle", "us", 125, 8000, 1000, 0, False, 1),
]

EXTENDED = [
    ("Motor overload curve selection", "--", 0, 3, 0, 0, False, 1),
    ("Drive overload level", "%", 50, 120, 100, 0, False, 0),
    ("Encoder communication retries", "--", 0, 10, 3, 0, False, 1),
    ("Encoder disconnection detection", "--", 0, 1, 1, 0, False, 1),
    ("Phase loss detection", "--", 0, 1, 1, 0, False, 0),
    ("Under-voltage alarm level", "V", 150, 300, 200, 0, False, 0),
    ("Over-voltage alarm level", "V", 350, 420, 400, 0, False, 0),
    ("Regeneration start voltage", "V", 350, 400, 380, 0, False, 0),
    ("Ground fault detection", "--", 0, 1, 1, 0, False, 0),
    ("Position deviation warning level", "%", 10, 100, 80, 0, False, 0),
    ("Runaway detection", "--", 0, 1, 1, 0, False, 0),
    ("Torque saturation time", "ms", 0, 30000, 0, 0, False, 0),
    ("Stall detection time", "ms", 0, 30000, 1000, 0, False, 0),
    ("Stall detection speed", "rpm", 0, 1000, 10, 0, False, 0),
    ("Motor temperature warning level", "C", 60, 150, 110, 0, False, 0),
    ("Drive temperature warning level", "C", 50, 100, 85, 0, False, 0),
    ("Collision detection level", "%", 0, 500, 0, 0, False, 0),
    ("Collision detection time", "ms", 0, 1000, 20, 0, False, 0),
    ("Warning output mask", "--", 0, 65535, 0, 0, False, 0),
    ("Alarm history clear", "--", 0, 1, 0, 0, False, 0),
]

POSITION_TABLE = [("Position table %d target" % (k // 3 + 1), "pulse", -32768, 32767, 0, 0, True, 0)
                  if k % 3 == 0 else
                  ("Position table %d speed" % (k // 3 + 1), "rpm", 1, 6000, 100, 0, False, 0)
                  if k % 3 == 1 else
                  ("Position table %d dwell time" % (k // 3 + 1), "ms", 0, 30000, 0, 0, False, 0)
                  for k in range(48)] + [
    ("Position table start step", "--", 0, 15, 0, 0, False, 0),
    ("Position table end step", "--", 0, 15, 15, 0, False, 0),
    ("Position table cycle mode", "--", 0, 2, 0, 0, False, 0),
]

ADVANCED = [
    ("Model following control", "--", 0, 2, 0, 0, False, 0),
    ("Model following gain", "1/s", 1, 2000, 50.0, 1, False, 0),
    ("Model following damping", "%", 50, 200, 100, 0, False, 0),
    ("End vibration suppression frequency", "Hz", 1, 100, 10.0, 1, False, 0),
    ("End vibration suppression damping", "%", 0, 300, 100, 0, False, 0),
    ("Quadrant glitch compensation", "%", 0, 100, 0, 0, False, 0),
    ("Backlash compensation", "pulse", -1000, 1000, 0, 0, True, 0),
    ("Speed ripple compensation", "--", 0, 1, 0, 0, False, 1),
    ("Current loop bandwidth", "Hz", 500, 4000, 2000, 0, False, 1),
    ("Dead-time compensation", "%", 0, 200, 100, 0, False, 1),
]

ABSOLUTE = [
    ("Multi-turn data clear", "--", 0, 1, 0, 0, False, 0),
    ("Single-turn resolution", "bit", 13, 23, 17, 0, False, 2),
    ("Multi-turn resolution", "bit", 0, 16, 16, 0, False, 2),
    ("Battery warning level", "V", 2.8, 3.6, 3.1, 1, False, 0),
    ("Encoder zero position", "pulse", 0, 65535, 0, 0, False, 2),
    ("Encoder temperature", "C", -40, 150, 0, 0, True, 2),
]

# The motor-parameter section: positions are the register offsets of the motor block.
MOTOR = {
    0: ("Current loop proportional gain", "Hz", 1, 5000, 150, 0, False, 1),
    1: ("Current loop integral gain", "%", 0, 1000, 30, 0, False, 1),
    3: ("Stator resistance", "ohm", 0, 300, 15.40, 2, False, 1),
    4: ("Rated current", "A", 0, 300, 0.7, 1, False, 1),
    5: ("Rated torque", "Nm", 0, 300, 0.2, 1, False, 1),
    6: ("Rated speed", "rpm", 0, 9000, 3000, 0, False, 1),
    7: ("Rotor inertia", "kgm2*10^-3", 0, 65, 0.003, 3, False, 1),
    8: ("Back-EMF constant", "V/krpm", 0, 1000, 17, 0, False, 1),
    9: ("Motor pole pairs", "pair", 1, 50, 4, 0, False, 1),
    10: ("Highest speed ratio", "%", 100, 200, 120, 0, False, 1),
    12: ("Maximum output torque", "%", 100, 500, 300, 0, False, 1),
    15: ("Overload feature duration", "10ms", 0, 30000, 1000, 0, False, 1),
    32: ("Encoder line count", "--", 0, 32, 17, 0, False, 1),
    33: ("Encoder zero point", "angle", 0, 360, 100.0, 1, False, 1),
    36: ("Motor spin direction", "--", 0, 1, 0, 0, False, 1),
    39: ("Source of motor parameters", "--", 0, 1, 1, 0, False, 1),
    40: ("D-axis inductance", "mH", 0, 300, 2.6, 2, False, 1),
    41: ("Q-axis inductance", "mH", 0, 300, 2.6, 2, False, 1),
}

# Section 9: the oscilloscope reads P901 and P907 from here.
WAVE = {
    0: ("Oscilloscope trigger source", "--", 0, 30, 0, 0, False, 0),
    1: ("Current feedback scale (P901)", "--", 1, 10000, 100, 0, False, 2),
    2: ("Oscilloscope trigger level", "--", -32768, 32767, 0, 0, True, 0),
    3: ("Oscilloscope trigger edge", "--", 0, 2, 0, 0, False, 0),
    4: ("Oscilloscope pre-trigger", "%", 0, 100, 10, 0, False, 0),
    5: ("Oscilloscope sample divider", "--", 1, 1000, 1, 0, False, 0),
    7: ("Servo timing base (P907)", "0.1us", 125, 5000, 625, 0, False, 2),
    8: ("Wave buffer length", "--", 100, 1550, 1000, 0, False, 2),
}

BUS = [
    ("EtherCAT station alias", "--", 0, 65535, 0, 0, False, 1),
    ("PDO mapping selection", "--", 0, 7, 0, 0, False, 1),
    ("Sync error tolerance", "--", 0, 15, 4, 0, False, 0),
    ("Distributed clock mode", "--", 0, 2, 1, 0, False, 1),
    ("Bus watchdog time", "ms", 0, 1000, 100, 0, False, 0),
    ("Interpolation time", "ms", 0.125, 10, 1.0, 3, False, 1),
    ("Following error window", "pulse", 0, 32767, 3000, 0, False, 0),
    ("Quick stop deceleration", "ms", 0, 10000, 50, 0, False, 0),
]

MANUFACTURER = [
    ("Factory current offset U", "--", -2048, 2047, 0, 0, True, 2),
    ("Factory current offset V", "--", -2048, 2047, 0, 0, True, 2),
    ("Factory bus voltage calibration", "%", 90, 110, 100.0, 1, False, 2),
    ("Factory temperature calibration", "C", -20, 20, 0, 0, True, 2),
    ("Hardware revision", "--", 0, 65535, 3, 0, False, 2),
]

# Section 3 of the PROFINET family carries the telegram choice at position 2. Position 4 is
# P304, which the trial-run tools want at 0: its range holds 0, as in the other families.
PROFINET_IO = IO[:2] + [("Datagram Selection", "--", 3, 10, 3, 0, False, 1)] + [
    ("PROFINET device name suffix", "--", 0, 999, 0, 0, False, 1),
    ("PROFINET alarm reaction", "--", 0, 2, 0, 0, False, 0),
    ("PROFINET watchdog factor", "--", 1, 255, 3, 0, False, 1),
    ("Telegram position unit", "--", 0, 3, 0, 0, False, 1),
    ("EPOS jog speed", "rpm", 1, 3000, 100, 0, False, 0),
    ("EPOS jog acceleration", "ms", 0, 10000, 500, 0, False, 0),
] + IO[2:]


def section_entries(section, kind):
    """Named entries of a section, as a list (position = sequence number) or a dict."""
    if kind == "profinet" and section == 3:
        return PROFINET_IO
    themes = {0: BASIC, 1: GAIN, 2: CONTROL, 3: IO, 4: EXTENDED, 5: POSITION_TABLE, 6: ADVANCED,
              7: ABSOLUTE, 8: MOTOR, 9: WAVE, 10: BUS}
    return themes.get(section, MANUFACTURER)


MONITOR_ITEMS = [
    # name, unit, category; 23 items in the order of the poller's monitor values, each from its
    # word of the drive's monitor block (value 19 is word 24, the axis' alarm word)
    ("Actual speed", "rpm", 2),
    ("Command pulse count", "pulse", 1),
    ("Command position", "pulse", 1),
    ("Actual position", "pulse", 1),
    ("Position deviation", "pulse", 1),
    ("Actual torque", "%", 3),
    ("Peak torque", "%", 3),
    ("Motor current", "A", 5),
    ("Peak current", "A", 5),
    ("Command pulse frequency", "kHz", 1),
    ("Command speed", "rpm", 2),
    ("Command torque", "%", 3),
    ("Speed command voltage", "mV", 4),
    ("Torque command voltage", "mV", 4),
    ("Input states", "--", 7),
    ("Output states", "--", 7),
    ("Rotor absolute position", "pulse", 1),
    ("Accumulated load rate", "%", 7),
    ("Regenerative load rate", "%", 7),
    ("Alarm code", "--", 7),
    ("DC bus voltage", "V", 4),
    ("Module temperature", "C", 6),
    ("Multi-turn data", "rev", 1),
]

MONITOR_CATEGORIES = ["All", "Position", "Speed", "Torque", "Voltage", "Current", "Temperature",
                      "Others"]

# Alarm codes: 0 = normal; the page classifies them (clearable, unclearable, without category).
CLEARABLE = {1, 2, 3, 4, 7, 8, 13, 14, 17, 27, 29, 36, 60, 61, 62, 65, 66, 67, 77, 78, 82, 88, 89}
UNCATEGORISED = {5, 19, 22, 26, 49, 57, 58, 59, 69, 71, 72, 73, 74, 75, 76, 79, 85, 86, 87, 90, 91,
                 92, 93, 94}

CHECK_WIRING = ("Loose or wrong wiring", "Check the wiring and the connectors, then restart")
CONTACT = ("Internal fault of the drive", "Restart the drive; if the alarm stays, contact the dealer")

# code: (text, [(cause, measure), ...])
ALARMS = {
    0: ("Normal Operating", []),
    1: ("Overcurrent", [
        ("Short circuit between motor phases or to ground", "Measure the motor cable insulation"),
        ("Gains too high, oscillation", "Lower the speed and position loop gains"),
        ("Wrong motor parameters", "Check the motor code and the motor model")]),
    2: ("Overvoltage", [
        ("Deceleration too fast for the regenerative capacity",
         "Lengthen the deceleration time or add a regenerative resistor"),
        ("Supply voltage too high", "Measure the main supply voltage")]),
    3: ("Undervoltage", [
        ("Supply voltage too low or momentary power loss", "Check the main supply and its breaker"),
        ("Main power switched off while enabled", "Switch the servo off before the main power")]),
    4: ("Overspeed", [
        ("Speed command above the overspeed level", "Reduce the command or raise the level"),
        ("Electronic gear ratio too large", "Check the electronic gear settings"),
        ("Encoder wired to the wrong motor", "Check the encoder cable")]),
    6: ("Encoder communication error", [
        ("Encoder cable broken or disconnected", "Check the encoder cable and connector"),
        ("Interference on the encoder line", "Separate encoder and power cables, ground the shield")]),
    7: ("Position deviation too large", [
        ("Motor blocked or load too heavy", "Check the machine for jams"),
        ("Position loop gain too low", "Raise the position loop gain"),
        ("Deviation limit too small", "Raise the position deviation limit")]),
    8: ("Overload", [
        ("Load above the rating for too long", "Reduce the load or the duty cycle"),
        ("Brake not released", "Check the brake wiring and the brake supply")]),
    9: ("Encoder data error", [("Encoder data corrupted", "Restart; replace the motor if it stays")]),
    10: ("Current detection error", [CONTACT]),
    11: ("Drive overheat", [
        ("Ambient temperature too high", "Improve the cabinet ventilation"),
        ("Fan stopped", "Check the fan")]),
    12: ("Motor overheat", [
        ("Motor overloaded", "Reduce the load"),
        ("Motor temperature sensor wiring", "Check the sensor wiring")]),
    13: ("Regenerative overload", [
        ("Regenerative energy too high", "Add an external regenerative resistor"),
        ("Resistor parameters wrong", "Check the regenerative resistor settings")]),
    14: ("Pulse input frequency too high", [
        ("Command pulse frequency above the limit", "Lower the pulse frequency or use the gear")]),
    15: ("Parameter checksum error", [("EEPROM data damaged", "Restore factory settings")]),
    16: ("EEPROM error", [CONTACT]),
    17: ("Emergency stop input", [("Emergency stop input active", "Release the emergency stop")]),
    18: ("Motor code mismatch", [("Motor does not fit the drive", "Check the motor model")]),
    20: ("Output phase loss", [CHECK_WIRING]),
    21: ("Main circuit power failure", [("Main supply phase missing", "Check the main supply")]),
    23: ("Ground fault", [("Motor cable insulation damaged", "Measure the insulation")]),
    24: ("Regenerative transistor error", [CONTACT]),
    25: ("Inrush current circuit error", [CONTACT]),
    27: ("Forward overtravel", [("Forward limit switch reached", "Move the axis back")]),
    28: ("Power module error", [CONTACT]),
    29: ("Reverse overtravel", [("Reverse limit switch reached", "Move the axis back")]),
    30: ("Encoder battery error", [("Battery voltage too low", "Replace the battery, then home")]),
    31: ("Multi-turn counter overflow", [("Multi-turn data overflow", "Clear the multi-turn data")]),
    32: ("Encoder overheat", [("Encoder temperature too high", "Check the motor cooling")]),
    33: ("Absolute position lost", [("Battery removed while powered off", "Home the axis again")]),
    34: ("Motor stall", [("Motor blocked", "Check the machine and the brake")]),
    35: ("Runaway detected", [("Motor phase order wrong", "Check U, V, W wiring")]),
    36: ("Homing time-out", [("Home switch not found", "Check the home switch and its input")]),
    37: ("Internal bus error", [CONTACT]),
    38: ("Control power error", [CONTACT]),
    39: ("Fan error", [("Fan blocked or broken", "Clean or replace the fan")]),
    40: ("Pulse output error", [CONTACT]),
    41: ("Motor parameter error", [("Motor parameters out of range", "Write a valid motor model")]),
    42: ("Encoder type mismatch", [("Wrong encoder type set", "Check the encoder type parameter")]),
    43: ("Current loop error", [("Current loop gains unsuitable", "Restore the motor model")]),
    44: ("Safe torque off active", [("STO input open", "Check the STO wiring")]),
    45: ("Safety circuit error", [CONTACT]),
    46: ("Hardware revision mismatch", [CONTACT]),
    47: ("Firmware mismatch", [("Firmware does not fit the hardware", "Load the right firmware")]),
    48: ("Drive rating error", [CONTACT]),
    50: ("Encoder zero not set", [("Encoder zero missing", "Run the encoder zero function")]),
    51: ("Encoder signal amplitude error", [CHECK_WIRING]),
    52: ("Encoder multi-turn error", [("Multi-turn data invalid", "Clear the multi-turn data")]),
    53: ("Encoder overspeed", [("Motor moved too fast at power-on", "Keep the motor still")]),
    54: ("Encoder CRC error", [CHECK_WIRING]),
    55: ("Encoder EEPROM error", [("Encoder memory damaged", "Replace the motor")]),
    56: ("Encoder initialisation error", [CHECK_WIRING]),
    60: ("Communication time-out", [
        ("Master stopped sending", "Check the master and the cable"),
        ("Time-out setting too short", "Raise the bus communication time-out")]),
    61: ("Synchronisation error", [("Distributed clock out of step", "Check the bus cycle")]),
    62: ("PDO mapping error", [("Mapped object not allowed", "Check the PDO mapping")]),
    63: ("Bus state machine error", [("Invalid state change requested", "Check the master")]),
    64: ("Station address conflict", [("Two drives with one address", "Set unique addresses")]),
    65: ("Positioning command error", [("Target outside the limits", "Check the target")]),
    66: ("Software limit reached", [("Target beyond a software limit", "Check the limits")]),
    67: ("Gain switching error", [("Gain switching settings conflict", "Check the settings")]),
    68: ("Position table error", [("Step settings invalid", "Check the position table")]),
    70: ("Analog input error", [("Analog input out of range", "Check the analog wiring")]),
    77: ("Torque limit reached too long", [("Load too heavy", "Check the machine")]),
    78: ("Speed deviation too large", [("Acceleration too fast", "Lengthen the acceleration")]),
    80: ("Current sensor error", [CONTACT]),
    81: ("Gate driver error", [CONTACT]),
    82: ("Brake control error", [("Brake output overloaded", "Check the brake circuit")]),
    83: ("Dynamic brake error", [CONTACT]),
    84: ("Main circuit capacitor error", [CONTACT]),
    88: ("Inertia identification failed", [
        ("Load moved too little", "Allow a longer travel or raise the test speed")]),
    89: ("Auto-tuning failed", [("Machine resonance too strong", "Use the notch filters")]),
    95: ("Control board error", [CONTACT]),
    96: ("Power board error", [CONTACT]),
    97: ("Internal communication error", [CONTACT]),
}

# Codes without a category are warnings; the historical list shows their texts too.
WARNINGS = {
    5: "Overload warning", 19: "Regenerative overload warning", 22: "Battery low warning",
    26: "Fan warning", 49: "Encoder temperature warning", 57: "Position deviation warning",
    58: "Vibration detected", 59: "Motor temperature warning", 69: "Parameter change needs restart",
    71: "Drive temperature warning", 72: "Main supply low warning", 73: "Bus cycle jitter warning",
    74: "Command during servo off", 75: "Torque limit active", 76: "Speed limit active",
    79: "Absolute data not backed up", 85: "Life of capacitors reached", 86: "Life of fan reached",
    87: "Life of relay reached", 90: "Homing not done", 91: "Multi-turn data near overflow",
    92: "Station alias changed", 93: "Firmware update pending", 94: "Trial run active",
}

# Rows of the CiA 402 transitions list, in the numbering of the state diagrams.
CIA402_TRANSITIONS = [
    "Power on: automatic transition from Start to Not ready to switch on",
    "Self-test and initialisation done: to Switch on disabled",
    "Shutdown command (controlword 0x06): to Ready to switch on",
    "Switch on command (controlword 0x07): to Switch on, main power on",
    "Enable operation command (controlword 0x0F): to Operation enabled, motor energised",
    "Disable operation command (controlword 0x07): back to Switch on",
    "Shutdown command (controlword 0x06): back to Ready to switch on",
    "Quick stop or disable voltage: back to Switch on disabled",
    "Shutdown command (controlword 0x06): from Operation enabled to Ready to switch on",
    "Disable voltage command (controlword 0x00): from Operation enabled to Switch on disabled",
    "Disable voltage or quick stop: from Switch on to Switch on disabled",
    "Quick stop command (controlword 0x02): to Quick stop active",
    "Quick stop finished or disable voltage: to Switch on disabled",
    "Fault detected: automatic transition to Fault reaction active",
    "Fault reaction finished: automatic transition to Fault",
    "Fault reset (controlword bit 7 rising edge): to Switch on disabled",
]

# Standard CiA 402 objects of the 0x6000 range:
# (index, sub-index, name, type, attrib, min-max, default, decimals, signed, unit, 32 bit)
OBJECTS_6000H = [
    (0x603F, 0, "Error code", "UINT16", "RO", "0-65535", 0, False, "--", False),
    (0x6040, 0, "Controlword", "UINT16", "RW", "0-65535", 0, False, "--", False),
    (0x6041, 0, "Statusword", "UINT16", "RO", "0-65535", 0, False, "--", False),
    (0x605A, 0, "Quick stop option code", "INT16", "RW", "0-7", 2, True, "--", False),
    (0x605B, 0, "Shutdown option code", "INT16", "RW", "0-1", 0, True, "--", False),
    (0x605C, 0, "Disable operation option code", "INT16", "RW", "0-1", 1, True, "--", False),
    (0x605D, 0, "Halt option code", "INT16", "RW", "1-3", 1, True, "--", False),
    (0x605E, 0, "Fault reaction option code", "INT16", "RW", "0-2", 2, True, "--", False),
    (0x6060, 0, "Modes of operation", "INT8", "RW", "0-10", 8, True, "--", False),
    (0x6061, 0, "Modes of operation display", "INT8", "RO", "0-10", 0, True, "--", False),
    (0x6062, 0, "Position demand value", "INT32", "RO", "-2147483648-2147483647", 0, True, "inc", True),
    (0x6064, 0, "Position actual value", "INT32", "RO", "-2147483648-2147483647", 0, True, "inc", True),
    (0x6065, 0, "Following error window", "UINT32", "RW", "0-4294967295", 3000000, False, "inc", True),
    (0x6067, 0, "Position window", "UINT32", "RW", "0-4294967295", 100, False, "inc", True),
    (0x606C, 0, "Velocity actual value", "INT32", "RO", "-2147483648-2147483647", 0, True, "inc/s", True),
    (0x606D, 0, "Velocity window", "UINT16", "RW", "0-65535", 100, False, "rpm", False),
    (0x6071, 0, "Target torque", "INT16", "RW", "-5000-5000", 0, True, "0.1%", False),
    (0x6072, 0, "Max torque", "UINT16", "RW", "0-5000", 3000, False, "0.1%", False),
    (0x6077, 0, "Torque actual value", "INT16", "RO", "-5000-5000", 0, True, "0.1%", False),
    (0x607A, 0, "Target position", "INT32", "RW", "-2147483648-2147483647", 0, True, "inc", True),
    (0x607C, 0, "Home offset", "INT32", "RW", "-2147483648-2147483647", 0, True, "inc", True),
    (0x607D, 1, "Min software position limit", "INT32", "RW", "-2147483648-2147483647", 0, True, "inc", True),
    (0x607D, 2, "Max software position limit", "INT32", "RW", "-2147483648-2147483647", 0, True, "inc", True),
    (0x607E, 0, "Polarity", "UINT8", "RW", "0-255", 0, False, "--", False),
    (0x607F, 0, "Max profile velocity", "UINT32", "RW", "0-4294967295", 10000000, False, "inc/s", True),
    (0x6081, 0, "Profile velocity", "UINT32", "RW", "0-4294967295", 1000000, False, "inc/s", True),
    (0x6083, 0, "Profile acceleration", "UINT32", "RW", "0-4294967295", 10000000, False, "inc/s2", True),
    (0x6084, 0, "Profile deceleration", "UINT32", "RW", "0-4294967295", 10000000, False, "inc/s2", True),
    (0x6085, 0, "Quick stop deceleration", "UINT32", "RW", "0-4294967295", 100000000, False, "inc/s2", True),
    (0x6098, 0, "Homing method", "INT8", "RW", "-5-35", 1, True, "--", False),
    (0x6099, 1, "Speed during search for switch", "UINT32", "RW", "0-4294967295", 1000000, False, "inc/s", True),
    (0x6099, 2, "Speed during search for zero", "UINT32", "RW", "0-4294967295", 100000, False, "inc/s", True),
    (0x609A, 0, "Homing acceleration", "UINT32", "RW", "0-4294967295", 10000000, False, "inc/s2", True),
    (0x60B8, 0, "Touch probe function", "UINT16", "RW", "0-65535", 0, False, "--", False),
    (0x60B9, 0, "Touch probe status", "UINT16", "RO", "0-65535", 0, False, "--", False),
    (0x60F4, 0, "Following error actual value", "INT32", "RO", "-2147483648-2147483647", 0, True, "inc", True),
    (0x60FD, 0, "Digital inputs", "UINT32", "RO", "0-4294967295", 0, False, "--", True),
    (0x60FE, 1, "Physical outputs", "UINT32", "RW", "0-4294967295", 0, False, "--", True),
    (0x60FF, 0, "Target velocity", "INT32", "RW", "-2147483648-2147483647", 0, True, "inc/s", True),
    (0x6502, 0, "Supported drive modes", "UINT32", "RO", "0-4294967295", 0x3A5, False, "--", True),
]

# PROFINET (EPOS) objects: (key, name, type, attrib, min-max, default, decimals, signed, unit, 32 bit)
PROFINET_OBJECTS = [
    ("P922", "Telegram selection", "UINT16", "RW", "1-111", 111, 0, False, "--", False),
    ("P930", "Operating mode", "UINT16", "RW", "0-3", 1, 0, False, "--", False),
    ("P1120", "Ramp-up time", "FLOAT", "RW", "0-999", 1.0, 2, False, "s", False),
    ("P1121", "Ramp-down time", "FLOAT", "RW", "0-999", 1.0, 2, False, "s", False),
    ("P2530", "MDI position setpoint", "INT32", "RW", "-2147483648-2147483647", 0, 0, True, "LU", True),
    ("P2531", "MDI velocity setpoint", "INT32", "RW", "1-2147483647", 10000, 0, True, "1000LU/min", True),
    ("P2532", "MDI acceleration override", "INT16", "RW", "1-100", 100, 0, True, "%", False),
    ("P2533", "MDI deceleration override", "INT16", "RW", "1-100", 100, 0, True, "%", False),
    ("P2571", "Maximum velocity", "UINT32", "RW", "1-40000000", 30000, 0, False, "1000LU/min", True),
    ("P2572", "Maximum acceleration", "UINT32", "RW", "1-2000000", 100, 0, False, "1000LU/s2", True),
    ("P2573", "Maximum deceleration", "UINT32", "RW", "1-2000000", 100, 0, False, "1000LU/s2", True),
    ("P2580", "Software limit minus", "INT32", "RW", "-2147482648-2147482647", -2147482648, 0, True, "LU", True),
    ("P2581", "Software limit plus", "INT32", "RW", "-2147482648-2147482647", 2147482647, 0, True, "LU", True),
    ("P2585", "Jog 1 velocity", "INT32", "RW", "-40000000-40000000", -300, 0, True, "1000LU/min", True),
    ("P2586", "Jog 2 velocity", "INT32", "RW", "-40000000-40000000", 300, 0, True, "1000LU/min", True),
    ("P2599", "Home position value", "INT32", "RW", "-2147482648-2147482647", 0, 0, True, "LU", True),
    ("P2600", "Home offset", "INT32", "RW", "-2147482648-2147482647", 0, 0, True, "LU", True),
    ("P2605", "Search velocity for home switch", "UINT32", "RW", "1-40000000", 5000, 0, False, "1000LU/min", True),
    ("P2608", "Search velocity for zero mark", "UINT32", "RW", "1-40000000", 300, 0, False, "1000LU/min", True),
    ("P2665", "Position setpoint", "INT32", "RO", "-2147483648-2147483647", 0, 0, True, "LU", True),
    ("P2521", "Position actual value", "INT32", "RO", "-2147483648-2147483647", 0, 0, True, "LU", True),
    ("P2544", "Positioning window", "UINT32", "RW", "0-2147483647", 40, 0, False, "LU", True),
    ("P2545", "Positioning window time", "FLOAT", "RW", "0-100000", 1.0, 1, False, "ms", False),
    ("P2546", "Following error tolerance", "UINT32", "RW", "0-2147483647", 1000, 0, False, "LU", True),
    ("P29021", "Motor direction", "UINT16", "RW", "0-1", 0, 0, False, "--", False),
]

# Motor models: name (fourth to sixth characters give the frame size) and rated values.
MOTOR_MODELS = [
    # name, rated current A, rated torque Nm, rated speed rpm, inertia, poles, resistance, L mH
    ("VMS040-0R1-30-17B", 0.9, 0.32, 3000, 0.031, 4, 7.80, 9.5),
    ("VMS060-0R2-30-17B", 1.5, 0.64, 3000, 0.180, 4, 4.20, 6.8),
    ("VMS060-0R4-30-23B", 2.8, 1.27, 3000, 0.290, 4, 2.10, 4.0),
    ("VMS080-0R7-30-23B", 4.4, 2.39, 3000, 1.130, 4, 0.94, 3.1),
    ("VMS130-1R5-20-17B", 7.2, 7.16, 2000, 10.600, 4, 0.38, 4.9),
    ("VMS180-3R0-15-17B", 13.5, 19.1, 1500, 43.800, 4, 0.15, 2.7),
]
