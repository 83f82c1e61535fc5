"""vorel's C interface (vorel_c.h) for Python, through ctypes.

    import vorel
    lib = vorel.load("/usr/lib/libvorel.so")   # or "vorel.dll"
    db = lib.VorelDataBaseNew(b"/tmp/people.fdb", None, None)

load() gives the library as a ctypes.CDLL with the result and argument
types of every C function declared, as vorel_c.h declares them: a handle
comes back whole (a pointer, never an int cut to 32 bits), and a value of
the wrong type is refused by ctypes instead of reaching the library.

- Handles: DataBase and Table, pointers to opaque structures; a null handle
  is None, and a null result is a false pointer (`not db`).
- Text goes in as bytes (`"O'Brien".encode("utf-8")`), never as str, and
  None is a null pointer. A text or blob read goes into a buffer of the
  host's own, `ctypes.create_string_buffer(n)`, passed with its size.
- A reader's output goes through `ctypes.byref` of a variable of its type
  (`ctypes.c_long()` for a long, whose width is the platform's own: 4 bytes
  on Windows, 8 on 64-bit Linux).
- Truth values are ints: 0 false, 1 true.
- Timestamps: Tm, the C library's struct tm.
- Events: Events, a handle of its own. Names go to VorelEventsListen as a
  `(ctypes.c_char_p * n)(b"A", b"B")` array; a handler is an EventHandler
  made from a Python function `handler(context, name, count)` (name as
  bytes), kept alive by the host for as long as it is set: the library
  calls it on a thread of its own.
"""
import ctypes
import sys
from ctypes import POINTER, c_char, c_char_p, c_double, c_float, c_int, c_int64, c_long, c_short, c_ulong, c_void_p


class VorelDataBase(ctypes.Structure):
    """A CDataBase, seen only through its handle."""


class VorelTable(ctypes.Structure):
    """A CTable, seen only through its handle."""


class VorelEvents(ctypes.Structure):
    """A CEvents, seen only through its handle."""


class Tm(ctypes.Structure):
    """The C library's struct tm: nine ints, and on Linux (glibc) the
    offset from UTC and the zone's name after them."""

    _fields_ = [(name, c_int) for name in (
        "tm_sec", "tm_min", "tm_hour", "tm_mday", "tm_mon", "tm_year", "tm_wday", "tm_yday", "tm_isdst")]
    if sys.platform != "win32":
        _fields_ += [("tm_gmtoff", c_long), ("tm_zone", c_char_p)]


DataBase = POINTER(VorelDataBase)
Table = POINTER(VorelTable)
Events = POINTER(VorelEvents)
# VorelEventHandler: (context, name, count), in the C calling convention.
EventHandler = ctypes.CFUNCTYPE(None, c_void_p, c_char_p, c_long)
# A buffer the library writes into (char*), or a pointer into one it gives back.
Buffer = POINTER(c_char)

_ProgressFunction = ctypes.CFUNCTYPE(None, c_void_p, c_char_p)


class Progress(_ProgressFunction):
    """VorelProgress: the service manager's line callback, (context, line),
    the line as bytes. Keep the object made from a Python function alive for
    as long as the call that takes it runs:
    vorel.Progress(lambda context, line: print(line.decode())). None is a
    null callback (no verbose output)."""

    _flags_ = _ProgressFunction._flags_
    _argtypes_ = _ProgressFunction._argtypes_
    _restype_ = _ProgressFunction._restype_

    @classmethod
    def from_param(cls, value):
        if value is None:
            return None
        return _ProgressFunction.from_param(value)

