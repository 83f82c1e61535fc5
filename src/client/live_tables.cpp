// LiveTables: the list of live CTable objects, under one lock.
#include "client/live_tables.h"

#include <mutex>

#include "vorel.h"

namespace vorel {
namespace {

// Recursive: a cursor closed under it (CloseCursors) on an attachment that
// is then aborted for not answering in time has the attachment's tables
// forget their handles (ForgetAttachment) from inside the walk.
std::recursive_mutex tablesMutex;
CTable* firstTable = nullptr;

}  // namespace

void LiveTables::Add(CTable& table) {
    std::lock_guard<std::recursive_mutex> lock(tablesMutex);
    table.previousLive = nullptr;
    table.nextLive = firstTable;
    if (firstTable != nullptr) firstTable->previousLive = &table;
    firstTable = &table;
}

void LiveTables::Remove(CTable& table) {
    std::lock_guard<std::recursive_mutex> lock(tablesMutex);
    if (table.previousLive != nullptr)
        table.previousLive->nextLive = table.nextLive;
    else if (firstTable == &table)
        firstTable = table.nextLive;
    if (table.nextLive != nullptr) table.nextLive->previousLive = table.previousLive;
    table.previousLive = nullptr;
    table.nextLive = nullptr;
}

void LiveTables::CloseCursors() {
    std::lock_guard<std::recursive_mutex> lock(tablesMutex);
    for (CTable* table = firstTable; table != nullptr; table = table->nextLive) table->CloseCursor();
}

void LiveTables::ForgetAttachment(const CDataBase& database) {
    std::lock_guard<std::recursive_mutex> lock(tablesMutex);
    for (CTable* table = firstTable; table != nullptr; table = table->nextLive)
        if (table->database == &database) table->ForgetAttachment();
}

// The client work of each table is done outside the lock, so that other
// threads building and destroying tables of their own need not wait for it
// (a commit on a server that does not answer can take minutes). The tables
// of this database are this thread's to use meanwhile; the link to the
// database is cut under the lock, where the look-ups read it.
void LiveTables::LeaveDatabase(const CDataBase& database) {
    CTable* left = nullptr;
    for (;;) {
        CTable* found = nullptr;
        {
            std::lock_guard<std::recursive_mutex> lock(tablesMutex);
            if (left != nullptr) left->database = nullptr;
            for (CTable* table = firstTable; table != nullptr && found == nullptr; table = table->nextLive)
                if (table->database == &database) found = table;
        }
        if (found == nullptr) return;
        found->LeaveDatabase();
        left = found;
    }
}

}  // namespace vorel
