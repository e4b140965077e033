/* zqlib: a 2D game library.
 *
 * The one public header: every operation and constant a program may use. The library is a flat
 * set of C-style operations on integer handles. Operations return 0 on success and -1 on failure;
 * strings are Shift-JIS (code page 932). Failures are written to "Log.txt" in the start directory
 * unless the program switches the log off.
 */
#ifndef ZQLIB_H
#define ZQLIB_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The library is built with its own symbols hidden; these declarations are what it exports. */
#if defined(__GNUC__)
#pragma GCC visibility push(default)
#endif

/* ---- Settings made before start-up, life cycle ---------------------------------------------- */

int ChangeWindowMode(int flag);                  /* 1 window, 0 full screen */
int SetScreenMode(int width, int height, int bits, int refresh);
int SetWindowTitle(const char *text);            /* Shift-JIS caption, at most 255 bytes */
/* The window's icon: a picture file (any format LoadImage reads; an alpha channel is kept), read
 * when the window opens, or at once when it is open; "" for none. 0, or -1 for a path of 260 bytes
 * or more, or when the open window's icon cannot be read (the window keeps its icon; the log says
 * why). */
int SetWindowIconFile(const char *path);
/* The window's client area as the screen enlarged by a whole number (each pixel a block, no
 * smoothing): 1 (default), 2, 3 ... up to 16, or 0 for the largest whole number that fits in 85 %
 * of the desktop's usable area (at least 1). Mouse positions stay in screen coordinates. Before
 * start-up or at any time (an open window takes the new size at once); full screen ignores it.
 * 0, or -1 for a value out of range. */
int SetWindowScale(int scale);
/* 1 lets the player switch with Alt+Enter between the window and full screen at the desktop's own
 * resolution (the picture enlarged by the largest whole number that fits, black around it, mouse
 * positions in screen coordinates); nothing is reloaded. 0 (default) leaves Alt+Enter alone. */
int SetFullScreenKey(int flag);
int InitLibrary(void);                           /* 0, or -1 on failure */
int EndLibrary(void);                            /* always 0 */
void ErrorExit(const char *message)              /* logs, shuts down, exits with -1 */
#if defined(__GNUC__)
    __attribute__((noreturn))
#endif
    ;
int ProcessMessages(void);                       /* 0 to go on, -1 when the program must end */

/* Why the last InitLibrary failed, in plain UTF-8 text for the user ("" when it did not fail).
 * The log may be off; this lets a program tell its user what went wrong. */
const char *GetStartupError(void);

/* Converts UTF-8 text to Shift-JIS for the library's operations (out always NUL-terminated).
 * 0, or -1 when characters had to be replaced or the text was cut. */
int Utf8ToShiftJis(const char *utf8, char *out, int outSize);

/* ---- Log ------------------------------------------------------------------------------------ */

