// Whole-file writes that replace a file in one step: the data goes to a new file beside the target,
// is flushed to the disk, and is renamed over the target, and the folder is flushed too. A crash, a
// kill or a full disk at any moment leaves either the old complete file or the new one, never a
// part of either. Relies on rename() replacing a name atomically within one file system.
// A target that is a symbolic link is written through: the file it names is replaced, the link stays.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/log.h"
#include "core/path_resolve.h"
#include "zqlib.h"

namespace zq {
namespace {

// Tells one write's temporary file from another's in this process.
std::atomic<unsigned> g_temporaryCounter{0};

// Writes all of size bytes, going on after a signal or a partial write; false with errno set.
bool WriteAll(int fd, const uint8_t *data, size_t size) {
    while (size > 0) {
        const ssize_t written = write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

int FsyncRetrying(int fd) {
    int result;
    do {
        result = fsync(fd);
    } while (result != 0 && errno == EINTR);
    return result;
}

// Flushes the folder's entries so that the rename itself survives a power cut. File systems that
// cannot flush a folder (EINVAL) keep their entries by other means.
void FlushFolder(const std::string &folder) {
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    FsyncRetrying(fd);
    close(fd);
}

std::string FolderOf(const std::string &path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// The file a chain of symbolic links ends at (the path itself when it is no link or does not exist
// yet), so that writing a linked save file replaces what the link names instead of the link. A
// chain that loops or runs too long stops at the last name reached; the rename then replaces it.
std::string FollowLinks(std::string path) {
    for (int hop = 0; hop < 40; ++hop) {
        struct stat link;
        if (lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) break;
        char named[4096];
        const ssize_t length = readlink(path.c_str(), named, sizeof named - 1);
        if (length <= 0) break;
        named[length] = '\0';
        path = named[0] == '/' ? std::string(named) : FolderOf(path) + "/" + named;
    }
    return path;
}

// Removes the temporary files that earlier writes of this name left when their process was killed
// mid-write: those whose writer no longer runs. A live writer's file is never touched.
void RemoveAbandonedTemporaries(const std::string &folder, const std::string &name) {
    DIR *dir = opendir(folder.c_str());
    if (dir == nullptr) return;
    const std::string prefix = "." + name + ".";
    while (const dirent *entry = readdir(dir)) {
        const char *entryName = entry->d_name;
        if (std::strncmp(entryName, prefix.c_str(), prefix.size()) != 0) continue;
        // The rest is "<pid>.<counter>.tmp", as FileWriteWhole names its temporary files.
        const char *rest = entryName + prefix.size();
        long pid = 0;
        unsigned counter;
        int consumed = 0;
        if (!std::isdigit(static_cast<unsigned char>(rest[0])) ||
            std::sscanf(rest, "%ld.%u.tmp%n", &pid, &counter, &consumed) != 2 || rest[consumed] != '\0' || pid <= 0)
            continue;
        if (pid == getpid() || kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
        unlinkat(dirfd(dir), entryName, 0);
    }
    closedir(dir);
}

// The log line of a failed write (the path in its file-system form), with errno kept for the caller.
int Fail(const std::string &path, int error) {
    LogLine("%s の書き出しに失敗しました：%s", path.c_str(), std::strerror(error));
    errno = error;
    return -1;
}

}  // namespace
}  // namespace zq

extern "C" int FileWriteWhole(const char *path, const void *data, size_t size) {
    using namespace zq;
    if (path == nullptr || path[0] == '\0' || (data == nullptr && size > 0)) return Fail("(no path)", EINVAL);
    const std::string target = FollowLinks(ResolveFilePath(path));
    const std::string folder = FolderOf(target);
    const size_t slash = target.rfind('/');
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    if (name.empty()) return Fail(target, EISDIR);
    RemoveAbandonedTemporaries(folder, name);

    // A hidden name in the target's own folder, so that the rename stays within one file system.
    // O_EXCL never reuses a file left by an earlier run that was killed mid-write.
    std::string temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        char suffix[48];
        std::snprintf(suffix, sizeof suffix, ".%ld.%u.tmp", static_cast<long>(getpid()), g_temporaryCounter++);
        temporary = folder + "/." + name + suffix;
        fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) return Fail(target, errno);
    }
    if (fd < 0) return Fail(target, EEXIST);

    // The new file keeps the old one's permissions.
    struct stat old;
    if (stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode)) fchmod(fd, old.st_mode & 07777);

    int error = 0;
    if (!WriteAll(fd, static_cast<const uint8_t *>(data), size)) error = errno;
    if (error == 0 && FsyncRetrying(fd) != 0) error = errno;
    if (close(fd) != 0 && error == 0) error = errno;
    if (error == 0 && rename(temporary.c_str(), target.c_str()) != 0) error = errno;
    if (error != 0) {
        unlink(temporary.c_str());
        return Fail(target, error);
    }
    FlushFolder(folder);
    return 0;
}
