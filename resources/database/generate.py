#!/usr/bin/env python3
"""Writes the isql-fb scripts that create the three sample databases.

    generate.py SQL_DIR DB_DIR

writes SQL_DIR/EMPTY.create.sql, which creates the empty database DB_DIR/EMPTY.FDB that all
three start from (`isql-fb -q -bail -i EMPTY.create.sql`), and for each of DB_PARAMETER,
MotorTypeInfo and DB_FIRMWARE the script SQL_DIR/NAME.sql that fills a copy of it
(`isql-fb -q -bail -user SYSDBA -i NAME.sql NAME.FDB`). The output depends only on the files of
this folder, so the same inputs always give the same databases.

    generate.py --sim-ranges FILE

writes the C++ table of the parameters' ranges in register units that the simulated drive keeps
its values in (built with it), so an untouched simulated drive holds what these databases accept.
"""

import hashlib
import os
import sys

import sampledata as sd

HERE = os.path.dirname(os.path.abspath(__file__))

# (table, families, axes held, section counts, section count of the PARAMETER_ID rule, kind)
# The section counts are the largest the families' section maps ask for (the codes 19 and 20
# raise section 2 to 42 rows at identification); families that the main view shows with two
# axes hold rows for both. The kind picks the flag convention: "long" for the one table of the
# families 1 to 6 (DISPLAY_FLAG 0 = shown, NEGATIVE_FLAG 0 = signed), the others the opposite.
FAMILY_TABLES = [
    ("TB_YJ8_GU_WD_HQ", (1, 2, 3, 4, 5, 6), 1, [100] * 16, 16, "long"),
    ("TB_HX4B_ABSOLUTE", (88, 89), 1, [100] * 5, 5, "std"),
    ("TB_KV2D_PLUS_ABSOLUTE", (19,), 1, [100, 100, 42, 4], 4, "std"),
    ("TB_KV2D_PRO_PARAMETER", (20,), 1, [100, 100, 96, 100], 4, "std"),
    ("TB_KV2D_PLUS_MII", (97,), 1, [100, 90, 30, 8], 4, "std"),
    ("TB_TR7N_MIII", (98,), 1, [100, 90, 30, 8], 4, "std"),
    ("TB_KV2D_PLUS_MII_V20", (24864,), 2, [100, 90, 96, 8], 4, "std"),
    ("TB_TR7N_MIII_V20", (25120,), 2, [100, 90, 96, 8], 4, "std"),
    ("TB_ETHERCAT_NK_ABSOLUTE", (96,), 1, [100, 70, 100, 8], 4, "std"),
    ("TB_ETHERCAT_NK_ABSOLUTE_V20", (24608,), 2, [100, 70, 100, 8], 4, "std"),
    ("TB_TR7N_INCREMENT", (80,), 1, [100, 70, 30, 8], 4, "std"),
    ("TB_TR7N_PROFINET", (99,), 1, [100, 70, 30, 61], 4, "profinet"),
    ("TB_ETHERCAT_DVK_S", (104, 105), 1, [100, 70, 30, 8], 4, "std"),
    ("TB_ETHERCAT_ZNR", (112,), 1, [100, 70, 30, 8], 4, "std"),
    ("TB_ETHERCAT_ZNRS", (103, 120, 121), 1, [100, 70, 30, 8], 4, "std"),
    ("TB_DVK_ABSOLUTE", (102,), 2, [100] * 4, 4, "std"),
    ("TB_ETHERCAT_DVK", (128,), 2, [100] * 4, 4, "std"),
    ("TB_PULSE_TYPE_DVK", (133,), 2, [100] * 4, 4, "std"),
    ("TB_ETHERCAT_DVK_CINEMA", (2193, 2194), 2, [100] * 4, 4, "std"),
    ("TB_DVK_3AXIS_DYNAMIC_SEAT", (136,), 3, [100] * 4, 4, "std"),
    ("TB_MU9T_STANDARD", (144,), 6, [100, 100, 100, 100, 100, 100, 30, 0, 56, 30, 25], 11, "std"),
    ("TB_HX4B_QYN_PARAMETER", (87,), 2, [100] * 6, 6, "std"),
]

