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

}  // namespace vorel

#endif  // VOREL_SESSION_STATEMENTS_H
