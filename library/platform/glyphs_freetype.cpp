// The glyph service on FreeType and fontconfig: family matching, cell-height sizing, synthetic bold
// and oblique for faces without them, and glyph bitmaps in the two formats the font cache reads.
#include "platform/glyphs_freetype.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SIZES_H
#include FT_SYNTHESIS_H
#include FT_GLYPH_H

#include <cstring>
#include <unordered_map>

namespace zq {
namespace {

// The test uses the weight asked for, but CreateFontFace only emboldens when the matched file's
// style flags do not already say bold.
constexpr int kBoldWeight = 600;        // weights from here up are drawn bold

// Rounds a 26.6 value to whole pixels.
int Pixels(FT_Pos value) { return static_cast<int>((value + 32) >> 6); }
// Rounds up instead. For 65 (just over one pixel), PixelsUp gives (65 + 63) >> 6 = 2, while Pixels
// gives (65 + 32) >> 6 = 1.
int PixelsUp(FT_Pos value) { return static_cast<int>((value + 63) >> 6); }

// The font file and face index fontconfig chooses for a family, weight and slant; false when none.
bool MatchFace(const char *family, int weight, bool italic, char *path, int pathSize, int *index) {
    FcPattern *pattern = FcPatternCreate();
    if (pattern == nullptr) return false;
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8 *>(family));
    FcPatternAddInteger(pattern, FC_WEIGHT, FcWeightFromOpenType(weight));
    FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    // Config substitution, then default substitution, must both run before FcFontMatch, or the
    // match would see only the three properties set here.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern *match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    if (match == nullptr) return false;
    FcChar8 *file = nullptr;
    // The file string belongs to match, so it is copied before match is destroyed. A path that
    // would not fit in pathSize with its terminator counts as no match.
    bool found = FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file != nullptr &&
                 std::strlen(reinterpret_cast<const char *>(file)) < static_cast<size_t>(pathSize);
    if (found) {
        std::strcpy(path, reinterpret_cast<const char *>(file));
        // A match without an index means the first face in the file.
        if (FcPatternGetInteger(match, FC_INDEX, 0, index) != FcResultMatch) *index = 0;
    }
    FcPatternDestroy(match);
    return found;
}

}  // namespace

// Outlines by character and format (the character in the high bits, 1 for the 1-bit format).
struct FreeTypeGlyphs::GlyphStore {
    // One stored outline and its advance in whole pixels. The store owns the outline, and its
    // destructor frees it.
    struct Kept {
        FT_Glyph outline;
        int advance;
    };
    // Keys look like this: 'A' (65) gives 130 for the normal format and 131 for the 1-bit one, so
    // both renderings of a character can be kept.
    std::unordered_map<uint64_t, Kept> glyphs;
    ~GlyphStore() {
        for (auto &entry : glyphs) FT_Done_Glyph(entry.second.outline);
    }
};

FreeTypeGlyphs &SharedGlyphService() {
    // Built on the first call and destroyed at program exit; every caller shares this one
    // instance.
    static FreeTypeGlyphs service;
    return service;
}

FreeTypeGlyphs::~FreeTypeGlyphs() {
    // Releasing faces moves their sizes into kept_. Those sizes are freed before their FT_Face,
    // because FT_Done_Face also frees the sizes it owns.
    for (int i = 0; i < kFaceLimit; ++i) ReleaseFontFace(i);
    for (KeptSize &kept : kept_) {
        if (kept.file >= 0) DropKeptSize(kept);
    }
    for (File &file : files_) {
        if (file.lastBitmap != nullptr) FT_Done_Glyph(static_cast<FT_Glyph>(file.lastBitmap));
        if (file.ftFace != nullptr) FT_Done_Face(static_cast<FT_Face>(file.ftFace));
    }
    if (library_ == nullptr) return;
    FT_Done_FreeType(static_cast<FT_Library>(library_));
    FcFini();  // fontconfig's configuration and caches, kept from the first match to the end
}

bool FreeTypeGlyphs::Start() {
    // Calling this again is harmless; library_ is set only once both libraries have started.
    if (library_ != nullptr) return true;
    if (!FcInit()) return false;
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0) return false;
    library_ = library;
    return true;
}

bool FreeTypeGlyphs::FindFaceFile(const char *family, int weight, bool italic, const char **path, int *index) {
    // Longer families are refused, so the later strcpy into the match slot always fits.
    if (std::strlen(family) >= sizeof matches_[0].family) return false;
    for (int i = 0; i < matchCount_; ++i) {
        const Match &m = matches_[i];
        if (m.weight == weight && m.italic == italic && std::strcmp(m.family, family) == 0) {
            *path = m.path;
            *index = m.index;
            return true;
        }
    }
    // On a miss, matches_ is filled round-robin: with a memory of 4, the fifth new match
    // overwrites slot 0. When MatchFace fails, it writes nothing and the slot keeps its old entry.
    Match &m = matches_[nextMatch_];
    if (!MatchFace(family, weight, italic, m.path, sizeof m.path, &m.index)) return false;
    std::strcpy(m.family, family);
    m.weight = weight;
    m.italic = italic;
    nextMatch_ = (nextMatch_ + 1) % kMatchMemory;
    if (matchCount_ < kMatchMemory) ++matchCount_;
    *path = m.path;
    *index = m.index;
    return true;
}

