-- Fixed tables of the parameter database "DB_PARAMETER.FDB". The family parameter tables, the
-- per-family group link tables and the dictionary tables are laid out by generate.py.

-- Monitor items: 23 rows per axis, numbered across the axes; the main view writes the values.
CREATE TABLE TB_SERVO_MONITOR (
    SEQUENCE_NUMBER INTEGER NOT NULL PRIMARY KEY,
    AXISNO INTEGER NOT NULL,
    STATUS_NAME_EN VARCHAR(64) NOT NULL,
    STATUS_VALUE VARCHAR(64) DEFAULT '0',
    STATUS_UNITS VARCHAR(16),
    TYPE_NAME VARCHAR(16),
    TYPE_NO INTEGER NOT NULL
);
CREATE INDEX IX_SERVO_MONITOR_AXIS ON TB_SERVO_MONITOR (AXISNO);

-- Alarms by code; CLEAR_FLAG 1 clearable, 0 unclearable, 2 warning without category.
CREATE TABLE TB_SERVO_WARNING (
    WARNING_ID INTEGER NOT NULL PRIMARY KEY,
    WARNING_CODE INTEGER NOT NULL UNIQUE,
    WARNING_CONTENT_EN VARCHAR(128) NOT NULL,
    CLEAR_FLAG INTEGER NOT NULL
);

-- Causes and measures of an alarm.
CREATE TABLE TB_WARNING_SOLUTION (
    SOLUTION_ID INTEGER NOT NULL PRIMARY KEY,
    WARNING_ID INTEGER NOT NULL REFERENCES TB_SERVO_WARNING (WARNING_ID),
    WARNING_REASON_EN VARCHAR(256) NOT NULL,
    WARNING_SOLUTION_EN VARCHAR(256) NOT NULL
);
CREATE INDEX IX_WARNING_SOLUTION_WARNING ON TB_WARNING_SOLUTION (WARNING_ID);

-- The sixteen transitions of the CiA 402 state machine, row i = transition i.
CREATE TABLE TB_STATE_CIA402 (
    INDEX_ID INTEGER NOT NULL PRIMARY KEY,
    MOTION_DESCRIPTION_EN VARCHAR(256) NOT NULL
);

-- User parameter groups of every family, and their items. The program keeps the numbering
-- itself, so these tables carry no keys that could refuse one of its statements.
CREATE TABLE TB_GROUPCONFIG (
    GROUPNAME VARCHAR(32),
    GROUPNO INTEGER,
    GTOTAL INTEGER,
    DEVCODE INTEGER
);
CREATE TABLE TB_ITEMCONFIG (
    ITEMNAME VARCHAR(32),
    ITEMID INTEGER,
    GROUPNO INTEGER,
    TOTAL INTEGER,
    DEVCODE INTEGER
);
COMMIT;
