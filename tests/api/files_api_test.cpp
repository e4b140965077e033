// The file layer through the public header alone: reading a program's own data files, listing a
// directory, a program's own table of file operations (every loader of the library then reads
// through it), and bad handles.
#include <algorithm>
#include <cstring>

#include "api_fixture.h"

namespace {

using FilesApiTest = PublicApiTest;

void WriteFile(const std::filesystem::path &path, const std::string &bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

TEST_F(FilesApiTest, DataFilesAreReadThroughTheFileOperations) {
    WriteFile(scratch_ / "data" / "Level1.txt", "0123456789");
    // Either separator, and a name that differs only in case.
    const uint32_t file = FileOpen("data\\LEVEL1.TXT", 0, 1, 0);
    ASSERT_NE(file, 0u);
    char buffer[16] = {};
    EXPECT_EQ(FileRead(buffer, 1, 4, file), 4u);
    EXPECT_EQ(std::string(buffer, 4), "0123");
    EXPECT_EQ(FileTell(file), 4);
    EXPECT_EQ(FileSeek(file, -2, 2), 0);
    EXPECT_EQ(FileRead(buffer, 1, 16, file), 2u);
    EXPECT_EQ(std::string(buffer, 2), "89");
    EXPECT_EQ(FileEof(file), 0);
    EXPECT_EQ(FileRead(buffer, 1, 16, file), 0u);
    EXPECT_NE(FileEof(file), 0);
    EXPECT_EQ(FileIdleCheck(file), 1);
    EXPECT_EQ(FileClose(file), 0);
    // A closed handle, and one never opened, read nothing.
    for (uint32_t bad : {file, 0u, 0xF0000123u}) {
        EXPECT_EQ(FileRead(buffer, 1, 4, bad), 0u) << bad;
        EXPECT_EQ(FileClose(bad), -1) << bad;
    }
    EXPECT_EQ(FileOpen("data/missing.txt", 0, 1, 0), 0u);

    char directory[256] = {};
    ASSERT_EQ(FileGetDir(directory), 0);
    ASSERT_EQ(FileSetDir("data"), 0);
    const uint32_t again = FileOpen("level1.txt", 0, 1, 0);
    EXPECT_NE(again, 0u);
    FileClose(again);
    EXPECT_EQ(FileSetDir(directory), 0);
}

TEST_F(FilesApiTest, FindListsADirectory) {
    for (const char *name : {"a.dat", "b.dat", "c.txt"}) WriteFile(scratch_ / "levels" / name, "x");
    std::filesystem::create_directories(scratch_ / "levels" / "sub.dat");
    std::vector<std::string> names;
    FileInfo info;
    const intptr_t search = FindFirst("levels/*.dat", &info);
    ASSERT_NE(search, -1);
    do {
        names.push_back(std::string(info.name) + (info.isDirectory ? "/" : ""));
    } while (FindNext(search, &info) == 0);
    EXPECT_EQ(FindEnd(search), 0);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a.dat", "b.dat", "sub.dat/"}));
    EXPECT_EQ(FindFirst("levels/*.png", &info), -1);
}

// A program's own table: here one that counts the files opened and passes everything on.
int opened = 0;
FileStreamTable original;
uint32_t CountingOpen(const char *path, int useCache, int unused, int noWait) {
    ++opened;
    return original.Open(path, useCache, unused, noWait);
}

TEST_F(FilesApiTest, AProgramsOwnTableServesTheLibrarysLoaders) {
    const std::vector<uint8_t> bytes = AssetBytes("hito.bmp");
    WriteFile(scratch_ / "hito.bmp", std::string(bytes.begin(), bytes.end()));
    ASSERT_EQ(GetFileStreamTable(&original), 0);
    EXPECT_EQ(GetFileStreamTable(nullptr), -1);
    FileStreamTable mine = original;
    mine.Open = CountingOpen;
    ASSERT_EQ(SetFileStreamTable(&mine), 0);
    opened = 0;
    const int graph = LoadGraphFile("hito.bmp", 0);
    EXPECT_NE(graph, -1);
    EXPECT_GE(opened, 1);
    ASSERT_EQ(SetFileStreamTable(nullptr), 0);
    FileStreamTable now;
    GetFileStreamTable(&now);
    EXPECT_EQ(now.Open, original.Open);
    const int before = opened;
    LoadGraphFile("hito.bmp", 0);
    EXPECT_EQ(opened, before);
}

}  // namespace