bool FreeTypeGlyphs::FaceFile(const char *name, int weight, bool italic, const char **path, int *index) {
    if (!Start()) return false;
    return FindFaceFile(name == nullptr || name[0] == '\0' ? kDefaultFaceFamily : name, weight, italic, path, index);
}

// An open file with the same path and face index is shared. If that file was the spare, it is
// reclaimed, so CloseSpareFile will not close it. Users are not counted here; the caller adds
// them.
int FreeTypeGlyphs::OpenFile(const char *path, int index) {
    for (int i = 0; i < kFileLimit; ++i) {
        const File &file = files_[i];
        if (file.ftFace != nullptr && file.index == index && std::strcmp(file.path, path) == 0) {
            if (i == spareFile_) spareFile_ = -1;
            return i;
        }
    }
    // Closing the spare first frees its slot when every slot is taken.
    CloseSpareFile();
    int unused = -1;
    for (int i = 0; i < kFileLimit && unused < 0; ++i) {
        if (files_[i].ftFace == nullptr) unused = i;
    }
    if (unused < 0 || std::strlen(path) >= sizeof files_[0].path) return -1;
    File &file = files_[unused];
    file = File{};
    FT_Face ftFace = nullptr;
    if (FT_New_Face(static_cast<FT_Library>(library_), path, index, &ftFace) != 0) return -1;
    // Files without scalable outlines are refused, because faces are sized by cell height and
    // rendered from outlines.
    if (!FT_IS_SCALABLE(ftFace)) {
        FT_Done_Face(ftFace);
        return -1;
    }
    file.ftFace = ftFace;
    std::strcpy(file.path, path);
    file.index = index;
    // -1 marks that this file holds no cached rendering yet.
    file.lastFace = -1;
    return unused;
}

int FreeTypeGlyphs::OpenFiles() const {
    int open = 0;
    for (const File &file : files_) open += file.ftFace != nullptr;
    return open;
}

void FreeTypeGlyphs::CloseSpareFile() {
    if (spareFile_ < 0) return;
    const int fileId = spareFile_;
    File &file = files_[fileId];
    spareFile_ = -1;
    // A spare that has gained users again is only unmarked, not closed.
    if (file.ftFace == nullptr || file.users > 0) return;
    // The file's kept sizes go first, because FT_Done_Face would free them too.
    DropKeptSizes(fileId);
    if (file.lastBitmap != nullptr) FT_Done_Glyph(static_cast<FT_Glyph>(file.lastBitmap));
    FT_Done_Face(static_cast<FT_Face>(file.ftFace));
    file = File{};
}

// Frees the size and its glyph store, whose destructor frees the outlines, then resets the slot to
// its default.
void FreeTypeGlyphs::DropKeptSize(KeptSize &kept) {
    FT_Done_Size(static_cast<FT_Size>(kept.ftSize));
    delete kept.glyphs;
    kept = KeptSize{};
}

void FreeTypeGlyphs::DropKeptSizes(int fileId) {
    for (KeptSize &kept : kept_) {
        if (kept.file == fileId) DropKeptSize(kept);
    }
}

// When a file has no users left, it becomes the one spare and the previous spare is closed. This
// way at most one unused file stays open for a face that is made again soon.
void FreeTypeGlyphs::LeaveFile(int fileId) {
    if (files_[fileId].users > 0 || fileId == spareFile_) return;
    CloseSpareFile();
    spareFile_ = fileId;
}

FreeTypeGlyphs::Face *FreeTypeGlyphs::FaceAt(int face) {
    // A face slot is in use exactly when its ftSize is set.
    if (face < 0 || face >= kFaceLimit || faces_[face].ftSize == nullptr) return nullptr;
    return &faces_[face];
}

