#!/usr/bin/env python3
"""Checks the sample databases against what the program reads and writes in them.

    check_sample_databases.py DB_DIR

The expectations here are written down from the program's own statements and section maps, not
taken from the generator, so a generator that drifts from them fails. Every statement is run
in a transaction that is rolled back, so the databases stay as they were.
"""

import re
import subprocess
import sys

DB_DIR = sys.argv[1] if len(sys.argv) > 1 else "."
FAILURES = []
PASSED = [0]


def check(ok, what):
    if ok:
        PASSED[0] += 1
    else:
        FAILURES.append(what)
        print("FAILED: " + what)


def isql(db, script):
    run = subprocess.run(["isql-fb", "-q", "-m", "-user", "SYSDBA", "-ch", "UTF8",
                          "%s/%s" % (DB_DIR, db)], input=script, capture_output=True, text=True)
    return run.stdout + run.stderr


def run_batch(db, statements):
    """Runs (label, sql) pairs in one session; returns {label: (failed, [V values])}."""
    parts = ["SET LIST ON;", "SET COUNT OFF;"]
    for i, (_, sql) in enumerate(statements):
        parts.append("SELECT 'BEGIN %d' AS MARK FROM RDB$DATABASE;" % i)
        parts.append(sql.rstrip().rstrip(";") + ";")
    parts.append("SELECT 'BEGIN %d' AS MARK FROM RDB$DATABASE;" % len(statements))
    parts.append("ROLLBACK;")
    out = isql(db, "\n".join(parts) + "\n")
    segments = re.split(r"^MARK\s+BEGIN (\d+)\s*$", out, flags=re.M)
    results = {}
    # segments: [before, idx0, text0, idx1, text1, ...]; the text after mark i belongs to i.
    for k in range(1, len(segments) - 1, 2):
        i = int(segments[k])
        if i >= len(statements):
            continue
        text = segments[k + 1]
        failed = "Statement failed" in text or "SQLSTATE" in text
        values = [m.group(1) for m in re.finditer(r"^V\s+(.*?)\s*$", text, flags=re.M)]
        results[statements[i][0]] = (failed, values, text.strip())
    for label, _ in statements:
        if label not in results:
            results[label] = (True, [], "no output (session ended early)\n" + out[-2000:])
    return results


# ------------------------------------------------------------------ expected schema

INT, BIGINT, FLOAT, DOUBLE, REAL, TEXT, TIMESTAMP, BLOB = (
    "int", "bigint", "float", "double", "real", "text", "timestamp", "blob")

FAMILY_TABLES = {
    # table: families using it, as the drive-family table gives them
    "TB_HX4B_ABSOLUTE": (88, 89), "TB_KV2D_PLUS_ABSOLUTE": (19,), "TB_KV2D_PLUS_MII": (97,),
    "TB_KV2D_PLUS_MII_V20": (24864,), "TB_TR7N_MIII": (98,), "TB_TR7N_MIII_V20": (25120,),
    "TB_ETHERCAT_NK_ABSOLUTE": (96,), "TB_ETHERCAT_NK_ABSOLUTE_V20": (24608,),
    "TB_TR7N_INCREMENT": (80,), "TB_TR7N_PROFINET": (99,), "TB_DVK_ABSOLUTE": (102,),
    "TB_ETHERCAT_DVK_S": (105, 104), "TB_ETHERCAT_ZNR": (112,),
    "TB_ETHERCAT_ZNRS": (121, 120, 103), "TB_ETHERCAT_DVK": (128,),
    "TB_PULSE_TYPE_DVK": (133,), "TB_ETHERCAT_DVK_CINEMA": (2193, 2194),
    "TB_MU9T_STANDARD": (144,), "TB_DVK_3AXIS_DYNAMIC_SEAT": (136,),
    "TB_KV2D_PRO_PARAMETER": (20,), "TB_YJ8_GU_WD_HQ": (1, 2, 3, 4, 5, 6),
    "TB_HX4B_QYN_PARAMETER": (87,),
}
FAMILY_COLUMNS = {
    "PARAMETER_ID": INT, "AXIS_NO": INT, "PARAMETER_SECTION": INT, "SEQUENCE_NUMBER": INT,
    "PARAMETER_NAME_EN": TEXT, "MIN_VALUE": REAL, "MAX_VALUE": REAL, "DEFAULT_VALUE": REAL,
    "CURRENT_VALUE": REAL, "PARAMETER_UNIT": TEXT, "RESTART_FLAG": INT, "DECIMAL_LENGTH": INT,
    "DECIMAL_FLG": INT, "BINARY_FLG": INT, "HEX_FLG": INT, "MULTIAXIS_FLG": INT,
    "READONLY_FLAG": INT, "DISPLAY_LENGHT": INT, "DISPLAY_FLAG": INT, "NEGATIVE_FLAG": INT,
}
FAMILY_CODES = sorted({c for codes in FAMILY_TABLES.values() for c in codes})

DICT_COMMON = {"AXIS_NO": INT, "MAIN_INDEX": TEXT, "SUB_INDEX": TEXT, "OBJECT_NAME_EN": TEXT,
               "DATA_TYPE": TEXT, "ATTRIB": TEXT, "MIN_MAX": TEXT, "DECIMAL_LENGTH": INT,
               "UNITS": TEXT, "DISPLAY_FLAG": INT, "LOW_16BIT": INT, "HIGH_16BIT": INT,
               "NEGATIVE_FLAG": INT}
DICT_2000H = ("TB_ETHERCAT_2000H", "TB_ETHERCAT_2000H_V20", "TB_TR7N_SEAT_2000H_DICT")
DICT_6000H = ("TB_ETHERCAT_6000H", "TB_ETHERCAT_6000H_V20", "TB_TR7N_SEAT_6000H_DICT")
PROFINET = "TB_TR7N_PPROFINET_EPOS"