FAMILY_CODES = [88, 89, 19, 97, 24864, 98, 25120, 96, 24608, 80, 99, 102, 105, 104, 112, 121, 120,
                103, 128, 133, 2193, 2194, 144, 136, 20, 1, 2, 3, 4, 5, 6, 87]

# 0x2000h and 0x6000h dictionaries: (2000h table, 6000h table, family parameter table)
DICTIONARIES = [
    ("TB_ETHERCAT_2000H", "TB_ETHERCAT_6000H", "TB_ETHERCAT_NK_ABSOLUTE"),
    ("TB_ETHERCAT_2000H_V20", "TB_ETHERCAT_6000H_V20", "TB_ETHERCAT_NK_ABSOLUTE_V20"),
    ("TB_TR7N_SEAT_2000H_DICT", "TB_TR7N_SEAT_6000H_DICT", "TB_ETHERCAT_DVK_S"),
]
PROFINET_DICTIONARY = "TB_TR7N_PPROFINET_EPOS"
# Registers of the sample 0x6000 objects and PROFINET objects (outside the parameter sections,
# the monitor block and the alarm words of the single-axis register map).
OBJECT_6000H_REGISTERS = 0x1400
PROFINET_REGISTERS = 0x1600
# The 0x2000h rows the grid keeps locked.
LOCKED_2000H = (0x03, 0x3C, 0x3D)

# Rating codes shown for parameter 1 of section 0 (values of the program's rating-code tables).
RATING_CODE_SINGLE_AXIS = 5
RATING_CODE_MULTI_AXIS = 1

PAGE = "PAGE_SIZE 8192 DEFAULT CHARACTER SET UTF8"


def q(text):
    return "'" + str(text).replace("'", "''") + "'"


def num(value, decimals):
    return "%.*f" % (decimals, value)


def create_database(path):
    return ["SET SQL DIALECT 3;", "CREATE DATABASE %s USER 'SYSDBA' %s;" % (q(path), PAGE)]


def body():
    # Run against the created file; DDL is committed by the scripts' own COMMITs.
    return ["SET NAMES UTF8;", "SET AUTODDL OFF;"]


def schema(name):
    with open(os.path.join(HERE, name), encoding="utf-8") as f:
        return [f.read()]


# ---------------------------------------------------------------- parameter database

def family_table_ddl(table):
    return """CREATE TABLE %s (
    PARAMETER_ID INTEGER NOT NULL PRIMARY KEY,
    AXIS_NO INTEGER NOT NULL,
    PARAMETER_SECTION INTEGER NOT NULL,
    SEQUENCE_NUMBER INTEGER NOT NULL,
    PARAMETER_NAME_EN VARCHAR(64),
    MIN_VALUE FLOAT,
    MAX_VALUE FLOAT,
    DEFAULT_VALUE FLOAT,
    CURRENT_VALUE FLOAT,
    PARAMETER_UNIT VARCHAR(16),
    RESTART_FLAG INTEGER DEFAULT 0,
    DECIMAL_LENGTH INTEGER DEFAULT 0,
    DECIMAL_FLG INTEGER DEFAULT 0,
    BINARY_FLG INTEGER DEFAULT 0,
    HEX_FLG INTEGER DEFAULT 0,
    MULTIAXIS_FLG INTEGER DEFAULT 0,
    READONLY_FLAG INTEGER DEFAULT 0,
    DISPLAY_LENGHT INTEGER DEFAULT 0,
    DISPLAY_FLAG INTEGER DEFAULT 1,
    NEGATIVE_FLAG INTEGER DEFAULT 0,
    UNIQUE (AXIS_NO, PARAMETER_SECTION, SEQUENCE_NUMBER)
);""" % table