int FreeTypeGlyphs::CreateFontFace(const char *name, int pixelHeight, int weight, bool italic) {
    if (pixelHeight <= 0 || !Start()) return -1;
    int id = 0;
    while (id < kFaceLimit && faces_[id].ftSize != nullptr) ++id;
    if (id == kFaceLimit) return -1;

    const char *path = nullptr;
    int index = 0;
    const char *family = (name == nullptr || name[0] == '\0') ? kDefaultFaceFamily : name;
    if (!FindFaceFile(family, weight, italic, &path, &index)) return -1;
    const int fileId = OpenFile(path, index);
    if (fileId < 0) return -1;
    File &file = files_[fileId];
    FT_Face ftFace = static_cast<FT_Face>(file.ftFace);
    // For example, weight 700 with a regular file gives synthetic bold; with a bold file it does
    // not.
    const bool embolden = weight >= kBoldWeight && !(ftFace->style_flags & FT_STYLE_FLAG_BOLD);
    const bool oblique = italic && !(ftFace->style_flags & FT_STYLE_FLAG_ITALIC);
    Face &face = faces_[id];
    // A kept size of the same file, height and synthesis is moved into the face, with its metrics
    // and stored outlines, and its slot is emptied.
    for (KeptSize &kept : kept_) {
        if (kept.file == fileId && kept.pixelHeight == pixelHeight && kept.embolden == embolden &&
            kept.oblique == oblique) {
            file.users += 1;
            face = Face{fileId, kept.ftSize, embolden, oblique, kept.metrics, pixelHeight, kept.glyphs};
            kept = KeptSize{};
            return id;
        }
    }
    FT_Size size = nullptr;
    if (FT_New_Size(ftFace, &size) != 0) {
        // Users were not yet counted, so leaving the file may make it the spare.
        LeaveFile(fileId);
        return -1;
    }
    // The cell height, ascent plus descent, is the size asked for.
    FT_Size_RequestRec request = {FT_SIZE_REQUEST_TYPE_CELL, 0, static_cast<FT_Long>(pixelHeight) * 64, 0, 0};
    // FT_Request_Size sets the face's active size, so the new size is activated first.
    if (FT_Activate_Size(size) != 0 || FT_Request_Size(ftFace, &request) != 0) {
        FT_Done_Size(size);
        LeaveFile(fileId);
        return -1;
    }
    file.users += 1;
    face.file = fileId;
    face.ftSize = size;
    face.embolden = embolden;
    face.oblique = oblique;
    face.pixelHeight = pixelHeight;
    face.glyphs = new GlyphStore;
    const FT_Size_Metrics &m = size->metrics;
    face.metrics.ascent = Pixels(m.ascender);
    face.metrics.height = pixelHeight;
    // Synthetic bold widens every glyph by the strength FreeType uses, a 24th of the em.
    const int boldExtra = face.embolden ? PixelsUp(FT_MulFix(ftFace->units_per_EM, m.y_scale) / 24) : 0;
    // boldExtra at a 16-pixel em: 1024 in 26.6 / 24 = 42, then PixelsUp(42) = 1, so one pixel is
    // added.
    face.metrics.maxAdvance = Pixels(m.max_advance) + boldExtra;
    return id;
}

bool FreeTypeGlyphs::ReadFontMetrics(int face, FontMetrics *out) {
    Face *f = FaceAt(face);
    if (f == nullptr) return false;
    *out = f->metrics;
    return true;
}

const uint8_t *FreeTypeGlyphs::LevelTable(int grays) {
    if (grays != levelGrays_) {
        // Gray values are scaled to 0..16 with rounding. With grays 255, v = 128 gives (2048 +
        // 127) / 255 = 8, and v = 255 gives 16. The table is rebuilt only when grays changes.
        for (int v = 0; v < 256; ++v) levels_[v] = static_cast<uint8_t>((v * 16 + grays / 2) / grays);
        levelGrays_ = grays;
    }
    return levels_;
}

