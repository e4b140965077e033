// Graphs through the public header alone: made from images, memory blocks, cuts and cells, refilled,
// sized; a drawable graph used as a draw target and then drawn to the screen; a blend graph driving
// SetBlendImage; and every new operation refusing stale, foreign and made-up handles and bad records.
#include "api_fixture.h"

namespace {

using GraphsApiTest = PublicApiTest;

struct Size {
    int width, height;
    bool operator==(const Size &) const = default;
};

Size GraphSize(int handle) {
    Size size = {-1, -1};
    GetGraphSize(handle, &size.width, &size.height);
    return size;
}

TEST_F(GraphsApiTest, GraphsFromImagesMemoryCutsAndCells) {
    StandardImage image = {};
    FillImage(&image, 30, 20, 200, 10, 10);
    const int graph = MakeGraphFromImage(&image, nullptr);
    ASSERT_NE(graph, -1);
    EXPECT_EQ(GraphSize(graph), (Size{30, 20}));
    EXPECT_EQ(GetGraphSize(graph, nullptr, nullptr), 0);

    EXPECT_EQ(GraphSize(CutGraph(5, 5, 10, 10, graph)), (Size{10, 10}));
    EXPECT_EQ(GraphSize(CutGraph(25, 15, 10, 10, graph)), (Size{5, 5}));  // cut to the parent

    int cells[3] = {-1, -1, -1};
    ASSERT_EQ(CreateDivGraphFromGraphImage(&image, nullptr, 3, 3, 1, 10, 20, cells, 0), 0);
    for (int cell : cells) EXPECT_EQ(GraphSize(cell), (Size{10, 20}));

    StandardImage other = {};
    FillImage(&other, 30, 20, 0, 0, 255);
    EXPECT_EQ(RefillGraphFromImage(&other, nullptr, graph), 0);
    ReleaseImage(&other);
    FillImage(&other, 29, 20, 0, 0, 255);
    EXPECT_EQ(RefillGraphFromImage(&other, nullptr, graph), -1);
    ReleaseImage(&other);
    ReleaseImage(&image);

    const std::vector<uint8_t> bytes = AssetBytes("hito.bmp");
    StandardImage decoded = {};
    ASSERT_EQ(LoadImage(nullptr, bytes.data(), int(bytes.size()), 1, 0, &decoded), 0);
    const int fromMemory = LoadGraphFromMemory(bytes.data(), int(bytes.size()));
    EXPECT_EQ(GraphSize(fromMemory), (Size{decoded.width, decoded.height}));
    ReleaseImage(&decoded);
}

TEST_F(GraphsApiTest, StaleForeignAndMadeUpHandlesAndBadRecordsFail) {
    StandardImage image = {};
    FillImage(&image, 8, 8, 1, 2, 3);
    const int released = MakeGraphFromImage(&image, nullptr);
    ReleaseGraph(released);
    const int font = CreateFontToHandle(nullptr, 16, -1, -1, -1, -1, 0, -1, -1);
    for (int handle : {released, font, -1, 0, 12345}) {
        SCOPED_TRACE(handle);
        EXPECT_EQ(GetGraphSize(handle, nullptr, nullptr), -1);
        EXPECT_EQ(CutGraph(0, 0, 4, 4, handle), -1);
        EXPECT_EQ(RefillGraphFromImage(&image, nullptr, handle), -1);
        EXPECT_EQ(SetGraphRestoreSource(handle, "x.bmp", -1), -1);
    }
    // Records that do not describe readable pixels.
    StandardImage noPixels = image, noSize = image, shortRows = image;
    noPixels.pixels = nullptr;
    noSize.width = -3;
    shortRows.pitch = 4;
    for (StandardImage *bad : {&noPixels, &noSize, &shortRows, static_cast<StandardImage *>(nullptr)}) {
        EXPECT_EQ(MakeGraphFromImage(bad, nullptr), -1);
        EXPECT_EQ(MakeGraphFromImage(&image, bad == nullptr ? &noPixels : bad), -1);
    }
    int cells[2];
    EXPECT_EQ(CreateDivGraphFromGraphImage(&image, nullptr, 2, 2, 1, 4, 8, nullptr, 0), -1);
    EXPECT_EQ(CreateDivGraphFromGraphImage(&shortRows, nullptr, 2, 2, 1, 4, 8, cells, 0), -1);
    EXPECT_EQ(MakeEmptyGraph(0, 5, 0), -1);
    EXPECT_EQ(MakeEmptyGraph(5, -1, 0), -1);
    ReleaseImage(&image);

    const std::vector<uint8_t> bytes = AssetBytes("hito.bmp");
    const std::string failed = Sjis("右記のグラフィックファイルのロードに失敗しました");
    EXPECT_EQ(LoadGraphFromMemory(nullptr, 10), -1);
    EXPECT_EQ(LoadGraphFromMemory(bytes.data(), 0), -1);
    EXPECT_EQ(LoadGraphFromMemory(bytes.data(), -1), -1);
    std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + long(bytes.size() / 2));
    EXPECT_EQ(LoadGraphFromMemory(cut.data(), int(cut.size())), -1);
    EXPECT_NE(Log().find(failed), std::string::npos);

