// CTable: the output descriptor, query preparation with one buffer per
// column, and execution.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "client/call_watch.h"
#include "client/client_api.h"
#include "client/diagnostics.h"
#include "client/status.h"
#include "client/transaction_options.h"
#include "table/table_internal.h"

using vorel::CClientApi;
using vorel::Failed;
using vorel::Operation;
using vorel::RecordLibraryFailure;
using vorel::ReadyClientApi;
using vorel::StatusVector;

namespace vorel {
namespace {

constexpr char kSelectAll[] = "SELECT * FROM ";

// What the client answers when a statement with its output row gives none.
constexpr ISC_STATUS kNoRow = 100;

// Entries a first descriptor has room for; wider queries are described again
// into a descriptor of their exact width.
constexpr int kFirstDescriptorSize = 2;

// The most characters a table name has: Firebird 4's limit on metadata
// names. A Firebird 3 server takes 31 and refuses a longer name itself.
constexpr std::size_t kLongestName = 63;

bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// A regular identifier (a letter, then letters, digits, _ and $) or a
// delimited one (in double quotes, a quote inside doubled), of at most
// kLongestName characters: the forms that name a table and nothing more, so
// that SELECT * FROM and the name are one query on one table. The characters
// of a delimited name are counted as UTF-8, the metadata's character set.
bool IsTableName(const char* name) {
    std::size_t characters = 0;
    if (name[0] != '"') {
        if (!IsAsciiLetter(name[0])) return false;
        for (const char* c = name; *c != '\0'; ++c, ++characters)
            if (!IsAsciiLetter(*c) && !(*c >= '0' && *c <= '9') && *c != '_' && *c != '$') return false;
        return characters <= kLongestName;
    }
    const char* c = name + 1;
    for (;; ++c) {
        if (*c == '\0') return false;  // no closing quote
        if (*c == '"') {
            if (c[1] != '"') break;  // the closing quote
            ++c;                     // a doubled quote: one character
        }
        if ((static_cast<unsigned char>(*c) & 0xC0) != 0x80) ++characters;
    }
    return c[1] == '\0' && characters >= 1 && characters <= kLongestName;
}

// Allocates the value buffer of one described column, filled as the readers
// expect it before the first fetch: text columns are spaces with a zero past
// the longest value the client writes, every other type is zero. False for
// the types the library does not read, and when out of memory.
bool BindColumn(XSQLVAR& column) {
    std::size_t size = 0;
    if (!ValueSize(column, size)) return false;
    const int type = BaseType(column);
    const bool text = type == SQL_TEXT || type == SQL_VARYING;
    char* data = static_cast<char*>(text ? std::malloc(size + 1) : std::calloc(1, size));
    if (data == nullptr) return false;
    if (text) {
        // A varying value starts with a zero length prefix.
        const std::size_t prefix = type == SQL_VARYING ? 2 : 0;
        std::memset(data, 0, prefix);
        std::memset(data + prefix, ' ', size - prefix);
        data[size] = 0;
    }
    column.sqldata = data;
    if ((column.sqltype & 1) != 0) {
        column.sqlind = static_cast<ISC_SHORT*>(std::malloc(sizeof(ISC_SHORT)));
        if (column.sqlind == nullptr) return false;
        *column.sqlind = -1;
    }
    return true;
}

}  // namespace
}  // namespace vorel

// Allocates an empty descriptor with room for count columns.
bool CTable::InitOutSQLDA(int count) {
    if (outDescriptor != nullptr || count < 1) return false;
    XSQLDA* descriptor = static_cast<XSQLDA*>(std::malloc(XSQLDA_LENGTH(count)));
    if (descriptor == nullptr) return false;
    std::memset(descriptor, 0, XSQLDA_LENGTH(count));
    descriptor->version = SQLDA_VERSION1;
    descriptor->sqln = static_cast<ISC_SHORT>(count);
    descriptor->sqld = 0;
    outDescriptor = descriptor;
    return true;
}

