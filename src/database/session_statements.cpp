// The data type binds and the time zone of a session made by a CREATE
// DATABASE statement, as statements of Firebird 4's.
#include "database/session_statements.h"

#include <cstdio>
#include <cstring>

#include "client/call_watch.h"
#include "client/client_api.h"
#include "client/diagnostics.h"
#include "client/status.h"
#include "vorel.h"

namespace vorel {
namespace {

// The first on-disk structure of Firebird 4, whose servers know SET BIND.
constexpr long kFirebird4Ods = 13;

// The longest statement made here: SET TIME ZONE with a zone of 255 bytes,
// each of them a doubled quote, and its terminator.
constexpr std::size_t kStatementRoom = 16 + 2 * 255 + 2;

// A part of a data type bind (length bytes at part) is only a type's words.
bool IsBindPart(const char* part, std::size_t length) {
    bool word = false;
    for (std::size_t i = 0; i < length; ++i) {
        const char c = part[i];
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
        if (!letter && c != ' ' && c != '(' && c != ')' && c != ',') return false;
        word = word || letter;
    }
    return word;
}

// Runs one session statement, outside any transaction.
bool RunSessionStatement(CClientApi& api, CDataBase& database, isc_db_handle* db, const char* sql) {
    isc_tr_handle transaction = 0;
    StatusVector status = {};
    api.isc_dsql_execute_immediate(WatchedStatus(api, &database, status), db, &transaction, 0, sql, 3, nullptr);
    return !Failed(api, status);
}

}  // namespace

long OdsVersion(CClientApi& api, CDataBase& database, isc_db_handle* db) {
    if (!api.HasDatabaseInfo()) return 0;
    const ISC_SCHAR items[] = {isc_info_ods_version, isc_info_end};
    ISC_SCHAR answer[32] = {};
    StatusVector status = {};
    api.isc_database_info(WatchedStatus(api, &database, status), db, sizeof items, items, sizeof answer, answer);
    if (IsFailure(status) || answer[0] != isc_info_ods_version) return 0;
    const short length = static_cast<short>(api.isc_vax_integer(answer + 1, 2));
    if (length < 1 || length > 4) return 0;
    return api.isc_vax_integer(answer + 3, length);
}

bool GiveSessionSettings(CClientApi& api, CDataBase& database, isc_db_handle* db) {
    if (OdsVersion(api, database, db) < kFirebird4Ods) return true;
    char sql[kStatementRoom];
    // Each part between semicolons; blank ones are skipped.
    for (const char* part = api.DataTypeBind(); *part != '\0';) {
        const char* end = std::strchr(part, ';');
        const std::size_t length = end != nullptr ? static_cast<std::size_t>(end - part) : std::strlen(part);
        if (std::strspn(part, " ") < length) {
            if (!IsBindPart(part, length)) {
                RecordLibraryFailure(&api,
                                     "[Connection] DataTypeBind holds more than data types, and is not given "
                                     "to the session a CREATE DATABASE statement makes");
                return false;
            }
            std::snprintf(sql, sizeof sql, "SET BIND OF %.*s", static_cast<int>(length), part);
            if (!RunSessionStatement(api, database, db, sql)) return false;
        }
        part += end != nullptr ? length + 1 : length;
    }
    const char* zone = api.SessionTimeZone();
    if (*zone == '\0') return true;
    // The zone as a string literal: each quote doubled.
    std::size_t at = static_cast<std::size_t>(std::snprintf(sql, sizeof sql, "SET TIME ZONE '"));
    for (const char* c = zone; *c != '\0' && at + 3 < sizeof sql; ++c) {
        if (*c == '\'') sql[at++] = '\'';
        sql[at++] = *c;
    }
    sql[at++] = '\'';
    sql[at] = '\0';
    return RunSessionStatement(api, database, db, sql);
}

bool GiveStatementTimeout(CClientApi& api, CDataBase& database, isc_db_handle* db) {
    const unsigned long milliseconds = api.StatementTimeout();
    if (milliseconds == 0) return true;
    if (OdsVersion(api, database, db) < kFirebird4Ods) {
        RecordLibraryFailure(&api,
                             "[Connection] StatementTimeout needs a Firebird 4 or later server, which ends a "
                             "statement that runs longer; this server is older (or the client cannot tell its "
                             "version), so the attachment is not kept rather than run without the timeout");
        return false;
    }
    char sql[64];
    std::snprintf(sql, sizeof sql, "SET STATEMENT TIMEOUT %lu MILLISECOND", milliseconds);
    return RunSessionStatement(api, database, db, sql);
}

}  // namespace vorel
