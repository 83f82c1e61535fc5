// LiveTables: the list of live CTable objects, under one lock.
#include "table/live_tables.h"

#include <mutex>

#include "vorel.h"

namespace vorel {
namespace {

// Held for a whole walk, calls into the tables included, and not recursive: CloseCursor and
// LeaveDatabase must not reach Add or Remove on the same thread.
std::mutex tablesMutex;
CTable* firstTable = nullptr;

}  // namespace

void LiveTables::Add(CTable& table) {
    std::lock_guard<std::mutex> lock(tablesMutex);
    table.previousLive = nullptr;
    table.nextLive = firstTable;
    if (firstTable != nullptr) firstTable->previousLive = &table;
    firstTable = &table;
}

void LiveTables::Remove(CTable& table) {
    std::lock_guard<std::mutex> lock(tablesMutex);
    // Without a previous link a table is either first or not listed; the test against firstTable
    // keeps removing an unlisted one from emptying the list.
    if (table.previousLive != nullptr)
        table.previousLive->nextLive = table.nextLive;
    else if (firstTable == &table)
        firstTable = table.nextLive;
    if (table.nextLive != nullptr) table.nextLive->previousLive = table.previousLive;
    // With both links cleared, a second Remove changes nothing.
    table.previousLive = nullptr;
    table.nextLive = nullptr;
}

void LiveTables::CloseCursors() {
    std::lock_guard<std::mutex> lock(tablesMutex);
    // A table whose close fails keeps its cursor open, and the walk goes on.
    for (CTable* table = firstTable; table != nullptr; table = table->nextLive) table->CloseCursor();
}

void LiveTables::LeaveDatabase(const CDataBase& database) {
    std::lock_guard<std::mutex> lock(tablesMutex);
    // Matched by the object's address, not by its connection handle.
    for (CTable* table = firstTable; table != nullptr; table = table->nextLive)
        if (table->database == &database) table->LeaveDatabase();
}

}  // namespace vorel