RESERVED = ("Reserved", "--", 0, 65535, 0, 0, False, 2)


def section_entry(section, seq, kind):
    entries = sd.section_entries(section, kind)
    if isinstance(entries, dict):
        return entries.get(seq), True
    if seq < len(entries):
        return entries[seq], True
    return RESERVED, False


def family_rows(table, families, axes, counts, id_sections, kind):
    multi_axis = axes > 1 and families[0] in (136, 144)
    rows = []
    for axis in range(1, axes + 1):
        for section, count in enumerate(counts):
            for seq in range(count):
                entry, shown = section_entry(section, seq, kind)
                if entry is None:
                    entry, shown = RESERVED, False
                name, unit, lo, hi, default, dec, signed, restart = entry
                if section == 0 and seq == 1:
                    default = RATING_CODE_MULTI_AXIS if multi_axis else RATING_CODE_SINGLE_AXIS
                binary = 1 if name in ("DI logic", "DO logic") else 0
                hexa = 1 if name in ("Warning output mask", "Touch probe function") else 0
                if kind == "long":
                    display = 0 if shown else 1
                    negative = 0 if signed else 1
                else:
                    display = 1 if shown else 0
                    negative = 1 if signed else 0
                pid = (axis - 1) * id_sections * 100 + section * 100 + seq + 1
                rows.append(
                    "INSERT INTO %s (PARAMETER_ID, AXIS_NO, PARAMETER_SECTION, SEQUENCE_NUMBER, "
                    "PARAMETER_NAME_EN, MIN_VALUE, MAX_VALUE, DEFAULT_VALUE, CURRENT_VALUE, "
                    "PARAMETER_UNIT, RESTART_FLAG, DECIMAL_LENGTH, DECIMAL_FLG, BINARY_FLG, HEX_FLG, "
                    "MULTIAXIS_FLG, READONLY_FLAG, DISPLAY_LENGHT, DISPLAY_FLAG, NEGATIVE_FLAG) "
                    "VALUES (%d, %d, %d, %d, %s, %s, %s, %s, %s, %s, %d, %d, %d, %d, %d, %d, %d, %d, "
                    "%d, %d);" % (
                        table, pid, axis, section, seq, q(name), num(lo, dec), num(hi, dec),
                        num(default, dec), num(default, dec), q(unit), restart, dec,
                        1 if dec > 0 else 0, binary, hexa, 1 if multi_axis else 0,
                        1 if restart == 2 else 0, dec, display, negative))
    return rows


def monitor_rows():
    rows = []
    sequence = 0
    for axis in range(1, 7):
        for name, unit, category in sd.MONITOR_ITEMS:
            sequence += 1
            rows.append(
                "INSERT INTO TB_SERVO_MONITOR (SEQUENCE_NUMBER, AXISNO, STATUS_NAME_EN, STATUS_VALUE, "
                "STATUS_UNITS, TYPE_NAME, TYPE_NO) VALUES (%d, %d, %s, '0', %s, %s, %d);" % (
                    sequence, axis, q(name), q(unit), q(sd.MONITOR_CATEGORIES[category]), category))
    return rows


def alarm_rows():
    rows = []
    solution = 0
    # Every code an alarm word can carry has a row, so a lookup never keeps an earlier text.
    for code in range(0, 256):
        if code > 97:
            text = "Undefined alarm code"
            solutions = [("The drive reported a code this table does not define",
                          "Check that the firmware and this program belong together")]
            flag = 2
        elif code in sd.ALARMS:
            text, solutions = sd.ALARMS[code]
            flag = 1 if code in sd.CLEARABLE or code == 0 else 0
        elif code in sd.WARNINGS:
            text = sd.WARNINGS[code]
            solutions = [("%s reported by the drive" % text,
                          "Check the related settings and the machine; the warning clears itself")]
            flag = 2
        else:
            raise SystemExit("alarm code %d has no text" % code)
        warning_id = code + 1
        rows.append("INSERT INTO TB_SERVO_WARNING (WARNING_ID, WARNING_CODE, WARNING_CONTENT_EN, "
                    "CLEAR_FLAG) VALUES (%d, %d, %s, %d);" % (warning_id, code, q(text), flag))
        for reason, measure in solutions:
            solution += 1
            rows.append("INSERT INTO TB_WARNING_SOLUTION (SOLUTION_ID, WARNING_ID, WARNING_REASON_EN, "
                        "WARNING_SOLUTION_EN) VALUES (%d, %d, %s, %s);" % (
                            solution, warning_id, q(reason), q(measure)))
    return rows