// Returns the byte size of the packed bitmap, or 0 for an empty glyph, or -1 on failure. If buffer
// is null or too small, nothing is written, so a caller can ask for the size first. Each file
// caches its last rendering, so a second call for the same glyph does not render it again.
int FreeTypeGlyphs::RenderGlyph(int face, uint32_t unicode, GlyphFormat format, GlyphMetrics *metrics,
                                uint8_t *buffer, int bufferSize) {
    Face *f = FaceAt(face);
    if (f == nullptr) return -1;
    File &file = files_[f->file];
    FT_Face ftFace = static_cast<FT_Face>(file.ftFace);
    const bool mono = format == GlyphFormat::Mono;
    if (file.lastFace != face || file.lastUnicode != unicode || file.lastFormat != format) {
        // The cache is marked empty first, so a failure below cannot leave the old bitmap
        // answering for the new key.
        file.lastFace = -1;
        // The outline from the size's store, or loaded (and kept) now; then rendered.
        const uint64_t key = static_cast<uint64_t>(unicode) << 1 | (mono ? 1 : 0);
        auto kept = f->glyphs->glyphs.find(key);
        FT_Glyph outline = nullptr, temporary = nullptr;
        int advance = 0;
        if (kept != f->glyphs->glyphs.end()) {
            outline = kept->second.outline;
            advance = kept->second.advance;
        } else {
            FT_GlyphSlot slot = ftFace->glyph;
            // Every face on this file shares one FT_Face, so this face's size must be active
            // before loading.
            if (FT_Activate_Size(static_cast<FT_Size>(f->ftSize)) != 0) return -1;
            const FT_Int32 load = FT_LOAD_NO_BITMAP | (mono ? FT_LOAD_TARGET_MONO : FT_LOAD_TARGET_NORMAL);
            if (FT_Load_Char(ftFace, unicode, load) != 0) return -1;
            // Synthesis changes the slot's outline before it is copied, so the stored outline
            // already includes it.
            if (f->oblique) FT_GlyphSlot_Oblique(slot);
            if (f->embolden) FT_GlyphSlot_Embolden(slot);
            if (FT_Get_Glyph(slot, &outline) != 0) return -1;
            advance = Pixels(slot->advance.x);
            // Past kKeptGlyphsPerSize, the outline is used only for this rendering and freed
            // afterwards.
            if (f->glyphs->glyphs.size() < static_cast<size_t>(kKeptGlyphsPerSize)) {
                f->glyphs->glyphs.emplace(key, GlyphStore::Kept{outline, advance});
            } else {
                temporary = outline;
            }
        }
        FT_Glyph rendered = outline;
        // With destroy set to 0, rendered is replaced by a new bitmap glyph and the outline is
        // left intact for reuse.
        const FT_Error error = FT_Glyph_To_Bitmap(&rendered, mono ? FT_RENDER_MODE_MONO : FT_RENDER_MODE_NORMAL,
                                                  nullptr, 0);
        if (temporary != nullptr) FT_Done_Glyph(temporary);
        if (error != 0) return -1;
        if (file.lastBitmap != nullptr) FT_Done_Glyph(static_cast<FT_Glyph>(file.lastBitmap));
        file.lastBitmap = rendered;
        file.lastAdvance = advance;
        // Counts only real renderings, not cache hits.
        renderings_ += 1;
        file.lastFace = face;
        file.lastUnicode = unicode;
        file.lastFormat = format;
    }

    const FT_BitmapGlyph glyph = reinterpret_cast<FT_BitmapGlyph>(file.lastBitmap);
    const FT_Bitmap &bitmap = glyph->bitmap;
    metrics->blackBoxX = static_cast<int>(bitmap.width);
    metrics->blackBoxY = static_cast<int>(bitmap.rows);
    metrics->originX = glyph->left;
    metrics->originY = glyph->top;
    metrics->advance = file.lastAdvance;
    if (bitmap.width == 0 || bitmap.rows == 0) {
        metrics->blackBoxX = metrics->blackBoxY = 0;
        return 0;
    }
    const int width = static_cast<int>(bitmap.width);
    const int rows = static_cast<int>(bitmap.rows);
    // Rows are padded to 4 bytes. A 1-bit width of 33 gives (64 / 32) * 4 = 8 bytes, and a gray
    // width of 10 gives 12.
    const int pitch = mono ? ((width + 31) / 32) * 4 : (width + 3) & ~3;
    const int size = pitch * rows;
    // For example, a gray glyph 10 wide and 12 rows needs 12 * 12 = 144 bytes.
    if (buffer == nullptr || bufferSize < size) return size;

    std::memset(buffer, 0, size);
    const uint8_t *levels = mono ? nullptr : LevelTable(bitmap.num_grays > 1 ? bitmap.num_grays - 1 : 255);
    for (int y = 0; y < rows; ++y) {
        const uint8_t *src = bitmap.buffer + static_cast<ptrdiff_t>(y) * bitmap.pitch;
        uint8_t *dst = buffer + y * pitch;
        if (mono) {
            // Only the bytes holding pixels are copied; the padding stays zero from the memset.
            std::memcpy(dst, src, (width + 7) / 8);
        } else {
            for (int x = 0; x < width; ++x) dst[x] = levels[src[x]];
        }
    }
    return size;
}

void FreeTypeGlyphs::ReleaseFontFace(int face) {
    Face *f = FaceAt(face);
    if (f == nullptr) return;
    const int fileId = f->file;
    File &file = files_[fileId];
    // The face id may be reused by a face of another size, so the file's cached rendering is
    // dropped.
    if (file.lastFace == face) file.lastFace = -1;
    file.users -= 1;
    // The size and its glyphs are kept for a face made again alike; the oldest kept one goes.
    KeptSize *slot = &kept_[0];
    for (KeptSize &kept : kept_) {
        if (kept.file < 0) {
            slot = &kept;
            break;
        }
        if (kept.released < slot->released) slot = &kept;
    }
    if (slot->file >= 0) DropKeptSize(*slot);
    *slot = KeptSize{fileId, f->pixelHeight, f->embolden, f->oblique, f->ftSize, f->metrics, f->glyphs, ++releases_};
    *f = Face{};
    LeaveFile(fileId);
}

}  // namespace zq
