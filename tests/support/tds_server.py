#!/usr/bin/python3
"""A loopback server speaking SQL Server's wire protocol (TDS 7.4) for the tests.

It serves a SQLite file attached as the schema "cdn": T-SQL is translated with
sqlglot (read "tsql", write "sqlite") and run on an in-memory SQLite database
with the file attached. Test infrastructure only: it is never installed.

What it answers:
- PRELOGIN: encryption ON when the client asks ON, OFF (only the login
  encrypted) when it asks OFF, NOT_SUP when it asks NOT_SUP or with
  --no-encryption. TLS (1.2, a self-signed certificate) is carried in
  PRELOGIN packets during the handshake, then runs on the bare stream.
- LOGIN7: checks user and password (de-obfuscated) and the database; answers
  ENVCHANGE (database, Polish_CI_AS collation, language, packet size),
  LOGINACK and DONE, or error 18456 (4060 for another database, 18452 for an
  integrated login) and closes.
- SQL batches of one or more statements (split at ";" and before a
  statement's first word), the RPCs sp_prepexec, sp_prepare, sp_execute,
  sp_unprepare, sp_executesql, sp_cursoropen of a statement without rows
  (SET ...) and sp_datatype_info[_100]; transaction-manager requests (begin,
  commit and rollback, each optionally beginning the next); attention.
- SET statements are accepted and do nothing; BEGIN TRAN, COMMIT, ROLLBACK
  act on the SQLite transaction.
- Results: INTN (4 or 8 bytes), FLTN(8), NVARCHAR(4000) with the collation,
  VARBINARY, chosen per column from the values; DONE/DONEINPROC/DONEPROC with
  row counts; RETURNSTATUS and RETURNVALUE for output parameters.
- T-SQL beyond what sqlglot translates: "+" is text concatenation when both
  sides are texts (else a number, or error 245), N'...' texts, GETDATE(), and
  a scalar sub-select of more than one row fails with error 512.
- Errors are ERROR tokens (208, 207, 102, 195, 512, 245, 2627, 2812, 50000)
  after which the session goes on.

The first line on stdout is "PORT n" once it listens on 127.0.0.1. Each
request is one JSON line in the --log file (kind "prelogin", "login",
"batch", "rpc", "tm", "event", "attention"); TDS_SERVER_TRACE names a second
file that gets the same lines.
"""

import argparse
import json
import os
import re
import signal
import socket
import sqlite3
import ssl
import struct
import subprocess
import tempfile
import threading
import datetime
import decimal
import uuid

import sqlglot
from sqlglot import exp

# Packet types.
PKT_BATCH = 0x01
PKT_RPC = 0x03
PKT_REPLY = 0x04
PKT_ATTENTION = 0x06
PKT_TM = 0x0E
PKT_LOGIN7 = 0x10
PKT_PRELOGIN = 0x12

# PRELOGIN encryption values.
ENCRYPT_OFF = 0
ENCRYPT_ON = 1
ENCRYPT_NOT_SUP = 2
ENCRYPT_REQ = 3

# DONE status bits.
DONE_FINAL = 0x0000
DONE_MORE = 0x0001
DONE_ERROR = 0x0002
DONE_INXACT = 0x0004
DONE_COUNT = 0x0010
DONE_ATTN = 0x0020

SERVER_NAME = "LOOPBACK"
# Polish_CI_AS: LCID 0x0415, case-, kana- and width-insensitive, sort id 0.
COLLATION = struct.pack("<IB", 0x0415 | 0x00100000 | 0x00400000 | 0x00800000, 0)

# Which parameter of a procedure holds the statement text.
STATEMENT_PARAM = {"sp_executesql": 0, "sp_cursoropen": 1, "sp_prepare": 2, "sp_prepexec": 2,
                   "sp_cursorprepare": 2, "sp_cursorprepexec": 3}

RPC_NAMES = {
    1: "sp_cursor", 2: "sp_cursoropen", 3: "sp_cursorprepare", 4: "sp_cursorexecute",
    5: "sp_cursorprepexec", 6: "sp_cursorunprepare", 7: "sp_cursorfetch",
    8: "sp_cursoroption", 9: "sp_cursorclose", 10: "sp_executesql", 11: "sp_prepare",
    12: "sp_execute", 13: "sp_prepexec", 14: "sp_prepexecrpc", 15: "sp_unprepare",
}

# TDS type codes.
T_INT1, T_BIT, T_INT2, T_INT4, T_INT8 = 0x30, 0x32, 0x34, 0x38, 0x7F
T_FLT4, T_FLT8, T_MONEY, T_MONEY4, T_DATETIME, T_DATETIME4 = 0x3B, 0x3E, 0x3C, 0x7A, 0x3D, 0x3A
T_GUID, T_INTN, T_BITN, T_DECIMALN, T_NUMERICN = 0x24, 0x26, 0x68, 0x6A, 0x6C
T_FLTN, T_MONEYN, T_DATETIMN = 0x6D, 0x6E, 0x6F
T_DATEN, T_TIMEN, T_DATETIME2N, T_DATETIMEOFFSETN = 0x28, 0x29, 0x2A, 0x2B
T_BIGVARBINARY, T_BIGVARCHAR, T_BIGBINARY, T_BIGCHAR = 0xA5, 0xA7, 0xAD, 0xAF
T_NVARCHAR, T_NCHAR, T_TEXT, T_NTEXT, T_IMAGE = 0xE7, 0xEF, 0x23, 0x63, 0x22

TYPE_NAMES = {
    T_INT1: "INT1", T_BIT: "BIT", T_INT2: "INT2", T_INT4: "INT4", T_INT8: "INT8",
    T_FLT4: "FLT4", T_FLT8: "FLT8", T_MONEY: "MONEY", T_MONEY4: "MONEY4",
    T_DATETIME: "DATETIME", T_DATETIME4: "DATETIME4", T_GUID: "GUID", T_INTN: "INTN",
    T_BITN: "BITN", T_DECIMALN: "DECIMALN", T_NUMERICN: "NUMERICN", T_FLTN: "FLTN",
    T_MONEYN: "MONEYN", T_DATETIMN: "DATETIMN", T_DATEN: "DATEN", T_TIMEN: "TIMEN",
    T_DATETIME2N: "DATETIME2N", T_DATETIMEOFFSETN: "DATETIMEOFFSETN",
    T_BIGVARBINARY: "BIGVARBINARY", T_BIGVARCHAR: "BIGVARCHAR", T_BIGBINARY: "BIGBINARY",
    T_BIGCHAR: "BIGCHAR", T_NVARCHAR: "NVARCHAR", T_NCHAR: "NCHAR", T_TEXT: "TEXT",
    T_NTEXT: "NTEXT", T_IMAGE: "IMAGE",
}


