// Archives: decompression of the game's assets in our token format against zlib's inflate of the
// same files; the packed size against gzip -6 of each file; opening and reading every asset from
// GAZUMO.ZQR, from the GAZUMO folder and, through PhysFS, from a zip of the folder; and the time
// per open in an archive of 10,000 entries. The assets come from $ZQ_SOURCE_DIR/assets/GAZUMO,
// else from assets/GAZUMO below the working directory.
#include <benchmark/benchmark.h>
#include <physfs.h>
#include <stdlib.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "archive_writer.h"
#include "compress.h"
#include "core/archive.h"
#include "core/archive_format.h"
#include "core/file_stream.h"

namespace {

namespace fs = std::filesystem;

constexpr int kLookUpEntries = 10000;

// Each asset is read once together with two compressed copies, so the timed loops only decode:
// block comes from zqpack::CompressBlock and deflated from zlib's compress2 at level 6.
struct Asset {
    std::string name;
    std::vector<uint8_t> bytes;
    std::vector<uint8_t> block;     // our compressed block
    std::vector<uint8_t> deflated;  // zlib at level 6
};

// Without ZQ_SOURCE_DIR the root is the working directory, so "./assets/GAZUMO" is used; with
// ZQ_SOURCE_DIR=/src it is "/src/assets/GAZUMO".
fs::path AssetFolder() {
    const char *root = std::getenv("ZQ_SOURCE_DIR");
    return fs::path(root != nullptr ? root : ".") / "assets/GAZUMO";
}

const std::vector<Asset> &Assets() {
    // The function-local static is built on the first call only. If the folder cannot be listed,
    // the error_code overload leaves the range empty instead of throwing, so Assets() is empty and
    // HaveAssets skips every benchmark.
    static const std::vector<Asset> assets = [] {
        std::vector<Asset> out;
        std::error_code error;
        for (const auto &entry : fs::directory_iterator(AssetFolder(), error)) {
            Asset a;
            a.name = entry.path().filename().string();
            std::ifstream in(entry.path(), std::ios::binary);
            a.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            a.block = zqpack::CompressBlock(a.bytes.data(), a.bytes.size());
            // compressBound gives the worst-case deflate size. compress2 writes the real length
            // back into size, and the second resize trims the vector to it.
            uLongf size = compressBound(a.bytes.size());
            a.deflated.resize(size);
            compress2(a.deflated.data(), &size, a.bytes.data(), a.bytes.size(), 6);
            a.deflated.resize(size);
            out.push_back(std::move(a));
        }
        return out;
    }();
    return assets;
}

// A scratch folder with GAZUMO/ (a copy of the assets), GAZUMO.ZQR and GAZUMO.zip, removed at exit.
struct Workspace {
    fs::path root;
    // mkdtemp fills in the XXXXXX in place. If it fails, root stays empty, which the destructor
    // and the archive benchmarks test before using the folder.
    Workspace() {
        char name[] = "/tmp/zq_archive_bench_XXXXXX";
        if (mkdtemp(name) == nullptr) return;
        root = name;
        fs::copy(AssetFolder(), root / "GAZUMO", fs::copy_options::recursive);
        std::string error;
        zqpack::WriteArchive((root / "GAZUMO").string(), (root / "GAZUMO.ZQR").string(), nullptr, &error);
        // The zip stores every file as GAZUMO/<name>, in sorted order, which is the path the
        // PhysFS benchmark opens.
        const std::string zip = "cd '" + root.string() +
                                "' && /usr/bin/python3 -c \"import zipfile,os;z=zipfile.ZipFile('GAZUMO.zip','w',zipfile.ZIP_DEFLATED,"
                                "compresslevel=6);[z.write(os.path.join('GAZUMO',n)) for n in sorted(os.listdir('GAZUMO'))]\"";
        // When the command fails, any partial zip is deleted, so the PhysFS benchmark finds no
        // GAZUMO.zip and skips.
        if (std::system(zip.c_str()) != 0) fs::remove(root / "GAZUMO.zip");
    }
    // This runs at static destruction and removes the copies, archives and zip together.
    ~Workspace() {
        if (!root.empty()) fs::remove_all(root);
    }
};

// The workspace is built lazily on first use, before any timed loop that needs it.
Workspace &Work() {
    static Workspace work;
    return work;
}

// The sum of the raw asset sizes; it sizes the output buffers and gives the bytes-processed rate.
int64_t TotalBytes() {
    int64_t total = 0;
    for (const Asset &a : Assets()) total += static_cast<int64_t>(a.bytes.size());
    return total;
}

bool HaveAssets(benchmark::State &state) {
    if (!Assets().empty()) return true;
    state.SkipWithError("assets not found; set ZQ_SOURCE_DIR");
    return false;
}

void BM_ArchiveDecompressAssets(benchmark::State &state) {
    if (!HaveAssets(state)) return;
    // One buffer as large as all the assets together holds any single asset; each decode writes
    // over its start.
    std::vector<uint8_t> out(static_cast<size_t>(TotalBytes()));
    for (auto _ : state) {
        for (const Asset &a : Assets()) {
            benchmark::DoNotOptimize(zq::ArchiveDecompress(a.block.data(), a.block.size(), out.data(), out.size()));
        }
        // ClobberMemory makes the writes into out count as observable, so the decoding cannot be
        // dropped.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * TotalBytes());
}
BENCHMARK(BM_ArchiveDecompressAssets);

void BM_ZlibInflateAssets(benchmark::State &state) {
    if (!HaveAssets(state)) return;
    std::vector<uint8_t> out(static_cast<size_t>(TotalBytes()));
    for (auto _ : state) {
        for (const Asset &a : Assets()) {
            // This is reset before every call because uncompress replaces it with the length it
            // produced.
            uLongf size = out.size();
            benchmark::DoNotOptimize(uncompress(out.data(), &size, a.deflated.data(), a.deflated.size()));
        }
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * TotalBytes());
}
BENCHMARK(BM_ZlibInflateAssets);

// gzip -6 of one file: the deflate stream in a gzip wrapper.
size_t GzipSize(const std::vector<uint8_t> &bytes) {
    z_stream z{};
    // A windowBits of 15 + 16 asks zlib for a gzip header and trailer around the deflate stream.
    deflateInit2(&z, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    // The 64 extra bytes leave room for the gzip wrapper, so a single deflate call with Z_FINISH
    // can finish.
    std::vector<uint8_t> out(deflateBound(&z, bytes.size()) + 64);
    z.next_in = const_cast<uint8_t *>(bytes.data());
    z.avail_in = static_cast<uInt>(bytes.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    const size_t size = z.total_out;
    deflateEnd(&z);
    return size;
}

// Sizes, reported as counters: the assets, the archive zqpack writes, and gzip -6 of each file.
void BM_PackedSizeOfAssets(benchmark::State &state) {
    if (!HaveAssets(state)) return;
    // The totals are reset on each pass, although Iterations(1) runs the loop only once.
    size_t gzip = 0, packed = 0;
    for (auto _ : state) {
        gzip = 0;
        packed = 0;
        for (const Asset &a : Assets()) {
            gzip += GzipSize(a.bytes);
            // Each entry counts as the smaller of its compressed block and its raw bytes.
            packed += a.block.size() < a.bytes.size() ? a.block.size() : a.bytes.size();
        }
    }
    // Passing error makes file_size report a missing archive or zip through the error_code instead
    // of throwing.
    std::error_code error;
    state.counters["original"] = static_cast<double>(TotalBytes());
    state.counters["entries"] = static_cast<double>(packed);
    state.counters["archive"] = static_cast<double>(fs::file_size(Work().root / "GAZUMO.ZQR", error));
    state.counters["gzip6"] = static_cast<double>(gzip);
    state.counters["zip"] = static_cast<double>(fs::file_size(Work().root / "GAZUMO.zip", error));
}
BENCHMARK(BM_PackedSizeOfAssets)->Iterations(1);

// Opens and reads every asset through the file operations, from the folder or the archive.
void ReadEveryAsset(benchmark::State &state, bool fromArchive) {
    if (!HaveAssets(state) || Work().root.empty()) return;
    // Separate folders let the folder run see only the copied directory and the archive run see
    // only GAZUMO.ZQR. The copies are kept for later runs through skip_existing and the exists
    // test.
    const fs::path folder = Work().root / (fromArchive ? "ARCHIVE_ONLY" : "FOLDER_ONLY");
    fs::create_directories(folder);
    if (fromArchive) {
        fs::copy_file(Work().root / "GAZUMO.ZQR", folder / "GAZUMO.ZQR", fs::copy_options::skip_existing);
    } else if (!fs::exists(folder / "GAZUMO")) {
        fs::copy(Work().root / "GAZUMO", folder / "GAZUMO", fs::copy_options::recursive);
    }
    const fs::path before = fs::current_path();
    // FileOpen is given the relative name "GAZUMO\\<name>", so the working directory must be the
    // chosen folder; it is restored afterwards.
    fs::current_path(folder);
    std::vector<uint8_t> buffer(1 << 20);
    for (auto _ : state) {
        for (const Asset &a : Assets()) {
            const uint32_t handle = zq::FileOpen(("GAZUMO\\" + a.name).c_str(), 0, 1, 0);
            if (handle == 0) {
                state.SkipWithError(("cannot open " + a.name).c_str());
                break;
            }
            // Each file is read in 1 MiB pieces until FileRead returns zero or less.
            while (zq::FileRead(buffer.data(), 1, buffer.size(), handle) > 0) {
            }
            zq::FileClose(handle);
        }
    }
    fs::current_path(before);
    zq::PurgeArchives();
    state.SetBytesProcessed(state.iterations() * TotalBytes());
}

void BM_ReadAssetsFromArchive(benchmark::State &state) { ReadEveryAsset(state, true); }
void BM_ReadAssetsFromFolder(benchmark::State &state) { ReadEveryAsset(state, false); }
BENCHMARK(BM_ReadAssetsFromArchive);
BENCHMARK(BM_ReadAssetsFromFolder);

void BM_ReadAssetsFromZipWithPhysFS(benchmark::State &state) {
    if (!HaveAssets(state) || !fs::exists(Work().root / "GAZUMO.zip")) {
        state.SkipWithError("no zip of the assets");
        return;
    }
    PHYSFS_init(nullptr);
    // The zip is mounted at the root of the PhysFS tree, so its entries are opened as
    // "GAZUMO/<name>".
    PHYSFS_mount((Work().root / "GAZUMO.zip").c_str(), "/", 1);
    std::vector<uint8_t> buffer(1 << 20);
    for (auto _ : state) {
        for (const Asset &a : Assets()) {
            PHYSFS_File *file = PHYSFS_openRead(("GAZUMO/" + a.name).c_str());
            if (file == nullptr) {
                state.SkipWithError(("PhysFS cannot open " + a.name).c_str());
                break;
            }
            while (PHYSFS_readBytes(file, buffer.data(), buffer.size()) > 0) {
            }
            PHYSFS_close(file);
        }
    }
    PHYSFS_deinit();
    state.SetBytesProcessed(state.iterations() * TotalBytes());
}
BENCHMARK(BM_ReadAssetsFromZipWithPhysFS);

// Opening (and closing) one entry of an archive of 10,000 files, the names taken in turn.
void BM_OpenInArchiveOf10000Entries(benchmark::State &state) {
    if (Work().root.empty()) return;
    const fs::path folder = Work().root / "MANY";
    // The 10,000 small files, each holding its own number as text, are packed into MANY.ZQR and
    // then deleted. Only the archive can then answer the opens, and it is built once for all runs.
    if (!fs::exists(Work().root / "MANY.ZQR")) {
        fs::create_directories(folder);
        for (int i = 0; i < kLookUpEntries; ++i) std::ofstream(folder / ("entry" + std::to_string(i) + ".dat")) << i;
        std::string error;
        zqpack::WriteArchive(folder.string(), (Work().root / "MANY.ZQR").string(), nullptr, &error);
        fs::remove_all(folder);
    }
    std::vector<std::string> paths;
    // Every 97th index is used (0, 97, ..., 9991), giving 104 names. They are written as
    // ENTRY/.DAT although the files were made as entry/.dat.
    for (int i = 0; i < kLookUpEntries; i += 97) paths.push_back((folder / ("ENTRY" + std::to_string(i) + ".DAT")).string());
    size_t next = 0;
    for (auto _ : state) {
        const uint32_t handle = zq::FileOpen(paths[next].c_str(), 0, 1, 0);
        if (handle == 0) {
            state.SkipWithError(("cannot open " + paths[next]).c_str());
            break;
        }
        zq::FileClose(handle);
        // The index cycles through the 104 names, so successive opens look up different entries.
        next = (next + 1) % paths.size();
    }
    zq::PurgeArchives();
}
BENCHMARK(BM_OpenInArchiveOf10000Entries);

}  // namespace
