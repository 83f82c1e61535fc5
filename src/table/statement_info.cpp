// What the client tells of a prepared statement (isc_dsql_sql_info): its
// type, and the rows its last execution changed.
#include "client/call_watch.h"
#include "client/client_api.h"
#include "client/diagnostics.h"
#include "client/status.h"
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

}  // namespace vorel
