// The glyph service both hosts share: faces chosen through fontconfig and rendered with FreeType,
// glyphs as 1-bit bitmaps or as 17 coverage levels, in rows padded to 4 bytes.
//
// Relies on FreeType (outline loading, hinting, rendering, synthetic bold and oblique) and
// fontconfig (family matching). Files and faces live in fixed tables; nothing here uses the
// library's allocator, the two libraries keep their own memory.
#pragma once

#include <cstdint>

#include "platform/host.h"

namespace zq {

class FreeTypeGlyphs {
public:
    FreeTypeGlyphs() = default;
    ~FreeTypeGlyphs();
    FreeTypeGlyphs(const FreeTypeGlyphs &) = delete;
    FreeTypeGlyphs &operator=(const FreeTypeGlyphs &) = delete;

    int CreateFontFace(const char *name, int pixelHeight, int weight, bool italic);
    bool ReadFontMetrics(int face, FontMetrics *out);
    int RenderGlyph(int face, uint32_t unicode, GlyphFormat format, GlyphMetrics *metrics, uint8_t *buffer,
                    int bufferSize);
    void ReleaseFontFace(int face);
    // The font file and face index a family (empty: the default face) resolves to; false when none.
    bool FaceFile(const char *name, int weight, bool italic, const char **path, int *index);

    // Glyphs FreeType has rendered so far (a measure and a fetch of one glyph render it once).
    long Renderings() const { return renderings_; }
    // Font files open now: each is shared by the face ids made from it.
    int OpenFiles() const;

    static constexpr int kFaceLimit = 64;

private:
    // One open FreeType face per font file, shared by every face id made from it, each with its own
    // size: a new font of another size costs a size request, not a reopened and reparsed file.
    // A file closes with its last face id, except the one left last: it stays open as the spare
    // until a font of another file is made, because the default font is made again at every size
    // switch (the game switches twice a frame) and reopening its file costs twenty times the rest.
    // Every face id may use a file of its own.
    static constexpr int kFileLimit = kFaceLimit;
    static constexpr int kPathSize = 4096;
    struct File {
        void *ftFace;       // FT_Face; null while the entry is free
        char path[kPathSize];
        int index;
        int users;          // face ids made from it
        // The glyph the face's slot holds rendered: the face id, character and format, so that the
        // second call for one glyph (measure, then fetch) does not render it again.
        int lastFace;
        uint32_t lastUnicode;
        GlyphFormat lastFormat;
        void *lastBitmap;   // FT_Glyph: that glyph's bitmap; null when none
        int lastAdvance;    // its advance in whole pixels
    };
    // The glyphs a size has loaded (hinted, and made bold or oblique where asked), as outlines,
    // by character and format: a font made again at a size it had renders from these, without
    // loading and hinting each glyph again.
    struct GlyphStore;
    // A size whose face id was released, kept with its glyphs for a face of the same file, size,
    // boldness and slant: the default font is made again at each of the game's size switches.
    struct KeptSize {
        int file = -1;      // -1 while the entry is free
        int pixelHeight = 0;
        bool embolden = false, oblique = false;
        void *ftSize = nullptr;
        FontMetrics metrics = {};
        GlyphStore *glyphs = nullptr;
        long released = 0;  // order of release, the oldest goes first
    };
    static constexpr int kKeptSizes = 8;
    static constexpr int kKeptGlyphsPerSize = 1024;
    KeptSize kept_[kKeptSizes] = {};
    long releases_ = 0;
    // The kept sizes of a file, released: before the file closes, which would free them.
    void DropKeptSizes(int fileId);
    void DropKeptSize(KeptSize &kept);
    struct Face {
        int file;           // the files_ entry
        void *ftSize;       // FT_Size of this face id on its file's face; null while the entry is free
        bool embolden;      // bold asked of a face that has none
        bool oblique;       // italic asked of a face that has none
        FontMetrics metrics;
        int pixelHeight;
        GlyphStore *glyphs;
    };
    Face *FaceAt(int face);
    bool Start();
    // The open file for a path and index, opening it when needed; -1 when it cannot be opened.
    int OpenFile(const char *path, int index);
    // A file without face ids becomes the spare; the spare it replaces is closed.
    void LeaveFile(int fileId);
    void CloseSpareFile();
    // fontconfig's choice of file for a family, weight and slant, remembered: the default font is
    // made again whenever its size changes, and matching costs more than the rest of it.
    bool FindFaceFile(const char *family, int weight, bool italic, const char **path, int *index);
    // Coverage 0..255 of a FreeType bitmap with `grays` levels to the 17 levels, by table.
    const uint8_t *LevelTable(int grays);

    static constexpr int kMatchMemory = 8;
    struct Match {
        char family[256];
        int weight;
        bool italic;
        char path[kPathSize];
        int index;
    };
    Match matches_[kMatchMemory] = {};
    int matchCount_ = 0;
    int nextMatch_ = 0;

    void *library_ = nullptr;  // FT_Library
    File files_[kFileLimit] = {};
    int spareFile_ = -1;       // the open file no face id uses, or -1
    Face faces_[kFaceLimit] = {};
    long renderings_ = 0;
    int levelGrays_ = 0;       // the gray count levels_ was made for
    uint8_t levels_[256] = {};
};

// The one service of the process, started on first use.
FreeTypeGlyphs &SharedGlyphService();

// The face that an empty name asks for: a Japanese monospace gothic.
constexpr const char *kDefaultFaceFamily = "IPAGothic";

}  // namespace zq