int SetLogOutputEnabled(int flag);
int SetLogTimeStamp(int flag);                   /* 0 drops the "%d:" time stamps; default 1 */
int WriteLog(const char *text);                  /* always -1 */
int WriteLogLine(const char *format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;
int RaiseLogIndent(void);
int LowerLogIndent(void);

/* ---- Tracked memory ------------------------------------------------------------------------- */

void *TrackedAlloc(int size, const char *tag, int line);
void *TrackedAllocZero(int size, const char *tag, int line);
void TrackedFree(void *memory);
void *TrackedRealloc(void *memory, int size, const char *tag, int line);
void DumpAllocations(void);
int CheckAllocations(void);                      /* 0, or -1 when a damaged header was found */
/* The bytes and the number of blocks held now; either pointer may be NULL. */
int GetAllocationTotals(int *totalSize, int *blockCount);
/* watchSize: log operations on blocks of this size (negative: all); logAll: log every operation;
 * logTotals: log the totals after each operation; checkAlways: check headers on every operation. */
int SetAllocationTracking(int watchSize, int logAll, int logTotals, int checkAlways);

/* ---- Time ----------------------------------------------------------------------------------- */

int GetMillisecondCount(void);                   /* 31-bit monotonic milliseconds */

/* ---- Mouse and keyboard --------------------------------------------------------------------- */

#define MOUSE_LEFT   1
#define MOUSE_RIGHT  2
#define MOUSE_MIDDLE 4

/* Key codes: the keyboard scan codes of a Japanese 106-key layout. */
#define KEY_ESCAPE     0x01
#define KEY_1          0x02
#define KEY_2          0x03
#define KEY_3          0x04
#define KEY_4          0x05
#define KEY_5          0x06
#define KEY_6          0x07
#define KEY_7          0x08
#define KEY_8          0x09
#define KEY_9          0x0A
#define KEY_0          0x0B
#define KEY_MINUS      0x0C
#define KEY_BACK       0x0E
#define KEY_TAB        0x0F
#define KEY_Q          0x10
#define KEY_W          0x11
#define KEY_E          0x12
#define KEY_R          0x13
#define KEY_T          0x14
#define KEY_Y          0x15
#define KEY_U          0x16
#define KEY_I          0x17
#define KEY_O          0x18
#define KEY_P          0x19
#define KEY_LBRACKET   0x1A
#define KEY_RBRACKET   0x1B
#define KEY_RETURN     0x1C
#define KEY_LCONTROL   0x1D
#define KEY_A          0x1E
#define KEY_S          0x1F
#define KEY_D          0x20
#define KEY_F          0x21
#define KEY_G          0x22
#define KEY_H          0x23
#define KEY_J          0x24
#define KEY_K          0x25
#define KEY_L          0x26
#define KEY_SEMICOLON  0x27
#define KEY_LSHIFT     0x2A
#define KEY_BACKSLASH  0x2B
#define KEY_Z          0x2C
#define KEY_X          0x2D
#define KEY_C          0x2E
#define KEY_V          0x2F
#define KEY_B          0x30
#define KEY_N          0x31
#define KEY_M          0x32
#define KEY_COMMA      0x33
#define KEY_PERIOD     0x34
#define KEY_SLASH      0x35
#define KEY_RSHIFT     0x36
#define KEY_MULTIPLY   0x37
#define KEY_LALT       0x38
#define KEY_SPACE      0x39
#define KEY_CAPSLOCK   0x3A
#define KEY_F1         0x3B
#define KEY_F2         0x3C
#define KEY_F3         0x3D
#define KEY_F4         0x3E
#define KEY_F5         0x3F
#define KEY_F6         0x40
#define KEY_F7         0x41
#define KEY_F8         0x42
#define KEY_F9         0x43
#define KEY_F10        0x44
#define KEY_NUMLOCK    0x45
#define KEY_SCROLL     0x46
#define KEY_NUMPAD7    0x47
#define KEY_NUMPAD8    0x48
#define KEY_NUMPAD9    0x49
#define KEY_SUBTRACT   0x4A
#define KEY_NUMPAD4    0x4B
#define KEY_NUMPAD5    0x4C
#define KEY_NUMPAD6    0x4D
#define KEY_ADD        0x4E
#define KEY_NUMPAD1    0x4F
#define KEY_NUMPAD2    0x50
#define KEY_NUMPAD3    0x51
#define KEY_NUMPAD0    0x52
#define KEY_DECIMAL    0x53
#define KEY_F11        0x57
#define KEY_F12        0x58
#define KEY_KANA       0x70
#define KEY_CONVERT    0x79
#define KEY_NOCONVERT  0x7B
#define KEY_YEN        0x7D
#define KEY_PREVTRACK  0x90
#define KEY_AT         0x91
#define KEY_COLON      0x92
#define KEY_KANJI      0x94
#define KEY_NUMPADENTER 0x9C
#define KEY_RCONTROL   0x9D
#define KEY_DIVIDE     0xB5
#define KEY_SYSRQ      0xB7
#define KEY_RALT       0xB8
#define KEY_PAUSE      0xC5
#define KEY_HOME       0xC7
#define KEY_UP         0xC8
#define KEY_PGUP       0xC9
#define KEY_LEFT       0xCB
#define KEY_RIGHT      0xCD
#define KEY_END        0xCF
#define KEY_DOWN       0xD0
#define KEY_PGDN       0xD1
#define KEY_INSERT     0xD2
#define KEY_DELETE     0xD3
#define KEY_LWIN       0xDB
#define KEY_RWIN       0xDC
#define KEY_APPS       0xDD

int IsKeyDown(int keyCode);                      /* 1 while held */
int GetMouseButtons(void);                       /* MOUSE_* bits of the held buttons */
int GetMousePosition(int *x, int *y);            /* client coordinates; either pointer may be NULL */
int SetMouseCursorVisible(int flag);             /* 1 show, 0 hide, -1 re-apply */
/* what: 1 keyboard (then pads), 4 mouse buttons in the client area. Returns the first held key
 * code, -1 for a pad or mouse button, 0 for nothing. */
int CheckAnyInput(int what);

/* ---- Joypads -------------------------------------------------------------------------------- */

/* Input types: a pad number 1..PAD_LIMIT, or-ed with INPUT_KEYBOARD to add the keys assigned to
 * that pad; INPUT_KEYBOARD alone reads the keys of pad 1. A pad keeps its number while connected. */
#define PAD_LIMIT      16                        /* pads read at most */
#define INPUT_KEYBOARD 0x1000                    /* adds the pad's assigned keys to its bits */

/* Bits of ReadPadBits. Pad 1's keys: arrows or numeric pad 2 4 6 8, then Z X C A S D Q W Escape
 * and space for buttons 1..10. */
#define PAD_DOWN      1                          /* stick or hat down */
#define PAD_LEFT      2                          /* stick or hat left */
#define PAD_RIGHT     4                          /* stick or hat right */
#define PAD_UP        8                          /* stick or hat up */
#define PAD_BUTTON(n) (1 << ((n) + 3))           /* button n, 1..24 */

#define PAD_FULL_POWER 1000                      /* the strongest vibration */

int GetPadCount(void);                           /* the highest pad number in use, 0 without pads */
int ReadPadBits(int inputType);                  /* PAD_* bits held; 0 for a number without a pad */
/* Vibrates a pad at power 0..PAD_FULL_POWER for milliseconds (-1: until halted): 0, or -1 when the
 * pad is not connected or cannot vibrate. */
int StartPadVibration(int inputType, int power, int milliseconds);
int HaltPadVibration(int inputType);             /* stops the vibration: 0, or -1 without the pad */

/* ---- Random numbers, waiting, dates --------------------------------------------------------- */

typedef struct DateRecord {
    int year, month, day, hour, minute, second;  /* local time; month 1..12 */
} DateRecord;

/* Microseconds: from the time-stamp counter when asked (useTimeStampCounter 1, library started),
 * else from the high-resolution counter when start-up chose it, else from the millisecond clock. */
int64_t GetMicrosecondCount(int useTimeStampCounter);
int ReadLocalDate(DateRecord *out);              /* 0; -1 for a NULL record */
/* Waits until every key and button is up, then for a key (its code), a pad's direction or button or
 * a click in the client area (-1); 0 when the program must end meanwhile. Draws and presents nothing. */
int WaitForKey(void);
void SeedRandom(int seed);
/* A random number in 0..max, or max+1..0 for a negative max; one generator step per call. */
int GetRandom(int max);

/* ---- Pixel formats, colors and standard images ---------------------------------------------- */

/* A screen color value: R5G6B5 on a 16-bit screen, X8R8G8B8 with the top byte 0xFF otherwise.
 * Only the low 8 bits of each component count; low bits that do not fit are dropped. Before the
 * screen exists the requested screen depth decides (16 bits by default). */
uint32_t MakeColor(int red, int green, int blue);
/* The 8-bit components of a screen color value; any pointer may be NULL. Always 0. */
int SplitColor(uint32_t color, int *red, int *green, int *blue);

typedef struct ColorF {
    float red, green, blue, alpha;
} ColorF;
/* Fills the record (when not NULL) and returns its value. */
ColorF MakeColorF(ColorF *record, float red, float green, float blue, float alpha);

/* ---- Software images -------------------------------------------------------------------------- */

#define IMAGE_PALETTE_SIZE 256

/* Compression of a standard image's pixels: none, or the 4 x 4 block formats DXT1..DXT5. */
#define IMAGE_COMPRESSION_NONE 0
#define IMAGE_COMPRESSION_DXT1 1
#define IMAGE_COMPRESSION_DXT2 2
#define IMAGE_COMPRESSION_DXT3 3
#define IMAGE_COMPRESSION_DXT4 4
#define IMAGE_COMPRESSION_DXT5 5

/* One palette entry as stored in memory: blue, green, red, then alpha (0 when there is none). */
typedef struct PaletteEntry {
    uint8_t blue, green, red, alpha;
} PaletteEntry;

/* A color format described by channel masks. For a palette format (1 byte per pixel) the masks
 * describe a palette entry read as a 32-bit little-endian value. */
typedef struct PixelFormat {
    uint16_t colorBitDepth;   /* 8, 16, 24 or 32; 4 or 8 for block-compressed formats */
    uint16_t bytesPerPixel;   /* 1 (palette index), 2, 3 or 4 */
    uint8_t redWidth, greenWidth, blueWidth, alphaWidth;  /* 0 = channel absent */
    uint8_t redShift, greenShift, blueShift, alphaShift;
    uint32_t redMask, greenMask, blueMask, alphaMask;
    uint32_t spareMask;       /* bits of no channel */
    PaletteEntry palette[IMAGE_PALETTE_SIZE];
    uint8_t spareShift, spareWidth;
    uint32_t compression;     /* IMAGE_COMPRESSION_* */
} PixelFormat;

/* A decoded image: rows top to bottom in a PixelFormat. The pixels belong to the image until
 * ReleaseImage; a record filled by the library must be released by it. */
typedef struct StandardImage {
    PixelFormat format;
    int32_t width;
    int32_t height;
    int32_t pitch;            /* bytes from one row to the next; 0 for block-compressed images */
    uint8_t *pixels;
    int32_t mipLevels;        /* block-compressed (DDS) images only, else 0 */
} StandardImage;

/* New images with zeroed pixels, rows padded to 4 bytes: 0, or -1 (bad size, NULL image, no memory). */
int CreateImageARGB8(int width, int height, StandardImage *image);
int CreateImageXRGB8(int width, int height, StandardImage *image);
/* Like the model's format, palette included. */
int CreateImageLike(int width, int height, const StandardImage *model, StandardImage *image);
void ReleaseImage(StandardImage *image);         /* frees the pixels, zeroes the record; NULL is ignored */
/* The 8-bit components of a pixel (any pointer may be NULL), or sets them: 0, or -1 outside the
 * image or for a NULL image. */
int GetImagePixel(StandardImage *image, int x, int y, int *red, int *green, int *blue, int *alpha);
int SetImagePixel(StandardImage *image, int x, int y, int red, int green, int blue, int alpha);
/* A pixel value in a format (a palette format gives the nearest entry), and back; 0 or -1. */
uint32_t PackColor(const PixelFormat *format, int red, int green, int blue, int alpha);
int UnpackColor(const PixelFormat *format, uint32_t pixel, int *red, int *green, int *blue, int *alpha);

/* ---- Screen, presentation and draw state ---------------------------------------------------- */

#define SCREEN_BACK  (-2)   /* the back buffer that FlipScreen presents */
#define SCREEN_FRONT (-4)   /* the visible screen, presented every 32 ms while it is the target */

#define BLEND_NONE           0
#define BLEND_ALPHA          1
#define BLEND_ADD            2
#define BLEND_SUBTRACT       3
#define BLEND_MULTIPLY       4
#define BLEND_INVERT        10
#define BLEND_MULTIPLY_ALPHA 11

typedef struct DisplayMode {
    int width, height, bits, refresh;
} DisplayMode;

int FlipScreen(void);                            /* 0, or -1 when nothing could be presented */
int SetVSyncWait(int flag);
int GetVSyncWait(void);
int SetEmulate320x240(int flag);
/* Run after the graphics device was rebuilt; NULL restores the default. */
int SetGraphicsRestoreHook(int (*hook)(void));
int RestoreGraphicsDevice(void);
int GetDisplayModeCount(void);
DisplayMode GetDisplayModeEntry(int index);      /* four -1 values outside the list */
/* 1 allows the hardware (OpenGL) renderer, 0 draws in software only, 2 uses OpenGL even on a driver
   that rasterises on the processor (where software drawing is faster and 1 keeps it); -1 once the
   library has started. The environment's ZQ_RENDERER=gl or =software overrides 1 and 2. Without a
   graphics processor device every OpenGL driver rasterises on the processor, and 1 keeps software
   drawing without loading one. */
int SetHardwareRendering(int flag);
int SetDeviceDialogBoxMode(int flag);
/* The colour ClearDrawTarget fills with; black unless set. Taken when graphics start. */
int SetBackgroundColor(int red, int green, int blue);

int SetDrawTarget(int target);                   /* SCREEN_BACK, SCREEN_FRONT or a drawable graph */
int GetDrawTargetSize(int target, int *width, int *height);
int SetClipArea(int x1, int y1, int x2, int y2);
int SetBlendMode(int mode, int param);           /* param clamped to 0..255 */
int SetDrawBrightness(int red, int green, int blue);
int SetFilterMode(int mode);
int ClearDrawTarget(void);
/* Writes the draw target's pixels as they are to a BMP file with bit-field masks (16-bit R5G6B5,
 * 32-bit X8R8G8B8, no alpha): 0, or -1 with a log line. */
int WriteDrawTargetToFile(const char *path);

/* ---- Files --------------------------------------------------------------------------------- */

/* Paths are Shift-JIS; '\\' and '/' both separate, and a name that does not exist exactly is
 * matched ignoring case. Every loader of the library reads through the twelve file operations. */
#define FILE_PATH_SIZE 260

typedef struct FileInfo {
    char name[FILE_PATH_SIZE];
    int isDirectory;
    uint32_t sizeLow, sizeHigh;
    DateRecord created;
    DateRecord lastWritten;
} FileInfo;

/* The twelve file operations. Stream handles are nonzero; 0 means failure. A program may install a
 * table of its own (start from GetFileStreamTable and replace slots). */
typedef struct FileStreamTable {
    uint32_t (*Open)(const char *path, int useCache, int unused, int noWait);
    int (*Close)(uint32_t handle);
    int32_t (*Tell)(uint32_t handle);
    int (*Seek)(uint32_t handle, int32_t offset, int origin);   /* 0 start, 1 current, 2 end */
    size_t (*Read)(void *buffer, size_t elementSize, size_t count, uint32_t handle);
    int (*Eof)(uint32_t handle);
    int (*IdleCheck)(uint32_t handle);                           /* 1 when no read is pending */
    int (*SetDir)(const char *path);
    int (*GetDir)(char *buffer);                                 /* at most 256 characters */
    intptr_t (*FindFirst)(const char *pattern, FileInfo *out);   /* -1 when nothing matches */
    int (*FindNext)(intptr_t search, FileInfo *out);             /* -1 when no further match */
    int (*FindEnd)(intptr_t search);
} FileStreamTable;

/* With a table, copies its twelve slots over the current ones (NULL slots stay NULL); NULL installs
 * the library's own table. Always 0. */
int SetFileStreamTable(const FileStreamTable *table);
int GetFileStreamTable(FileStreamTable *out);    /* the current table; -1 for NULL */

/* The current table's operations. Open: a handle, or 0 when the file is missing or unreadable. */
uint32_t FileOpen(const char *path, int useCache, int unused, int noWait);
int FileClose(uint32_t handle);                  /* 0, or -1 */
int32_t FileTell(uint32_t handle);               /* the position, or -1 */
int FileSeek(uint32_t handle, int32_t offset, int origin);  /* 0, or -1 */
size_t FileRead(void *buffer, size_t elementSize, size_t count, uint32_t handle);  /* elements read */
int FileEof(uint32_t handle);                    /* nonzero once a read found nothing left; 0 before */
int FileIdleCheck(uint32_t handle);              /* 1 when no read is pending */
int FileSetDir(const char *path);                /* 0, or -1 */
int FileGetDir(char *buffer);                    /* into at least 256 bytes: 0, or -1 */
/* Files matching a pattern with '*' and '?': a search id or -1; then 0 per further match, -1 at the end. */
intptr_t FindFirst(const char *pattern, FileInfo *out);
int FindNext(intptr_t search, FileInfo *out);
int FindEnd(intptr_t search);                    /* 0, or -1 */
/* Writes size bytes as the whole new content of the file at path, replacing it in one step: the data
 * goes to a temporary file in the same folder, is flushed to the disk and renamed over the old file.
 * A crash, kill or full disk at any moment leaves the old file or the new one, complete. 0, or -1
 * with errno saying why (the old file and the folder are then as they were; a missing folder is
 * not made). Writes to the plain file system, never into an archive. */
int FileWriteWhole(const char *path, const void *data, size_t size);

/* The six operations decoders read through; `data` is a stream handle or a memory stream. */
typedef struct StreamOps {
    int32_t (*Tell)(void *data);
    int (*Seek)(void *data, int32_t offset, int origin);
    size_t (*Read)(void *buffer, size_t elementSize, size_t count, void *data);
    int (*Eof)(void *data);
    int (*IdleCheck)(void *data);
    int (*Close)(void *data);
} StreamOps;

typedef struct StreamSource {
    StreamOps ops;
    void *data;
} StreamSource;

/* A block of memory read as a stream (the data is not copied; it must outlive the stream). */
typedef struct MemoryStream MemoryStream;
MemoryStream *CreateMemoryStream(const void *data, int32_t size);  /* NULL for bad arguments or no memory */
const StreamOps *GetFileStreamOps(void);         /* data: a FileOpen handle cast to void * */
const StreamOps *GetMemoryStreamOps(void);       /* data: a MemoryStream; its Close frees it */

/* ---- Images and graphs ---------------------------------------------------------------------- */

/* Decodes an image file (BMP, JPEG, PNG, TGA, DDS, BGRA) from a path, or from the memory block
 * (data, size) when fromMemory is 1, into image; mirror 1 reverses the rows' pixels. 0, or -1 when
 * nothing could be decoded (never a read outside the block). Release the image with ReleaseImage. */
int LoadImage(const char *path, const void *data, int size, int fromMemory, int mirror, StandardImage *image);
/* Decodes from a stream source (see GetMemoryStreamOps): 0, or -1. */
int DecodeImage(StreamSource *source, StandardImage *image);

/* Settings for the graphs made from now on (reset when graphics start). Depth: 0 the screen's
 * (default), 16 or 32. Drawable: the graph can be a draw target (SetDrawTarget; default 0). Alpha:
 * drawable graphs of a hardware renderer get an alpha channel (default 1). Blend: the graph holds
 * weights for SetBlendImage (default 0). Each 0, or -1 for a value out of range. */
int SetGraphMakingDepth(int bits);
int SetGraphMakingDrawable(int flag);
int SetGraphMakingAlpha(int flag);
int SetGraphMakingBlend(int flag);

/* A graph of an image (alpha, or NULL, gives the alpha channel from its red): the handle, or -1. */
int MakeGraphFromImage(StandardImage *image, StandardImage *alphaImage);
/* A graph of the given size with all pixels 0 (drawable when the making setting says so), or -1. */
int MakeEmptyGraph(int width, int height, int hasAlpha);
/* A graph of an image file held in memory, or -1 with the load-failure line in the log. */
int LoadGraphFromMemory(const void *data, int size);
/* A graph sharing the parent's pixels at (x, y), cut to the parent: the handle, or -1. */
int CutGraph(int x, int y, int width, int height, int parent);
/* Cuts the image into cellCount graphs row by row (reverse 1 mirrors each): 0, or -1 with nothing kept. */
int CreateDivGraphFromGraphImage(StandardImage *image, StandardImage *alphaImage, int cellCount, int cellsAcross,
                                 int cellsDown, int cellWidth, int cellHeight, int *handles, int reverse);
/* New pixels for a graph from images of its size: 0, or -1. */
int RefillGraphFromImage(StandardImage *image, StandardImage *alphaImage, int handle);
/* The file a graph is rebuilt from when a renderer loses its pictures: a path, or with path NULL
 * the source graph's file (-1: none). 0, or -1. */
int SetGraphRestoreSource(int handle, const char *path, int sourceHandle);
int GetGraphSize(int handle, int *width, int *height);  /* 0, or -1; either pointer may be NULL */

/* The color key of graphs made from now on (keyed pixels are left out by draws with transparency);
 * black after start-up. Always 0. */
int SetTransparentColor(int red, int green, int blue);
/* A graph of an image file (a file "name_a.ext" beside it, when present, gives its alpha), or -1. */
int LoadGraphFile(const char *path, int flag);
/* Cuts the image file into cellCount graphs, row by row, into handles: 0, or -1. */
int LoadDividedGraphFile(const char *path, int cellCount, int cellsAcross, int cellsDown, int cellWidth,
                         int cellHeight, int *handles, int flag);
int ReleaseGraph(int handle);                     /* 0, or -1 for an invalid handle */

/* ---- Drawing graphs ------------------------------------------------------------------------- */

/* The graph drawing operations return 0, or -1 for an invalid handle or a blend image smaller than
 * the graph; an empty draw area draws nothing and gives 0. trans 1 leaves out the keyed pixels (or
 * uses the alpha channel). */
int DrawGraphAt(int x, int y, int handle, int trans);
/* Reversed corners mirror the picture on that axis. */
int DrawGraphStretched(int x1, int y1, int x2, int y2, int handle, int trans);
int DrawGraphMirrored(int x, int y, int handle, int trans);
/* Corners of the picture's top-left, top-right, bottom-right and bottom-left. */
int DrawGraphQuad(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4, int handle,
                  int trans);
int DrawGraphPart(int x, int y, int srcX, int srcY, int width, int height, int handle, int trans, int mirror);
int DrawGraphPartStretched(int x1, int y1, int x2, int y2, int srcX, int srcY, int srcWidth, int srcHeight,
                           int handle, int trans);
/* Fills the graph under the blend mode and brightness; alpha is not used by the software renderer. */
int FillGraphColor(int handle, int red, int green, int blue, int alpha);
/* Copies (x1, y1)-(x2, y2) of the draw target into a graph of exactly that size. */
int GetDrawScreenGraph(int x1, int y1, int x2, int y2, int handle);
/* A blend graph's weights, shaped by the border position and range (0..255), mix every graph draw;
 * -1 turns it off. */
int SetBlendImage(int handle, int position, int range);

/* ---- Fonts and strings ---------------------------------------------------------------------- */

/* Font types: bit 0 draws an edge around each glyph, bit 1 anti-aliases. */
#define FONT_TYPE_NORMAL         0
#define FONT_TYPE_EDGE           1
#define FONT_TYPE_ANTIALIAS      2
#define FONT_TYPE_ANTIALIAS_EDGE 3

/* Character sets: 0 default, 1 Shift-JIS, 2 Hangul; -1 chooses from the system's code page. */
#define FONT_CHARSET_DEFAULT  0
#define FONT_CHARSET_SHIFTJIS 1
#define FONT_CHARSET_HANGUL   2

/* A font of a face (NULL or "": the default Japanese gothic) at a pixel height (-1: 16), thickness
 * 1..9 (-1: 6; 6 and more draw bold), type (-1: FONT_TYPE_NORMAL), character set (-1: choose),
 * edge size (-1: 1; above 1 turns the edge on) and italic flag, in a slot (-1: the first free one of
 * 40) with a check number (-1: the next one). The handle, or -1. */
int CreateFontToHandle(const char *faceName, int size, int thickness, int fontType, int charSet, int edgeSize,
                       int italic, int slot, int check);
int DeleteFontHandle(int fontHandle);            /* 0, or -1 for an invalid handle */
int IsFontHandleValid(int fontHandle);           /* 1 or 0 */
int GetFontSize(int fontHandle);                 /* the size, or -1 */
/* The face name (into a buffer of at least 256 bytes), size and thickness; each pointer may be NULL. */
int GetFontInfo(char *faceName, int *size, int *thickness, int fontHandle);
int SetFontCharSpacing(int spacing, int fontHandle);   /* extra advance in pixels per character */
/* notice (may be NULL) becomes 0 now and 1 when the font is deleted. */
int SetFontDeleteNotice(int fontHandle, int *notice);
int GetDefaultFontHandle(void);
/* The default font that DrawStringAt and DrawFormattedString use; a change re-creates it. */
int SetDefaultFontSize(int size);                /* -1: 16 */
int SetDefaultFontType(int fontType);            /* -1: FONT_TYPE_NORMAL */
int SetDefaultFontSizeThickness(const char *faceName, int size, int thickness);  /* the name is ignored */
int RefreshDefaultFont(void);
int ReinitFonts(void);                           /* every font deleted, the default one re-created */
int RecreateAllFonts(void);                      /* every font re-made with the same handle */

/* Draws a Shift-JIS string with its top-left corner at (x, y), in a screen color (MakeColor), the
 * edge in edgeColor for edged fonts. 0; -1 for an invalid handle. No byte is a control code. */
int DrawStringWithFont(int x, int y, const char *text, uint32_t color, int fontHandle, uint32_t edgeColor);
int DrawStringAt(int x, int y, const char *text, uint32_t color, uint32_t edgeColor);  /* default font */
/* printf-style text (at most 2047 bytes, longer output is cut) in the default font, edge color 0. */
int DrawFormattedString(int x, int y, uint32_t color, const char *format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 4, 5)))
#endif
    ;

