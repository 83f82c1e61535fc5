// The data type binds and the time zone of a session made by a CREATE
// DATABASE statement, as statements of Firebird 4's.
#include "database/session_statements.h"

#include <cstring>
#include <string>

#include "client/call_watch.h"
#include "client/client_api.h"
#include "client/diagnostics.h"
#include "client/status.h"
#include "vorel.h"

namespace vorel {
namespace {

// The first on-disk structure of Firebird 4, whose servers know SET BIND.
constexpr long kFirebird4Ods = 13;

// The attachment's on-disk structure's major version; 0 when the client
// cannot say (no isc_database_info, a failed call, an answer without it).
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

// A part of a data type bind is only a type's words.
bool IsBindPart(const std::string& part) {
    for (const char c : part) {
        const bool word = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
        if (!word && c != ' ' && c != '(' && c != ')' && c != ',') return false;
    }
    return part.find_first_not_of(' ') != std::string::npos;
}

// Runs one session statement, outside any transaction.
bool RunSessionStatement(CClientApi& api, CDataBase& database, isc_db_handle* db, const std::string& sql) {
    isc_tr_handle transaction = 0;
    StatusVector status = {};
    api.isc_dsql_execute_immediate(WatchedStatus(api, &database, status), db, &transaction, 0, sql.c_str(), 3, nullptr);
    return !Failed(api, status);
}

}  // namespace

bool GiveSessionSettings(CClientApi& api, CDataBase& database, isc_db_handle* db) {
    if (OdsVersion(api, database, db) < kFirebird4Ods) return true;
    const std::string bind = api.DataTypeBind();
    for (std::size_t start = 0; start < bind.size();) {
        std::size_t end = bind.find(';', start);
        if (end == std::string::npos) end = bind.size();
        const std::string part = bind.substr(start, end - start);
        start = end + 1;
        if (part.find_first_not_of(' ') == std::string::npos) continue;
        if (!IsBindPart(part)) {
            RecordLibraryFailure(&api,
                                 "[Connection] DataTypeBind holds more than data types, and is not given to "
                                 "the session a CREATE DATABASE statement makes");
            return false;
        }
        if (!RunSessionStatement(api, database, db, "SET BIND OF " + part)) return false;
    }
    const char* zone = api.SessionTimeZone();
    if (*zone == '\0') return true;
    // The zone as a string literal: each quote doubled.
    std::string literal = "SET TIME ZONE '";
    for (const char* c = zone; *c != '\0'; ++c) literal += *c == '\'' ? std::string("''") : std::string(1, *c);
    return RunSessionStatement(api, database, db, literal + "'");
}

}  // namespace vorel