PARAMETER_SCHEMA = {
    "TB_SERVO_MONITOR": {"SEQUENCE_NUMBER": INT, "AXISNO": INT, "STATUS_NAME_EN": TEXT,
                         "STATUS_VALUE": TEXT, "STATUS_UNITS": TEXT, "TYPE_NAME": TEXT,
                         "TYPE_NO": INT},
    "TB_SERVO_WARNING": {"WARNING_ID": INT, "WARNING_CODE": INT, "WARNING_CONTENT_EN": TEXT,
                         "CLEAR_FLAG": INT},
    "TB_WARNING_SOLUTION": {"SOLUTION_ID": INT, "WARNING_ID": INT, "WARNING_REASON_EN": TEXT,
                            "WARNING_SOLUTION_EN": TEXT},
    "TB_STATE_CIA402": {"INDEX_ID": INT, "MOTION_DESCRIPTION_EN": TEXT},
    "TB_GROUPCONFIG": {"GROUPNAME": TEXT, "GROUPNO": INT, "GTOTAL": INT, "DEVCODE": INT},
    "TB_ITEMCONFIG": {"ITEMNAME": TEXT, "ITEMID": INT, "GROUPNO": INT, "TOTAL": INT,
                      "DEVCODE": INT},
    PROFINET: {"PARAMETER_ID": INT, "SUB_INDEX": TEXT, "OBJECT_NAME_EN": TEXT, "DATA_TYPE": TEXT,
               "ATTRIB": TEXT, "DEFAULT_VALUE": DOUBLE, "MIN_MAX": TEXT, "SETTING_VALUE": DOUBLE,
               "DECIMAL_LENGTH": INT, "UNITS": TEXT, "DISPLAY_FLAG": INT, "LOW_16BIT": INT,
               "HIGH_16BIT": INT, "NEGATIVE_FLAG": INT},
}
for t in FAMILY_TABLES:
    PARAMETER_SCHEMA[t] = FAMILY_COLUMNS
for code in FAMILY_CODES:
    PARAMETER_SCHEMA["TB_GROUPCONFIG_%d" % code] = {"PARAMID": INT, "ITEMNAME": TEXT,
                                                     "GROUPNO": INT, "ITEMID": INT}
for t in DICT_2000H:
    PARAMETER_SCHEMA[t] = dict(DICT_COMMON, PARAMETER_2000H_ID=INT, SETTING_VALUE=FLOAT)
for t in DICT_6000H:
    PARAMETER_SCHEMA[t] = dict(DICT_COMMON, PARAMETER_6000H_ID=INT, SETTING_VALUE=BIGINT)

MOTOR_SCHEMA = {
    "TB_MOTOR_PARAMETER_MARK": {"PARAMETER_NAME": TEXT, "TABLE_FLAG": INT},
    "TB_MOTOR_PARAMETER": {"TABLE_FLAG": INT, "PARAMETER_ID": INT, "SEQUENCE_NUMBER": INT,
                           "PARAMETER_NAME": TEXT, "PARAMETER_VALUE": FLOAT,
                           "PARAMETER_UNIT": TEXT, "DISPLAY_FLAG": INT, "NEGATIVE_FLAG": INT,
                           "DECIMAL_LENGTH": INT},
}
FIRMWARE_SCHEMA = {
    "TB_FIRMWARE": {"FIRMWAREID": INT, "FIRMWARENAME": TEXT, "UPLOADTIME": TIMESTAMP,
                    "DOWNLOADTIMES": INT, "CHIPUID": BIGINT, "FIRMWARE": BLOB, "SUMCHECK": INT,
                    "FIRMWARE2": BLOB, "SUMCHECK2": INT, "FIRMWAREDESCRIPTION_EN": TEXT},
}
PROCEDURES = {
    "DB_PARAMETER.FDB": {},
    "MotorTypeInfo.FDB": {"UPD_ENCODER_LINE_NUMBER": 1, "DEL_811_AND_812": 0,
                          "DROP_SPECIFY_COLUMN": 1},
    "DB_FIRMWARE.FDB": {"UPD_DOWNLOAD_TIMES": 1},
}

TYPE_CODES = {7: INT, 8: INT, 16: BIGINT, 10: FLOAT, 27: DOUBLE, 14: TEXT, 37: TEXT,
              35: TIMESTAMP, 261: BLOB}


def type_matches(actual, expected):
    return actual == expected or (expected == REAL and actual in (FLOAT, DOUBLE))


def check_schema(db, schema):
    statements = [("fields", """
        SELECT TRIM(r.RDB$RELATION_NAME) || '|' || TRIM(r.RDB$FIELD_NAME) || '|' ||
               f.RDB$FIELD_TYPE || '|' || COALESCE(f.RDB$FIELD_SCALE, 0) || '|' ||
               COALESCE(r.RDB$NULL_FLAG, f.RDB$NULL_FLAG, 0) AS V
        FROM RDB$RELATION_FIELDS r JOIN RDB$FIELDS f ON f.RDB$FIELD_NAME = r.RDB$FIELD_SOURCE
        WHERE r.RDB$SYSTEM_FLAG = 0"""),
                  ("procedures", """
        SELECT TRIM(p.RDB$PROCEDURE_NAME) || '|' || COALESCE(p.RDB$PROCEDURE_INPUTS, 0) AS V
        FROM RDB$PROCEDURES p WHERE p.RDB$SYSTEM_FLAG = 0""")]
    res = run_batch(db, statements)
    failed, values, text = res["fields"]
    check(not failed, "%s: reading the schema (%s)" % (db, text[:300]))
    columns = {}
    for v in values:
        table, column, code, scale, not_null = v.split("|")
        kind = TYPE_CODES.get(int(code), "other")
        if kind == INT and int(scale) != 0:
            kind = "numeric"
        columns.setdefault(table, {})[column] = (kind, int(not_null))
    for table, cols in schema.items():
        check(table in columns, "%s: table %s exists" % (db, table))
        for column, expected in cols.items():
            actual = columns.get(table, {}).get(column)
            check(actual is not None and type_matches(actual[0], expected),
                  "%s: %s.%s is %s (found %s)" % (db, table, column, expected,
                                                  actual[0] if actual else "nothing"))
    procs = dict(v.split("|") for v in res["procedures"][1])
    for name, inputs in PROCEDURES[db].items():
        check(procs.get(name) == str(inputs),
              "%s: procedure %s with %d input(s) (found %s)" % (db, name, inputs, procs.get(name)))
    return columns


