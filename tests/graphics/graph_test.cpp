// Graph records on the virtual host: graphs made from standard images (direct, alpha, indexed),
// the transparent color captured when a picture is made, cells cut from one shared picture and
// their release, refills, restore sources, release at graphics shutdown; and graphs loaded from
// the game's image files, keyed with pure green, with the log lines of the failures.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/handles.h"
#include "graphics/graph.h"
#include "graphics/screen.h"
#include "support/log_file_fixture.h"

namespace {

using zq::GraphRecord;
using zq::MEMIMG;
using zq::StandardImage;

uint32_t ReadPixel(const MEMIMG &m, int x, int y) {
    const int bytes = zq::MemImgBytesPerPixel(*m.base);
    uint32_t v = 0;
    std::memcpy(&v, m.pixels + y * m.base->pitch + x * bytes, bytes);
    return v;
}

std::string ShiftJis(const char *utf8) {
    char out[512];
    Utf8ToShiftJis(utf8, out, sizeof out);
    return out;
}

// Owns a standard image for the length of a test.
struct Image {
    StandardImage image{};
    ~Image() { zq::ReleaseImage(&image); }
    StandardImage *operator->() { return &image; }
    StandardImage *get() { return &image; }
};

class GraphTest : public LogFileTest {
protected:
    void SetUp() override {
        LogFileTest::SetUp();
        Start();
    }

    // An XRGB8 picture whose pixel (x, y) is (x, y, x + y) in red, green, blue.
    void MakeGradient(Image &image, int width, int height) {
        ASSERT_EQ(zq::CreateImageXRGB8(width, height, image.get()), 0);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) zq::SetImagePixel(image.get(), x, y, x & 0xFF, y & 0xFF, (x + y) & 0xFF, 255);
    }

    // The pixel the screen layout gives a color.
    uint32_t ScreenColor(int red, int green, int blue) {
        return zq::PackColor(zq::MemImgPixelFormat(zq::ScreenImage()->base->colorType, false, false), red, green,
                             blue, 255);
    }

    int GraphCount() { return zq::HandleCount(zq::HandleKind::Graph); }
};

// A whole graph holds the picture in the screen's layout; the alpha picture, when given, must have
// the picture's size and makes an alpha graph; a one-byte picture makes an indexed graph whose key
// is the first palette entry equal to the transparent color.
TEST_F(GraphTest, GraphsFromStandardImages) {
    Image picture;
    MakeGradient(picture, 20, 10);
    const int graph = zq::MakeGraphFromImage(picture.get(), nullptr);
    ASSERT_NE(graph, -1);
    const MEMIMG &image = *zq::GraphImage(graph);
    EXPECT_EQ(image.width, 20);
    EXPECT_EQ(image.height, 10);
    EXPECT_EQ(image.base->hasAlpha, 0);
    EXPECT_EQ(ReadPixel(image, 13, 7), ScreenColor(13, 7, 20));
    int w = 0, h = 0;
    EXPECT_EQ(GetDrawTargetSize(graph, &w, &h), 0);
    EXPECT_EQ(w * 100 + h, 2010);

    Image alpha, wrongAlpha;
    MakeGradient(alpha, 20, 10);
    MakeGradient(wrongAlpha, 20, 11);
    EXPECT_EQ(zq::MakeGraphFromImage(picture.get(), wrongAlpha.get()), -1);
    const int withAlpha = zq::MakeGraphFromImage(picture.get(), alpha.get());
    ASSERT_NE(withAlpha, -1);
    EXPECT_EQ(zq::GraphImage(withAlpha)->base->hasAlpha, 1);

    SetTransparentColor(0, 255, 0);
    zq::PixelFormat palette{};
    zq::CreatePaletteFormat(&palette);
    for (int i = 0; i < 256; ++i) palette.palette[i] = {uint8_t(i), 0, 0, 0};
    auto makeIndexed = [&] {
        uint8_t pixels[16] = {};
        StandardImage source{};
        source.format = palette;
        source.width = source.height = source.pitch = 4;
        source.pixels = pixels;
        return zq::MakeGraphFromImage(&source, nullptr);
    };
    const int noKeyEntry = makeIndexed();
    palette.palette[12] = palette.palette[9] = {0, 255, 0, 0};
    const int keyEntry = makeIndexed();
    ASSERT_NE(keyEntry, -1);
    EXPECT_EQ(zq::GraphImage(keyEntry)->base->usePalette, 1);
    EXPECT_EQ(zq::GraphImage(keyEntry)->base->transColor, 9u);
    EXPECT_EQ(zq::GraphImage(noKeyEntry)->base->transColor, 0u);
}

