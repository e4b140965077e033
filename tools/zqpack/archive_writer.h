// Writing an archive from a directory tree: every file and folder below the directory, names in
// Shift-JIS, entries compressed where that saves space and stored elsewhere. The archive is
// written under a temporary name beside the target and renamed into place only when complete.
#pragma once

#include <string>

namespace zqpack {

// The archive a directory packs into: DIR.ZQR beside DIR.
std::string ArchivePathFor(const std::string &directory);

// Packs `directory` into `archivePath` with the key string `key` (null or "" for none). False with
// a message in `error` when the tree cannot be read or the archive cannot be written; nothing is
// left under `archivePath` then (an archive already there stays as it was).
bool WriteArchive(const std::string &directory, const std::string &archivePath, const char *key, std::string *error);

}  // namespace zqpack