# ------------------------------------------------------------------ section maps

def section_map(code):
    """(SectionCount, {axis slot: [counts]}) as the program builds it; None where it has none."""
    if 1 <= code <= 6:
        return 16, {0: [100] * 16}
    single = {
        19: [100, 100, 30, 4], 20: [100, 100, 96, 100], 87: [100] * 6,
        96: [100, 70, 100, 8], 24608: [100, 70, 100, 8], 97: [100, 90, 30, 8],
        98: [100, 90, 30, 8], 99: [100, 70, 30, 61], 24864: [100, 90, 96, 8],
        25120: [100, 90, 96, 8],
    }
    for c in (80, 103, 104, 105, 112, 120, 121):
        single[c] = [100, 70, 30, 8]
    if code in single:
        return len(single[code]), {0: single[code]}
    if code in (102, 128, 133, 2193, 2194):
        return 4, {a: [100] * 4 for a in range(2)}
    if code == 136:
        return 4, {a: [100] * 4 for a in range(3)}
    if code == 144:
        return 11, {a: [100, 100, 100, 100, 100, 100, 30, 0, 56, 30, 25] for a in range(6)}
    return None


def axis_count(code):
    """AxisCount as the main view sets it for the family."""
    if code in (1, 2, 3, 4, 5, 6, 19, 20, 88, 97, 80, 96, 98, 99, 103, 104, 105, 112, 120, 121):
        return 1
    return {102: 2, 136: 3, 144: 6}.get(code, 2)


def needed_rows(code):
    """{(axis, section): rows} the family needs in its parameter table."""
    smap = section_map(code)
    if smap is None:  # 88, 89: no map; the tree shows 5 (88) or 4 sections of axis 1
        return {(1, s): 1 for s in range(5 if code == 88 else 4)}, None
    count, slots = smap
    need = {}
    for axis in range(1, axis_count(code) + 1):
        counts = slots.get(axis - 1, slots[0])
        for s, n in enumerate(counts):
            if n:
                need[(axis, s)] = n
    # The identification of codes 19 and 20 may raise section 2 to 42 rows.
    if code in (19, 20):
        need[(1, 2)] = max(need[(1, 2)], 42)
    return need, count


def check_family_tables():
    statements = []
    for table in FAMILY_TABLES:
        long_table = table == "TB_YJ8_GU_WD_HQ"
        shown = "DISPLAY_FLAG = 0" if long_table else "DISPLAY_FLAG = 1"
        statements.append((table, """
            SELECT AXIS_NO || '|' || PARAMETER_SECTION || '|' || COUNT(*) || '|' ||
                   MIN(SEQUENCE_NUMBER) || '|' || MAX(SEQUENCE_NUMBER) || '|' ||
                   SUM(CASE WHEN %s THEN 1 ELSE 0 END) AS V
            FROM %s GROUP BY AXIS_NO, PARAMETER_SECTION""" % (shown, table)))
        statements.append((table + "/ids", "SELECT AXIS_NO || '|' || PARAMETER_SECTION || '|' || "
                           "SEQUENCE_NUMBER || '|' || PARAMETER_ID AS V FROM %s" % table))
        statements.append((table + "/unique", "SELECT COUNT(*) - COUNT(DISTINCT PARAMETER_ID) AS V "
                           "FROM %s" % table))
    res = run_batch("DB_PARAMETER.FDB", statements)
    for table, codes in FAMILY_TABLES.items():
        failed, values, text = res[table]
        check(not failed, "%s can be read (%s)" % (table, text[:300]))
        have = {}
        for v in values:
            axis, section, rows, lo, hi, visible = map(int, v.split("|"))
            have[(axis, section)] = (rows, lo, hi, visible)
        ids = [tuple(map(int, v.split("|"))) for v in res[table + "/ids"][1]]
        for code in codes:
            need, section_count = needed_rows(code)
            for (axis, section), n in sorted(need.items()):
                rows, lo, hi, visible = have.get((axis, section), (0, -1, -1, 0))
                check(rows >= n and lo == 0 and hi == rows - 1,
                      "%s (family %d): axis %d section %d holds sequence numbers 0 to %d "
                      "(found %d rows, %d to %d)" % (table, code, axis, section, n - 1, rows, lo,
                                                     hi))
                check(visible > 0, "%s (family %d): axis %d section %d shows rows"
                      % (table, code, axis, section))
            if section_count:
                bad = [i for i in ids
                       if i[3] - 1 != (i[0] - 1) * section_count * 100 + i[1] * 100 + i[2]]
                check(not bad, "%s (family %d): PARAMETER_ID - 1 = (axis - 1) x %d x 100 + "
                      "section x 100 + sequence (first wrong: %s)"
                      % (table, code, section_count, bad[:1]))
        check(res[table + "/unique"][1] == ["0"], "%s: PARAMETER_ID unique" % table)


# ------------------------------------------------------------------ statements of the program

TAB = "\t"


