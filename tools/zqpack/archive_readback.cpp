// List, extract and verify: the archive is opened over a memory image, its folders walked through
// the reader's searches and its files read through entry streams, exactly as a program would
// read them. A corrupt archive is reported, never followed out of the destination folder or
// around a loop of folders.
#include "archive_readback.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <functional>
#include <vector>

#include "core/archive.h"
#include "core/archive_format.h"
#include "platform/sjis.h"

namespace zqpack {
namespace {

using zq::FileInfo;

// Size of each read from an entry stream; one buffer of this size serves a whole entry, however
// large the entry is.
constexpr size_t kCopyChunk = 1 << 20;

// An archive read whole and opened by the library; closed (and its image scrambled back) at the end.
class OpenedArchive {
public:
    // Runs only when the archive was opened. The body runs before image_ is destroyed, so the
    // memory the archive was opened over still exists while it is released.
    ~OpenedArchive() {
        if (slot_ >= 0) {
            zq::ReleaseArchive(slot_);
            zq::PurgeArchives();
        }
    }

    // Reads the whole file into image_ and opens it in place; the size check keeps it within the
    // int32_t length OpenMemoryArchive takes.
    bool Open(const std::string &path, const char *key, FILE *problems) {
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st;
        if (fd < 0 || fstat(fd, &st) != 0 || st.st_size > INT32_MAX) {
            std::fprintf(problems, "zqpack: cannot read %s: %s\n", path.c_str(), fd < 0 ? std::strerror(errno) : "too large");
            if (fd >= 0) close(fd);
            return false;
        }
        image_.resize(static_cast<size_t>(st.st_size));
        size_t done = 0;
        while (done < image_.size()) {
            const ssize_t n = read(fd, image_.data() + done, image_.size() - done);
            // Interrupted reads are retried; an end of file or an error stops the loop, and the
            // short count below reports it.
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
        close(fd);
        if (done != image_.size()) {
            std::fprintf(problems, "zqpack: cannot read %s\n", path.c_str());
            return false;
        }
        slot_ = zq::OpenMemoryArchive(image_.data(), static_cast<int32_t>(image_.size()), key);
        // A wrong or missing key cannot be told from a file that is no archive, so one message
        // covers both.
        if (slot_ < 0) std::fprintf(problems, "zqpack: %s is not an archive (or was written with another key)\n", path.c_str());
        // Each entry is visited once in a sound archive; more visits than the image could hold
        // entries mean its folders loop.
        budget_ = image_.size() / zq::kArchiveEntrySizeV0 + 1;
        return slot_ >= 0;
    }

    int slot() const { return slot_; }

    // Calls `visit` for every entry below the root (path inside the archive with '\' separators,
    // Shift-JIS), parents before their contents. False when a folder cannot be walked.
    bool Walk(const std::function<bool(const std::string &, const FileInfo &)> &visit, FILE *problems) {
        return WalkFolder("", visit, problems);
    }

private:
    bool WalkFolder(const std::string &folder, const std::function<bool(const std::string &, const FileInfo &)> &visit,
                    FILE *problems) {
        FileInfo info;
        // The root is searched with "*", a folder with its archive path plus "\*"; paths inside
        // the archive use the backslash.
        const std::string pattern = folder.empty() ? "*" : folder + "\\*";
        zq::ArchiveSearch *search = zq::ArchiveFindFirst(slot_, pattern.c_str(), &info);
        if (search == nullptr) {
            std::fprintf(problems, "zqpack: cannot list the folder \"%s\" of the archive\n", folder.c_str());
            return false;
        }
        bool ok = true;
        do {
            // The dot entries are skipped before the budget is charged, so they neither recurse
            // nor count as visits.
            if (std::strcmp(info.name, ".") == 0 || std::strcmp(info.name, "..") == 0) continue;
            // Post-decrement: the check fires on the visit that would exceed the budget. With a
            // budget of 11, the twelfth real entry reports the loop.
            if (budget_-- == 0) {
                std::fprintf(problems, "zqpack: the archive's folders loop\n");
                ok = false;
                break;
            }
            const std::string path = folder.empty() ? info.name : folder + "\\" + info.name;
            // The visit comes first, so a folder is handled before its contents; a false visit
            // skips that folder's contents, and ok is and-ed last so a failure is kept while
            // siblings are still visited.
            ok = visit(path, info) && (!info.isDirectory || WalkFolder(path, visit, problems)) && ok;
            // A budget run down to zero ends this folder's listing at once, and the same check in
            // each caller unwinds the rest of the walk.
            if (budget_ == 0) break;
        } while (zq::ArchiveFindNext(search, &info) == 0);
        zq::ArchiveFindEnd(search);
        return ok;
    }

    std::vector<uint8_t> image_;
    int slot_ = -1;
    size_t budget_ = 0;
};

// Allows three UTF-8 bytes for each Shift-JIS byte plus the NUL. Backslashes become '/' only after
// conversion: no byte of a multibyte UTF-8 character equals '\', whereas a Shift-JIS trail byte
// can.
std::string ToUtf8(const std::string &sjis) {
    std::vector<char> utf8(sjis.size() * 3 + 1);
    zq::SjisToUtf8(sjis.c_str(), utf8.data(), utf8.size());
    std::string out = utf8.data();
    for (char &c : out) {
        if (c == '\\') c = '/';
    }
    return out;
}

// A stored name that can be a file name of its own: not empty, ".", "..", and no separator.
bool IsPlainName(const char *sjis) {
    if (sjis[0] == '\0' || std::strcmp(sjis, ".") == 0 || std::strcmp(sjis, "..") == 0) return false;
    for (size_t i = 0; sjis[i] != '\0';) {
        const auto c = static_cast<unsigned char>(sjis[i]);
        if (c == '\\' || c == '/') return false;
        // Two-byte characters are stepped over whole so a trail byte equal to '\' is not taken for
        // a separator; a lead byte just before the NUL steps one so the scan never passes the end.
        i += zq::IsSjisLeadByte(c) && sjis[i + 1] != '\0' ? 2 : 1;
    }
    return true;
}

// Reads a whole entry, handing each chunk to `sink`; the bytes read, or -1 when it cannot be opened.
int64_t ReadEntry(int slot, const std::string &path, const std::function<bool(const uint8_t *, size_t)> &sink) {
    zq::ArchiveEntryStream stream;
    // A failure to open the entry is the -1 result; nothing has been read yet.
    if (zq::OpenArchiveEntry(&stream, slot, path.c_str(), 0) != 0) return -1;
    std::vector<uint8_t> chunk(kCopyChunk);
    int64_t total = 0;
    for (;;) {
        // Called like fread, with size 1 and a count, so n is bytes; 0 ends the entry whether or
        // not it is complete, which is why callers compare the total with the stored size.
        const size_t n = zq::ArchiveEntryRead(&stream, chunk.data(), 1, chunk.size());
        if (n == 0) break;
        total += static_cast<int64_t>(n);
        // A refusing sink, such as a failed write, turns the whole result into -1 so it can never
        // match a size.
        if (!sink(chunk.data(), n)) {
            total = -1;
            break;
        }
    }
    zq::ArchiveEntryClose(&stream);
    return total;
}

bool WriteAll(int fd, const uint8_t *bytes, size_t size) {
    for (size_t done = 0; done < size;) {
        const ssize_t n = write(fd, bytes + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        // A write of 0 bytes is treated as failure so the loop cannot spin.
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

std::string DefaultExtractDestination(const std::string &archivePath) {
    // "out/Data.ZQR" gives "Data" and "a.b.c" gives "a.b"; a leading dot as in ".zq" is kept,
    // since removing it would leave an empty name.
    const size_t slash = archivePath.rfind('/');
    std::string name = slash == std::string::npos ? archivePath : archivePath.substr(slash + 1);
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0) name.resize(dot);
    return name;
}

bool ListArchive(const std::string &archivePath, const char *key, FILE *out, FILE *problems) {
    OpenedArchive archive;
    if (!archive.Open(archivePath, key, problems)) return false;
    return archive.Walk(
        [&](const std::string &path, const FileInfo &info) {
            // sizeLow right-aligned in ten columns; a folder's path gets a trailing '/'.
            std::fprintf(out, "%10u  %s%s\n", info.sizeLow, ToUtf8(path).c_str(), info.isDirectory ? "/" : "");
            return true;
        },
        problems);
}

bool ExtractArchive(const std::string &archivePath, const std::string &destination, const char *key, FILE *out, FILE *problems) {
    OpenedArchive archive;
    if (!archive.Open(archivePath, key, problems)) return false;
    // An existing destination is accepted, so extracting twice writes over the earlier files.
    if (mkdir(destination.c_str(), 0777) != 0 && errno != EEXIST) {
        std::fprintf(problems, "zqpack: cannot create %s: %s\n", destination.c_str(), std::strerror(errno));
        return false;
    }
    int files = 0;
    const bool ok = archive.Walk(
        [&](const std::string &path, const FileInfo &info) {
            // Only a plain stored name is followed: the target is built from names checked one by
            // one from the root down, so no entry can climb out of the destination with ".." or a
            // separator. A rejected folder's contents are not walked.
            if (!IsPlainName(info.name)) {
                std::fprintf(problems, "zqpack: skipping an entry named \"%s\", which cannot be a file name\n", ToUtf8(info.name).c_str());
                return false;
            }
            const std::string target = destination + "/" + ToUtf8(path);
            // Walk visits a folder before its contents, so each file's parent exists by the time
            // the file is opened.
            if (info.isDirectory) {
                if (mkdir(target.c_str(), 0777) == 0 || errno == EEXIST) return true;
                std::fprintf(problems, "zqpack: cannot create %s: %s\n", target.c_str(), std::strerror(errno));
                return false;
            }
            // O_TRUNC overwrites a file left by an earlier extraction.
            const int fd = open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
            if (fd < 0) {
                std::fprintf(problems, "zqpack: cannot create %s: %s\n", target.c_str(), std::strerror(errno));
                return false;
            }
            const int64_t read = ReadEntry(archive.slot(), path, [&](const uint8_t *b, size_t n) { return WriteAll(fd, b, n); });
            const bool closed = close(fd) == 0;
            // The read count must equal the stored size; a short entry, a failed write and a
            // failed close all fail the entry.
            if (read != int64_t{info.sizeLow} || !closed) {
                std::fprintf(problems, "zqpack: cannot extract %s\n", ToUtf8(path).c_str());
                return false;
            }
            ++files;
            return true;
        },
        problems);
    // The count is printed even after a failure and covers only the files fully written.
    std::fprintf(out, "%d files extracted to %s\n", files, destination.c_str());
    return ok;
}

bool VerifyArchive(const std::string &archivePath, const char *key, FILE *out, FILE *problems) {
    OpenedArchive archive;
    if (!archive.Open(archivePath, key, problems)) return false;
    int files = 0, bad = 0;
    const bool walked = archive.Walk(
        [&](const std::string &path, const FileInfo &info) {
            if (info.isDirectory) return true;
            ++files;
            // The sink keeps nothing, so an entry is read through and counted without being
            // stored; with this sink -1 can only come from opening it.
            const int64_t read = ReadEntry(archive.slot(), path, [](const uint8_t *, size_t) { return true; });
            if (read == int64_t{info.sizeLow}) return true;
            ++bad;
            std::fprintf(problems, "zqpack: %s: %s\n", ToUtf8(path).c_str(),
                         read < 0 ? "cannot be opened (corrupt data)" : "shorter than its size");
            // False marks the walk failed, but siblings are still checked, so every bad file is
            // named.
            return false;
        },
        problems);
    std::fprintf(out, "%d files checked, %d bad\n", files, bad);
    // A broken walk and any bad file each fail the verification.
    return walked && bad == 0;
}

}  // namespace zqpack
