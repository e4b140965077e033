// zqpack: packs a folder into an archive the library reads in its place, and lists, extracts or
// verifies archives.
//
//   zqpack [-k KEY] DIR             writes DIR.ZQR beside DIR from the whole tree below it
//   zqpack [-k KEY] -l ARCHIVE      lists the entries with their sizes
//   zqpack [-k KEY] -x ARCHIVE [DEST]  extracts into DEST (default: the archive's name, here)
//   zqpack [-k KEY] -t ARCHIVE      reads every entry back, decompressing the compressed ones
//
// Exit code 0 on success, 1 on any failure (with a message on standard error), 2 for bad usage.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "archive_readback.h"
#include "archive_writer.h"

namespace {

constexpr int kUsageError = 2;

int Usage() {
    std::fprintf(stderr,
                 "usage: zqpack [-k KEY] DIR\n"
                 "       zqpack [-k KEY] -l ARCHIVE\n"
                 "       zqpack [-k KEY] -x ARCHIVE [DEST]\n"
                 "       zqpack [-k KEY] -t ARCHIVE\n");
    return kUsageError;
}

}  // namespace

int main(int argc, char **argv) {
    // Past a file size limit a write then fails like one on a full disk, and the half-written
    // temporary file is removed, instead of the process being killed with it left behind.
    std::signal(SIGXFSZ, SIG_IGN);
    std::vector<std::string> args(argv + 1, argv + argc);
    const char *key = nullptr;
    std::string keyText;
    if (args.size() >= 2 && args[0] == "-k") {
        keyText = args[1];
        key = keyText.c_str();
        args.erase(args.begin(), args.begin() + 2);
    }
    if (args.empty()) return Usage();
    const std::string &command = args[0];
    bool ok = false;
    if (command == "-l" && args.size() == 2) {
        ok = zqpack::ListArchive(args[1], key, stdout, stderr);
    } else if (command == "-t" && args.size() == 2) {
        ok = zqpack::VerifyArchive(args[1], key, stdout, stderr);
    } else if (command == "-x" && (args.size() == 2 || args.size() == 3)) {
        const std::string destination = args.size() == 3 ? args[2] : zqpack::DefaultExtractDestination(args[1]);
        ok = zqpack::ExtractArchive(args[1], destination, key, stdout, stderr);
    } else if (command[0] != '-' && args.size() == 1) {
        const std::string archive = zqpack::ArchivePathFor(command);
        std::string error;
        ok = zqpack::WriteArchive(command, archive, key, &error);
        if (ok) {
            std::printf("%s written\n", archive.c_str());
        } else {
            std::fprintf(stderr, "zqpack: %s\n", error.c_str());
        }
    } else {
        return Usage();
    }
    return ok ? 0 : 1;
}
