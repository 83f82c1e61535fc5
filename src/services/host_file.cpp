// HostFile: the streamed backup's file on the host, and the streamed
// restore's.
#include "services/host_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <cstdio>

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

#if !defined(O_BINARY)
#define O_BINARY 0
#endif
#if !defined(O_CLOEXEC)
#define O_CLOEXEC 0
#endif

namespace vorel {
namespace services {

HostFile::~HostFile() {
    if (descriptor >= 0) close(descriptor);
    // A failed Keep leaves made set, so an incomplete file is removed here as well.
    if (made) std::remove(path);
}

bool HostFile::Create() {
    descriptor = open(path, O_WRONLY | O_CREAT | O_EXCL | O_BINARY | O_CLOEXEC, 0644);
    // Set only when this call created the file, so the destructor cannot remove one that was there
    // before.
    made = descriptor >= 0;
    return made;
}

bool HostFile::OpenForReading() {
    descriptor = open(path, O_RDONLY | O_BINARY | O_CLOEXEC);
    return descriptor >= 0;
}

bool HostFile::Write(const char* data, unsigned long size) {
    while (size > 0) {
        // One call takes at most 1 GiB, which fits the narrower count; 3 GiB needs at least three
        // rounds.
        const auto written = write(descriptor, data, static_cast<unsigned>(size > (1ul << 30) ? 1ul << 30 : size));
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            // A write of zero bytes sets no errno, yet Backup puts errno's text in its message.
            if (written == 0) errno = ENOSPC;
            return false;
        }
        data += written;
        size -= static_cast<unsigned long>(written);
    }
    return true;
}

long HostFile::Read(char* data, unsigned long size) {
    for (;;) {
        const auto count = read(descriptor, data, static_cast<unsigned>(size));
        if (count < 0 && errno == EINTR) continue;
        return static_cast<long>(count);
    }
}

bool HostFile::Keep() {
    const int closing = descriptor;
    // Given up before closing, so the destructor cannot close the same descriptor twice.
    descriptor = -1;
    // On the disk before it counts as made: a backup that is lost with the
    // machine's power was never made.
#if defined(_WIN32)
    const bool synced = _commit(closing) == 0;
#else
    const bool synced = fsync(closing) == 0;
#endif
    // The close comes first in the test so that it runs even after a failed sync.
    if (close(closing) != 0 || !synced) return false;
    made = false;
    return true;
}

bool HostFileExists(const char* path) {
    struct stat status;
    // Any error but ENOENT, such as a denied directory, counts as existing, so FreeOnServer
    // refuses the name.
    return stat(path, &status) == 0 || errno != ENOENT;
}

}  // namespace services
}  // namespace vorel