// A graph made from an 8-bit picture keeps its palette: a copy of the screen into it is refused
// with a log line and leaves its pixels as they were.
TEST_F(GraphTest, ScreenCopyIntoAnIndexedGraphIsRefused) {
    StandardImage source{};
    zq::CreatePaletteFormat(&source.format);
    source.format.palette[3] = {0, 0, 255, 0};
    uint8_t pixels[16];
    std::memset(pixels, 3, sizeof pixels);
    source.width = source.height = source.pitch = 4;
    source.pixels = pixels;
    const int graph = zq::MakeGraphFromImage(&source, nullptr);
    ASSERT_NE(graph, -1);
    SetDrawTarget(SCREEN_BACK);
    SetBackgroundColor(255, 255, 255);
    ClearDrawTarget();
    const size_t mark = ReadLog().size();
    EXPECT_EQ(GetDrawScreenGraph(0, 0, 4, 4, graph), -1);
    EXPECT_NE(LogSince(mark).find(ShiftJis("パレット形式のグラフィックには描画先の画像を取り込めません")), std::string::npos);
    EXPECT_EQ(ReadPixel(*zq::GraphImage(graph), 2, 2), 3u);
}

// The transparent color in effect when a picture is made is its key: pictures made before a change
// keep theirs; graphics starting again put it back to black.
TEST_F(GraphTest, TransparentColorIsCapturedWhenAPictureIsMade) {
    Image picture;
    MakeGradient(picture, 4, 4);
    const int before = zq::MakeGraphFromImage(picture.get(), nullptr);
    EXPECT_EQ(SetTransparentColor(0x100, 255, 0x200), 0);  // only the low eight bits count
    const int after = zq::MakeGraphFromImage(picture.get(), nullptr);
    EXPECT_EQ(zq::GraphImage(before)->base->transColor, ScreenColor(0, 0, 0));
    EXPECT_EQ(zq::GraphImage(after)->base->transColor, ScreenColor(0, 255, 0));
    EXPECT_EQ(zq::GraphImage(after)->base->transColor & 0xFFFF, 0x07E0u);  // the 16-bit screen
    EndLibrary();
    Start();
    EXPECT_EQ(GraphCount(), 0);
    EXPECT_EQ(zq::GetGraphMakingSettings().transparentColor, 0u);
}

// Cells are cut row by row from one picture they all share; a cell reaching past the picture is cut
// short; a grid stops after the cell count; the reverse flag runs the columns from the right.
TEST_F(GraphTest, DividedPictureSharesOnePicture) {
    struct Case {
        int width, count, across, down, reverse;
        int x[4], y[4], w[4], h[4];
    };
    const Case cases[] = {
        {300, 3, 3, 1, 0, {0, 100, 200}, {0, 0, 0}, {100, 100, 100}, {133, 133, 133}},
        {250, 3, 3, 1, 0, {0, 100, 200}, {0, 0, 0}, {100, 100, 50}, {133, 133, 133}},
        {300, 3, 2, 2, 0, {0, 100, 0}, {0, 0, 133}, {100, 100, 100}, {133, 133, 133}},
        {300, 3, 3, 1, 1, {200, 100, 0}, {0, 0, 0}, {100, 100, 100}, {133, 133, 133}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.width * 10 + c.reverse);
        const int height = c.down == 2 ? 266 : 133;
        Image picture;
        MakeGradient(picture, c.width, height);
        int cells[4] = {-2, -2, -2, -2};
        ASSERT_EQ(zq::CreateDivGraphFromGraphImage(picture.get(), nullptr, c.count, c.across, c.down, 100, 133, cells,
                                                   c.reverse),
                  0);
        EXPECT_EQ(GraphCount(), c.count);
        for (int i = 0; i < c.count; ++i) {
            const GraphRecord &cell = *zq::GraphFromHandle(cells[i]);
            EXPECT_EQ(cell.offsetX, c.x[i]) << i;
            EXPECT_EQ(cell.offsetY, c.y[i]) << i;
            EXPECT_EQ(cell.width, c.w[i]) << i;
            EXPECT_EQ(cell.height, c.h[i]) << i;
            EXPECT_EQ(cell.picture, zq::GraphFromHandle(cells[0])->picture);
            EXPECT_EQ(ReadPixel(*zq::GraphImage(cells[i]), 5, 6),
                      ScreenColor(c.x[i] + 5, c.y[i] + 6, c.x[i] + c.y[i] + 11));
        }
        EXPECT_EQ(zq::GraphFromHandle(cells[0])->picture->refCount, c.count);
        for (int i = 0; i < c.count; ++i) ReleaseGraph(cells[i]);
    }
    // More cells asked for than the grid holds: the rest of the handles get none.
    Image picture;
    MakeGradient(picture, 300, 133);
    int cells[4] = {-2, -2, -2, -2};
    ASSERT_EQ(zq::CreateDivGraphFromGraphImage(picture.get(), nullptr, 4, 3, 1, 100, 133, cells, 0), 0);
    EXPECT_EQ(cells[3], -1);
}