def cia402_rows():
    return ["INSERT INTO TB_STATE_CIA402 (INDEX_ID, MOTION_DESCRIPTION_EN) VALUES (%d, %s);" % (i, q(t))
            for i, t in enumerate(sd.CIA402_TRANSITIONS)]


def group_ddl():
    return ["CREATE TABLE TB_GROUPCONFIG_%d (PARAMID INTEGER, ITEMNAME VARCHAR(32), GROUPNO INTEGER, "
            "ITEMID INTEGER);" % code for code in FAMILY_CODES]


def group_rows():
    # One sample group for two single-axis families: "Tuning" with the items "Speed" (speed loop
    # gain and integral time, section 1) and "Pos" (position loop gain, section 1).
    rows = []
    for code in (20, 96):
        rows.append("INSERT INTO TB_GROUPCONFIG (GROUPNAME, GROUPNO, GTOTAL, DEVCODE) "
                    "VALUES ('Tuning', 1, 1, %d);" % code)
        for item_id, item, params in ((1, "Speed", (102, 103)), (2, "Pos", (101,))):
            rows.append("INSERT INTO TB_ITEMCONFIG (ITEMNAME, ITEMID, GROUPNO, TOTAL, DEVCODE) "
                        "VALUES (%s, %d, 1, 1, %d);" % (q(item), item_id, code))
            for pid in params:
                rows.append("INSERT INTO TB_GROUPCONFIG_%d (PARAMID, ITEMNAME, GROUPNO, ITEMID) "
                            "VALUES (%d, %s, 1, %d);" % (code, pid, q(item), item_id))
    return rows


def dictionary_ddl(table, key, value_type):
    return """CREATE TABLE %s (
    %s INTEGER NOT NULL PRIMARY KEY,
    AXIS_NO INTEGER DEFAULT 1 NOT NULL,
    MAIN_INDEX VARCHAR(8) NOT NULL,
    SUB_INDEX VARCHAR(8) NOT NULL,
    OBJECT_NAME_EN VARCHAR(64),
    DATA_TYPE VARCHAR(16),
    ATTRIB VARCHAR(8),
    MIN_MAX VARCHAR(48),
    SETTING_VALUE %s,
    DECIMAL_LENGTH INTEGER DEFAULT 0,
    UNITS VARCHAR(16),
    DISPLAY_FLAG INTEGER DEFAULT 1,
    LOW_16BIT INTEGER NOT NULL,
    HIGH_16BIT INTEGER DEFAULT 0 NOT NULL,
    NEGATIVE_FLAG INTEGER DEFAULT 0,
    UNIQUE (MAIN_INDEX, SUB_INDEX)
);""" % (table, key, value_type)


def padded_index(index):
    # Kept blank-padded to 8 characters, as the windows compare it ("0x2003  "); a VARCHAR keeps
    # the blanks for every reader, where a CHAR column's padding may be cut by the client.
    return "0x%04X  " % index


def range_text(lo, hi, dec):
    return "%s-%s" % (num(lo, dec), num(hi, dec))


