// The failover paths of database objects, kept beside each object rather
// than in it (the object's layout, which hosts are compiled against, stays
// as it is), and which failures of an attach mean that its server cannot be
// reached.
#ifndef VOREL_FAILOVER_H
#define VOREL_FAILOVER_H

#include <ibase.h>

class CDataBase;

namespace vorel {

// Every object's list, under one lock; an object that never had a path
// added has no entry, and costs nothing.
class FailoverPaths {
public:
    // Adds a copy of path after the object's others; false when memory runs out.
    static bool Add(const CDataBase& database, const char* path);
    // Which path the object's attachment was made through: 0 its own, n the
    // nth failover path. An object without failover paths is always at 0.
    static void NoteAttached(const CDataBase& database, int index);
    static int Attached(const CDataBase& database);
    // Copies the nth failover path (from 1) into dst, cut to len - 1 bytes
    // and terminated; false, writing nothing, when there is none.
    static bool CopyPath(const CDataBase& database, int index, char* dst, int len);
    // The object is destroyed: its list goes with it.
    static void Forget(const CDataBase& database);
};

// A copy of one object's failover paths, taken under the lock, for one walk
// of Connect: a path added meanwhile waits for the next Connect.
class FailoverWalk {
public:
    explicit FailoverWalk(const CDataBase& database);
    ~FailoverWalk();
    // False when memory ran out while copying: the walk is not to be made.
    bool Complete() const { return complete; }
    int Count() const { return count; }
    // The nth failover path, from 1 to Count().
    const char* Path(int index) const { return paths[index - 1]; }

    FailoverWalk(const FailoverWalk&) = delete;
    FailoverWalk& operator=(const FailoverWalk&) = delete;

private:
    char** paths = nullptr;
    int count = 0;
    bool complete = true;
};

// The attach failed because its server cannot be reached: the network's
// errors (no route, refused, reset, timed out: isc_network_error and the
// other isc_net_* codes), a connection lost or rejected while it was made
// (isc_connect_reject is also what the client gives when
// [Connection] ConnectTimeout ends the wait), no provider able to open it
// (isc_unavailable), and a database or server that is shut down. A refusal
// of the credentials, a missing file and any other answer of a server that
// was reached are not: Connect stops at them.
bool IsUnreachable(const ISC_STATUS* status);

}  // namespace vorel

#endif  // VOREL_FAILOVER_H
