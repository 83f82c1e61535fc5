"""A Python host of the C interface through bindings/python/vorel.py, on the
embedded engine: it stores an integer, a text with a quote and a non-ASCII
letter, and a binary blob through markers, and reads each back; then backs
the database up (streamed, with a Python progress callback) and restores it
as a copy that holds the same text.

    host.py LIBRARY BINDINGS_DIR DATABASE_DIR
"""
import ctypes
import os
import sys
import time

library_path, bindings, directory = sys.argv[1], sys.argv[2], sys.argv[3]
sys.path.insert(0, bindings)
import vorel  # noqa: E402

lib = vorel.load(library_path)
failures = []


def check(condition, what):
    if not condition:
        code, why = vorel.last_error(lib)
        failures.append("%s (last error %d: %s)" % (what, code, why))
    return condition


path = os.path.join(directory, "python_host.fdb")
if os.path.exists(path):
    os.remove(path)
encoded_path = path.encode()
number = -(2 ** 31)
text = "O'Brien \u00e9t\u00e9"  # a quote, and é
blob = bytes(range(256)) * 300 + b"\0\0"  # zero bytes, past one piece

db = lib.VorelDataBaseNew(encoded_path, None, None)
check(bool(db), "VorelDataBaseNew")
create = "CREATE DATABASE '%s' USER 'SYSDBA' DEFAULT CHARACTER SET UTF8" % path
if check(lib.VorelDataBaseCreateWithSql(db, create.encode(), 1) == 1, "CREATE DATABASE"):
    table = lib.VorelTableNew(db, None)
    check(bool(table), "VorelTableNew")
    check(lib.VorelTableExecImmediateQuery(
        table, b"CREATE TABLE T (ID INTEGER, NAME VARCHAR(40) CHARACTER SET UTF8, DATA BLOB SUB_TYPE BINARY)") == 1,
        "CREATE TABLE")
    check(lib.VorelTableCommit(table) == 1, "commit of the table")
    check(lib.VorelTableSetLongParamAt(table, number, 0) == 1, "SetLongParamAt")
    check(lib.VorelTableSetStringParamAt(table, text.encode("utf-8"), 1) == 1, "SetStringParamAt")
    check(lib.VorelTableSetBlobParamAt(table, blob, len(blob), 2) == 1, "SetBlobParamAt")
    check(lib.VorelTableExecQuery(table, b"INSERT INTO T VALUES (?, ?, ?)") == 1, "INSERT with markers")
    check(lib.VorelTableCommit(table) == 1, "commit of the row")
    lib.VorelTableClearParams(table)

    if check(lib.VorelTableExecQuery(table, b"SELECT ID, NAME, DATA FROM T") == 1, "SELECT"):
        check(lib.VorelTableIsEof(table) == 0, "a row was read")
        value = ctypes.c_long(0)
        check(lib.VorelTableGetLongValueAt(table, ctypes.byref(value), 0) == number, "the integer's result")
        check(value.value == number, "the integer read back: %d" % value.value)
        name = ctypes.create_string_buffer(41 * 4)
        lib.VorelTableGetStringValueAtByName(table, name, len(name), b"NAME")
        check(name.value.decode("utf-8") == text, "the text read back: %r" % name.value)
        label = ctypes.create_string_buffer(8)
        lib.VorelTableGetFieldName(table, 2, label, len(label))
        check(label.value == b"DATA", "the third column's label: %r" % label.value)
        size = lib.VorelTableGetBlobSize(table, 2)
        check(size == len(blob), "the blob's size: %d" % size)
        data = ctypes.create_string_buffer(size)
        lib.VorelTableGetBlobValueAt(table, data, size, 2)
        check(data.raw == blob, "the blob read back byte for byte")
        check(lib.VorelTableMoveNext(table) == 0 and lib.VorelTableIsEof(table) == 1, "one row only")
    check(lib.VorelTableCommit(table) == 1, "commit of the read")

    # The same blob written in pieces of 1,000 bytes as a stream blob, read
    # back in pieces of 4,096 and from an offset.
    check(lib.VorelTableSetLongParamAt(table, 2, 0) == 1, "SetLongParamAt of the second row")
    check(lib.VorelTableSetNullParamAt(table, 1) == 1, "SetNullParamAt")
    check(lib.VorelTableBeginBlobParamAt(table, 2, 1) == 1, "BeginBlobParamAt")
    for start in range(0, len(blob), 1000):
        piece = blob[start:start + 1000]
        check(lib.VorelTableWriteBlobParam(table, piece, len(piece)) == 1, "WriteBlobParam at %d" % start)
    check(lib.VorelTableExecQuery(table, b"INSERT INTO T VALUES (?, ?, ?)") == 1, "INSERT of the pieces")
    check(lib.VorelTableCommit(table) == 1, "commit of the pieces")
    lib.VorelTableClearParams(table)
    if check(lib.VorelTableExecQuery(table, b"SELECT DATA FROM T WHERE ID = 2") == 1, "SELECT of the pieces"):
        check(lib.VorelTableOpenBlobAtByName(table, b"DATA") == 1, "OpenBlobAtByName")
        piece = ctypes.create_string_buffer(4096)
        read = b""
        while True:
            count = lib.VorelTableReadBlob(table, piece, len(piece))
            if count <= 0:
                check(count == 0, "the end of the pieces")
                break
            read += piece.raw[:count]
        check(read == blob, "the pieces read back byte for byte")
        check(lib.VorelTableSeekBlob(table, len(blob) - 2) == 1, "SeekBlob")
        check(lib.VorelTableReadBlob(table, piece, 16) == 2 and piece.raw[:2] == blob[-2:], "the last two bytes")
        check(lib.VorelTableCloseBlob(table) == 1, "CloseBlob")
        check(lib.VorelTableReadBlob(table, piece, 16) == -1, "no blob open once closed")
    check(lib.VorelTableCommit(table) == 1, "commit of the second read")

    # Events: a wait, then a handler on the library's thread.
    events = lib.VorelEventsNew(db)
    check(bool(events), "VorelEventsNew")
    names = (ctypes.c_char_p * 2)(b"PY_A", b"PY_B")
    check(lib.VorelEventsListen(events, names, 2) == 1, "VorelEventsListen")
    check(lib.VorelTableExecImmediateQuery(
        table, b"EXECUTE BLOCK AS BEGIN POST_EVENT 'PY_A'; POST_EVENT 'PY_A'; END") == 1, "POST_EVENT")
    check(lib.VorelTableCommit(table) == 1, "commit of the posts")
    check(lib.VorelEventsWaitForEvents(events, 10000) == 1, "one name fired")
    check(lib.VorelEventsGetEventCount(events, b"PY_A") == 2, "PY_A posted twice")
    check(lib.VorelEventsGetEventCount(events, b"PY_B") == 0, "PY_B not posted")
    heard = []

    def on_event(context, name, count):
        heard.append((name, count))

    handler = vorel.EventHandler(on_event)
    check(lib.VorelEventsSetEventHandler(events, handler, None) == 1, "VorelEventsSetEventHandler")
    check(lib.VorelTableExecImmediateQuery(table, b"EXECUTE BLOCK AS BEGIN POST_EVENT 'PY_B'; END") == 1,
          "POST_EVENT of PY_B")
    check(lib.VorelTableCommit(table) == 1, "commit of PY_B")
    for _ in range(1000):
        if heard:
            break
        time.sleep(0.01)
    check(heard == [(b"PY_B", 1)], "the handler heard PY_B once: %r" % heard)
    check(lib.VorelEventsCancel(events) == 1, "VorelEventsCancel")
    lib.VorelEventsDelete(events)
    check(lib.VorelEventsWaitForEvents(None, 0) == -1, "a null events handle fails")

    lib.VorelTableDelete(table)
    # A second path, and the one attached now: a fresh Connect whose own
    # path cannot be reached attaches through the failover path.
    check(lib.VorelDataBaseDisconnect(db) == 1, "Disconnect")
    away = lib.VorelDataBaseNew(b"127.0.0.1/1:" + encoded_path, None, None)
    check(lib.VorelDataBaseAddFailover(away, encoded_path) == 1, "AddFailover")
    check(lib.VorelDataBaseConnect(away, b"SYSDBA", b"", None) == 1, "Connect through the failover path")
    attached = ctypes.create_string_buffer(len(encoded_path) + 1)
    lib.VorelDataBaseGetAttachedPath(away, attached, len(attached))
    check(attached.value == encoded_path, "the path attached: %r" % attached.value)
    mode = lib.VorelDataBaseGetReplicaMode(away)
    check(mode in (-1, 0), "the replica mode of a database that is no replica: %d" % mode)
    lib.VorelDataBaseDelete(away)
    check(lib.VorelDataBaseConnect(db, b"SYSDBA", b"", None) == 1, "Connect again")

    # The service manager: a backup streamed here with a Python callback,
    # restored as a copy that holds the row.
    check(lib.VorelDataBaseDisconnect(db) == 1, "Disconnect before the backup")
    lines = []
    progress = vorel.Progress(lambda context, line: lines.append(line))
    backup = os.path.join(directory, "python_host.fbk")
    copy_path = os.path.join(directory, "python_host_copy.fdb")
    for made in (backup, copy_path):
        if os.path.exists(made):
            os.remove(made)
    check(lib.VorelDataBaseBackup(db, b"SYSDBA", None, backup.encode(), 1, progress, None) == 1, "Backup")
    check(lines and lines[-1].startswith(b"backup: "), "the backup's progress lines: %r" % lines)
    check(lib.VorelDataBaseBackup(db, b"SYSDBA", None, backup.encode(), 1, None, None) == 0,
          "a second Backup to the same file is refused")
    copy = lib.VorelDataBaseNew(copy_path.encode(), None, None)
    del lines[:]
    check(lib.VorelDataBaseRestore(copy, b"SYSDBA", None, backup.encode(), 1, 0, progress, None) == 1, "Restore")
    check(any(line.startswith(b"gbak:") for line in lines), "the restore's progress lines")
    statistics = ctypes.create_string_buffer(4096)
    check(lib.VorelDataBaseGetStatistics(copy, b"SYSDBA", None, statistics, len(statistics)) == 1
          and b"Page size" in statistics.value, "GetStatistics: %r" % statistics.value[:80])
    check(lib.VorelDataBaseValidate(copy, b"SYSDBA", None, None, None) == 1, "Validate")
    if check(lib.VorelDataBaseConnect(copy, b"SYSDBA", None, None) == 1, "Connect to the copy"):
        reader = lib.VorelTableNew(copy, None)
        if check(lib.VorelTableExecQuery(reader, b"SELECT NAME FROM T") == 1, "SELECT from the copy"):
            name = ctypes.create_string_buffer(41 * 4)
            lib.VorelTableGetStringValueAt(reader, name, len(name), 0)
            check(name.value.decode("utf-8") == text, "the copy's text: %r" % name.value)
        lib.VorelTableCommit(reader)
        lib.VorelTableDelete(reader)
        check(lib.VorelDataBaseDrop(copy) == 1, "DROP DATABASE of the copy")
    lib.VorelDataBaseDelete(copy)
    os.remove(backup)
    check(lib.VorelDataBaseConnect(db, b"SYSDBA", None, None) == 1, "Connect again")
    check(lib.VorelDataBaseDrop(db) == 1, "DROP DATABASE")
lib.VorelDataBaseDelete(db)

# A null handle is a failure, never a crash.
check(lib.VorelTableExecQuery(None, b"SELECT 1 FROM RDB$DATABASE") == 0, "a null handle fails")
code, why = vorel.last_error(lib)
check(code == -1 and "null handle" in why, "the null handle's reason: %d %s" % (code, why))

if failures:
    for failure in failures:
        print("python host: " + failure, file=sys.stderr)
    sys.exit(1)
print("python host: an integer, a text and a blob stored and read back through vorel.py, the blob in pieces too, and a backup restored")