def dictionary_2000h_rows(table, family_table):
    counts = next(t[3] for t in FAMILY_TABLES if t[0] == family_table)
    rows = []
    row_id = 0
    # Object 0x2000 + section x 0x100 + n is parameter n of the section; with the single-axis
    # register map (256 registers per section) its register is the object index less 0x2000.
    for section, count in enumerate(counts):
        for seq in range(count):
            entry, shown = section_entry(section, seq, "std")
            if section == 0 and seq in LOCKED_2000H[1:]:
                entry, shown = ("Factory setting %d" % (seq - 0x3B), "--", 0, 65535, 0, 0, False,
                                2), True
            if not shown or entry is None:
                continue
            name, unit, lo, hi, default, dec, signed, restart = entry
            if section == 0 and seq == 1:
                default = RATING_CODE_SINGLE_AXIS
            row_id += 1
            index = 0x2000 + section * 0x100 + seq
            rows.append(
                "INSERT INTO %s (PARAMETER_2000H_ID, MAIN_INDEX, SUB_INDEX, OBJECT_NAME_EN, "
                "DATA_TYPE, ATTRIB, MIN_MAX, SETTING_VALUE, DECIMAL_LENGTH, UNITS, DISPLAY_FLAG, "
                "LOW_16BIT, HIGH_16BIT, NEGATIVE_FLAG) VALUES (%d, %s, '0x00', %s, %s, %s, %s, %s, "
                "%d, %s, 1, %d, 0, %d);" % (
                    table, row_id, q(padded_index(index)), q(name), q("INT16" if signed else "UINT16"),
                    q("RO" if restart == 2 else "RW"), q(range_text(lo, hi, dec)),
                    num(default, dec), dec, q(unit), index - 0x2000, 1 if signed else 0))
    return rows


def dictionary_6000h_rows(table):
    rows = []
    register = OBJECT_6000H_REGISTERS
    for row_id, obj in enumerate(sd.OBJECTS_6000H, start=1):
        index, sub, name, dtype, attrib, minmax, default, signed, unit, wide = obj
        low, high = register, (register + 1 if wide else 0)
        register += 2 if wide else 1
        rows.append(
            "INSERT INTO %s (PARAMETER_6000H_ID, MAIN_INDEX, SUB_INDEX, OBJECT_NAME_EN, DATA_TYPE, "
            "ATTRIB, MIN_MAX, SETTING_VALUE, DECIMAL_LENGTH, UNITS, DISPLAY_FLAG, LOW_16BIT, "
            "HIGH_16BIT, NEGATIVE_FLAG) VALUES (%d, %s, %s, %s, %s, %s, %s, %d, 0, %s, 1, %d, %d, "
            "%d);" % (table, row_id, q(padded_index(index)), q("0x%02X" % sub), q(name), q(dtype),
                      q(attrib), q(minmax), default, q(unit), low, high, 1 if signed else 0))
    return rows


def profinet_ddl():
    return """CREATE TABLE %s (
    PARAMETER_ID INTEGER NOT NULL PRIMARY KEY,
    SUB_INDEX VARCHAR(16) NOT NULL UNIQUE,
    OBJECT_NAME_EN VARCHAR(64),
    DATA_TYPE VARCHAR(16),
    ATTRIB VARCHAR(8),
    DEFAULT_VALUE DOUBLE PRECISION,
    MIN_MAX VARCHAR(48),
    SETTING_VALUE DOUBLE PRECISION,
    DECIMAL_LENGTH INTEGER DEFAULT 0,
    UNITS VARCHAR(16),
    DISPLAY_FLAG INTEGER DEFAULT 1,
    LOW_16BIT INTEGER NOT NULL,
    HIGH_16BIT INTEGER DEFAULT 0 NOT NULL,
    NEGATIVE_FLAG INTEGER DEFAULT 0
);""" % PROFINET_DICTIONARY