// Prepares sql on a fresh statement, describes it and binds a buffer to each
// column. A failure at the client, or a column of a type the library cannot
// read, releases the statement, its text and the descriptor; the
// transaction stays open with the work done in it, for the host to commit or
// roll back (a statement that did not prepare ends no work of the host's).
bool CTable::PrepareQuery(const char* sql) {
    const auto release = [this] {
        ReleaseQuery();
        DropStatement();
        ReleaseSQLDA();
        eof = true;
    };
    release();
    if (sql == nullptr || database == nullptr) {
        RecordLibraryFailure(sql == nullptr ? vorel::reason::kNoStatement : vorel::reason::kNoDatabase);
        return false;
    }
    if (!InitOutSQLDA(vorel::kFirstDescriptorSize)) {
        RecordLibraryFailure(vorel::reason::kOutOfMemory);
        return false;
    }
    if (!TransactionForStatement()) return false;
    if (!InitStatement()) return false;
    const std::size_t size = std::strlen(sql) + 1;
    query = static_cast<char*>(std::malloc(size));
    if (query == nullptr) {
        RecordLibraryFailure(vorel::reason::kOutOfMemory);
        return false;
    }
    std::memcpy(query, sql, size);
    CClientApi* api = ReadyClientApi();
    if (api == nullptr) return false;

    StatusVector status = {};
    api->isc_dsql_prepare(vorel::WatchedStatus(*api, database, status), &transaction, &statement, 0, query,
                          vorel::kDialect, vorel::Descriptor(outDescriptor));
    if (Failed(*api, status)) {
        release();
        return false;
    }
    api->isc_dsql_describe(vorel::WatchedStatus(*api, database, status), &statement, vorel::kDialect,
                           vorel::Descriptor(outDescriptor));
    if (Failed(*api, status)) {
        release();
        return false;
    }
    XSQLDA* descriptor = vorel::Descriptor(outDescriptor);
    if (descriptor->sqld > descriptor->sqln) {
        // Nothing is bound yet, so the block alone is freed.
        const int count = descriptor->sqld;
        std::free(descriptor);
        outDescriptor = nullptr;
        if (!InitOutSQLDA(count)) {
            RecordLibraryFailure(api, vorel::reason::kOutOfMemory);
            release();
            return false;
        }
        api->isc_dsql_describe(vorel::WatchedStatus(*api, database, status), &statement, 1,
                               vorel::Descriptor(outDescriptor));
        if (Failed(*api, status)) {
            release();
            return false;
        }
        descriptor = vorel::Descriptor(outDescriptor);
    }
    const int columns = descriptor->sqld < descriptor->sqln ? descriptor->sqld : descriptor->sqln;
    // With ClientInterface=object the columns point into the message the
    // statement fetches into; each is still one of the types read.
    const bool inPlace = api->BindOutputInPlace(&statement, descriptor);
    if (inPlace) vorel::MarkBoundInPlace(*descriptor);
    for (int i = 0; i < columns; ++i) {
        std::size_t size = 0;
        if (inPlace ? !vorel::ValueSize(descriptor->sqlvar[i], size) : !vorel::BindColumn(descriptor->sqlvar[i])) {
            if (vorel::ValueSize(descriptor->sqlvar[i], size))
                RecordLibraryFailure(api, vorel::reason::kOutOfMemory);
            else
                vorel::RecordUnboundColumn(*api, descriptor->sqlvar[i], i);
            release();
            return false;
        }
    }
    // A statement with result columns may give its row at execution rather
    // than through a cursor; the client's statement type tells.
    if (descriptor->sqld > 0 && api->ReturnsRows() &&
        !vorel::GivesRowAtExecution(*api, database, statement, rowAtExecution)) {
        release();
        return false;
    }
    nameLookup = vorel::DescribeNames(*descriptor);
    prepared = true;
    preparedInTransaction = true;
    return true;
}