def parameter_statements():
    s = []
    add = lambda label, sql: s.append((label, sql))
    # Monitor page and main view.
    add("monitor reload", "SELECT STATUS_NAME_EN,STATUS_VALUE,STATUS_UNITS,TYPE_NAME,TYPE_NO FROM "
        "TB_SERVO_MONITOR WHERE AXISNO = 2")
    add("monitor refresh", "SELECT STATUS_NAME_EN ,STATUS_VALUE,STATUS_UNITS,TYPE_NAME,TYPE_NO FROM "
        "TB_SERVO_MONITOR WHERE AXISNO = 1")
    add("monitor category", "SELECT STATUS_NAME_EN,STATUS_VALUE,STATUS_UNITS,TYPE_NAME,TYPE_NO "
        "FROM TB_SERVO_MONITOR WHERE AXISNO = 1 AND TYPE_NO=6")
    add("monitor store number", "UPDATE TB_SERVO_MONITOR SET STATUS_VALUE = 311.5 WHERE "
        "SEQUENCE_NUMBER = 31")
    add("monitor store text", "UPDATE TB_SERVO_MONITOR SET STATUS_VALUE = 'No NTC' WHERE "
        "SEQUENCE_NUMBER = 22")
    add("monitor store bits", "UPDATE TB_SERVO_MONITOR SET STATUS_VALUE = ' - - + - +' WHERE "
        "SEQUENCE_NUMBER = 15")
    add("monitor stored", "SELECT STATUS_VALUE AS V FROM TB_SERVO_MONITOR WHERE "
        "SEQUENCE_NUMBER IN (31, 22) ORDER BY SEQUENCE_NUMBER")
    add("count monitor rows", "select count(*) AS V from (select * from TB_SERVO_MONITOR "
        "where AXISNO = 2)")
    add("monitor numbering", "SELECT AXISNO || '|' || COUNT(*) || '|' || MIN(SEQUENCE_NUMBER) || "
        "'|' || MAX(SEQUENCE_NUMBER) AS V FROM TB_SERVO_MONITOR GROUP BY AXISNO")
    add("monitor categories", "SELECT DISTINCT TYPE_NO || '|' || TYPE_NAME AS V FROM "
        "TB_SERVO_MONITOR WHERE AXISNO = 1")
    add("monitor layout", "SELECT STATUS_NAME_EN || '|' || STATUS_UNITS || '|' || TYPE_NO AS V "
        "FROM TB_SERVO_MONITOR WHERE AXISNO = 1 ORDER BY SEQUENCE_NUMBER")
    # Alarm page and history.
    add("alarm lookup", "SELECT WARNING_ID, WARNING_CONTENT_EN, CLEAR_FLAG FROM TB_SERVO_WARNING "
        "WHERE WARNING_CODE = 13")
    add("solution lookup", "SELECT SOLUTION_ID, WARNING_REASON_EN, WARNING_SOLUTION_EN FROM "
        "TB_WARNING_SOLUTION WHERE WARNING_ID = 14")
    add("alarm solutions", "SELECT w.WARNING_CODE || '|' || (SELECT COUNT(*) FROM "
        "TB_WARNING_SOLUTION s WHERE s.WARNING_ID = w.WARNING_ID) AS V FROM TB_SERVO_WARNING w")
    add("alarm normal", "SELECT WARNING_CONTENT_EN AS V FROM TB_SERVO_WARNING WHERE "
        "WARNING_CODE = 0")
    # CiA 402 popup.
    add("cia402", "SELECT a.INDEX_ID, a.MOTION_DESCRIPTION_EN FROM TB_STATE_CIA402 a ")
    add("cia402 ids", "SELECT a.INDEX_ID AS V FROM TB_STATE_CIA402 a ")
    # Identification of codes 19 and 20.
    add("identify 20", "UPDATE TB_KV2D_PRO_PARAMETER SET DISPLAY_FLAG = 1 WHERE PARAMETER_SECTION "
        "= 2 AND SEQUENCE_NUMBER >= 240 AND SEQUENCE_NUMBER <= 241 ")
    # Section read, list queries.
    add("list multi-axis", "SELECT PARAMETER_SECTION, SEQUENCE_NUMBER, PARAMETER_NAME_EN, "
        "MIN_VALUE, MAX_VALUE, DEFAULT_VALUE, CURRENT_VALUE," + TAB * 7 + " RESTART_FLAG, "
        "DECIMAL_LENGTH, PARAMETER_UNIT FROM TB_MU9T_STANDARD WHERE PARAMETER_SECTION = 8 AND "
        "AXIS_NO = 6  AND DISPLAY_FLAG = 1 order by SEQUENCE_NUMBER")
    add("list long-frame", "SELECT PARAMETER_SECTION, SEQUENCE_NUMBER, PARAMETER_NAME_EN, "
        "MIN_VALUE, MAX_VALUE, DEFAULT_VALUE, CURRENT_VALUE," + TAB * 8 + " RESTART_FLAG, "
        "DECIMAL_LENGTH, PARAMETER_UNIT,DECIMAL_FLG,BINARY_FLG,HEX_FLG,MULTIAXIS_FLG,READONLY_FLAG,"
        "DISPLAY_LENGHT FROM TB_YJ8_GU_WD_HQ WHERE PARAMETER_SECTION = 15 AND DISPLAY_FLAG = 0 "
        "order by SEQUENCE_NUMBER")
    add("list other", "SELECT PARAMETER_SECTION, SEQUENCE_NUMBER, PARAMETER_NAME_EN, MIN_VALUE, "
        "MAX_VALUE, DEFAULT_VALUE, CURRENT_VALUE," + TAB * 8 + " RESTART_FLAG, DECIMAL_LENGTH, "
        "PARAMETER_UNIT FROM TB_DVK_3AXIS_DYNAMIC_SEAT  WHERE PARAMETER_SECTION = 0 AND "
        "DISPLAY_FLAG = 1 order by SEQUENCE_NUMBER")
    add("description update", "UPDATE TB_YJ8_GU_WD_HQ SET MIN_VALUE = -3276.8 ,MAX_VALUE = 3276.7, "
        "CURRENT_VALUE = 0.0,DEFAULT_VALUE = 1.5,DISPLAY_FLAG = 0," + TAB * 10 + " NEGATIVE_FLAG = 0, "
        "DECIMAL_FLG = 1,BINARY_FLG = 0,HEX_FLG = 0,MULTIAXIS_FLG = 0 ,READONLY_FLAG = 0, "
        "DISPLAY_LENGHT = 1 WHERE PARAMETER_SECTION = 1 AND SEQUENCE_NUMBER = 4")
    for cols in ("DISPLAY_FLAG, NEGATIVE_FLAG, DECIMAL_FLG", "BINARY_FLG, HEX_FLG, MULTIAXIS_FLG",
                 "READONLY_FLAG", "DISPLAY_LENGHT"):
        add("flags " + cols, "SELECT %s FROM TB_YJ8_GU_WD_HQ WHERE PARAMETER_SECTION = 3 %sAND "
            "SEQUENCE_NUMBER = 7" % (cols, TAB * 14))
    add("flags other", "SELECT DISPLAY_FLAG, NEGATIVE_FLAG, DECIMAL_LENGTH FROM "
        "TB_ETHERCAT_DVK_CINEMA WHERE PARAMETER_SECTION = 1 " + TAB * 15 + "AND SEQUENCE_NUMBER = 30"
        " AND AXIS_NO=2")
    add("store value", "UPDATE TB_ETHERCAT_DVK SET CURRENT_VALUE = -3276.8 WHERE "
        "PARAMETER_SECTION = 2 AND SEQUENCE_NUMBER = 16 AND AXIS_NO = 2")
    add("store value single", "UPDATE TB_KV2D_PRO_PARAMETER SET CURRENT_VALUE = 12.00 WHERE "
        "PARAMETER_SECTION = 1 AND SEQUENCE_NUMBER = 1")
    add("edit lookup", "SELECT RESTART_FLAG,DECIMAL_LENGTH FROM TB_MU9T_STANDARD WHERE "
        "SEQUENCE_NUMBER = 3 AND AXIS_NO = 4 AND PARAMETER_SECTION = 8")
    add("edit lookup long", "SELECT READONLY_FLAG,DISPLAY_LENGHT,DECIMAL_FLG FROM TB_YJ8_GU_WD_HQ "
        "WHERE SEQUENCE_NUMBER = 3 AND PARAMETER_SECTION = 8")
    add("telegram row", "SELECT PARAMETER_NAME_EN AS V FROM TB_TR7N_PROFINET WHERE "
        "PARAMETER_SECTION = 3 AND SEQUENCE_NUMBER = 2")
    # User groups.
    add("count groups", "select count(*) AS V from (select groupno from TB_GROUPCONFIG where "
        "DEVCODE = 96)")
    link = "TB_GROUPCONFIG_96"
    add("load groups", ("select TB_GROUPCONFIG.GROUPNO, %s.ITEMID,TB_GROUPCONFIG.GROUPNAME,%s.ITEMNAME,"
                        "%s.PARAMID from TB_GROUPCONFIG inner join %s on TB_GROUPCONFIG.GROUPNO = "
                        "%s.GROUPNO AND TB_GROUPCONFIG.DEVCODE = 96 ORDER BY TB_GROUPCONFIG.GROUPNO, "
                        "%s.ITEMID") % ((link,) * 6))
    add("group item", "SELECT A.PARAMETER_SECTION, A.SEQUENCE_NUMBER, A.PARAMETER_NAME_EN, "
        "A.PARAMETER_UNIT, A.MIN_VALUE, A.MAX_VALUE, A.DEFAULT_VALUE, A.CURRENT_VALUE, "
        "A.RESTART_FLAG, " + TAB * 12 + "A.DECIMAL_LENGTH FROM TB_ETHERCAT_NK_ABSOLUTE A INNER JOIN "
        "TB_GROUPCONFIG_96 B ON A.PARAMETER_ID = B.PARAMID WHERE B.GROUPNO = 1 AND B.ITEMID = 1")
    add("group item names", "SELECT A.PARAMETER_NAME_EN AS V FROM TB_ETHERCAT_NK_ABSOLUTE A INNER "
        "JOIN TB_GROUPCONFIG_96 B ON A.PARAMETER_ID = B.PARAMID WHERE B.GROUPNO = 1")
    add("group item long", "SELECT A.PARAMETER_SECTION, A.SEQUENCE_NUMBER, A.PARAMETER_NAME_EN, "
        "A.PARAMETER_UNIT, A.MIN_VALUE, A.MAX_VALUE, A.DEFAULT_VALUE, A.CURRENT_VALUE, "
        "A.RESTART_FLAG, " + TAB * 12 + "A.DECIMAL_LENGTH ,A.DISPLAY_LENGHT ,A.READONLY_FLAG, "
        "A.DECIMAL_FLG FROM TB_YJ8_GU_WD_HQ A INNER JOIN TB_GROUPCONFIG_3 B ON A.PARAMETER_ID = "
        "B.PARAMID WHERE B.GROUPNO = 1 AND B.ITEMID = 1")
    add("group flags", "SELECT DISPLAY_FLAG, DECIMAL_FLG, DISPLAY_LENGHT FROM TB_YJ8_GU_WD_HQ "
        "WHERE PARAMETER_ID = 205")
    add("add group", "INSERT INTO TB_GROUPCONFIG (GROUPNAME, GROUPNO, GTOTAL, DEVCODE) VALUES "
        "('Mine',2,1,144)")
    add("add placeholder", "INSERT INTO TB_ITEMCONFIG (ITEMNAME, ITEMID, GROUPNO, TOTAL,DEVCODE) "
        "VALUES ('Segment0',-1,2,0,144)")
    add("add link", "INSERT INTO TB_GROUPCONFIG_144 (PARAMID,ITEMNAME,GROUPNO,ITEMID) VALUES (4, "
        "'Segment0', 2, -1)")
    add("first item", "UPDATE TB_ITEMCONFIG A SET A.ITEMNAME = 'Gain', A.ITEMID = 1, A.TOTAL=1 "
        "WHERE GROUPNO = 2 AND DEVCODE=144")
    add("first item link", "UPDATE TB_GROUPCONFIG_144 A SET A.ITEMNAME = 'Gain', A.ITEMID = 1  "
        "WHERE GROUPNO = 2 AND ITEMID=-1")
    add("link parameter", "UPDATE  TB_GROUPCONFIG_144 SET PARAMID = 4502 WHERE GROUPNO = 2 AND "
        "ITEMNAME = 'Gain' AND ITEMID = 1")
    add("lookup item", "Select * From TB_GROUPCONFIG_144 Where GROUPNO = 2 AND ITEMNAME='Gain'")
    add("delete item", "DELETE FROM TB_ITEMCONFIG A WHERE A.GROUPNO = 2 AND A.ITEMID = 1 AND "
        "DEVCODE = 144")
    add("delete group", "DELETE FROM TB_GROUPCONFIG WHERE GROUPNO = 2 AND DEVCODE =144")
    # Dictionaries.
    for t2000, t6000 in zip(DICT_2000H, DICT_6000H):
        add("grid " + t2000, "SELECT r.MAIN_INDEX, r.SUB_INDEX, r.OBJECT_NAME_EN, r.DATA_TYPE, "
            "r.ATTRIB, r.MIN_MAX, r.SETTING_VALUE, r.DECIMAL_LENGTH, r.UNITS ,r.DISPLAY_FLAG FROM "
            "%s r ORDER BY r.MAIN_INDEX ASC, r.SUB_INDEX ASC" % t2000)
        add("rows " + t2000, "SELECT COUNT(*) || '|' || MIN(PARAMETER_2000H_ID) || '|' || "
            "MAX(PARAMETER_2000H_ID) || '|' || SUM(CASE WHEN MAIN_INDEX = '0x2003  ' THEN 1 ELSE 0 "
            "END) AS V FROM %s" % t2000)
        add("count axis " + t2000, "select count(*) AS V from  %s where AXIS_NO = 1" % t2000)
        add("key " + t2000, "SELECT a.PARAMETER_2000H_ID FROM %s a WHERE a.MAIN_INDEX = '0x2003  ' "
            "AND a.SUB_INDEX = '0x00'" % t2000)
        add("update " + t2000, "UPDATE %s a SET a.SETTING_VALUE = -1.0 WHERE "
            "a.PARAMETER_2000H_ID = 2" % t2000)
        add("padded " + t2000, "SELECT COUNT(*) AS V FROM %s WHERE CHAR_LENGTH(MAIN_INDEX) <> 8"
            % t2000)
        add("padded " + t6000, "SELECT COUNT(*) AS V FROM %s WHERE CHAR_LENGTH(MAIN_INDEX) <> 8"
            % t6000)
        add("export " + t2000, "SELECT LOW_16BIT,HIGH_16BIT, DECIMAL_LENGTH FROM %s WHERE "
            "MAIN_INDEX = '0x2001'" % t2000)
        add("grid " + t6000, "SELECT r.MAIN_INDEX, r.SUB_INDEX, r.OBJECT_NAME_EN, r.DATA_TYPE, "
            "r.ATTRIB, r.MIN_MAX, r.SETTING_VALUE, r.DECIMAL_LENGTH, r.UNITS ,r.DISPLAY_FLAG FROM "
            "%s r ORDER BY r.MAIN_INDEX ASC, r.SUB_INDEX ASC" % t6000)
        add("rows " + t6000, "SELECT COUNT(*) || '|' || MIN(PARAMETER_6000H_ID) || '|' || "
            "MAX(PARAMETER_6000H_ID) || '|' || SUM(CASE WHEN MAIN_INDEX = '0x6040' AND "
            "SUB_INDEX = '0x00' THEN 1 ELSE 0 END) AS V FROM %s" % t6000)
        add("update " + t6000, "UPDATE %s a SET a.SETTING_VALUE = 4294967295 WHERE "
            "a.PARAMETER_6000H_ID = 3" % t6000)
        add("negative " + t6000, "SELECT NEGATIVE_FLAG FROM %s WHERE PARAMETER_6000H_ID = 1" % t6000)
        add("count " + t6000, "select count(*) AS V from  %s" % t6000)
    add("grid profinet", "SELECT r.PARAMETER_ID, r.SUB_INDEX, r.OBJECT_NAME_EN, r.DATA_TYPE, "
        "r.ATTRIB,r.DEFAULT_VALUE, r.MIN_MAX, r.SETTING_VALUE, r.DECIMAL_LENGTH, r.UNITS , "
        "r.DISPLAY_FLAG FROM %s r ORDER BY r.PARAMETER_ID ASC, r.SUB_INDEX ASC" % PROFINET)
    add("key profinet", "SELECT a.PARAMETER_ID FROM %s a WHERE a.PARAMETER_ID = '3' " % PROFINET)
    add("rows profinet", "SELECT COUNT(*) || '|' || MIN(PARAMETER_ID) || '|' || MAX(PARAMETER_ID) "
        "AS V FROM %s" % PROFINET)
    add("keys profinet", "SELECT SUB_INDEX AS V FROM %s" % PROFINET)
    add("update profinet", "UPDATE %s a SET a.SETTING_VALUE = 12.5 WHERE a.PARAMETER_ID = 3"
        % PROFINET)
    return s