def profinet_rows():
    rows = []
    register = PROFINET_REGISTERS
    for row_id, obj in enumerate(sd.PROFINET_OBJECTS, start=1):
        key, name, dtype, attrib, minmax, default, dec, signed, unit, wide = obj
        low, high = register, (register + 1 if wide else 0)
        register += 2 if wide else 1
        rows.append(
            "INSERT INTO %s (PARAMETER_ID, SUB_INDEX, OBJECT_NAME_EN, DATA_TYPE, ATTRIB, "
            "DEFAULT_VALUE, MIN_MAX, SETTING_VALUE, DECIMAL_LENGTH, UNITS, DISPLAY_FLAG, LOW_16BIT, "
            "HIGH_16BIT, NEGATIVE_FLAG) VALUES (%d, %s, %s, %s, %s, %s, %s, %s, %d, %s, 1, %d, %d, "
            "%d);" % (PROFINET_DICTIONARY, row_id, q(key), q(name), q(dtype), q(attrib),
                      num(default, dec), q(minmax), num(default, dec), dec, q(unit), low, high,
                      1 if signed else 0))
    return rows


def parameter_script():
    out = body() + schema("parameter-schema.sql")
    for table, *_ in FAMILY_TABLES:
        out.append(family_table_ddl(table))
    out += group_ddl()
    for t2000, t6000, _ in DICTIONARIES:
        out.append(dictionary_ddl(t2000, "PARAMETER_2000H_ID", "FLOAT"))
        out.append(dictionary_ddl(t6000, "PARAMETER_6000H_ID", "BIGINT"))
    out.append(profinet_ddl())
    out.append("COMMIT;")
    for layout in FAMILY_TABLES:
        out += family_rows(*layout)
    out += monitor_rows() + alarm_rows() + cia402_rows() + group_rows()
    for t2000, t6000, family_table in DICTIONARIES:
        out += dictionary_2000h_rows(t2000, family_table) + dictionary_6000h_rows(t6000)
    out += profinet_rows()
    out.append("COMMIT;")
    return out


# ---------------------------------------------------------------- motor-model database

# The 31 rows of a motor model, as in the default template file.
MOTOR_LAYOUT = [
    (0, "Current_Loop_KP", "Hz", 0), (1, "Current_Loop_KI", "%", 0),
    (3, "Stator_Resistance", "om", 2), (4, "Rated_Current", "A", 1), (5, "Rated_Torque", "Nm", 1),
    (6, "Rated_Speed", "rpm", 0), (7, "Rotor_Inertia", "10^-3Kgm2", 3),
    (8, "Back-EMF_Constant", "V/1000rpm", 0), (9, "Motor_Pole_Quantity", "Pair", 0),
    (10, "Highest_Speed_Ratio", "%", 0), (12, "Max_Output_Torque", "%", 0),
    (15, "Duration of overload feature points", "10ms", 0), (32, "Encoder_Line_Count", "--", 0),
    (33, "Encoder_Zero_Point", "angle", 1), (36, "Motor_Spin_Direction", "--", 0),
    (39, "Source of motor parameters", "--", 0), (40, "D axis inductance of motor", "mh", 2),
    (41, "Q axis inductance of motor", "mh", 2),
    (42, "Leave the value at 0 and do not modify it", "A", 1),
] + [(n, "Leave the value at 100 and do not change it", "%", 0) for n in range(44, 56)]


def motor_values(model):
    name, current, torque, speed, inertia, poles, resistance, inductance = model
    bits = 23 if name.endswith("23B") else 17
    # Back-EMF in V/1000rpm from the torque constant (Kt = torque / current, Ke ~ Kt x 60.5).
    back_emf = round(torque / current * 60.5)
    values = {0: 150 if current < 5 else 300, 1: 30, 3: resistance, 4: current, 5: torque,
              6: speed, 7: inertia, 8: back_emf, 9: poles, 10: 120 if speed >= 3000 else 150,
              12: 300, 15: 1000, 32: bits, 33: 100.0, 36: 0, 39: 1, 40: inductance,
              41: inductance, 42: 0}
    return [values.get(seq, 100) for seq, *_ in MOTOR_LAYOUT]