// With [Connection] RoundTrips=fewest, sql is the text of the table's last
// preparation and the statement is still prepared (no ExecImmediateQuery, no
// failed preparation and no lost attachment since), in the transaction the
// table holds, a snapshot: its open cursor is then closed and the statement
// is ready to run again, keeping the description and the buffers of its
// preparation. False, having done nothing, otherwise.
//
// Firebird 3 and 4 run a statement kept across DDL as it was prepared: after
// ALTER TABLE R ALTER N TYPE NUMERIC(18,4) it still gives N at scale -2
// (1.2345 read as 1.23), after a VARCHAR(10) became VARCHAR(300) a longer
// value fails its fetch with "string right truncation", and neither the
// execution nor the fetch tells that the metadata changed. A
// preparation in a snapshot transaction reads the metadata as that
// transaction sees it, which DDL committed by others while it runs does not
// change; a new transaction, or one that reads what others commit (READ
// COMMITTED, AUTO COMMIT), does see it. So the statement is kept only
// within its own snapshot transaction.
bool CTable::RerunsPreparation(const char* sql) {
    if (sql == nullptr || query == nullptr || !prepared || !preparedInTransaction || transaction == 0 ||
        statement == 0 || outDescriptor == nullptr || database == nullptr || std::strcmp(sql, query) != 0)
        return false;
    CClientApi* api = vorel::GetClientApi();
    if (api == nullptr || !api->IsReady() || !api->FewestRoundTrips() ||
        vorel::SeesLaterCommits(transactionOptions != nullptr ? transactionOptions : api->TransactionOptions()))
        return false;
    CloseKeptBlob();
    CloseBlobReader();
    eof = true;
    cursorClosed = false;
    // A statement without result columns, or one that gave its row at
    // execution, has no cursor to close. A close refused because the
    // transaction's end closed the cursor leaves it closed all the same.
    if (cursorOpen && vorel::Descriptor(outDescriptor)->sqld != 0 && !rowReturned) {
        StatusVector status = {};
        api->isc_dsql_free_statement(vorel::WatchedStatus(*api, database, status), &statement, DSQL_close);
    }
    cursorOpen = false;
    return true;
}

// Prepares and executes sql, then moves to the first row. Execution is the
// same call as a rewind's re-execution.
bool CTable::ExecQuery(const char* sql) {
    Operation operation("ExecQuery", sql);
    const bool prepare = !RerunsPreparation(sql);
    if (prepare ? !PrepareQuery(sql) : !TransactionForStatement()) return false;
    if (!ReExecPreparedQuery()) return false;
    // An empty result is still a successful query: the host asks IsEof. So
    // is a statement that gives no cursor, and one without result columns
    // whatever the move reports: it ran. A cursor that cannot be named, or a
    // first fetch that fails, is a failed query, not an empty one.
    bool failed = false;
    MoveToFirstRow(failed);
    if (failed && vorel::Descriptor(outDescriptor)->sqld != 0) return false;
    if (rowReturned) eof = false;
    operation.Succeeded();
    return true;
}

// Executes the prepared statement: the first time for ExecQuery, again for a
// rewind to the first row; with the markers' values when any is set.
bool CTable::ReExecPreparedQuery() {
    rowsCounted = false;
    if (!prepared) {
        RecordLibraryFailure(vorel::reason::kNotExecuted);
        return false;
    }
    if (vorel::HoldsValues(inputValues)) {
        if (!ExecuteWithValues()) return false;
        executed = true;
        rowsCounted = true;
        return true;
    }
    CClientApi* api = ReadyClientApi();
    if (api == nullptr) return false;
    StatusVector status = {};
    XSQLDA* descriptor = vorel::Descriptor(outDescriptor);
    if (rowAtExecution) {
        // The output row comes with the execution, into the descriptor.
        rowReturned = false;
        const ISC_STATUS answer = api->isc_dsql_execute2(vorel::WatchedStatus(*api, database, status), &transaction,
                                                         &statement, vorel::kDialect, descriptor, descriptor);
        if (Failed(*api, status)) return false;
        rowReturned = answer != vorel::kNoRow;
        executed = true;
        rowsCounted = true;
        return true;
    }
    api->isc_dsql_execute(vorel::WatchedStatus(*api, database, status), &transaction, &statement, vorel::kDialect,
                          descriptor);
    if (Failed(*api, status)) return false;
    executed = true;
    rowsCounted = true;
    return true;
}

bool CTable::Open(const char* table, const char*) {
    Operation operation("Open", table);
    if (table == nullptr) {
        RecordLibraryFailure(vorel::reason::kNoTableName);
        return false;
    }
    // Anything else is SQL, which is ExecQuery's to run: it is refused before
    // anything is released or asked of the client.
    if (!vorel::IsTableName(table)) {
        RecordLibraryFailure(vorel::reason::kNotATableName);
        return false;
    }
    const std::size_t size = std::strlen(table) + sizeof vorel::kSelectAll;
    char* sql = static_cast<char*>(std::calloc(1, size));
    if (sql == nullptr) {
        RecordLibraryFailure(vorel::reason::kOutOfMemory);
        return false;
    }
    std::snprintf(sql, size, "%s%s", vorel::kSelectAll, table);
    const bool result = ExecQuery(sql);
    std::free(sql);
    return result;
}
