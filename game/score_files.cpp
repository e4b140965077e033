// The score files: one little-endian signed 32-bit integer each, below "save" in the working
// directory. The game's paths use '\'; they are turned into this system's paths here. Writes go
// through the library's whole-file write, which never leaves a score file half written.
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "game.h"
#include "zqlib.h"

namespace gazumo {
namespace {

std::string LocalPath(const char *path) {
    std::string local = path;
    for (char &c : local) {
        if (c == '\\') c = '/';
    }
    return local;
}

// Said once per run, at the first write that fails: later results try again but stay quiet.
bool g_toldScoresNotKept = false;

void TellScoresNotKept(const std::string &what, int error) {
    if (g_toldScoresNotKept) return;
    g_toldScoresNotKept = true;
    std::fprintf(stderr, "gazumo: scores are not kept: %s: %s\n", what.c_str(), std::strerror(error));
}

}  // namespace

bool ReadScoreFile(const char *path, int *value) {
    FILE *file = std::fopen(LocalPath(path).c_str(), "rb");
    if (file == nullptr) return false;
    uint8_t bytes[4];
    if (std::fread(bytes, 4, 1, file) == 1) {
        *value = static_cast<int>(static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
                                  static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24);
    }
    std::fclose(file);
    return true;
}

bool WriteScoreFile(const char *path, int value) {
    const std::string local = LocalPath(path);
    const uint32_t v = static_cast<uint32_t>(value);
    const uint8_t bytes[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                              static_cast<uint8_t>(v >> 24)};
    const size_t slash = local.rfind('/');
    if (slash != std::string::npos) {
        const std::string folder = local.substr(0, slash);
        if (mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) {
            TellScoresNotKept("cannot make the folder " + folder, errno);
            return false;
        }
    }
    // The new file replaces the old one in one step: a crash or a full disk keeps the old score.
    if (FileWriteWhole(path, bytes, sizeof bytes) != 0) {
        TellScoresNotKept("cannot write " + local, errno);
        return false;
    }
    return true;
}

}  // namespace gazumo