def motor_script():
    out = body() + schema("motor-schema.sql")
    for flag, model in enumerate(sd.MOTOR_MODELS, start=1):
        out.append("INSERT INTO TB_MOTOR_PARAMETER_MARK (TABLE_FLAG, PARAMETER_NAME) VALUES (%d, %s);"
                   % (flag, q(model[0])))
        for (seq, pname, unit, dec), value in zip(MOTOR_LAYOUT, motor_values(model)):
            out.append(
                "INSERT INTO TB_MOTOR_PARAMETER (TABLE_FLAG, PARAMETER_ID, SEQUENCE_NUMBER, "
                "PARAMETER_NAME, PARAMETER_VALUE, PARAMETER_UNIT, DISPLAY_FLAG, NEGATIVE_FLAG, "
                "DECIMAL_LENGTH) VALUES (%d, %d, %d, %s, %s, %s, 1, 0, %d);" % (
                    flag, seq + 1, seq, q(pname), num(value, dec), q(unit), dec))
    out.append("COMMIT;")
    return out


# ---------------------------------------------------------------- firmware database

# Sample chip identifiers (five 16-bit words as the bootloaders report them).
CHIPS = {
    "new": (0x0034, 0x0037, 0x4B52, 0x5733, 0x0021),   # new bootloader (series 21)
    "old": (0x0012, 0x0028, 0x3341, 0x4E30, 0x0011),   # old bootloader
    "ecat": (0x0056, 0x0019, 0x5A31, 0x4331, 0x0096),  # EtherCAT drive (FoE)
}


def chip_key(words):
    """Catalogue key of a chip: the five words folded into 63 bits (fits a signed BIGINT)."""
    w1, w2, w3, w4, w5 = words
    key = (w1 << 48) | (w2 << 32) | (w3 << 16) | w4
    key ^= w5 * 0x9E3779B1
    return key & 0x7FFFFFFFFFFFFFFF


def checksum_adjustment(key):
    """32-bit value the stored checksum exceeds the drive's checksum by."""
    return ((key & 0xFFFFFFFF) ^ (key >> 32)) & 0xFFFFFFFF


def stored_checksum(image, key):
    """SUMCHECK: the 32-bit sum of the image bytes plus the chip's adjustment, as a signed int."""
    value = (sum(image) + checksum_adjustment(key)) & 0xFFFFFFFF
    return value - (1 << 32) if value >= 1 << 31 else value


def sample_image(name, size):
    """A recognisable, deterministic byte image: a text header, then pseudo-random bytes."""
    header = ("VELMORA SAMPLE FIRMWARE %s - not a real drive image\n" % name).encode()
    body = bytearray()
    counter = 0
    while len(header) + len(body) < size:
        body += hashlib.sha256(("%s/%d" % (name, counter)).encode()).digest()
        counter += 1
    return (header + bytes(body))[:size]


# id, name, chip, upload time, image size(s), description
FIRMWARE_RECORDS = [
    (1, "TR7N-ECAT V20.01", "new", "2026-01-12 09:30:00", (1001,),
     "Sample build for the new bootloader. Small image (1001 bytes) to try a single transfer."),
    (2, "TR7N-ECAT V20.05", "new", "2026-05-20 14:05:10", (150000,),
     "Sample build for the new bootloader. Image above 128 KiB, sent in two segments."),
    (3, "KV2D-PRO V6.10", "old", "2025-11-03 08:00:00", (4096,),
     "Sample build for the old bootloader, single transfer."),
    (4, "KV2D-PRO V6.12 dual", "old", "2026-02-17 16:45:30", (3000, 2048),
     "Sample two-part build for the old bootloader (FIRMWARE and FIRMWARE2)."),
    (5, "TR7N-FOE V21.00", "ecat", "2026-03-02 10:15:00", (8192,),
     "Sample build for EtherCAT drives, loaded by FoE."),
    (6, "TR7N-FOE V21.02", "ecat", "2026-06-30 11:00:00", (8200,),
     "Sample build for EtherCAT drives, loaded by FoE (newest)."),
]