class SqlError(Exception):
    """An error reported to the client as an ERROR token."""

    def __init__(self, number, message, severity=16, state=1):
        super().__init__(message)
        self.number = number
        self.message = message
        self.severity = severity
        self.state = state


class ProtocolError(Exception):
    pass


class Closed(Exception):
    pass


# ---------------------------------------------------------------- encoding


def us_varchar(text):
    data = text.encode("utf-16-le")
    return struct.pack("<H", len(data) // 2) + data


def b_varchar(text):
    data = text.encode("utf-16-le")
    return struct.pack("<B", len(data) // 2) + data


class Reader:
    def __init__(self, data):
        self.data = data
        self.pos = 0

    def take(self, n):
        if self.pos + n > len(self.data):
            raise ProtocolError("request shorter than its fields")
        chunk = self.data[self.pos:self.pos + n]
        self.pos += n
        return chunk

    def u8(self):
        return self.take(1)[0]

    def u16(self):
        return struct.unpack("<H", self.take(2))[0]

    def u32(self):
        return struct.unpack("<I", self.take(4))[0]

    def u64(self):
        return struct.unpack("<Q", self.take(8))[0]

    def b_varchar(self):
        return self.take(self.u8() * 2).decode("utf-16-le")

    def at_end(self):
        return self.pos >= len(self.data)


def skip_all_headers(reader):
    """Skips ALL_HEADERS; returns the transaction descriptor it holds (or 0)."""
    start = reader.pos
    total = reader.u32()
    descriptor = 0
    while reader.pos < start + total:
        length = reader.u32()
        kind = reader.u16()
        body = reader.take(length - 6)
        if kind == 2 and len(body) >= 8:
            descriptor = struct.unpack("<Q", body[:8])[0]
    return descriptor


# ------------------------------------------------------------ tokens out


def token_error(err, line=1, info=False):
    body = (struct.pack("<iBB", err.number, err.state, err.severity) + us_varchar(err.message) +
            b_varchar(SERVER_NAME) + b_varchar("") + struct.pack("<i", line))
    return bytes([0xAB if info else 0xAA]) + struct.pack("<H", len(body)) + body


def token_info(number, message):
    return token_error(SqlError(number, message, severity=0, state=1), info=True)


def token_done(status, rowcount=0, token=0xFD, curcmd=0):
    return bytes([token]) + struct.pack("<HHQ", status, curcmd, rowcount)


def token_envchange(kind, new, old):
    body = bytes([kind]) + new + old
    return bytes([0xE3]) + struct.pack("<H", len(body)) + body


def b_varbyte(data):
    return bytes([len(data)]) + data


def token_loginack():
    body = (bytes([1]) + bytes([0x74, 0x00, 0x00, 0x04]) + b_varchar("Microsoft SQL Server") +
            bytes([16, 0, 0x10, 0x00]))
    return bytes([0xAD]) + struct.pack("<H", len(body)) + body


def token_returnstatus(value):
    return bytes([0x79]) + struct.pack("<i", value)


def token_returnvalue(ordinal, name, typeinfo, value_bytes):
    return (bytes([0xAC]) + struct.pack("<H", ordinal) + b_varchar(name) + bytes([0x01]) +
            struct.pack("<IH", 0, 0x0001) + typeinfo + value_bytes)


INT4_INFO = bytes([T_INTN, 4])


def int4_value(value):
    if value is None:
        return bytes([0])
    return bytes([4]) + struct.pack("<i", value)


class Column:
    def __init__(self, name, kind):
        self.name = name
        self.kind = kind  # "int4", "int8", "float", "text", "maxtext", "binary"

    def typeinfo(self):
        if self.kind == "int4":
            return bytes([T_INTN, 4])
        if self.kind == "int8":
            return bytes([T_INTN, 8])
        if self.kind == "float":
            return bytes([T_FLTN, 8])
        if self.kind == "binary":
            return bytes([T_BIGVARBINARY]) + struct.pack("<H", 8000)
        if self.kind == "maxtext":
            # NVARCHAR(MAX): its values travel as partly length-prefixed chunks.
            return bytes([T_NVARCHAR]) + struct.pack("<H", 0xFFFF) + COLLATION
        return bytes([T_NVARCHAR]) + struct.pack("<H", 8000) + COLLATION

    def metadata(self):
        return struct.pack("<IH", 0, 0x0001 | 0x0008) + self.typeinfo() + b_varchar(self.name)

    def value(self, v):
        if self.kind in ("int4", "int8"):
            if v is None:
                return bytes([0])
            if self.kind == "int4":
                return bytes([4]) + struct.pack("<i", int(v))
            return bytes([8]) + struct.pack("<q", int(v))
        if self.kind == "float":
            if v is None:
                return bytes([0])
            return bytes([8]) + struct.pack("<d", float(v))
        if self.kind == "maxtext":
            if v is None:
                return struct.pack("<Q", 0xFFFFFFFFFFFFFFFF)
            data = str(v).encode("utf-16-le")
            out = bytearray(struct.pack("<Q", len(data)))
            for at in range(0, len(data), 4000):
                chunk = data[at:at + 4000]
                out += struct.pack("<I", len(chunk)) + chunk
            return bytes(out + struct.pack("<I", 0))
        if v is None:
            return struct.pack("<H", 0xFFFF)
        if self.kind == "binary":
            data = bytes(v)
        else:
            data = str(v).encode("utf-16-le")
        if len(data) > 8000:
            raise SqlError(8152, "String or binary data would be truncated.")
        return struct.pack("<H", len(data)) + data


def result_columns(names, rows, max_texts=False):
    columns = []
    for i, name in enumerate(names):
        values = [row[i] for row in rows if row[i] is not None]
        if values and all(isinstance(v, int) for v in values):
            small = all(-2**31 <= v < 2**31 for v in values)
            kind = "int4" if small else "int8"
        elif values and all(isinstance(v, (int, float)) for v in values):
            kind = "float"
        elif values and all(isinstance(v, bytes) for v in values):
            kind = "binary"
        elif max_texts or any(len(str(v)) > 4000 for v in values):
            # As SQL Server sends a long value, or a column it widened.
            kind = "maxtext"
        else:
            kind = "text"
        columns.append(Column(name, kind))
    return columns


def token_result(columns, rows):
    out = bytearray([0x81]) + struct.pack("<H", len(columns))
    for c in columns:
        out += c.metadata()
    for row in rows:
        out.append(0xD1)
        for c, v in zip(columns, row):
            out += c.value(v)
    return bytes(out)


# ------------------------------------------------------------ types in


def read_typeinfo(r):
    """Reads a TYPE_INFO; returns (code, info dict)."""
    code = r.u8()
    info = {}
    if code in (T_INT1, T_BIT, T_INT2, T_INT4, T_INT8, T_FLT4, T_FLT8, T_MONEY, T_MONEY4,
                T_DATETIME, T_DATETIME4):
        info["fixed"] = {T_INT1: 1, T_BIT: 1, T_INT2: 2, T_INT4: 4, T_INT8: 8, T_FLT4: 4,
                         T_FLT8: 8, T_MONEY: 8, T_MONEY4: 4, T_DATETIME: 8,
                         T_DATETIME4: 4}[code]
    elif code in (T_GUID, T_INTN, T_BITN, T_FLTN, T_MONEYN, T_DATETIMN):
        info["size"] = r.u8()
    elif code in (T_DECIMALN, T_NUMERICN):
        info["size"] = r.u8()
        info["precision"] = r.u8()
        info["scale"] = r.u8()
    elif code == T_DATEN:
        pass
    elif code in (T_TIMEN, T_DATETIME2N, T_DATETIMEOFFSETN):
        info["scale"] = r.u8()
    elif code in (T_BIGVARBINARY, T_BIGBINARY):
        info["max"] = r.u16()
    elif code in (T_BIGVARCHAR, T_BIGCHAR, T_NVARCHAR, T_NCHAR):
        info["max"] = r.u16()
        info["collation"] = r.take(5)
    elif code in (T_TEXT, T_NTEXT, T_IMAGE):
        info["max"] = r.u32()
        if code != T_IMAGE:
            info["collation"] = r.take(5)
    else:
        raise ProtocolError("parameter type 0x%02X is not understood" % code)
    return code, info


def read_plp(r):
    total = r.u64()
    if total == 0xFFFFFFFFFFFFFFFF:
        return None
    out = bytearray()
    while True:
        n = r.u32()
        if n == 0:
            return bytes(out)
        out += r.take(n)


def decode_text(code, data):
    if data is None:
        return None
    if code in (T_NVARCHAR, T_NCHAR, T_NTEXT):
        return data.decode("utf-16-le")
    return data.decode("cp1250")


def days_to_date(days, base=datetime.date(1, 1, 1)):
    return base + datetime.timedelta(days=days)


def read_value(r, code, info):
    """Reads one parameter value; returns a Python value for SQLite."""
    if "fixed" in info:
        data = r.take(info["fixed"])
        return fixed_value(code, data)
    if code in (T_INTN, T_BITN, T_FLTN, T_MONEYN, T_DATETIMN, T_GUID):
        n = r.u8()
        if n == 0:
            return None
        data = r.take(n)
        if code == T_GUID:
            return str(uuid.UUID(bytes_le=data)).upper()
        mapped = {
            T_INTN: {1: T_INT1, 2: T_INT2, 4: T_INT4, 8: T_INT8},
            T_BITN: {1: T_BIT},
            T_FLTN: {4: T_FLT4, 8: T_FLT8},
            T_MONEYN: {4: T_MONEY4, 8: T_MONEY},
            T_DATETIMN: {4: T_DATETIME4, 8: T_DATETIME},
        }[code][n]
        return fixed_value(mapped, data)
    if code in (T_DECIMALN, T_NUMERICN):
        n = r.u8()
        if n == 0:
            return None
        data = r.take(n)
        magnitude = int.from_bytes(data[1:], "little")
        value = decimal.Decimal(magnitude).scaleb(-info["scale"])
        if data[0] == 0:
            value = -value
        return int(value) if info["scale"] == 0 else float(value)
    if code == T_DATEN:
        n = r.u8()
        if n == 0:
            return None
        return days_to_date(int.from_bytes(r.take(3), "little")).isoformat()
    if code in (T_TIMEN, T_DATETIME2N, T_DATETIMEOFFSETN):
        n = r.u8()
        if n == 0:
            return None
        data = r.take(n)
        tlen = n - 3 - (2 if code == T_DATETIMEOFFSETN else 0)
        if code == T_TIMEN:
            tlen = n
        ticks = int.from_bytes(data[:tlen], "little")
        seconds = ticks / (10 ** info["scale"])
        clock = (datetime.datetime(2000, 1, 1) + datetime.timedelta(seconds=seconds)).time()
        if code == T_TIMEN:
            return clock.isoformat()
        day = days_to_date(int.from_bytes(data[tlen:tlen + 3], "little"))
        return datetime.datetime.combine(day, clock).isoformat(sep=" ")
    if code in (T_BIGVARBINARY, T_BIGBINARY, T_BIGVARCHAR, T_BIGCHAR, T_NVARCHAR, T_NCHAR):
        if info["max"] == 0xFFFF:
            data = read_plp(r)
        else:
            n = r.u16()
            data = None if n == 0xFFFF else r.take(n)
        if code in (T_BIGVARBINARY, T_BIGBINARY):
            return data
        return decode_text(code, data)
    if code in (T_TEXT, T_NTEXT, T_IMAGE):
        # A parameter's text has no text pointer: a length, then the data.
        n = r.u32()
        if n == 0xFFFFFFFF:
            return None
        data = r.take(n)
        return data if code == T_IMAGE else decode_text(code, data)
    raise ProtocolError("parameter type 0x%02X is not understood" % code)


def fixed_value(code, data):
    if code == T_INT1:
        return data[0]
    if code == T_BIT:
        return 1 if data[0] else 0
    if code == T_INT2:
        return struct.unpack("<h", data)[0]
    if code == T_INT4:
        return struct.unpack("<i", data)[0]
    if code == T_INT8:
        return struct.unpack("<q", data)[0]
    if code == T_FLT4:
        return struct.unpack("<f", data)[0]
    if code == T_FLT8:
        return struct.unpack("<d", data)[0]
    if code == T_MONEY:
        hi, lo = struct.unpack("<iI", data)
        return ((hi << 32) | lo) / 10000.0
    if code == T_MONEY4:
        return struct.unpack("<i", data)[0] / 10000.0
    if code == T_DATETIME:
        days, ticks = struct.unpack("<iI", data)
        moment = datetime.datetime(1900, 1, 1) + datetime.timedelta(
            days=days, milliseconds=ticks * 10 / 3)
        return moment.isoformat(sep=" ", timespec="milliseconds")
    if code == T_DATETIME4:
        days, minutes = struct.unpack("<HH", data)
        moment = datetime.datetime(1900, 1, 1) + datetime.timedelta(days=days, minutes=minutes)
        return moment.isoformat(sep=" ")
    raise ProtocolError("fixed type 0x%02X is not understood" % code)


def log_value(value):
    if isinstance(value, bytes):
        return value.hex()
    return value


# ------------------------------------------------------------ T-SQL to SQLite


class RaisedError(Exception):
    pass


def make_functions(conn, state):
    def tsql_add(a, b):
        if a is None or b is None:
            return None
        if isinstance(a, str) and isinstance(b, str):
            return a + b
        if isinstance(a, str) or isinstance(b, str):
            text, other = (a, b) if isinstance(a, str) else (b, a)
            try:
                number = int(text.strip())
            except ValueError:
                try:
                    number = float(text.strip())
                except ValueError:
                    state["error"] = SqlError(
                        245, "Conversion failed when converting the nvarchar value '%s' to "
                        "data type int." % text)
                    raise RaisedError()
            return number + other
        return a + b

    def tsql_one(count, value):
        if count is not None and count > 1:
            state["error"] = SqlError(
                512, "Subquery returned more than 1 value. This is not permitted when the "
                "subquery follows =, !=, <, <= , >, >= or when the subquery is used as an "
                "expression.")
            raise RaisedError()
        return value

    conn.create_function("tsql_add", 2, tsql_add, deterministic=True)
    conn.create_function("tsql_one", 2, tsql_one)


def rewrite(node):
    # Locking hints mean nothing to SQLite, which locks the whole file.
    if isinstance(node, exp.Table) and node.args.get("hints"):
        node.set("hints", None)
        return node
    if isinstance(node, exp.Add):
        return exp.Anonymous(this="tsql_add", expressions=[node.this.transform(rewrite),
                                                           node.expression.transform(rewrite)])
    if type(node).__name__ == "National":
        return exp.Literal.string(node.this)
    if isinstance(node, exp.CurrentTimestamp) or (
            isinstance(node, exp.Anonymous) and str(node.this).upper() == "GETDATE"):
        return exp.Anonymous(this="datetime", expressions=[exp.Literal.string("now"),
                                                           exp.Literal.string("localtime")])
    if isinstance(node, exp.Subquery) and not isinstance(node.parent, (exp.From, exp.Join,
                                                                        exp.In, exp.Exists)):
        inner = node.this
        if isinstance(inner, exp.Select) and len(inner.expressions) == 1:
            alias_inner = inner.copy().transform(rewrite)
            one = alias_inner.expressions[0]
            alias_inner.set("expressions", [exp.alias_(one.unalias() if isinstance(one, exp.Alias)
                                                       else one, "v")])
            checked = sqlglot.parse_one(
                "(select tsql_one(count(*), max(v)) from (select 1 v))", read="sqlite")
            checked.this.args["from"].expressions[0].set("this", alias_inner)
            if node.alias:
                return exp.alias_(checked, node.alias)
            return checked
    return node


STATEMENT_WORDS = {"SELECT", "INSERT", "UPDATE", "DELETE", "SET", "DECLARE", "EXEC", "EXECUTE",
                   "CREATE", "DROP", "ALTER", "BEGIN", "COMMIT", "ROLLBACK", "IF", "WITH",
                   "PRINT", "USE"}
JOINING_WORDS = {"UNION", "ALL", "EXCEPT", "INTERSECT", "(", "INSERT", "INTO", "EXISTS", "IN",
                 "BY", "DISTINCT", "AS"}


def split_batch(sql):
    """Splits a batch into statements: at ";" and before a statement's first word."""
    pieces = []
    depth = 0
    start = 0
    previous = ""
    # A simple scanner: strings, quoted names and comments are skipped whole.
    i = 0
    n = len(sql)
    cuts = []
    while i < n:
        ch = sql[i]
        if ch == "'":
            j = i + 1
            while j < n:
                if sql[j] == "'" and j + 1 < n and sql[j + 1] == "'":
                    j += 2
                    continue
                if sql[j] == "'":
                    break
                j += 1
            i = j + 1
            previous = "'"
            continue
        if ch in "[\"":
            close = "]" if ch == "[" else '"'
            j = sql.find(close, i + 1)
            i = n if j < 0 else j + 1
            previous = "name"
            continue
        if sql.startswith("--", i):
            j = sql.find("\n", i)
            i = n if j < 0 else j
            continue
        if sql.startswith("/*", i):
            j = sql.find("*/", i + 2)
            i = n if j < 0 else j + 2
            continue
        if ch == "(":
            depth += 1
            previous = "("
        elif ch == ")":
            depth -= 1
            previous = ")"
        elif ch == ";" and depth == 0:
            cuts.append((i, i + 1))
            previous = ";"
        elif ch.isalpha() or ch in "_@#":
            j = i
            while j < n and (sql[j].isalnum() or sql[j] in "_@#$"):
                j += 1
            word = sql[i:j].upper()
            # "WITH (" after a table name holds its hints; a CTE has a name.
            hint = word == "WITH" and sql[j:].lstrip().startswith("(")
            if depth == 0 and word in STATEMENT_WORDS and previous not in JOINING_WORDS \
                    and previous not in ("", ";") and not hint:
                cuts.append((i, i))
            previous = word
            i = j
            continue
        elif not ch.isspace():
            previous = ch
        i += 1
    last = 0
    for begin, end in cuts:
        pieces.append(sql[last:begin])
        last = end
    pieces.append(sql[last:])
    pieces = [p for p in pieces if p.strip()]
    # Glue back a piece that does not parse alone (an INSERT ... SELECT).
    merged = []
    for piece in pieces:
        if merged and not parses(merged[-1]):
            merged[-1] = merged[-1] + " " + piece
        else:
            merged.append(piece)
    return merged if merged else []


def parses(sql):
    if re.match(r"\s*(set|begin|commit|rollback|save|exec|execute|declare|if|print|use)\b", sql,
                re.I):
        return True
    try:
        return len(sqlglot.parse(sql, read="tsql")) == 1
    except Exception:
        return False


def translate(sql):
    try:
        trees = [t for t in sqlglot.parse(sql, read="tsql") if t is not None]
    except sqlglot.errors.ParseError as e:
        near = sql.strip().split()
        raise SqlError(102, "Incorrect syntax near '%s'. (%s)" % (near[-1] if near else "",
                                                                  str(e).splitlines()[0]))
    except Exception as e:  # the translator failed on this text
        raise SqlError(102, "Incorrect syntax: %s" % e)
    if len(trees) != 1:
        raise SqlError(102, "Incorrect syntax: one statement expected")
    tree = trees[0].transform(rewrite)
    names = None
    if isinstance(tree, exp.Select) and not any(isinstance(e, exp.Star)
                                                for e in tree.expressions):
        # An expression without an alias has no name on SQL Server.
        names = [e.alias_or_name if isinstance(e, (exp.Alias, exp.Column)) else ""
                 for e in tree.expressions]
    try:
        return tree.sql(dialect="sqlite"), names
    except Exception as e:
        raise SqlError(102, "Incorrect syntax: %s" % e)


def sqlite_error(e, sql):
    text = str(e)
    m = re.match(r"no such table: (.*)", text)
    if m:
        return SqlError(208, "Invalid object name '%s'." % m.group(1))
    m = re.match(r"no such column: (.*)", text)
    if m:
        return SqlError(207, "Invalid column name '%s'." % m.group(1))
    m = re.match(r"no such function: (.*)", text)
    if m:
        return SqlError(195, "'%s' is not a recognized built-in function name." % m.group(1),
                        severity=15, state=10)
    if "UNIQUE constraint" in text:
        return SqlError(2627, "Violation of UNIQUE KEY constraint. %s" % text, severity=14)
    if "syntax error" in text:
        return SqlError(102, "Incorrect syntax: %s" % text, severity=15)
    return SqlError(50000, text)


# ------------------------------------------------------------ connection


class Session:
    def __init__(self, server, sock, peer):
        self.server = server
        self.opts = server.opts
        self.sock = sock
        self.peer = peer
        self.tls = None
        self.inbio = None
        self.outbio = None
        self.packet_size = 4096
        self.db = None
        self.state = {}
        self.prepared = {}
        self.next_handle = 1
        self.transaction = 0
        self.transactions = 0
        self.user = ""

    # -- raw transport

    def recv_raw(self, n):
        if self.tls is None:
            data = self.sock.recv(n)
            if not data:
                raise Closed()
            return data
        while True:
            try:
                return self.tls.read(n)
            except ssl.SSLWantReadError:
                data = self.sock.recv(65536)
                if not data:
                    raise Closed()
                self.inbio.write(data)
            except ssl.SSLZeroReturnError:
                raise Closed()

    def send_raw(self, data):
        if self.tls is None:
            self.sock.sendall(data)
            return
        self.tls.write(data)
        pending = self.outbio.read()
        if pending:
            self.sock.sendall(pending)

    def recv_exact(self, n):
        out = bytearray()
        while len(out) < n:
            out += self.recv_raw(n - len(out))
        return bytes(out)

    def read_message(self):
        """Reads one message (all packets up to end-of-message); returns (type, data)."""
        data = bytearray()
        while True:
            header = self.recv_exact(8)
            kind, status, length = header[0], header[1], struct.unpack(">H", header[2:4])[0]
            if length < 8:
                raise ProtocolError("packet length below its header")
            data += self.recv_exact(length - 8)
            if status & 0x01 or kind == PKT_ATTENTION:
                return kind, bytes(data)

    def send_message(self, data, kind=PKT_REPLY):
        chunk = self.packet_size - 8
        packet_id = 1
        offset = 0
        while True:
            part = data[offset:offset + chunk]
            offset += len(part)
            last = offset >= len(data)
            header = struct.pack(">BBHHBB", kind, 0x01 if last else 0x00, len(part) + 8, 0,
                                 packet_id & 0xFF, 0)
            self.send_raw(header + part)
            packet_id += 1
            if last:
                return

    # -- logging

    def log(self, **entry):
        entry.setdefault("connection", self.peer)
        self.server.log(entry)

    # -- handshake

    def run(self):
        try:
            if self.opts.silent:
                self.log(kind="accepted")
                while self.sock.recv(65536):
                    pass
                return
            self.handshake()
            while True:
                kind, data = self.read_message()
                self.dispatch(kind, data)
        except (Closed, ConnectionError, ssl.SSLError, OSError):
            pass
        except ProtocolError as e:
            self.log(kind="protocol-error", message=str(e),
                     request=getattr(self, "last_request", b"").hex())
        finally:
            try:
                self.sock.close()
            except OSError:
                pass
            if self.db is not None:
                self.db.close()

    def handshake(self):
        kind, data = self.read_message()
        if kind != PKT_PRELOGIN:
            raise ProtocolError("PRELOGIN expected, got packet type %d" % kind)
        client_encrypt = ENCRYPT_NOT_SUP
        r = Reader(data)
        while True:
            option = r.u8()
            if option == 0xFF:
                break
            offset, length = struct.unpack(">HH", r.take(4))
            if option == 1 and length >= 1:
                client_encrypt = data[offset]
        if self.opts.no_encryption:
            answer = ENCRYPT_NOT_SUP
        elif client_encrypt in (ENCRYPT_ON, ENCRYPT_REQ):
            answer = ENCRYPT_ON
        elif client_encrypt == ENCRYPT_OFF:
            answer = ENCRYPT_OFF
        else:
            answer = ENCRYPT_NOT_SUP
        self.log(kind="prelogin", client_encryption=client_encrypt, encryption=answer)
        options = [(0, bytes([16, 0, 0x10, 0x00, 0, 0])), (1, bytes([answer])), (2, b"\x00"),
                   (3, b""), (4, b"\x00")]
        head_len = 5 * len(options) + 1
        head = bytearray()
        body = bytearray()
        for option, value in options:
            head += struct.pack(">BHH", option, head_len + len(body), len(value))
            body += value
        self.send_message(bytes(head) + b"\xff" + bytes(body))

        login_only = False
        if answer in (ENCRYPT_ON, ENCRYPT_OFF):
            self.tls_handshake()
            login_only = answer == ENCRYPT_OFF
        kind, data = self.read_message()
        if login_only:
            self.tls = None
        if kind != PKT_LOGIN7:
            raise ProtocolError("LOGIN7 expected, got packet type %d" % kind)
        self.login(data, "off" if answer == ENCRYPT_NOT_SUP else
                   ("login-only" if login_only else "on"))

    def tls_handshake(self):
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.maximum_version = ssl.TLSVersion.TLSv1_2
        context.load_cert_chain(self.server.cert, self.server.key)
        self.inbio = ssl.MemoryBIO()
        self.outbio = ssl.MemoryBIO()
        tls = context.wrap_bio(self.inbio, self.outbio, server_side=True)
        while True:
            try:
                tls.do_handshake()
                done = True
            except ssl.SSLWantReadError:
                done = False
            pending = self.outbio.read()
            if pending:
                self.send_message(pending, kind=PKT_PRELOGIN)
            if done:
                break
            kind, data = self.read_message()
            self.inbio.write(data)
        self.tls = tls

    def login(self, data, encryption):
        r = Reader(data)
        fixed = r.take(36)
        version = struct.unpack("<I", fixed[4:8])[0]
        packet_size = struct.unpack("<I", fixed[8:12])[0]
        option_flags2 = fixed[25]

        def field(offset_pos, obfuscated=False):
            off, count = struct.unpack("<HH", data[offset_pos:offset_pos + 4])
            raw = bytearray(data[off:off + count * 2])
            if obfuscated:
                for i, b in enumerate(raw):
                    b ^= 0xA5
                    raw[i] = ((b << 4) & 0xF0) | (b >> 4)
            return bytes(raw).decode("utf-16-le")

        user = field(40)
        password = field(44, obfuscated=True)
        app = field(48)
        database = field(68)
        sspi_off, sspi_len = struct.unpack("<HH", data[78:82])
        integrated = bool(option_flags2 & 0x80)
        entry = dict(kind="login", user=user, password=password, database=database, app=app,
                     tds_version="%08x" % version, packet_size=packet_size,
                     integrated=integrated, encryption=encryption)
        if integrated:
            entry["accepted"] = False
            self.log(**entry)
            self.send_message(token_error(SqlError(
                18452, "Login failed. The login is from an untrusted domain and cannot be used "
                "with Integrated authentication.", severity=14)) + token_done(DONE_ERROR))
            raise Closed()
        if user != self.opts.user or password != self.opts.password:
            entry["accepted"] = False
            self.log(**entry)
            self.send_message(token_error(SqlError(
                18456, "Login failed for user '%s'." % user, severity=14)) +
                token_done(DONE_ERROR))
            raise Closed()
        if database and database.lower() != self.opts.database.lower():
            entry["accepted"] = False
            self.log(**entry)
            self.send_message(token_error(SqlError(
                4060, 'Cannot open database "%s" requested by the login. The login failed.' %
                database, severity=11)) + token_done(DONE_ERROR))
            raise Closed()
        entry["accepted"] = True
        self.log(**entry)
        self.user = user
        self.open_database()
        if 512 <= packet_size <= 32767:
            self.packet_size = packet_size
        name = self.opts.database
        out = token_envchange(1, b_varchar(name), b_varchar("master"))
        out += token_info(5701, "Changed database context to '%s'." % name)
        out += token_envchange(7, b_varbyte(COLLATION), b_varbyte(b""))
        out += token_envchange(2, b_varchar("polski"), b_varchar(""))
        out += token_info(5703, "Changed language setting to polski.")
        out += token_loginack()
        out += token_envchange(4, b_varchar(str(self.packet_size)), b_varchar("4096"))
        out += token_done(DONE_FINAL)
        self.send_message(out)

    def open_database(self):
        self.db = sqlite3.connect(":memory:", isolation_level=None, check_same_thread=False)
        self.db.execute("ATTACH DATABASE ? AS cdn", (self.opts.sqlite,))
        make_functions(self.db, self.state)

    # -- requests

    def dispatch(self, kind, data):
        if kind == PKT_BATCH:
            self.batch(data)
        elif kind == PKT_RPC:
            self.rpc(data)
        elif kind == PKT_TM:
            self.transaction_request(data)
        elif kind == PKT_ATTENTION:
            self.log(kind="attention")
            self.send_message(token_done(DONE_ATTN))
        else:
            raise ProtocolError("packet type %d is not understood" % kind)

    def batch(self, data):
        r = Reader(data)
        skip_all_headers(r)
        sql = r.take(len(data) - r.pos).decode("utf-16-le")
        self.log(kind="batch", sql=sql)
        out = bytearray()
        try:
            statements = split_batch(sql)
            if not statements:
                out += token_done(DONE_FINAL)
            for i, statement in enumerate(statements):
                more = DONE_MORE if i < len(statements) - 1 else 0
                out += self.run_statement(statement, {}, more, 0xFD)
        except SqlError as e:
            out += token_error(e) + token_done(DONE_ERROR)
        except Exception as e:  # a fault of this server: reported, the session goes on
            out += token_error(SqlError(50000, "server fault: %r" % e)) + token_done(DONE_ERROR)
        self.send_message(bytes(out))

    def xact_flag(self):
        return DONE_INXACT if self.transaction else 0

    def run_statement(self, sql, params, more, done_token):
        """Runs one statement; returns its tokens (result, DONE). Raises SqlError."""
        text = sql.strip().rstrip(";").strip()
        flags = more | self.xact_flag()
        if re.match(r"set\s+\w+", text, re.I) and not re.match(r"set\s+@", text, re.I):
            return token_done(flags, 0, done_token)
        if re.match(r"begin\s+tran(saction)?\b", text, re.I):
            return self.begin() + token_done(more | DONE_INXACT, 0, done_token)
        if re.match(r"commit(\s+(tran|transaction|work))?\s*$", text, re.I):
            return self.end(commit=True) + token_done(more, 0, done_token)
        if re.match(r"rollback(\s+(tran|transaction|work))?\s*$", text, re.I):
            return self.end(commit=False) + token_done(more, 0, done_token)
        m = re.match(r"(save|rollback)\s+tran(saction)?\s+(\w+)\s*$", text, re.I)
        if m:
            # A savepoint of the open transaction, and the rollback to it.
            if not self.transaction:
                raise SqlError(628, "Cannot issue SAVE TRANSACTION when there is no active "
                               "transaction." if m.group(1).lower() == "save" else
                               "The ROLLBACK TRANSACTION request has no corresponding "
                               "BEGIN TRANSACTION.")
            if m.group(1).lower() == "save":
                self.db.execute("SAVEPOINT " + m.group(3))
            else:
                self.db.execute("ROLLBACK TO SAVEPOINT " + m.group(3))
            return token_done(flags, 0, done_token)
        m = re.match(r"(exec(ute)?\s+)?(\w+\.)*(sp_datatype_info(_\d+)?)\s*(-?\d+)?", text, re.I)
        if m:
            return self.type_info(int(m.group(6) or 0)) + token_done(flags | DONE_COUNT, 1,
                                                                      done_token)
        translated, select_names = translate(text)
        self.state.pop("error", None)
        try:
            cursor = self.db.execute(translated, params)
            rows = cursor.fetchall() if cursor.description else []
        except (sqlite3.Error, RaisedError) as e:
            if "error" in self.state:
                raise self.state.pop("error")
            raise sqlite_error(e, translated)
        if cursor.description:
            names = [d[0] for d in cursor.description]
            if select_names is not None and len(select_names) == len(names):
                names = select_names
            columns = result_columns(names, rows, self.opts.max_texts)
            return token_result(columns, rows) + token_done(flags | DONE_COUNT, len(rows),
                                                            done_token, 0xC1)
        return token_done(flags | DONE_COUNT, max(cursor.rowcount, 0), done_token)

    def type_info(self, data_type):
        names = ["TYPE_NAME", "DATA_TYPE", "PRECISION", "LITERAL_PREFIX", "LITERAL_SUFFIX",
                 "CREATE_PARAMS", "NULLABLE", "CASE_SENSITIVE", "SEARCHABLE",
                 "UNSIGNED_ATTRIBUTE", "MONEY", "AUTO_INCREMENT", "LOCAL_TYPE_NAME",
                 "MINIMUM_SCALE", "MAXIMUM_SCALE", "SQL_DATA_TYPE", "SQL_DATETIME_SUB",
                 "NUM_PREC_RADIX", "INTERVAL_PRECISION", "USERTYPE"]
        kinds = ["text", "int4", "int4", "text", "text", "text", "int4", "int4", "int4",
                 "int4", "int4", "int4", "text", "int4", "int4", "int4", "int4", "int4",
                 "int4", "int4"]
        rows = []
        if data_type in (0, 11, 93):
            rows.append(["datetime", 11, 23, "'", "'", None, 1, 0, 3, None, 0, None,
                         "datetime", 3, 3, 9, 3, None, None, 12])
        columns = [Column(n, k) for n, k in zip(names, kinds)]
        return token_result(columns, rows)

    # -- transactions

    def begin(self):
        if self.transaction:
            return b""
        self.db.execute("BEGIN")
        self.transactions += 1
        self.transaction = self.transactions
        self.log(kind="event", event="begin", descriptor=self.transaction)
        return token_envchange(8, b_varbyte(struct.pack("<Q", self.transaction)), b_varbyte(b""))

    def end(self, commit):
        if not self.transaction:
            if commit:
                raise SqlError(3902, "The COMMIT TRANSACTION request has no corresponding "
                               "BEGIN TRANSACTION.")
            raise SqlError(3903, "The ROLLBACK TRANSACTION request has no corresponding "
                           "BEGIN TRANSACTION.")
        self.db.execute("COMMIT" if commit else "ROLLBACK")
        old = self.transaction
        self.transaction = 0
        self.log(kind="event", event="commit" if commit else "rollback", descriptor=old)
        return token_envchange(9 if commit else 10, b_varbyte(b""),
                               b_varbyte(struct.pack("<Q", old)))

    def transaction_request(self, data):
        r = Reader(data)
        skip_all_headers(r)
        request = r.u16()
        entry = dict(kind="tm", request=request)
        out = bytearray()
        try:
            if request == 5:  # TM_BEGIN_XACT
                entry["isolation"] = r.u8()
                entry["name"] = r.b_varchar() if not r.at_end() else ""
                entry["event"] = "begin"
                out += self.begin()
            elif request in (7, 8):  # TM_COMMIT_XACT, TM_ROLLBACK_XACT
                commit = request == 7
                entry["name"] = r.b_varchar() if not r.at_end() else ""
                flags = r.u8() if not r.at_end() else 0
                entry["event"] = "commit" if commit else "rollback"
                entry["begin_new"] = bool(flags & 0x01)
                out += self.end(commit)
                if flags & 0x01:
                    if not r.at_end():
                        entry["isolation"] = r.u8()
                    out += self.begin()
            else:
                raise SqlError(50000, "transaction request %d is not supported" % request)
            self.log(**entry)
            out += token_done(self.xact_flag())
        except SqlError as e:
            self.log(**entry)
            out += token_error(e) + token_done(DONE_ERROR)
        self.send_message(bytes(out))

    # -- RPC

    def rpc(self, data):
        self.last_request = data
        r = Reader(data)
        skip_all_headers(r)
        out = bytearray()
        while not r.at_end():
            name_len = r.u16()
            if name_len == 0xFFFF:
                proc_id = r.u16()
                name = RPC_NAMES.get(proc_id, "proc#%d" % proc_id)
            else:
                name = r.take(name_len * 2).decode("utf-16-le")
            r.u16()  # option flags
            params = []
            while not r.at_end() and r.data[r.pos] not in (0x80, 0xFF, 0xFE):
                pname = r.b_varchar()
                status = r.u8()
                code, info = read_typeinfo(r)
                value = read_value(r, code, info)
                params.append(dict(name=pname, output=bool(status & 0x01), code=code,
                                   info=info, value=value))
            more_rpc = not r.at_end()
            if more_rpc:
                r.u8()
            entry = dict(kind="rpc", proc=name)
            where = STATEMENT_PARAM.get(name.lower())
            if where is not None and where < len(params):
                entry["sql"] = params[where]["value"]
            self.log(**entry,
                     params=[dict(name=p["name"], type=TYPE_NAMES.get(p["code"], p["code"]),
                                  size=p["info"].get("size", p["info"].get("max")),
                                  output=p["output"], value=log_value(p["value"]))
                             for p in params])
            try:
                out += self.run_rpc(name, params, DONE_MORE if more_rpc else 0)
            except Exception as e:  # a fault of this server: reported, the session goes on
                out += token_error(SqlError(50000, "server fault: %r" % e))
                out += token_done(DONE_ERROR, 0, 0xFE)
        self.send_message(bytes(out))

    def bound(self, declarations, values):
        """Names of "@P1 nvarchar(4000),@P2 bigint" matched to the values, for SQLite."""
        names = re.findall(r"@(\w+)", declarations or "")
        if len(names) != len(values):
            raise SqlError(8144, "Procedure or function has too many arguments specified.")
        return dict(zip(names, values))

    def run_rpc(self, name, params, more):
        lname = name.lower()
        out = bytearray()
        outputs = {}
        status = 0
        error = False
        values = [p["value"] for p in params]
        try:
            if lname == "sp_prepexec":
                handle = self.next_handle
                self.next_handle += 1
                self.prepared[handle] = (values[1], values[2])
                outputs[0] = handle
                out += self.run_text(values[2], self.bound(values[1], values[3:]))
            elif lname == "sp_prepare":
                handle = self.next_handle
                self.next_handle += 1
                self.prepared[handle] = (values[1], values[2])
                translate(values[2])
                outputs[0] = handle
            elif lname == "sp_execute":
                if values[0] not in self.prepared:
                    raise SqlError(8179, "Could not find prepared statement with handle %s."
                                   % values[0])
                declarations, sql = self.prepared[values[0]]
                out += self.run_text(sql, self.bound(declarations, values[1:]))
            elif lname == "sp_unprepare":
                self.prepared.pop(values[0], None)
            elif lname == "sp_executesql":
                out += self.run_text(values[0], self.bound(values[1] if len(values) > 1 else "",
                                                           values[2:]))
            elif lname == "sp_cursoropen":
                sql = values[1]
                if not re.match(r"\s*set\s+\w+", sql or "", re.I):
                    raise SqlError(16937, "A server cursor is not allowed on a statement "
                                   "that returns rows here.")
                out += self.run_text(sql, {})
                out += token_info(16954, "Executing SQL directly; no cursor.")
                for i, p in enumerate(params):
                    if p["output"]:
                        outputs[i] = 0 if i == 0 else p["value"]
                if len(params) > 4:
                    outputs[4] = -1
            elif lname.startswith("sp_datatype_info"):
                out += self.type_info(values[0] if values else 0)
                out += token_done(DONE_MORE | DONE_COUNT, 1, 0xFF)
            else:
                raise SqlError(2812, "Could not find stored procedure '%s'." % name)
        except SqlError as e:
            out += token_error(e)
            status = 1
            error = True
        out += token_returnstatus(status)
        for i, value in sorted(outputs.items()):
            out += token_returnvalue(i, params[i]["name"], INT4_INFO, int4_value(value))
        out += token_done(more | (DONE_ERROR if error else 0) | self.xact_flag(), 0, 0xFE)
        return bytes(out)

    def run_text(self, sql, params):
        out = bytearray()
        for statement in split_batch(sql or ""):
            out += self.run_statement(statement, params, DONE_MORE, 0xFF)
        return bytes(out)


# ------------------------------------------------------------ server


class Server:
    def __init__(self, opts):
        self.opts = opts
        self.lock = threading.Lock()
        self.logfile = open(opts.log, "a", encoding="utf-8") if opts.log else None
        # A second copy of the log that outlives the test's temporary folder.
        trace = os.environ.get("TDS_SERVER_TRACE")
        self.tracefile = open(trace, "a", encoding="utf-8") if trace else None
        self.cert = opts.cert
        self.key = opts.key
        if not opts.no_encryption and not (self.cert and self.key):
            self.make_certificate()

    def make_certificate(self):
        folder = tempfile.mkdtemp(prefix="tds-server-")
        self.cert = os.path.join(folder, "cert.pem")
        self.key = os.path.join(folder, "key.pem")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days",
                        "2", "-subj", "/CN=localhost", "-keyout", self.key, "-out", self.cert],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def log(self, entry):
        line = json.dumps(entry, ensure_ascii=False) + "\n"
        with self.lock:
            for f in (self.logfile, self.tracefile):
                if f:
                    f.write(line)
                    f.flush()

    def serve(self):
        listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        listener.bind(("127.0.0.1", self.opts.port))
        listener.listen(16)
        print("PORT %d" % listener.getsockname()[1], flush=True)
        number = 0
        while True:
            sock, _ = listener.accept()
            number += 1
            session = Session(self, sock, number)
            threading.Thread(target=session.run, daemon=True).start()


def end_with_parent():
    """The server is a test's child: when the test ends, however it ends, the
    server ends too (it would otherwise keep the test's output pipes open)."""
    parent = os.getppid()
    try:
        import ctypes
        libc = ctypes.CDLL(None, use_errno=True)
        PR_SET_PDEATHSIG = 1
        libc.prctl(PR_SET_PDEATHSIG, signal.SIGTERM)
    except (OSError, AttributeError):
        pass
    if os.getppid() != parent:  # the parent ended before the call
        os._exit(0)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--sqlite", required=True, help="SQLite file attached as schema cdn")
    parser.add_argument("--user", default="sa")
    parser.add_argument("--password", default="")
    parser.add_argument("--database", default="CDN_Firma")
    parser.add_argument("--log", help="request log: one JSON line per request")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--no-encryption", action="store_true",
                        help="refuse encryption (PRELOGIN answers ENCRYPT_NOT_SUP)")
    parser.add_argument("--max-texts", action="store_true",
                        help="every text column of a result as NVARCHAR(MAX)")
    parser.add_argument("--silent", action="store_true",
                        help="accept connections and never answer")
    parser.add_argument("--cert", help="PEM certificate (made with openssl when missing)")
    parser.add_argument("--key", help="PEM private key")
    opts = parser.parse_args()
    end_with_parent()
    try:
        Server(opts).serve()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
