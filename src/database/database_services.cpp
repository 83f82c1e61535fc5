// CDataBase's members over the service manager (services/service.h): thin
// calls, each one public operation.
#include "client/client_api.h"
#include "client/diagnostics.h"
#include "services/service.h"
#include "vorel.h"

namespace {

using vorel::services::Progress;
using vorel::services::Request;

Request RequestOf(const char* path, const char* user, const char* password, Progress progress, void* context) {
    return Request{path, user, password, progress, context};
}

}  // namespace

bool CDataBase::Backup(const char* user, const char* password, const char* file, bool onHost, Progress progress,
                       void* context) {
    vorel::Operation operation("Backup");
    vorel::CClientApi* api = vorel::ReadyClientApi();
    if (api == nullptr) return false;
    return vorel::services::Backup(*api, RequestOf(path, user, password, progress, context), file, onHost);
}

bool CDataBase::Restore(const char* user, const char* password, const char* file, bool onHost, bool replace,
                        Progress progress, void* context) {
    vorel::Operation operation("Restore");
    vorel::CClientApi* api = vorel::ReadyClientApi();
    if (api == nullptr) return false;
    if (dbHandle != 0) {
        vorel::RecordLibraryFailure(api, "the database is attached through this object: a restore is made only "
                                         "into a database it does not hold (Disconnect first)");
        return false;
    }
    return vorel::services::Restore(*api, RequestOf(path, user, password, progress, context), file, onHost,
                                    replace);
}

bool CDataBase::Validate(const char* user, const char* password, Progress progress, void* context) {
    vorel::Operation operation("Validate");
    vorel::CClientApi* api = vorel::ReadyClientApi();
    if (api == nullptr) return false;
    return vorel::services::Validate(*api, RequestOf(path, user, password, progress, context));
}

bool CDataBase::Sweep(const char* user, const char* password) {
    vorel::Operation operation("Sweep");
    vorel::CClientApi* api = vorel::ReadyClientApi();
    if (api == nullptr) return false;
    return vorel::services::Sweep(*api, RequestOf(path, user, password, nullptr, nullptr));
}

bool CDataBase::GetStatistics(const char* user, const char* password, char* dst, int len) {
    vorel::Operation operation("GetStatistics");
    if (dst != nullptr && len > 0) dst[0] = '\0';
    vorel::CClientApi* api = vorel::ReadyClientApi();
    if (api == nullptr) return false;
    return vorel::services::Statistics(*api, RequestOf(path, user, password, nullptr, nullptr), dst, len);
}
