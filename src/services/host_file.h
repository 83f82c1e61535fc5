// A file on the host's own machine that a streamed backup writes or a
// streamed restore reads: made only when no file of that name exists, and
// removed again when the backup that began it fails.
#ifndef VOREL_SERVICES_HOST_FILE_H
#define VOREL_SERVICES_HOST_FILE_H

namespace vorel {
namespace services {

class HostFile {
public:
    explicit HostFile(const char* path) : path(path) {}
    // Closes the file; one made by Create and not kept is removed.
    ~HostFile();

    // Makes the file, failing (errno EEXIST) when one of that name exists:
    // the check and the making are one step.
    bool Create();
    bool OpenForReading();
    // Writes all size bytes; false (errno set: ENOSPC on a full disk) when
    // they could not all be written.
    bool Write(const char* data, unsigned long size);
    // Up to size bytes: the count read, 0 at the end, -1 on an error.
    long Read(char* data, unsigned long size);
    // The file made is complete: it stays. False when closing it failed
    // (the last of its bytes may not have been written).
    bool Keep();
    const char* Path() const { return path; }

    HostFile(const HostFile&) = delete;
    HostFile& operator=(const HostFile&) = delete;

private:
    const char* path;
    int descriptor = -1;
    bool made = false;
};

// Whether a file of that name exists on the host (the embedded engine's
// machine).
bool HostFileExists(const char* path);

}  // namespace services
}  // namespace vorel

#endif  // VOREL_SERVICES_HOST_FILE_H