def check_parameter_statements():
    res = run_batch("DB_PARAMETER.FDB", parameter_statements())
    for label, (failed, values, text) in res.items():
        check(not failed, "parameter database: statement '%s' runs (%s)" % (label, text[:400]))
    check(res["monitor stored"][1] == ["No NTC", "311.5"],
          "monitor values are stored as text (%s)" % res["monitor stored"][1])
    check(res["count monitor rows"][1] == ["23"], "23 monitor rows per axis")
    numbering = sorted(res["monitor numbering"][1], key=lambda v: int(v.split("|")[0]))
    check(numbering == ["%d|23|%d|%d" % (a, (a - 1) * 23 + 1, a * 23) for a in range(1, 7)],
          "monitor rows numbered axis by axis for six axes (%s)" % numbering)
    categories = sorted(res["monitor categories"][1])
    names = ["Position", "Speed", "Torque", "Voltage", "Current", "Temperature", "Others"]
    check(categories == ["%d|%s" % (i + 1, n) for i, n in enumerate(names)],
          "every monitor category 1 to 7 has items (%s)" % categories)
    # Row i shows the poller's monitor value i, taken from a fixed word of the drive's monitor
    # block: w0 the speed, w11 and w12 currents in tenths, w24 the alarm word, w26 the bus
    # voltage, w27 the temperature that may have no sensor.
    layout = [v.split("|") for v in res["monitor layout"][1]]
    expected = {0: ("speed", "rpm", "2"), 7: ("current", "A", "5"), 8: ("current", "A", "5"),
                14: ("input", "--", "7"), 15: ("output", "--", "7"), 19: ("alarm code", "--", "7"),
                20: ("voltage", "V", "4"), 21: ("temperature", "C", "6")}
    for i, (word, unit, category) in expected.items():
        row = layout[i] if i < len(layout) else ["", "", ""]
        check(word in row[0].lower() and row[1:] == [unit, category],
              "monitor row %d shows its word of the monitor block (%s)" % (i, "|".join(row)))
    counts = dict(v.split("|") for v in res["alarm solutions"][1])
    clearable = {1, 2, 3, 4, 7, 8, 13, 14, 17, 27, 29, 36, 60, 61, 62, 65, 66, 67, 77, 78, 82, 88,
                 89}
    uncategorised = {5, 19, 22, 26, 49, 57, 58, 59, 69, 71, 72, 73, 74, 75, 76, 79, 85, 86, 87, 90,
                     91, 92, 93, 94}
    for code in range(1, 98):
        n = int(counts.get(str(code), -1))
        if code in uncategorised:
            check(n >= 0, "warning code %d has a text" % code)
        else:
            check(1 <= n <= 8, "alarm code %d has a text and 1 to 8 causes (found %d)" % (code, n))
    check(clearable <= {int(c) for c in counts}, "every clearable code has a row")
    check(all(int(counts.get(str(code), 0)) >= 1 for code in range(98, 256)),
          "every other code of an alarm word (98 to 255) has a row and a cause")
    check(res["alarm normal"][1] == ["Normal Operating"], "code 0 reads Normal Operating")
    check(res["cia402 ids"][1] == [str(i) for i in range(16)], "CiA 402 transitions 0 to 15 in order")
    check(res["telegram row"][1] == ["Datagram Selection"], "PROFINET telegram row")
    check(res["count groups"][1] == ["1"], "sample group of family 96")
    check(len(res["group item names"][1]) == 3, "sample group links three parameters")
    for t2000, t6000 in zip(DICT_2000H, DICT_6000H):
        for t in (t2000, t6000):
            rows = res["rows " + t][1]
            n, lo, hi, marker = rows[0].split("|") if rows else ("0", "0", "0", "0")
            check(int(n) > 0 and lo == "1" and hi == n and marker == "1",
                  "%s: rows numbered 1 to N with the key object (%s)" % (t, rows))
        for t in (t2000, t6000):
            check(res["padded " + t][1] == ["0"], "%s: MAIN_INDEX blank-padded to 8" % t)
        check(res["count axis " + t2000][1] == res["rows " + t2000][1][0].split("|")[:1],
              "%s: every row belongs to axis 1" % t2000)
    rows = res["rows profinet"][1]
    check(rows and rows[0].split("|")[1] == "1" and rows[0].split("|")[0] == rows[0].split("|")[2],
          "PROFINET rows numbered 1 to N (%s)" % rows)
    keys = res["keys profinet"][1]
    check(keys and all(re.match(r"^[A-Za-z_][A-Za-z0-9_.-]*$", k) for k in keys)
          and len(set(keys)) == len(keys), "PROFINET keys are unique XML names")