// A second row that starts below the picture cannot be cut: the division fails with its log line
// and leaves no graph behind.
TEST_F(GraphTest, FailedDivisionLeavesNothing) {
    Image picture;
    MakeGradient(picture, 300, 133);
    const size_t mark = ReadLog().size();
    int cells[6];
    EXPECT_EQ(zq::CreateDivGraphFromGraphImage(picture.get(), nullptr, 6, 3, 2, 100, 133, cells, 0), -1);
    EXPECT_EQ(GraphCount(), 0);
    EXPECT_NE(LogSince(mark).find(ShiftJis("グラフィックの分割に失敗しました in CreateDivGraphFromGraphImage")),
              std::string::npos);
}

// CutGraph refuses a corner outside the parent; cells of cells add their offsets. Releasing two of
// three cells keeps the picture; the third frees it. The deletion notice is set on release, and a
// released handle stays invalid even when its slot is used again.
TEST_F(GraphTest, CuttingAndReleasing) {
    Image picture;
    MakeGradient(picture, 300, 133);
    const int base = zq::MakeGraphFromImage(picture.get(), nullptr);
    struct Corner {
        int x, y;
    };
    for (const Corner c : {Corner{-1, 0}, Corner{0, -1}, Corner{300, 0}, Corner{0, 133}}) {
        EXPECT_EQ(zq::CutGraph(c.x, c.y, 10, 10, base), -1) << c.x << "," << c.y;
    }
    const int a = zq::CutGraph(100, 20, 100, 100, base);
    const int b = zq::CutGraph(10, 30, 200, 200, a);
    ASSERT_NE(b, -1);
    const GraphRecord &cell = *zq::GraphFromHandle(b);
    EXPECT_EQ(cell.offsetX, 110);
    EXPECT_EQ(cell.offsetY, 50);
    EXPECT_EQ(cell.width, 90);
    EXPECT_EQ(cell.height, 70);
    EXPECT_EQ(ReadPixel(*zq::GraphImage(b), 0, 0), ScreenColor(110, 50, 160));

    zq::GraphPicture *shared = cell.picture;
    EXPECT_EQ(shared->refCount, 3);
    int notice = 0;
    ASSERT_EQ(zq::SetGraphDeletionNotice(a, &notice), 0);
    EXPECT_EQ(ReleaseGraph(a), 0);
    EXPECT_EQ(notice, 1);
    EXPECT_EQ(ReleaseGraph(a), -1);
    EXPECT_EQ(ReleaseGraph(base), 0);
    EXPECT_EQ(shared->refCount, 1);
    EXPECT_EQ(ReadPixel(*zq::GraphImage(b), 1, 1), ScreenColor(111, 51, 162));
    EXPECT_EQ(ReleaseGraph(b), 0);
    EXPECT_EQ(GraphCount(), 0);
    EXPECT_EQ(CheckAllocations(), 0);
}

// A refill must have the graph's size and changes only the graph's own rectangle of the picture.
TEST_F(GraphTest, RefillWritesOnlyTheGraphsRectangle) {
    Image picture, fill, wrong;
    MakeGradient(picture, 300, 133);
    int cells[3];
    ASSERT_EQ(zq::CreateDivGraphFromGraphImage(picture.get(), nullptr, 3, 3, 1, 100, 133, cells, 0), 0);
    ASSERT_EQ(zq::CreateImageXRGB8(100, 133, fill.get()), 0);
    for (int y = 0; y < 133; ++y)
        for (int x = 0; x < 100; ++x) zq::SetImagePixel(fill.get(), x, y, 255, 255, 255, 255);
    MakeGradient(wrong, 100, 132);
    EXPECT_EQ(zq::RefillGraphFromImage(wrong.get(), nullptr, cells[1]), -1);
    ASSERT_EQ(zq::RefillGraphFromImage(fill.get(), nullptr, cells[1]), 0);
    EXPECT_EQ(ReadPixel(*zq::GraphImage(cells[1]), 99, 132), ScreenColor(255, 255, 255));
    EXPECT_EQ(ReadPixel(*zq::GraphImage(cells[0]), 99, 132), ScreenColor(99, 132, 231));
    EXPECT_EQ(ReadPixel(*zq::GraphImage(cells[2]), 0, 0), ScreenColor(200, 0, 200));
}