/* ---- Sound ---------------------------------------------------------------------------------- */

/* Play types of StartSound. Any other value plays once and returns at once. */
#define PLAY_WAIT       0                        /* play once, return when it has finished */
#define PLAY_BACKGROUND 1                        /* play once, return at once */
#define PLAY_LOOP       3                        /* play looping, return at once */

/* Sounds are WAV (PCM, IMA/MS ADPCM, mu-law, A-law), Ogg Vorbis or MP3 files, decoded whole at load.
 * bufferCount copies of a sound may play over each other (at most 10). With a sound data type other
 * than 0 a load makes a streamed sound instead, and streamArgument is a streamed sound whose ring it
 * may share (-1: none). */
int LoadSoundFile(const char *path, int bufferCount, int streamArgument);   /* handle or -1 */
int CreateSoundFromMemory(const void *image, int size, int bufferCount, int streamArgument);
int StartSound(int handle, int playType, int top); /* top 1: from the start */
int IsSoundPlaying(int handle);                  /* 1 playing, 0 not, -1 invalid handle */
int StopSound(int handle);
int SetSoundVolume(int volume, int handle);      /* volume 0..255 */
int DeleteSoundHandle(int handle);
int DeleteAllSounds(void);
int GetSoundPositionMs(int handle);              /* milliseconds played, or -1 */

