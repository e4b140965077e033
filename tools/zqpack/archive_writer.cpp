// The archive writer. Layout: the 24-byte header, the data area (each file's bytes, stored or as a
// compressed block, in file-table order), then the head block: name records, the file table (each
// directory's entries consecutive, directories in breadth-first order, names in byte order) and
// the directory table (the root first). Every byte is scrambled with the key at its file offset.
// Last-access times are written as the last-write time, so packing the same tree twice gives the
// same archive.
#include "archive_writer.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <set>
#include <utility>
#include <vector>

#include "compress.h"
#include "core/archive_format.h"
#include "platform/sjis.h"

namespace zqpack {
namespace {

using namespace zq;

// Seconds from the FILETIME epoch to the Unix epoch; FILETIME counts 100-nanosecond steps from its
// own epoch.
constexpr int64_t kFileTimeEpochOffset = 11644473600;
constexpr size_t kMaxStoredName = 259;  // a listing's name field holds 260 bytes with its NUL

// One scanned file or folder. children are sorted by name once scanned; the four offsets are
// filled in by Packer, and the root keeps kArchiveNoParent in ownEntry and parentDirectory since
// no folder lists it.
struct Node {
    std::string diskPath;  // UTF-8
    std::string name;      // Shift-JIS, as stored
    bool directory = false;
    uint64_t created = 0, written = 0;  // FILETIME
    uint64_t size = 0;
    std::vector<Node> children;
    bool special = false;          // neither a file nor a directory (a device, a socket): left out
    uint32_t directoryOffset = 0;  // directories: their record in the directory table
    uint32_t firstEntry = 0;       // directories: their first entry in the file table
    uint32_t ownEntry = kArchiveNoParent;         // directories: their entry in the parent's part
    uint32_t parentDirectory = kArchiveNoParent;  // directories: the parent's record
};

// Seconds are shifted to the FILETIME epoch and then scaled: tv_sec 0 with tv_nsec 500 gives
// 11644473600 * 10000000 + 5. A time before that epoch is clamped to 0.
uint64_t FileTimeOf(const statx_timestamp &t) {
    const int64_t seconds = t.tv_sec + kFileTimeEpochOffset;
    return seconds < 0 ? 0 : static_cast<uint64_t>(seconds) * 10000000u + t.tv_nsec / 100;
}

std::string SystemError(const std::string &what) { return what + ": " + std::strerror(errno); }

class TreeScanner {
public:
    explicit TreeScanner(std::string *error) : error_(error) {}

    // statx follows symbolic links, so a link is packed as what it points to, and a dangling link
    // fails here with its own path in the message.
    bool Scan(const std::string &path, Node *node) {
        struct statx st;
        if (statx(AT_FDCWD, path.c_str(), AT_STATX_SYNC_AS_STAT, STATX_BASIC_STATS | STATX_BTIME, &st) != 0) {
            *error_ = SystemError("cannot read " + path);
            return false;
        }
        node->diskPath = path;
        node->written = FileTimeOf(st.stx_mtime);
        // When the file system reports no birth time, the creation time falls back to the write
        // time.
        node->created = (st.stx_mask & STATX_BTIME) ? FileTimeOf(st.stx_btime) : node->written;
        node->directory = S_ISDIR(st.stx_mode);
        node->special = !node->directory && !S_ISREG(st.stx_mode);
        node->size = st.stx_size;
        // Files and special nodes stop here; only folders are listed.
        if (!node->directory) return true;
        // A symbolic link back to a folder on the way would make the tree endless.
        const std::pair<uint64_t, uint64_t> id{makedev(st.stx_dev_major, st.stx_dev_minor), st.stx_ino};
        // The pair of device and inode identifies the folder. It stays in onPath_ only while its
        // own subtree is scanned, so one folder reached through two links side by side is packed
        // twice, and only a folder found inside itself fails.
        if (!onPath_.insert(id).second) {
            *error_ = "cannot pack " + path + ": it contains itself through a link";
            return false;
        }
        const bool ok = ScanChildren(node);
        onPath_.erase(id);
        return ok;
    }

private:
    bool ScanChildren(Node *node) {
        DIR *dir = opendir(node->diskPath.c_str());
        if (dir == nullptr) {
            *error_ = SystemError("cannot read directory " + node->diskPath);
            return false;
        }
        std::vector<std::string> names;
        // errno is cleared first because readdir returns null both at the end and on error; only a
        // set errno tells the two apart.
        errno = 0;
        while (const dirent *entry = readdir(dir)) {
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) names.push_back(entry->d_name);
        }
        const bool listed = errno == 0;
        closedir(dir);
        if (!listed) {
            *error_ = SystemError("cannot read directory " + node->diskPath);
            return false;
        }
        std::set<std::string> upperNames;
        for (const std::string &name : names) {
            Node child;
            const std::string path = node->diskPath + "/" + name;
            char sjis[4 * kMaxStoredName];
            // A name with a character Shift-JIS lacks, or longer than 259 Shift-JIS bytes, is
            // refused rather than altered.
            if (!Utf8ToSjis(name.c_str(), sjis, sizeof sjis) || std::strlen(sjis) > kMaxStoredName) {
                *error_ = "cannot pack " + path + ": the name has no Shift-JIS form of at most 259 bytes";
                return false;
            }
            child.name = sjis;
            NameQuery query;
            BuildNameQuery(sjis, &query);
            // The name query's words, taken as bytes, form the key that two names differing only
            // in case share; a second insert of the same key is the clash.
            if (!upperNames.insert(std::string(reinterpret_cast<char *>(query.bytes), 4 * query.wordCount)).second) {
                *error_ = "cannot pack " + path + ": another name in its folder differs from it only in case";
                return false;
            }
            // Every child is scanned before it is kept, so a special file still needs a readable
            // status; it is then dropped.
            if (!Scan(path, &child)) return false;
            if (!child.special) node->children.push_back(std::move(child));
        }
        // Sorting by the Shift-JIS bytes gives the stored name order and makes the archive
        // independent of the order readdir returns.
        std::sort(node->children.begin(), node->children.end(), [](const Node &a, const Node &b) { return a.name < b.name; });
        return true;
    }