// A restore source is the full path against the current directory; cells cut from a graph share
// it, and it is freed with its last graph.
TEST_F(GraphTest, RestoreSourcesAreFullPathsSharedByCells) {
    Image picture;
    MakeGradient(picture, 30, 30);
    const int graph = zq::MakeGraphFromImage(picture.get(), nullptr);
    ASSERT_EQ(zq::SetGraphRestoreSource(graph, "pics\\a.bmp", -1), 0);
    const std::string expected = std::filesystem::current_path().string() + "/pics\\a.bmp";
    EXPECT_EQ(std::string(zq::GraphFromHandle(graph)->restoreSource->path), expected);
    const int cell = zq::CutGraph(10, 10, 5, 5, graph);
    const int other = zq::MakeGraphFromImage(picture.get(), nullptr);
    ASSERT_EQ(zq::SetGraphRestoreSource(other, nullptr, graph), 0);
    EXPECT_EQ(zq::GraphFromHandle(cell)->restoreSource, zq::GraphFromHandle(graph)->restoreSource);
    EXPECT_EQ(zq::GraphFromHandle(other)->restoreSource->refCount, 3);
    EXPECT_EQ(zq::SetGraphRestoreSource(other, nullptr, -1), 0);
    EXPECT_EQ(zq::GraphFromHandle(other)->restoreSource, nullptr);
    ReleaseGraph(graph);
    EXPECT_EQ(zq::GraphFromHandle(cell)->restoreSource->refCount, 1);
    ReleaseGraph(cell);
    ReleaseGraph(other);
    EXPECT_EQ(CheckAllocations(), 0);
}


// Graphs from the game's image files, copied into the test's scratch directory.
class GraphFileTest : public GraphTest {
protected:
    void SetUp() override {
        GraphTest::SetUp();
        const char *source = std::getenv("ZQ_SOURCE_DIR");
        ASSERT_NE(source, nullptr);
        source_ = source;
        std::filesystem::copy(source_ / "assets" / "GAZUMO", scratch_ / "GAZUMO");
    }

    void ExpectLogged(size_t mark, const std::string &line) {
        EXPECT_NE(LogSince(mark).find(line), std::string::npos) << LogSince(mark);
    }

    std::filesystem::path source_;
};

// The game's sheet cut into three cells keyed with pure green: green pixels are left out by a draw
// with transparency, the others drawn as they are; every cell remembers its file.
TEST_F(GraphFileTest, GameSheetIsCutIntoThreeKeyedCells) {
    SetTransparentColor(0, 255, 0);
    int cells[3] = {-2, -2, -2};
    ASSERT_EQ(LoadDividedGraphFile("GAZUMO\\gazumo.bmp", 3, 3, 1, 100, 133, cells, 0), 0);
    for (int i = 0; i < 3; ++i) {
        const GraphRecord &cell = *zq::GraphFromHandle(cells[i]);
        EXPECT_EQ(cell.offsetX, 100 * i);
        EXPECT_EQ(cell.width * 1000 + cell.height, 100133);
        EXPECT_EQ(zq::GraphImage(cells[i])->base->transColor, 0x07E0u);
        ASSERT_NE(cell.restoreSource, nullptr);
        EXPECT_EQ(std::string(cell.restoreSource->path),
                  std::filesystem::current_path().string() + "/GAZUMO\\gazumo.bmp");
    }
    SetDrawTarget(SCREEN_BACK);
    SetBackgroundColor(0, 0, 255);
    ClearDrawTarget();
    ASSERT_EQ(DrawGraphAt(10, 20, cells[1], 1), 0);
    const MEMIMG &screen = *zq::ScreenImage();
    EXPECT_EQ(ReadPixel(screen, 10, 20), ScreenColor(0, 0, 255));              // green at the corner
    EXPECT_EQ(ReadPixel(screen, 10 + 50, 20 + 66), ScreenColor(0xD0, 0xD4, 0xE4));  // the sheet's (150, 66)

    // The same file again is a picture of its own.
    const int again = LoadGraphFile("GAZUMO\\gazumo.bmp", 0);
    ASSERT_NE(again, -1);
    EXPECT_NE(zq::GraphFromHandle(again)->picture, zq::GraphFromHandle(cells[0])->picture);
}

