// The service manager: backup, restore, validation, sweep and statistics of
// a database, through isc_service_attach / start / query / detach. Not an
// attachment: a service attaches on its own, with its own credentials, to
// the service manager of the database's server (or of the embedded engine).
#ifndef VOREL_SERVICES_SERVICE_H
#define VOREL_SERVICES_SERVICE_H

namespace vorel {

class CClientApi;

namespace services {

// The host's callback for the service's output lines, one call per line.
using Progress = void (*)(void* context, const char* line);

// What a service is asked about: the database's path as CDataBase holds it
// ("host:path", "host/port:path", or a path for the embedded engine), and
// the credentials the service manager is attached with. The password is
// only ever copied into parameter blocks that are wiped before they go.
struct Request {
    const char* databasePath;
    const char* user;
    const char* password;
    Progress progress;  // null: no verbose output is asked for
    void* context;
};

// Each returns false with the reason recorded (client/diagnostics.h), and
// leaves nothing of its own behind: the service is detached, a file it
// began on the host is removed.
//
// A backup of the database into file: written by the server (onHost false;
// a file that exists there is refused) or streamed to the host and written
// there (onHost true; a file that exists is refused).
bool Backup(CClientApi& api, const Request& request, const char* file, bool onHost);
// The database made from the backup file: read by the server (onHost
// false), or read here and streamed to it (onHost true). An existing
// database is replaced only with replace.
bool Restore(CClientApi& api, const Request& request, const char* file, bool onHost, bool replace);
// Full validation (gfix -v -full): false when the service reports errors,
// the reason giving their number.
bool Validate(CClientApi& api, const Request& request);
bool Sweep(CClientApi& api, const Request& request);
// The header page statistics as text, cut to len - 1 bytes and terminated.
bool Statistics(CClientApi& api, const Request& request, char* dst, int len);

// The service manager's name and the database's name on it for a path:
// "host:path" gives "host:service_mgr" and "path"; "host/port:path"
// "host/port:service_mgr" and "path"; a path without a host prefix (one
// starting with / or \, or with a drive letter) "service_mgr" and the
// whole path. False when the service buffer is too small, and for the URL
// forms (inet://host/path, xnet://...), which these members do not take.
bool SplitPath(const char* path, char* service, unsigned serviceSize, const char** database);

}  // namespace services
}  // namespace vorel

#endif  // VOREL_SERVICES_SERVICE_H
