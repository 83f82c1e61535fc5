// LiveEvents: how the database, the exit and unload handlers and
// KillVorelInstance reach the CEvents objects alive in the process, which
// live above them (events/). The events source registers its steps here
// when its first object is made; until then each step does nothing, so
// that a process that never listens makes no call and takes no lock for it.
#ifndef VOREL_LIVE_EVENTS_H
#define VOREL_LIVE_EVENTS_H

class CDataBase;

namespace vorel {

struct LiveEventsSteps {
    // Before database's attachment is detached (Disconnect, a Connect that
    // replaces it, destruction): every CEvents on it cancels what it queued
    // and its waits end with the reason. destroyed: the database goes too.
    void (*leaveAttachment)(const CDataBase& database, bool destroyed);
    // The attachment of database was aborted: its CEvents end, calling
    // nothing on it.
    void (*forgetAttachment)(const CDataBase& database);
    // Every CEvents ends (KillVorelInstance, the library's unload, exit):
    // with callClient its queued events are cancelled first; its handler
    // thread is stopped (and, with join, waited for).
    void (*endAll)(bool callClient, bool join, const char* reason);
    // Some attachment still attached has carried events: the client keeps
    // a connection for them open until the attachment is detached.
    bool (*holdsEventConnection)();
};

class LiveEvents {
public:
    static void Register(const LiveEventsSteps* steps);
    static void LeaveAttachment(const CDataBase& database, bool destroyed);
    static void ForgetAttachment(const CDataBase& database);
    static void EndAll(bool callClient, bool join, const char* reason);
    static bool HoldsEventConnection();
};

}  // namespace vorel

#endif  // VOREL_LIVE_EVENTS_H