# Every function of vorel_c.h, in its order: (result type, argument types).
# None is void.
FUNCTIONS = {
    "VorelDataBaseNew": (DataBase, [c_char_p, c_char_p, c_char_p]),
    "VorelDataBaseDelete": (None, [DataBase]),
    "VorelDataBaseCreate": (c_int, [DataBase, c_char_p, c_char_p]),
    "VorelDataBaseCreateWithSql": (c_int, [DataBase, c_char_p, c_int]),
    "VorelDataBaseConnect": (c_int, [DataBase, c_char_p, c_char_p, c_char_p]),
    "VorelDataBaseDisconnect": (c_int, [DataBase]),
    "VorelDataBaseDrop": (c_int, [DataBase]),
    "VorelDataBaseSetChemin": (None, [DataBase, c_char_p]),
    "VorelDataBaseSetCheminPrive": (None, [DataBase, c_char_p]),
    "VorelDataBaseAddFailover": (c_int, [DataBase, c_char_p]),
    "VorelDataBaseGetAttachedPath": (None, [DataBase, Buffer, c_int]),
    "VorelDataBaseGetReplicaMode": (c_int, [DataBase]),
    # The service manager: backup, restore and checks.
    "VorelDataBaseBackup": (c_int, [DataBase, c_char_p, c_char_p, c_char_p, c_int, Progress, c_void_p]),
    "VorelDataBaseRestore": (c_int, [DataBase, c_char_p, c_char_p, c_char_p, c_int, c_int, Progress, c_void_p]),
    "VorelDataBaseValidate": (c_int, [DataBase, c_char_p, c_char_p, Progress, c_void_p]),
    "VorelDataBaseSweep": (c_int, [DataBase, c_char_p, c_char_p]),
    "VorelDataBaseGetStatistics": (c_int, [DataBase, c_char_p, c_char_p, Buffer, c_int]),
    "VorelTableNew": (Table, [DataBase, c_char_p]),
    "VorelTableDelete": (None, [Table]),
    "VorelTableExecImmediateQuery": (c_int, [Table, c_char_p]),
    "VorelTableCommit": (c_int, [Table]),
    "VorelTableRollBack": (c_int, [Table]),
    "VorelTableSetTransactionOptions": (c_int, [Table, c_char_p]),
    "VorelTableExecQuery": (c_int, [Table, c_char_p]),
    "VorelTableOpen": (c_int, [Table, c_char_p, c_char_p]),
    "VorelTableMoveFirst": (c_int, [Table]),
    "VorelTableMoveNext": (c_int, [Table]),
    "VorelTableMoveOnN": (c_int, [Table, c_long]),
    "VorelTableIsEof": (c_int, [Table]),
    "VorelTableGetRecordCount": (c_int, [Table]),
    "VorelTableGetNumberOfFields": (c_int, [Table]),
    "VorelTableGetFieldName": (None, [Table, c_int, Buffer, c_int]),
    "VorelTableGetNumField": (c_int, [Table, c_char_p]),
    "VorelTableIsFieldNull": (c_int, [Table]),
    "VorelTableGetColumnSize": (c_ulong, [Table, c_int]),
    "VorelTableGetColumnSizeByName": (c_ulong, [Table, c_char_p]),
    "VorelTableGetStringValueAt": (Buffer, [Table, Buffer, c_int, c_int]),
    "VorelTableGetStringValueAtByName": (Buffer, [Table, Buffer, c_int, c_char_p]),
    "VorelTableGetBoolValueAt": (c_int, [Table, POINTER(c_int), c_int]),
    "VorelTableGetBoolValueAtByName": (c_int, [Table, POINTER(c_int), c_char_p]),
    "VorelTableGetShortValueAt": (c_short, [Table, POINTER(c_short), c_int]),
    "VorelTableGetShortValueAtByName": (c_short, [Table, POINTER(c_short), c_char_p]),
    "VorelTableGetLongValueAt": (c_long, [Table, POINTER(c_long), c_int]),
    "VorelTableGetLongValueAtByName": (c_long, [Table, POINTER(c_long), c_char_p]),
    "VorelTableGetFloatValueAt": (c_float, [Table, POINTER(c_float), c_int]),
    "VorelTableGetFloatValueAtByName": (c_float, [Table, POINTER(c_float), c_char_p]),
    "VorelTableGetDoubleValueAt": (c_double, [Table, POINTER(c_double), c_int]),
    "VorelTableGetDoubleValueAtByName": (c_double, [Table, POINTER(c_double), c_char_p]),
    "VorelTableGetNumericValueAt": (c_float, [Table, POINTER(c_float), c_int]),
    "VorelTableGetNumericValueAtByName": (c_float, [Table, POINTER(c_float), c_char_p]),
    "VorelTableGetInt64ValueAt": (c_int64, [Table, POINTER(c_int64), c_int]),
    "VorelTableGetInt64ValueAtByName": (c_int64, [Table, POINTER(c_int64), c_char_p]),
    "VorelTableGetDecimalValueAt": (c_double, [Table, POINTER(c_double), c_int]),
    "VorelTableGetDecimalValueAtByName": (c_double, [Table, POINTER(c_double), c_char_p]),
    "VorelTableGetTimestampValueAt": (c_int, [Table, POINTER(Tm), c_int, POINTER(c_int)]),
    "VorelTableGetTimestampValueAtByName": (c_int, [Table, POINTER(Tm), c_char_p, POINTER(c_int)]),
    "VorelTableGetBlobSize": (c_ulong, [Table, c_int]),
    "VorelTableGetBlobSizeByName": (c_ulong, [Table, c_char_p]),
    "VorelTableGetBlobValueAt": (Buffer, [Table, Buffer, c_ulong, c_int]),
    "VorelTableGetBlobValueAtByName": (Buffer, [Table, Buffer, c_ulong, c_char_p]),
    "VorelTableGetTextValueAt": (Buffer, [Table, Buffer, c_int, c_int]),
    "VorelTableGetTextValueAtByName": (Buffer, [Table, Buffer, c_int, c_char_p]),
    "VorelTableGetColumnType": (c_int, [Table, c_int]),
    "VorelTableGetColumnScale": (c_int, [Table, c_int]),
    "VorelTableGetRowsAffected": (c_int64, [Table]),
    "VorelTableSetStringParamAt": (c_int, [Table, c_char_p, c_int]),
    "VorelTableSetStringParamAtWithLength": (c_int, [Table, c_char_p, c_int, c_int]),
    "VorelTableSetShortParamAt": (c_int, [Table, c_short, c_int]),
    "VorelTableSetLongParamAt": (c_int, [Table, c_long, c_int]),
    "VorelTableSetInt64ParamAt": (c_int, [Table, c_int64, c_int]),
    "VorelTableSetDoubleParamAt": (c_int, [Table, c_double, c_int]),
    "VorelTableSetBoolParamAt": (c_int, [Table, c_int, c_int]),
    "VorelTableSetTimestampParamAt": (c_int, [Table, POINTER(Tm), c_int, c_int]),
    "VorelTableSetBlobParamAt": (c_int, [Table, c_char_p, c_ulong, c_int]),
    "VorelTableSetNullParamAt": (c_int, [Table, c_int]),
    "VorelTableClearParams": (None, [Table]),
    "VorelTableReExecQuery": (c_int, [Table]),
    "VorelTablePrepareBatch": (c_int, [Table, c_char_p]),
    "VorelTableAddBatch": (c_int, [Table]),
    "VorelTableExecBatch": (c_long, [Table]),
    # Blobs in pieces: Buffer for the bytes read, c_char_p for those written.
    "VorelTableOpenBlobAt": (c_int, [Table, c_int]),
    "VorelTableOpenBlobAtByName": (c_int, [Table, c_char_p]),
    "VorelTableReadBlob": (c_long, [Table, Buffer, c_long]),
    "VorelTableSeekBlob": (c_int, [Table, c_int64]),
    "VorelTableCloseBlob": (c_int, [Table]),
    "VorelTableBeginBlobParamAt": (c_int, [Table, c_int, c_int]),
    "VorelTableWriteBlobParam": (c_int, [Table, c_char_p, c_long]),
    "VorelEventsNew": (Events, [DataBase]),
    "VorelEventsDelete": (None, [Events]),
    "VorelEventsListen": (c_int, [Events, POINTER(c_char_p), c_int]),
    "VorelEventsWaitForEvents": (c_int, [Events, c_int]),
    "VorelEventsGetEventCount": (c_long, [Events, c_char_p]),
    "VorelEventsSetEventHandler": (c_int, [Events, EventHandler, c_void_p]),
    "VorelEventsCancel": (c_int, [Events]),
    "KillVorelInstance": (None, []),
    "GetVorelLastError": (c_long, [Buffer, c_int]),
}


def load(path):
    """Loads the library at path (libvorel.so, vorel.dll) and declares the
    result and argument types of each of its C functions."""
    library = ctypes.CDLL(path)
    for name, (result, arguments) in FUNCTIONS.items():
        function = getattr(library, name)
        function.restype = result
        function.argtypes = arguments
    return library


def last_error(library):
    """GetVorelLastError: the calling thread's last failure, as (code, text)."""
    text = ctypes.create_string_buffer(2048)
    code = library.GetVorelLastError(text, len(text))
    return code, text.value.decode("utf-8", "replace")