    for (int bits : {8, 24, -16}) EXPECT_EQ(SetGraphMakingDepth(bits), -1) << bits;
    EXPECT_EQ(SetGraphMakingDrawable(2), -1);
    EXPECT_EQ(SetGraphMakingAlpha(-1), -1);
    EXPECT_EQ(SetGraphMakingBlend(7), -1);
}

// A drawable graph takes draws as a draw target, then is drawn to the screen like any graph.
TEST_F(GraphsApiTest, DrawableGraphIsADrawTargetAndIsDrawnToTheScreen) {
    StandardImage red = {};
    FillImage(&red, 10, 10, 255, 0, 0);
    const int sprite = MakeGraphFromImage(&red, nullptr);
    ReleaseImage(&red);
    const int plain = MakeEmptyGraph(40, 30, 0);
    EXPECT_EQ(SetDrawTarget(plain), -1);  // not made drawable

    ASSERT_EQ(SetGraphMakingDrawable(1), 0);
    const int canvas = MakeEmptyGraph(40, 30, 0);
    ASSERT_EQ(SetGraphMakingDrawable(0), 0);
    ASSERT_NE(canvas, -1);
    ASSERT_EQ(SetDrawTarget(canvas), 0);
    ASSERT_EQ(DrawGraphAt(5, 5, sprite, 0), 0);
    EXPECT_EQ(TargetPixel(6, 6), 0xFF0000u);

    ASSERT_EQ(SetDrawTarget(SCREEN_BACK), 0);
    ClearDrawTarget();
    ASSERT_EQ(DrawGraphAt(100, 100, canvas, 0), 0);
    EXPECT_EQ(TargetPixel(110, 110), 0xFF0000u);  // the sprite inside the canvas
    EXPECT_EQ(TargetPixel(101, 101), 0x000000u);  // the canvas around it
    EXPECT_EQ(TargetPixel(120, 120), 0x000000u);
    EXPECT_EQ(FlipScreen(), 0);
}

// A blend graph made with the blend setting weights every graph draw through SetBlendImage: white
// drawn over black through weights 0 on the left and 255 on the right comes out differently on the
// two sides, and evenly once the blend image is turned off.
TEST_F(GraphsApiTest, BlendGraphDrivesSetBlendImage) {
    StandardImage weights = {};
    ASSERT_EQ(CreateImageXRGB8(100, 10, &weights), 0);
    for (int y = 0; y < 10; ++y)
        for (int x = 50; x < 100; ++x) SetImagePixel(&weights, x, y, 255, 255, 255, 255);
    ASSERT_EQ(SetGraphMakingBlend(1), 0);
    const int blend = MakeGraphFromImage(&weights, nullptr);
    ASSERT_EQ(SetGraphMakingBlend(0), 0);
    ReleaseImage(&weights);
    ASSERT_NE(blend, -1);

    StandardImage white = {};
    FillImage(&white, 100, 10, 255, 255, 255);
    const int sprite = MakeGraphFromImage(&white, nullptr);
    ReleaseImage(&white);
    EXPECT_EQ(SetBlendImage(sprite, 128, 0), -1);  // not a blend graph

    ASSERT_EQ(SetBlendImage(blend, 128, 0), 0);
    ClearDrawTarget();
    ASSERT_EQ(DrawGraphAt(0, 0, sprite, 0), 0);
    EXPECT_NE(TargetPixel(10, 5), TargetPixel(90, 5));

    ASSERT_EQ(SetBlendImage(-1, 0, 0), 0);
    ClearDrawTarget();
    ASSERT_EQ(DrawGraphAt(0, 0, sprite, 0), 0);
    EXPECT_EQ(TargetPixel(10, 5), 0xFFFFFFu);
    EXPECT_EQ(TargetPixel(90, 5), 0xFFFFFFu);
}

}  // namespace