// A file beside the picture named with "_a" gives its alpha; a PNG with an alpha channel makes an
// alpha graph by itself.
TEST_F(GraphFileTest, AlphaFromTheFileBesideOrTheChannel) {
    std::filesystem::copy_file(scratch_ / "GAZUMO" / "he.bmp", scratch_ / "GAZUMO" / "pic.bmp");
    std::filesystem::copy_file(scratch_ / "GAZUMO" / "he.bmp", scratch_ / "GAZUMO" / "pic_a.bmp");
    const int keyed = LoadGraphFile("GAZUMO/he.bmp", 0);
    const int withAlpha = LoadGraphFile("GAZUMO/pic.bmp", 0);
    std::filesystem::copy_file(source_ / "tests" / "graphics" / "data" / "rgba.png", scratch_ / "rgba.png");
    const int png = LoadGraphFile("rgba.png", 0);
    ASSERT_NE(keyed, -1);
    ASSERT_NE(withAlpha, -1);
    ASSERT_NE(png, -1);
    EXPECT_EQ(zq::GraphImage(keyed)->base->hasAlpha, 0);
    EXPECT_EQ(zq::GraphImage(withAlpha)->base->hasAlpha, 1);
    EXPECT_EQ(zq::GraphImage(png)->base->hasAlpha, 1);
}

// A missing file, a file that is no image, and a missing sheet each fail with their log lines.
TEST_F(GraphFileTest, FailuresAreLogged) {
    { std::ofstream("GAZUMO/notes.txt") << "not a picture"; }
    size_t mark = ReadLog().size();
    EXPECT_EQ(LoadGraphFile("GAZUMO\\nothing.bmp", 0), -1);
    ExpectLogged(mark, ShiftJis("グラフィックファイル GAZUMO\\nothing.bmp がありません"));
    mark = ReadLog().size();
    EXPECT_EQ(LoadGraphFile("GAZUMO\\notes.txt", 0), -1);
    ExpectLogged(mark, ShiftJis("右記のグラフィックファイルのロードに失敗しました：GAZUMO\\notes.txt \r\n"));
    mark = ReadLog().size();
    int cells[3];
    EXPECT_EQ(LoadDividedGraphFile("GAZUMO\\nothing.bmp", 3, 3, 1, 100, 133, cells, 0), -1);
    ExpectLogged(mark, ShiftJis("右記のグラフィックファイルのロードに失敗しました：GAZUMO\\nothing.bmp"));
    EXPECT_EQ(GraphCount(), 0);
}

// A 24-bit bottom-up BMP whose pixel (x, y) is (x, y, 7).
void WriteSheet(const char *path, int width, int height) {
    const int rowSize = (width * 3 + 3) & ~3;
    std::string file(54 + size_t(rowSize) * height, '\0');
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) file[at + i] = char(v >> (8 * i));
    };
    file[0] = 'B', file[1] = 'M';
    put32(2, uint32_t(file.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, uint32_t(width));
    put32(22, uint32_t(height));
    file[26] = 1, file[28] = 24;
    for (int y = 0; y < height; ++y) {
        char *row = &file[54 + size_t(rowSize) * (height - 1 - y)];
        for (int x = 0; x < width; ++x) row[3 * x] = 7, row[3 * x + 1] = char(y), row[3 * x + 2] = char(x);
    }
    std::ofstream(path, std::ios::binary) << file;
}

// The game's division of sheets 300 and 250 pixels wide: cells at x = 0, 100 and 200, the last
// one 50 wide on the narrower sheet; releasing two cells keeps the picture for the third. A grid
// whose second row starts below the picture fails with the division line and leaves no graph.
TEST_F(GraphFileTest, DividedFilesOfEitherWidthAndAGridPastThePicture) {
    for (const int width : {300, 250}) {
        SCOPED_TRACE(width);
        WriteSheet("sheet.bmp", width, 133);
        int cells[3] = {-2, -2, -2};
        ASSERT_EQ(LoadDividedGraphFile("sheet.bmp", 3, 3, 1, 100, 133, cells, 0), 0);
        EXPECT_EQ(GraphCount(), 3);
        for (int i = 0; i < 3; ++i) {
            const GraphRecord &cell = *zq::GraphFromHandle(cells[i]);
            EXPECT_EQ(cell.offsetX, 100 * i);
            EXPECT_EQ(cell.width, i < 2 || width == 300 ? 100 : 50);
            EXPECT_EQ(cell.height, 133);
            EXPECT_EQ(ReadPixel(*zq::GraphImage(cells[i]), 9, 4), ScreenColor(100 * i + 9, 4, 7));
        }
        zq::GraphPicture *picture = zq::GraphFromHandle(cells[2])->picture;
        EXPECT_EQ(ReleaseGraph(cells[0]), 0);
        EXPECT_EQ(ReleaseGraph(cells[1]), 0);
        EXPECT_EQ(picture->refCount, 1);
        EXPECT_EQ(ReadPixel(*zq::GraphImage(cells[2]), 1, 2), ScreenColor(201, 2, 7));
        EXPECT_EQ(ReleaseGraph(cells[2]), 0);
        EXPECT_EQ(GraphCount(), 0);
    }
    const size_t mark = ReadLog().size();
    int cells[6];
    EXPECT_EQ(LoadDividedGraphFile("sheet.bmp", 6, 3, 2, 100, 133, cells, 0), -1);
    ExpectLogged(mark, ShiftJis("グラフィックの分割に失敗しました in CreateDivGraphFromGraphImage"));
    EXPECT_EQ(GraphCount(), 0);
    EXPECT_EQ(CheckAllocations(), 0);
}

