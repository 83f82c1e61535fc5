// What a connection's parameter block gives a session of Firebird 4 and
// later, given by statements instead to an attachment made without one (by
// a CREATE DATABASE statement): the data type binds and the time zone.
#ifndef VOREL_SESSION_STATEMENTS_H
#define VOREL_SESSION_STATEMENTS_H

#include <ibase.h>

class CDataBase;

namespace vorel {

class CClientApi;

// On a server of Firebird 4 or later (an on-disk structure of 13 or more,
// asked with isc_database_info), runs on db (the database's attachment) one SET BIND OF statement for
// each part of the connection's data type bind (CClientApi::DataTypeBind,
// parts split at ';'), then SET TIME ZONE for [Connection] SessionTimeZone.
// A Firebird 3 server, and a client without isc_database_info, are given
// nothing. False, with the failure recorded, when a statement fails or a
// part holds more than a type's words (letters, digits, spaces, '_', ',',
// parentheses).
bool GiveSessionSettings(CClientApi& api, CDataBase& database, isc_db_handle* db);

// The attachment's on-disk structure's major version (12: Firebird 3, 13:
// Firebird 4 and 5), asked with isc_database_info; 0 when the client cannot
// say (no isc_database_info, a failed call, an answer without it).
long OdsVersion(CClientApi& api, CDataBase& database, isc_db_handle* db);

// [Connection] StatementTimeout: on a server of Firebird 4 or later, runs
// SET STATEMENT TIMEOUT with the configured milliseconds on db, once, for
// the whole attachment (the server then ends any statement that runs longer,
// with its own error). Nothing, and true, when the setting is absent. False,
// with the failure recorded, when the statement fails, and for a server
// before Firebird 4 (or one whose version the client cannot tell), which
// cannot keep the timeout: the setting is not silently ignored.
bool GiveStatementTimeout(CClientApi& api, CDataBase& database, isc_db_handle* db);

}  // namespace vorel

#endif  // VOREL_SESSION_STATEMENTS_H