    std::string *error_;
    std::set<std::pair<uint64_t, uint64_t>> onPath_;
};

// The output file: every write is scrambled at its offset, and failures are kept as a message.
class ArchiveFile {
public:
    ArchiveFile(int fd, const uint8_t *key, std::string *error) : fd_(fd), key_(key), error_(error) {}

    // Scrambling at the absolute offset lets pieces be written in any order: the file data, then
    // the head, then the header at 0.
    bool WriteAt(uint64_t offset, const uint8_t *bytes, size_t size, const std::string &name) {
        scratch_.assign(bytes, bytes + size);
        ScrambleArchiveBytes(scratch_.data(), size, offset, key_);
        for (size_t done = 0; done < size;) {
            const ssize_t n = pwrite(fd_, scratch_.data() + done, size - done, static_cast<off_t>(offset + done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                // A write that makes no progress is reported as a full disk.
                if (n == 0) errno = ENOSPC;
                *error_ = SystemError("cannot write " + name);
                return false;
            }
            done += static_cast<size_t>(n);
        }
        return true;
    }

private:
    int fd_;
    const uint8_t *key_;
    std::string *error_;
    std::vector<uint8_t> scratch_;
};

// Reads exactly the size the scan found: a file that has shrunk since is reported as changed, and
// bytes added since are not read.
bool ReadWholeFile(const std::string &path, uint64_t expected, std::vector<uint8_t> *out, std::string *error) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *error = SystemError("cannot read " + path);
        return false;
    }
    out->resize(expected);
    size_t done = 0;
    while (done < expected) {
        const ssize_t n = read(fd, out->data() + done, expected - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    // Saved before close, which may set errno itself.
    const int readErrno = errno;
    close(fd);
    if (done != expected) {
        errno = readErrno;
        *error = done < expected && readErrno == 0 ? "cannot read " + path + ": it changed while being packed"
                                                    : SystemError("cannot read " + path);
        return false;
    }
    return true;
}

// Directories in breadth-first order, root first, each with its directory record offset.
std::vector<Node *> DirectoriesInOrder(Node *root) {
    // Pointers into children stay valid because no child vector changes after scanning. Example: a
    // root with folders A and C, A holding folder D, gives root, A, C, D at 0, 1, 2 and 3 times
    // kArchiveDirectorySize.
    std::vector<Node *> order{root};
    for (size_t i = 0; i < order.size(); ++i) {
        order[i]->directoryOffset = static_cast<uint32_t>(i * kArchiveDirectorySize);
        for (Node &child : order[i]->children) {
            if (child.directory) order.push_back(&child);
        }
    }
    return order;
}

class Packer {
public:
    Packer(Node *root, ArchiveFile *out, const std::string &name, std::string *error)
        : root_(root), out_(out), name_(name), error_(error) {}

    bool Write() {
        directories_ = DirectoriesInOrder(root_);
        // First pass: entries are numbered in directory order, so each folder's children sit
        // together, and firstEntry and ownEntry are byte offsets into the file table. A root
        // holding Sub, a.txt and empty takes entries 0 to 2; Sub's b.bin takes entry 3.
        uint32_t entries = 0;
        for (Node *d : directories_) {
            d->firstEntry = entries * kArchiveEntrySizeV2;
            for (Node &child : d->children) {
                child.ownEntry = (entries++) * kArchiveEntrySizeV2;
                child.parentDirectory = d->directoryOffset;
            }
        }
        fileTable_.assign(static_cast<size_t>(entries) * kArchiveEntrySizeV2, 0);
        // Second pass in the same order, so file data follows file-table order, starting right
        // after the header.
        uint64_t dataEnd = kArchiveHeaderSize;
        for (Node *d : directories_) {
            for (size_t k = 0; k < d->children.size(); ++k) {
                uint8_t *entry = fileTable_.data() + d->firstEntry + k * kArchiveEntrySizeV2;
                if (!WriteEntry(d->children[k], entry, &dataEnd)) return false;
            }
        }
        return WriteHead(dataEnd);
    }

private:
    bool WriteEntry(const Node &node, uint8_t *entry, uint64_t *dataEnd) {
        NameQuery query;
        BuildNameQuery(node.name.c_str(), &query);
        const size_t at = names_.size();
        // Called twice: with no buffer it gives the record's size, then it writes the record into
        // the space just made.
        names_.resize(at + WriteNameRecord(query, node.name.c_str(), nullptr));
        WriteNameRecord(query, node.name.c_str(), names_.data() + at);
        // The name offset counts from the start of the head, where the name records come first.
        StoreLe32(entry + kEntryNameOffset, static_cast<uint32_t>(at));
        StoreLe32(entry + kEntryAttributes, node.directory ? kArchiveAttributeDirectory : kArchiveAttributeFile);
        StoreLe64(entry + kEntryCreated, node.created);
        // The access time is the write time so the archive does not depend on when the tree was
        // last read.
        StoreLe64(entry + kEntryAccessed, node.written);
        StoreLe64(entry + kEntryWritten, node.written);
        if (node.directory) {
            // A folder's data offset points at its own directory record; it has no bytes in the
            // data area.
            StoreLe32(entry + kEntryDataOffset, node.directoryOffset);
            StoreLe32(entry + kEntryDataSize, 0);
            StoreLe32(entry + kEntryCompressedSize, kArchiveStoredMarker);
            return true;
        }
        if (node.size > INT32_MAX) {
            *error_ = "cannot pack " + node.diskPath + ": files of 2 GiB or more do not fit an archive";
            return false;
        }
        std::vector<uint8_t> content;
        if (!ReadWholeFile(node.diskPath, node.size, &content, error_)) return false;
        // An empty file is never compressed, and a block that does not shrink the file gives way
        // to the stored bytes: 5000 bytes compressing to 4999 are kept as the block, compressing
        // to 5000 are stored as they are.
        const std::vector<uint8_t> block = content.empty() ? std::vector<uint8_t>() : CompressBlock(content.data(), content.size());
        const bool compressed = !block.empty() && block.size() < content.size();
        const std::vector<uint8_t> &bytes = compressed ? block : content;
        // Offsets and sizes are 32-bit fields, so the data area may not pass UINT32_MAX.
        if (*dataEnd + bytes.size() > UINT32_MAX) {
            *error_ = "cannot pack " + node.diskPath + ": the archive would reach 4 GiB";
            return false;
        }
        // Data offsets count from the end of the header, so the first file's offset is 0.
        StoreLe32(entry + kEntryDataOffset, static_cast<uint32_t>(*dataEnd - kArchiveHeaderSize));
        StoreLe32(entry + kEntryDataSize, static_cast<uint32_t>(content.size()));
        StoreLe32(entry + kEntryCompressedSize, compressed ? static_cast<uint32_t>(block.size()) : kArchiveStoredMarker);
        if (!out_->WriteAt(*dataEnd, bytes.data(), bytes.size(), name_)) return false;
        *dataEnd += bytes.size();
        return true;
    }

    bool WriteHead(uint64_t headOffset) {
        // Pads the name records with zeros to a multiple of four so the file table starts aligned
        // within the head: 13 bytes become 16.
        names_.resize((names_.size() + 3) & ~size_t{3}, 0);
        std::vector<uint8_t> head = names_;
        const size_t fileTableOffset = head.size();
        head.insert(head.end(), fileTable_.begin(), fileTable_.end());
        const size_t directoryTableOffset = head.size();
        for (const Node *d : directories_) {
            uint8_t record[kArchiveDirectorySize];
            StoreLe32(record + kDirectoryOwnEntry, d->ownEntry);
            StoreLe32(record + kDirectoryParent, d->parentDirectory);
            StoreLe32(record + kDirectoryEntryCount, static_cast<uint32_t>(d->children.size()));
            StoreLe32(record + kDirectoryFirstEntry, d->firstEntry);
            head.insert(head.end(), record, record + sizeof record);
        }
        // The head must also end below the 32-bit limit, since the header stores its offset and
        // size in 32 bits.
        if (headOffset + head.size() > UINT32_MAX) {
            *error_ = "cannot pack: the archive would reach 4 GiB";
            return false;
        }
        // The rest of the header starts as zeros; the table offsets stored in it count from the
        // head's start.
        uint8_t header[kArchiveHeaderSize] = {'Z', 'Q'};
        StoreLe16(header + kHeaderVersion, kArchiveNewestVersion);
        StoreLe32(header + kHeaderHeadSize, static_cast<uint32_t>(head.size()));
        StoreLe32(header + kHeaderDataStart, kArchiveHeaderSize);
        StoreLe32(header + kHeaderHeadOffset, static_cast<uint32_t>(headOffset));
        StoreLe32(header + kHeaderFileTable, static_cast<uint32_t>(fileTableOffset));
        StoreLe32(header + kHeaderDirectoryTable, static_cast<uint32_t>(directoryTableOffset));
        // The header is written only after the head it describes.
        return out_->WriteAt(headOffset, head.data(), head.size(), name_) && out_->WriteAt(0, header, sizeof header, name_);
    }

    Node *root_;
    ArchiveFile *out_;
    std::string name_;
    std::string *error_;
    std::vector<Node *> directories_;
    std::vector<uint8_t> names_;
    std::vector<uint8_t> fileTable_;
};

}  // namespace

// Trailing slashes are dropped so "Data/" and "Data" give the same name beside the folder; a lone
// "/" is kept.
std::string ArchivePathFor(const std::string &directory) {
    std::string d = directory;
    while (d.size() > 1 && d.back() == '/') d.pop_back();
    return d + "." + kArchiveDefaultExtension;
}

bool WriteArchive(const std::string &directory, const std::string &archivePath, const char *key, std::string *error) {
    Node root;
    TreeScanner scanner(error);
    // The whole tree is scanned before any file is created, so a scan failure leaves nothing
    // behind.
    if (!scanner.Scan(directory, &root)) return false;
    if (!root.directory) {
        *error = "cannot pack " + directory + ": not a directory";
        return false;
    }
    std::string temporary = archivePath + ".XXXXXX";
    // The temporary file sits beside the final name so the rename below stays on one file system
    // and replaces any earlier archive in one step.
    const int fd = mkstemp(temporary.data());
    if (fd < 0) {
        *error = SystemError("cannot create " + temporary);
        return false;
    }
    uint8_t archiveKey[kArchiveKeySize];
    DeriveArchiveKey(key, archiveKey);
    ArchiveFile out(fd, archiveKey, error);
    Packer packer(&root, &out, temporary, error);
    bool ok = packer.Write();
    // Flushed before the rename so that a failure to reach the disk is still reported while the
    // earlier archive is in place.
    if (ok && fsync(fd) != 0) {
        *error = SystemError("cannot write " + temporary);
        ok = false;
    }
    // umask can only be read by setting it, so it is set and restored at once; fchmod then gives
    // the file the mode a normal create would, in place of the narrow mode mkstemp uses.
    const mode_t mask = umask(0);
    umask(mask);
    if (ok && fchmod(fd, 0666 & ~mask) != 0) {
        *error = SystemError("cannot write " + temporary);
        ok = false;
    }
    // A close error fails the write but does not replace an earlier, more specific message.
    if (close(fd) != 0 && ok) {
        *error = SystemError("cannot write " + temporary);
        ok = false;
    }
    if (ok && rename(temporary.c_str(), archivePath.c_str()) != 0) {
        *error = SystemError("cannot rename " + temporary + " to " + archivePath);
        ok = false;
    }
    // On any failure the temporary file is removed, so only a complete archive ever carries the
    // final name and an earlier archive stays as it was.
    if (!ok) unlink(temporary.c_str());
    return ok;
}

}  // namespace zqpack