// The restore hook of a renderer that lost its pictures: graphs with a file get their pixels back
// from it, cells from their rectangle of the sheet; a graph whose file is gone keeps what it has.
TEST_F(GraphFileTest, RestoreReloadsGraphsFromTheirFiles) {
    int cells[3];
    ASSERT_EQ(LoadDividedGraphFile("GAZUMO\\gazumo.bmp", 3, 3, 1, 100, 133, cells, 0), 0);
    std::filesystem::copy_file(scratch_ / "GAZUMO" / "he.bmp", scratch_ / "GAZUMO" / "gone.bmp");
    const int gone = LoadGraphFile("GAZUMO\\gone.bmp", 0);
    const int single = LoadGraphFile("GAZUMO\\quluma.bmp", 0);
    ASSERT_NE(gone, -1);
    const uint32_t cellPixel = ReadPixel(*zq::GraphImage(cells[1]), 50, 66);
    const uint32_t singlePixel = ReadPixel(*zq::GraphImage(single), 37, 14);
    for (int graph : {cells[0], cells[1], cells[2], gone, single}) FillGraphColor(graph, 255, 0, 255, 0);
    std::filesystem::remove(scratch_ / "GAZUMO" / "gone.bmp");
    const size_t mark = ReadLog().size();
    ASSERT_EQ(zq::ReloadAllGraphs(), 0);
    ExpectLogged(mark, ShiftJis("グラフィックを復帰します"));
    EXPECT_EQ(ReadPixel(*zq::GraphImage(cells[1]), 50, 66), cellPixel);
    EXPECT_EQ(ReadPixel(*zq::GraphImage(cells[0]), 0, 0), ScreenColor(0, 255, 0));
    EXPECT_EQ(ReadPixel(*zq::GraphImage(single), 37, 14), singlePixel);
    EXPECT_EQ(ReadPixel(*zq::GraphImage(gone), 0, 0), ScreenColor(255, 0, 255));
}

// Loads that still share their file's store keep sharing it through a restore: their pixels are
// the file's already, and a reload would give each its own copy.
TEST_F(GraphFileTest, RestoreLeavesSharedFilePixelsShared) {
    const int twins[2] = {LoadGraphFile("GAZUMO\\quluma.bmp", 0), LoadGraphFile("GAZUMO\\quluma.bmp", 0)};
    ASSERT_NE(twins[0], -1);
    ASSERT_EQ(zq::GraphImage(twins[0])->base, zq::GraphImage(twins[1])->base);
    const uint32_t filePixel = ReadPixel(*zq::GraphImage(twins[0]), 37, 14);
    ASSERT_EQ(zq::ReloadAllGraphs(), 0);
    EXPECT_EQ(zq::GraphImage(twins[0])->base, zq::GraphImage(twins[1])->base);
    EXPECT_EQ(ReadPixel(*zq::GraphImage(twins[1]), 37, 14), filePixel);
}

// The 8-bit components of a graph's pixel, in its picture's layout, as 0xAARRGGBB.
uint32_t GraphArgb(int graph, int x, int y) {
    const MEMIMG &image = *zq::GraphImage(graph);
    int r = 0, g = 0, b = 0, a = 255;
    zq::UnpackColor(zq::MemImgPixelFormat(image.base->colorType, image.base->hasAlpha != 0, false),
                    ReadPixel(image, x, y), &r, &g, &b, &a);
    return uint32_t(a) << 24 | uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b);
}

// An 8 x 4 DXT3 DDS of two blocks: the left one blue with explicit alpha 8 (136), the right one
// red and opaque.
void WriteDxt3Dds(const char *path) {
    std::string file(4 + 124 + 32, '\0');
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) file[at + i] = char(v >> (8 * i));
    };
    std::memcpy(&file[0], "DDS ", 4);
    put32(4, 124);
    put32(8, 0x1007);  // caps, height, width, pixel format
    put32(12, 4);
    put32(16, 8);
    put32(4 + 72, 32);
    put32(4 + 76, 4);  // four-character code
    std::memcpy(&file[4 + 80], "DXT3", 4);
    put32(4 + 104, 0x1000);
    char *block = &file[128];
    std::memset(block, 0x88, 8);  // alpha 8 in every nibble
    block[8] = 0x1F;              // c0 = pure blue, indices 0
    std::memset(block + 16, 0xFF, 8);
    block[16 + 9] = char(0xF8);   // c0 = pure red
    std::ofstream(path, std::ios::binary) << file;
}

