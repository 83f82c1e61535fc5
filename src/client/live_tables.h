// LiveTables: the CTable objects alive in the process, for the callers that
// must reach every one of them (the exit handler, KillVorelInstance, a
// CDataBase destroyed before its tables).
#ifndef VOREL_LIVE_TABLES_H
#define VOREL_LIVE_TABLES_H

class CDataBase;
class CTable;

namespace vorel {

// An intrusive list through the tables' own links, under one lock. It makes
// no client calls itself: it hands each table to the step that does.
class LiveTables {
public:
    // A table joins the list when it is built and leaves it when destroyed.
    static void Add(CTable& table);
    static void Remove(CTable& table);
    // Closes the open cursor of every live table (the close only).
    static void CloseCursors();
    // Ends the work of every live table on database, as the table's own
    // destruction would, and leaves the table without a database.
    static void LeaveDatabase(const CDataBase& database);
    // The attachment of database was aborted: every live table on it
    // forgets its handles, with no client call.
    static void ForgetAttachment(const CDataBase& database);
    // The client was unloaded and its teardown ended every attachment: every
    // live table forgets its handles, with no client call, and its work
    // counts as lost with them.
    static void LoseToUnload();
    // The live tables on database that hold a transaction (open work).
    static int HoldingWork(const CDataBase& database);
};

}  // namespace vorel

#endif  // VOREL_LIVE_TABLES_H