/* Streamed sounds: decoded while they play, from a six-second ring refilled by ProcessMessages.
 * Source types: 2 the whole file read into memory, 3 read from the file while playing. A streamed
 * sound plays a list of up to three sources of one format, each repeated repeatCount more times
 * (-1: endlessly). bufferOwner is a streamed sound of the same format whose ring to share (-1: own
 * ring); starting one of the sharers stops the other. */
int SetSoundDataType(int type);                  /* loads: 0 into memory (default), 1..3 streamed; 0 or -1 */
int AddStreamSoundFile(const char *path, int repeatCount, int handle, int sourceType, int bufferOwner);  /* 0 or -1 */
int AddStreamSoundMemory(const void *image, int size, int repeatCount, int handle, int sourceType, int bufferOwner);  /* the image is copied; 0 or -1 */
int AddStreamSource(StreamSource *source, int repeatCount, int handle, int sourceType, int *ownsStream, int bufferOwner);  /* *ownsStream 1: the sound closes the source; 0 or -1 */
int PrepareStreamSound(int handle);              /* fills the ring for a start; 0, or -1 */
int RefillStreamSound(int handle);               /* 0; -1 when the cursor has overrun the written data */
int RefillAllStreams(void);                      /* every streamed sound, as each ProcessMessages does; 0 */

#if defined(__GNUC__)
#pragma GCC visibility pop
#endif

#ifdef __cplusplus
}
#endif

#endif