// DXT DDS files as ImageMagick writes them (DXT1 at an odd size, DXT5 with a mip chain) and a DXT3
// file load as alpha graphs of their whole size, decoded from the top level.
TEST_F(GraphFileTest, BlockCompressedDdsFilesBecomeGraphs) {
    const std::filesystem::path data = source_ / "tests" / "graphics" / "data";
    std::filesystem::copy_file(data / "dxt1_13x7.dds", "dxt1.dds");
    std::filesystem::copy_file(data / "dxt5_16x8_mips.dds", "dxt5.dds");
    WriteDxt3Dds("dxt3.dds");
    struct Case {
        const char *file;
        int width, height;
        int x, y;
        uint32_t argb;        // pure colors survive the 16-bit picture unchanged
        uint32_t cornerArgb;  // the bottom-right pixel
    };
    const Case cases[] = {
        {"dxt1.dds", 13, 7, 0, 0, 0xFF0000FF, 0xFFFF0000},
        {"dxt5.dds", 16, 8, 1, 1, 0x7F0000FF, 0xFFFF0000},
        {"dxt3.dds", 8, 4, 2, 3, 0x880000FF, 0xFFFF0000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        const int graph = LoadGraphFile(c.file, 0);
        ASSERT_NE(graph, -1);
        EXPECT_EQ(zq::GraphFromHandle(graph)->width, c.width);
        EXPECT_EQ(zq::GraphFromHandle(graph)->height, c.height);
        EXPECT_EQ(zq::GraphImage(graph)->base->hasAlpha, 1);
        EXPECT_EQ(GraphArgb(graph, c.x, c.y), c.argb);
        EXPECT_EQ(GraphArgb(graph, c.width - 1, c.height - 1), c.cornerArgb);
    }
}

// Loads of one file share one pixel store (with its skip table) while nothing writes into them;
// a graph that is written into - by a fill, a screen copy, a refill or a cut of it - takes a copy
// first, so the other loads keep the file's pixels.
TEST_F(GraphFileTest, LoadsOfOneFileShareTheirPixelsUntilOneIsWritten) {
    struct Writer {
        const char *name;
        void (*write)(int graph);
    };
    const Writer writers[] = {
        {"fill", [](int graph) { ASSERT_EQ(FillGraphColor(graph, 0, 0, 255, 0), 0); }},
        {"screen copy",
         [](int graph) {
             SetDrawTarget(SCREEN_BACK);
             SetBackgroundColor(0, 0, 255);
             ClearDrawTarget();
             int width = 0, height = 0;
             GetGraphSize(graph, &width, &height);
             ASSERT_EQ(GetDrawScreenGraph(0, 0, width, height, graph), 0);
         }},
        {"refill",
         [](int graph) {
             Image blue;
             int width = 0, height = 0;
             GetGraphSize(graph, &width, &height);
             ASSERT_EQ(zq::CreateImageXRGB8(width, height, blue.get()), 0);
             for (int y = 0; y < height; ++y)
                 for (int x = 0; x < width; ++x) zq::SetImagePixel(blue.get(), x, y, 0, 0, 255, 255);
             ASSERT_EQ(RefillGraphFromImage(blue.get(), nullptr, graph), 0);
         }},
        {"cell fill",
         [](int graph) {
             const int cell = CutGraph(0, 0, 10, 10, graph);
             ASSERT_NE(cell, -1);
             ASSERT_EQ(FillGraphColor(cell, 0, 0, 255, 0), 0);
             ReleaseGraph(cell);
         }},
    };
    SetTransparentColor(0, 255, 0);
    for (const Writer &w : writers) {
        for (int written = 0; written < 3; ++written) {
            SCOPED_TRACE(std::string(w.name) + ", load " + std::to_string(written));
            int graphs[3];
            for (int &g : graphs) g = LoadGraphFile("GAZUMO\\quluma.bmp", 0);
            for (int g : graphs) ASSERT_NE(g, -1);
            const uint32_t filePixel = ReadPixel(*zq::GraphImage(graphs[0]), 3, 3);
            ASSERT_NE(filePixel, ScreenColor(0, 0, 255));
            for (int g = 1; g < 3; ++g) {
                EXPECT_EQ(zq::GraphImage(graphs[g])->base, zq::GraphImage(graphs[0])->base);
                EXPECT_NE(zq::GraphFromHandle(graphs[g])->picture, zq::GraphFromHandle(graphs[0])->picture);
            }
            EXPECT_EQ(zq::GraphImage(graphs[0])->base->skipValid, 1);
            w.write(graphs[written]);
            EXPECT_EQ(ReadPixel(*zq::GraphImage(graphs[written]), 3, 3), ScreenColor(0, 0, 255));
            for (int g = 0; g < 3; ++g) {
                if (g == written) continue;
                EXPECT_EQ(ReadPixel(*zq::GraphImage(graphs[g]), 3, 3), filePixel);
                EXPECT_NE(zq::GraphImage(graphs[g])->base, zq::GraphImage(graphs[written])->base);
                EXPECT_EQ(zq::GraphImage(graphs[g])->base->skipValid, 1);
            }
            // A later load shares the file's pixels, not what was written.
            const int later = LoadGraphFile("GAZUMO\\quluma.bmp", 0);
            EXPECT_EQ(ReadPixel(*zq::GraphImage(later), 3, 3), filePixel);
            ReleaseGraph(later);
            for (int g : graphs) ReleaseGraph(g);
            EXPECT_EQ(GraphCount(), 0);
        }
    }
}

// A store is shared only by loads of the same bytes made the same way: a file changed between
// loads, another key color, another depth or a drawable graph each get a picture of their own.
TEST_F(GraphFileTest, LoadsShareOnlyTheSameBytesMadeTheSameWay) {
    std::filesystem::copy_file(scratch_ / "GAZUMO" / "he.bmp", scratch_ / "GAZUMO" / "pic.bmp");
    SetTransparentColor(0, 255, 0);
    const int first = LoadGraphFile("GAZUMO\\pic.bmp", 0);
    ASSERT_NE(first, -1);
    const MEMIMG &shared = *zq::GraphImage(first);
    struct Case {
        const char *name;
        void (*change)(const std::filesystem::path &folder);
        void (*undo)();
    };
    const Case cases[] = {
        {"same", [](const std::filesystem::path &) {}, [] {}},
        {"file changed",
         [](const std::filesystem::path &folder) {
             std::filesystem::copy_file(folder / "he-2.bmp", folder / "pic.bmp",
                                        std::filesystem::copy_options::overwrite_existing);
         },
         [] {}},
        {"alpha file beside",
         [](const std::filesystem::path &folder) { std::filesystem::copy_file(folder / "he.bmp", folder / "pic_a.bmp"); },
         [] {}},
        {"key color", [](const std::filesystem::path &) { SetTransparentColor(255, 0, 255); },
         [] { SetTransparentColor(0, 255, 0); }},
        {"depth", [](const std::filesystem::path &) { SetGraphMakingDepth(32); }, [] { SetGraphMakingDepth(0); }},
        {"drawable", [](const std::filesystem::path &) { SetGraphMakingDrawable(1); },
         [] { SetGraphMakingDrawable(0); }},
    };
    const std::filesystem::path folder = scratch_ / "GAZUMO";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::copy_file(folder / "he.bmp", folder / "pic.bmp", std::filesystem::copy_options::overwrite_existing);
        std::filesystem::remove(folder / "pic_a.bmp");
        c.change(folder);
        const int again = LoadGraphFile("GAZUMO\\pic.bmp", 0);
        c.undo();
        ASSERT_NE(again, -1);
        const bool same = std::string(c.name) == "same";
        EXPECT_EQ(zq::GraphImage(again)->base == shared.base, same);
        if (std::string(c.name) == "file changed") {
            bool differs = false;
            const MEMIMG &image = *zq::GraphImage(again);
            for (int y = 0; y < image.height; ++y)
                for (int x = 0; x < image.width; ++x) differs = differs || ReadPixel(image, x, y) != ReadPixel(shared, x, y);
            EXPECT_TRUE(differs);
        }
        ReleaseGraph(again);
    }
}

// The software renderer keeps its pictures through a device restore: what the program drew into a
// graph loaded from a file stays, and the restore hook does not run.
int restoreHookRuns = 0;
TEST_F(GraphFileTest, SoftwareRestoreKeepsWhatWasDrawn) {
    const int graph = LoadGraphFile("GAZUMO\\quluma.bmp", 0);
    ASSERT_NE(graph, -1);
    FillGraphColor(graph, 0, 0, 255, 0);
    ASSERT_EQ(RestoreGraphicsDevice(), 0);
    EXPECT_EQ(ReadPixel(*zq::GraphImage(graph), 3, 3), ScreenColor(0, 0, 255));
    restoreHookRuns = 0;
    SetGraphicsRestoreHook([] { return ++restoreHookRuns, 0; });
    ASSERT_EQ(RestoreGraphicsDevice(), 0);
    EXPECT_EQ(restoreHookRuns, 0);
    SetGraphicsRestoreHook(nullptr);
}

}  // namespace