def motor_statements():
    s = []
    add = lambda label, sql: s.append((label, sql))
    add("models", "SELECT a.PARAMETER_NAME AS V FROM TB_MOTOR_PARAMETER_MARK a ")
    add("flag", "SELECT a.TABLE_FLAG FROM TB_MOTOR_PARAMETER_MARK a WHERE a.PARAMETER_NAME = "
        "'VMS060-0R2-30-17B'")
    add("grid", "SELECT SEQUENCE_NUMBER, PARAMETER_NAME, PARAMETER_VALUE, PARAMETER_UNIT, "
        "DECIMAL_LENGTH FROM TB_MOTOR_PARAMETER WHERE DISPLAY_FLAG = 1 AND TABLE_FLAG = 1 order by "
        "SEQUENCE_NUMBER asc")
    add("rows per model", "SELECT m.PARAMETER_NAME || '|' || COUNT(p.SEQUENCE_NUMBER) AS V FROM "
        "TB_MOTOR_PARAMETER_MARK m LEFT JOIN TB_MOTOR_PARAMETER p ON p.TABLE_FLAG = m.TABLE_FLAG "
        "GROUP BY m.PARAMETER_NAME")
    add("rated", "SELECT PARAMETER_VALUE AS V FROM TB_MOTOR_PARAMETER WHERE PARAMETER_ID BETWEEN 5 "
        "AND 7 AND TABLE_FLAG = 2")
    add("decimals", "SELECT r.DECIMAL_LENGTH FROM TB_MOTOR_PARAMETER r WHERE r.SEQUENCE_NUMBER = 3 "
        "AND  TABLE_FLAG = 1")
    add("edit", "UPDATE TB_MOTOR_PARAMETER SET PARAMETER_VALUE = 2.25 WHERE SEQUENCE_NUMBER = 3 AND "
        " TABLE_FLAG = 1")
    add("insert mark", "INSERT INTO TB_MOTOR_PARAMETER_MARK (PARAMETER_NAME)VALUES "
        "('TB_2024_01_02_03_04_05')")
    add("new flag", "SELECT a.TABLE_FLAG AS V FROM TB_MOTOR_PARAMETER_MARK a WHERE "
        "a.PARAMETER_NAME = 'TB_2024_01_02_03_04_05'")
    add("insert row", "INSERT INTO TB_MOTOR_PARAMETER (TABLE_FLAG ,PARAMETER_ID, SEQUENCE_NUMBER, "
        "PARAMETER_NAME, PARAMETER_VALUE, PARAMETER_UNIT, DISPLAY_FLAG, NEGATIVE_FLAG , "
        "DECIMAL_LENGTH) VALUES (100, 4, 3, 'Stator_Resistance', 15.40, 'om', 1, 0 ,2 )")
    add("delete rows", "DELETE FROM TB_MOTOR_PARAMETER a WHERE a.TABLE_FLAG = 100")
    add("delete mark", "DELETE FROM TB_MOTOR_PARAMETER_MARK a WHERE a.TABLE_FLAG = 100")
    return s