BLOB_CHUNK = 16000  # bytes per SQL literal, well inside the statement size limit


def blob_statements(record_id, column, image):
    out = []
    for start in range(0, len(image), BLOB_CHUNK):
        chunk = image[start:start + BLOB_CHUNK].hex().upper()
        if start == 0:
            out.append("UPDATE TB_FIRMWARE SET %s = x'%s' WHERE FIRMWAREID = %d;"
                       % (column, chunk, record_id))
        else:
            out.append("UPDATE TB_FIRMWARE SET %s = %s || x'%s' WHERE FIRMWAREID = %d;"
                       % (column, column, chunk, record_id))
    return out


def firmware_script():
    out = body() + schema("firmware-schema.sql")
    for record_id, name, chip, uploaded, sizes, description in FIRMWARE_RECORDS:
        key = chip_key(CHIPS[chip])
        images = [sample_image("%s part %d" % (name, n + 1), size) for n, size in enumerate(sizes)]
        sums = [stored_checksum(image, key) for image in images]
        out.append(
            "INSERT INTO TB_FIRMWARE (FIRMWAREID, FIRMWARENAME, UPLOADTIME, DOWNLOADTIMES, CHIPUID, "
            "SUMCHECK, SUMCHECK2, FIRMWAREDESCRIPTION_EN) VALUES (%d, %s, TIMESTAMP %s, 0, %d, %d, "
            "%s, %s);" % (record_id, q(name), q(uploaded), key, sums[0],
                          str(sums[1]) if len(sums) > 1 else "NULL", q(description)))
        out += blob_statements(record_id, "FIRMWARE", images[0])
        if len(images) > 1:
            out += blob_statements(record_id, "FIRMWARE2", images[1])
        out.append("COMMIT;")
    return out


# ---------------------------------------------------------------- simulated drive

def register_units(value, decimals):
    return int(round(value * 10 ** decimals))


def sim_ranges_source():
    """C++ rows {profinet table, section, sequence, low, high} of every named parameter."""
    rows = []
    for kind in ("std", "profinet"):
        for section in range(16):
            for seq in range(100):
                entry, shown = section_entry(section, seq, kind)
                if entry is None or not shown:
                    continue
                _, _, lo, hi, _, dec, _, _ = entry
                rows.append("    {%s, %d, %d, %d, %d}," % ("true" if kind == "profinet" else "false", section, seq,
                                                           register_units(lo, dec), register_units(hi, dec)))
    return ["// Made by resources/database/generate.py --sim-ranges from the sample data; not edited by hand.",
            '#include "sim/SampleParameterRanges.h"', "", "namespace sim {",
            "const SampleParameterRangeRow SampleParameterRangeRows[] = {"] + rows + [
            "};", "const int SampleParameterRangeRowCount = %d;" % len(rows), "} // namespace sim"]


SCRIPTS = {
    "DB_PARAMETER": parameter_script,
    "MotorTypeInfo": motor_script,
    "DB_FIRMWARE": firmware_script,
}


def main(argv):
    if len(argv) == 3 and argv[1] == "--sim-ranges":
        with open(argv[2], "w", encoding="utf-8") as f:
            f.write("\n".join(sim_ranges_source()) + "\n")
        return 0
    if len(argv) != 3:
        sys.stderr.write(__doc__)
        return 2
    sql_dir, db_dir = argv[1], os.path.abspath(argv[2])
    os.makedirs(sql_dir, exist_ok=True)
    with open(os.path.join(sql_dir, "EMPTY.create.sql"), "w", encoding="utf-8") as f:
        f.write("\n".join(create_database(os.path.join(db_dir, "EMPTY.FDB"))) + "\n")
    for name, build in SCRIPTS.items():
        with open(os.path.join(sql_dir, name + ".sql"), "w", encoding="utf-8") as f:
            f.write("\n".join(build()) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
