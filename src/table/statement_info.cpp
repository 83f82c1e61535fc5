// What the client tells of a prepared statement (isc_dsql_sql_info): its
// type, and the rows its last execution changed.
#include "client/call_watch.h"
#include "client/client_api.h"
#include "client/diagnostics.h"
#include "client/status.h"
#include "table/input_values.h"
#include "table/table_internal.h"

namespace vorel {

bool GivesRowAtExecution(CClientApi& api, CDataBase* owner, isc_stmt_handle& statement, bool& row) {
    row = false;
    const char request[] = {isc_info_sql_stmt_type};
    char answer[16] = {};
    StatusVector status = {};
    api.isc_dsql_sql_info(WatchedStatus(api, owner, status), &statement, sizeof request, request, sizeof answer,
                          answer);
    if (Failed(api, status)) return false;
    // The item, a 2-byte length, then the type in that many bytes.
    if (answer[0] == isc_info_sql_stmt_type) {
        const ISC_LONG length = api.isc_vax_integer(answer + 1, 2);
        if (length > 0 && length <= 4)
            row = api.isc_vax_integer(answer + 3, static_cast<short>(length)) == isc_info_sql_stmt_exec_procedure;
    }
    return true;
}

namespace {

// Bytes of the answer to isc_info_sql_records: the item and its length, four
// counts of 7 bytes each, and the two ends.
constexpr short kRecordsAnswerSize = 64;

// The rows inserted, updated and deleted that an isc_info_sql_records answer
// gives, or -1 when it holds none.
long long ChangedRows(CClientApi& api, const char* answer, std::size_t size) {
    if (answer[0] != isc_info_sql_records) return -1;
    long long rows = 0;
    // Each count: its item, a 2-byte length, then the value in that many bytes.
    for (std::size_t at = 3; at + 3 <= size && answer[at] != isc_info_end;) {
        const char item = answer[at];
        const ISC_LONG length = api.isc_vax_integer(answer + at + 1, 2);
        if (length <= 0 || length > 4 || at + 3 + static_cast<std::size_t>(length) > size) return -1;
        const ISC_LONG count = api.isc_vax_integer(answer + at + 3, static_cast<short>(length));
        if (item == isc_info_req_insert_count || item == isc_info_req_update_count || item == isc_info_req_delete_count)
            rows += static_cast<ISC_ULONG>(count);
        at += 3 + static_cast<std::size_t>(length);
    }
    return rows;
}

}  // namespace

long long LastExecutionChangedRows(CClientApi& api, CDataBase* owner, isc_stmt_handle& statement) {
    if (!api.TellsStatementInfo()) return -1;
    const char request[] = {isc_info_sql_records};
    char answer[kRecordsAnswerSize] = {};
    StatusVector status = {};
    api.isc_dsql_sql_info(WatchedStatus(api, owner, status), &statement, sizeof request, request, sizeof answer,
                          answer);
    if (IsFailure(status)) return -1;
    return ChangedRows(api, answer, sizeof answer);
}

}  // namespace vorel

long long CTable::GetRowsAffected() {
    vorel::Operation operation("GetRowsAffected");
    long long batchRows = -1;
    if (database != nullptr && statement != 0 && vorel::BatchRowsAffected(inputValues, &batchRows)) {
        vorel::CClientApi* api = vorel::ReadyClientApi();
        if (api == nullptr) return -1;
        if (batchRows < 0 && !api->TellsStatementInfo())
            vorel::RecordLibraryFailure(
                api, "the Firebird client lacks isc_dsql_sql_info: it cannot tell the rows changed");
        return batchRows;
    }
    if (!rowsCounted || database == nullptr) return -1;
    isc_stmt_handle* counted = vorel::CountedStatement(inputValues);
    isc_stmt_handle* ran = counted != nullptr ? counted : &statement;
    if (*ran == 0) return -1;
    vorel::CClientApi* api = vorel::ReadyClientApi();
    if (api == nullptr) return -1;
    if (!api->TellsStatementInfo()) {
        vorel::RecordLibraryFailure(api,
                                    "the Firebird client lacks isc_dsql_sql_info: it cannot tell the rows changed");
        return -1;
    }
    const char request[] = {isc_info_sql_records};
    char answer[vorel::kRecordsAnswerSize] = {};
    vorel::StatusVector status = {};
    api->isc_dsql_sql_info(vorel::WatchedStatus(*api, database, status), ran, sizeof request, request, sizeof answer,
                           answer);
    if (vorel::Failed(*api, status)) return -1;
    return vorel::ChangedRows(*api, answer, sizeof answer);
}