def check_motor():
    res = run_batch("MotorTypeInfo.FDB", motor_statements())
    for label, (failed, values, text) in res.items():
        check(not failed, "motor database: statement '%s' runs (%s)" % (label, text[:400]))
    models = res["models"][1]
    frames = {m[3:6] for m in models}
    check(len(models) >= 3 and len(frames) >= 3, "several motor models of several frame sizes")
    check(all(v.endswith("|31") for v in res["rows per model"][1]), "31 rows per motor model")
    check(len(res["rated"][1]) == 3, "rated current, torque and speed of a model")
    new_flag = res["new flag"][1]
    check(len(new_flag) == 1 and int(new_flag[0]) not in range(1, len(models) + 1),
          "a new model name gets a fresh TABLE_FLAG (%s)" % new_flag)


def check_firmware():
    statements = [
        ("count", "SELECT COUNT(r.FIRMWAREID) FROM TB_FIRMWARE r WHERE r.CHIPUID = 1"),
        ("chips", "SELECT r.CHIPUID || '|' || COUNT(*) AS V FROM TB_FIRMWARE r GROUP BY r.CHIPUID"),
        ("list", "SELECT r.FIRMWAREID, r.FIRMWARENAME, r.UPLOADTIME, r.DOWNLOADTIMES FROM "
         "TB_FIRMWARE r WHERE r.CHIPUID = 1 ORDER BY r.UPLOADTIME DESC"),
        ("description", "SELECT r.FIRMWAREDESCRIPTION_EN FROM TB_FIRMWARE r WHERE r.FIRMWAREID = 1"),
        ("image", "SELECT FIRMWARE FROM TB_FIRMWARE WHERE FIRMWAREID = 1"),
        ("checksum", "SELECT SUMCHECK FROM TB_FIRMWARE WHERE FIRMWAREID = 1"),
        ("image2", "SELECT FIRMWARE2 FROM TB_FIRMWARE WHERE FIRMWAREID = 1"),
        ("checksum2", "SELECT SUMCHECK2 FROM TB_FIRMWARE WHERE FIRMWAREID = 1"),
        ("sizes", "SELECT OCTET_LENGTH(FIRMWARE) || '|' || COALESCE(OCTET_LENGTH(FIRMWARE2), 0) || "
         "'|' || CASE WHEN SUMCHECK IS NULL THEN 'no' ELSE 'yes' END || '|' || CASE WHEN "
         "FIRMWARE2 IS NOT NULL AND SUMCHECK2 IS NULL THEN 'no' ELSE 'yes' END AS V FROM TB_FIRMWARE"),
        ("before", "SELECT DOWNLOADTIMES AS V FROM TB_FIRMWARE WHERE FIRMWAREID = 2"),
        ("counter", "EXECUTE PROCEDURE Upd_Download_Times(2)"),
        ("after", "SELECT DOWNLOADTIMES AS V FROM TB_FIRMWARE WHERE FIRMWAREID = 2"),
        ("unknown record", "EXECUTE PROCEDURE Upd_Download_Times(987654)"),
    ]
    res = run_batch("DB_FIRMWARE.FDB", statements)
    for label, (failed, values, text) in res.items():
        if label != "unknown record":
            check(not failed, "firmware database: statement '%s' runs (%s)" % (label, text[:400]))
    check(res["unknown record"][0], "counting a download of a missing record is an error")
    before, after = res["before"][1], res["after"][1]
    check(before and after and int(after[0]) == int(before[0]) + 1,
          "the download counter counts one download (%s -> %s)" % (before, after))
    chips = [v.split("|") for v in res["chips"][1]]
    check(len(chips) >= 2 and all(int(n) >= 2 for _, n in chips),
          "several chips with at least two builds each (%s)" % chips)
    sizes = [v.split("|") for v in res["sizes"][1]]
    check(sizes and all(int(a) > 0 and t == "yes" and t2 == "yes" for a, _, t, t2 in sizes),
          "every record has an image and checksums (%s)" % sizes)
    check(any(int(a) > 0x20000 for a, *_ in sizes), "one image needs several 128 KiB segments")
    check(any(int(a) % 8 for a, *_ in sizes), "one image length is not a multiple of 8")
    check(any(int(b) > 0 for _, b, *_ in sizes), "one record has a second part")


def main():
    check_schema("DB_PARAMETER.FDB", PARAMETER_SCHEMA)
    check_schema("MotorTypeInfo.FDB", MOTOR_SCHEMA)
    check_schema("DB_FIRMWARE.FDB", FIRMWARE_SCHEMA)
    check_family_tables()
    check_parameter_statements()
    check_motor()
    check_firmware()
    print("%d passed, %d failed" % (PASSED[0], len(FAILURES)))
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
