// Reading an archive back for the packer's list, extract and verify commands, through the
// library's own archive reader (the archive file read whole into memory).
#pragma once

#include <cstdio>
#include <string>

namespace zqpack {

// Each prints what it found to `out` and its problems to `problems`; false when the archive
// cannot be opened or any entry fails.
bool ListArchive(const std::string &archivePath, const char *key, FILE *out, FILE *problems);
bool ExtractArchive(const std::string &archivePath, const std::string &destination, const char *key, FILE *out, FILE *problems);
bool VerifyArchive(const std::string &archivePath, const char *key, FILE *out, FILE *problems);

// Where -x puts an archive's files by default: a folder of the archive's name without extension,
// in the current directory.
std::string DefaultExtractDestination(const std::string &archivePath);

}  // namespace zqpack
