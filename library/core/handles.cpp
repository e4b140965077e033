// The per-kind handle tables: allocation, validation and release of slots, and the handle list.
#include "core/handles.h"

#include "core/log.h"
#include "zqlib.h"

namespace zq {
namespace {

// Per-kind table of record pointers: count is the number of live records, and next is the
// high-water mark that graph and sound allocation advance and ReleaseHandle lowers. Font
// allocation never reads or moves next.
struct HandleTable {
    HandleKind kind;
    int size;
    void **slots;
    int count;
    int next;          // one past the highest slot in use; the size once the top was reached
    int checkCounter;  // the next check value
};

// Static storage starts all null, so every slot begins free without an explicit reset.
void *graphSlots[kGraphTableSize];
void *soundSlots[kSoundTableSize];
void *fontSlots[kFontTableSize];

HandleTable graphTable = {HandleKind::Graph, kGraphTableSize, graphSlots, 0, 0, 0};
HandleTable soundTable = {HandleKind::Sound, kSoundTableSize, soundSlots, 0, 0, 0};
HandleTable fontTable = {HandleKind::Font, kFontTableSize, fontSlots, 0, 0, 0};

// Only Graph, Sound and Font have tables. Any other kind gives null, so ValidateHandle rejects its
// handles and the size, count and high-water queries report 0.
HandleTable *TableOf(HandleKind kind) {
    switch (kind) {
    case HandleKind::Graph: return &graphTable;
    case HandleKind::Sound: return &soundTable;
    case HandleKind::Font: return &fontTable;
    default: return nullptr;
    }
}

// Check values run 0..2047 and then wrap, so they always fit the handle's 11 check bits. For
// example, a counter at 2047 returns 2047 and becomes 0.
int TakeCheckValue(HandleTable &table) {
    const int check = table.checkCounter;
    table.checkCounter = (table.checkCounter + 1) % kCheckValueLimit;
    return check;
}

// The slot for a new record by the high-water mark: the next one, or the first free slot once the
// top has been reached.
int HighWaterSlot(const HandleTable &table) {
    // Below the top, next is returned even when lower slots are free. With size 4, slots 0 and 2
    // used and next 3, the result is 3. The scan and its -1 apply only once next equals size;
    // callers check count against size first.
    if (table.next < table.size) return table.next;
    for (int slot = 0; slot < table.size; ++slot) {
        if (table.slots[slot] == nullptr) return slot;
    }
    return -1;
}

// A graph record holds its check value and then its own handle.
constexpr int kGraphRecordMinimum = 2 * static_cast<int>(sizeof(int));

// The UTF-8 text is converted to Shift-JIS, truncated to 256 bytes, before ErrorExit, which does
// not return.
[[noreturn]] void ExitWithMessage(const char *utf8) {
    char message[256];
    Utf8ToShiftJis(utf8, message, sizeof message);
    ErrorExit(message);
}

// Records are zeroed and never smaller than the header, so the check value always has room at
// offset 0.
void *NewRecord(int recordSize) {
    const int size = recordSize < static_cast<int>(sizeof(HandleRecordHeader)) ? static_cast<int>(sizeof(HandleRecordHeader)) : recordSize;
    return TrackedAllocZero(size, "", 0);
}

}  // namespace

int AllocateGraphHandle(int recordSize) {
    HandleTable &table = graphTable;
    if (table.count == table.size) ExitWithMessage("グラフィックの数が許容量を越えました終了します");
    const int slot = HighWaterSlot(table);
    // Two ints at least, because the record's second int holds the handle.
    void *record = NewRecord(recordSize < kGraphRecordMinimum ? kGraphRecordMinimum : recordSize);
    if (record == nullptr) ExitWithMessage("メモリの確保に失敗しました");
    const int check = TakeCheckValue(table);
    table.slots[slot] = record;
    table.count += 1;
    // next moves only when the top slot was taken. A slot reused below it by the scan leaves next
    // unchanged.
    if (slot == table.next) table.next += 1;
    const int handle = MakeHandle(HandleKind::Graph, slot, check);
    static_cast<int *>(record)[0] = check;
    static_cast<int *>(record)[1] = handle;
    return handle;
}

int AllocateSoundHandle(int recordSize, int wanted) {
    HandleTable &table = soundTable;
    // Re-creation needs the wanted slot in range and free. It reuses the wanted handle's check, so
    // that handle value validates again. Otherwise a full table ends here with the logged failure.
    const bool recreate = wanted >= 0 && HandleSlot(wanted) < table.size && table.slots[HandleSlot(wanted)] == nullptr;
    int slot;
    if (recreate) {
        slot = HandleSlot(wanted);
    } else {
        if (table.count == table.size) return LogText("サウンドの数が許容量を越えました\n");
        slot = HighWaterSlot(table);
    }
    void *record = NewRecord(recordSize);
    if (record == nullptr) return LogText("メモリ領域の確保に失敗しました in AddSoundData");
    const int check = recreate ? HandleCheck(wanted) : TakeCheckValue(table);
    table.slots[slot] = record;
    table.count += 1;
    if (!recreate && slot == table.next) table.next += 1;
    // A re-created slot may lie above next, so next is raised to cover it.
    if (slot + 1 > table.next) table.next = slot + 1;
    if (table.count > table.next) table.next = table.count;
    static_cast<int *>(record)[0] = check;
    return recreate ? wanted : MakeHandle(HandleKind::Sound, slot, check);
}

int AllocateFontHandle(int recordSize, int wantedSlot, int wantedCheck) {
    HandleTable &table = fontTable;
    int slot = wantedSlot;
    // A negative wanted slot means the first free one. A taken or out-of-range wanted slot fails
    // with -1 and no log line.
    if (slot < 0) {
        for (slot = 0; slot < table.size && table.slots[slot] != nullptr; ++slot) {
        }
        if (slot == table.size) return LogLine("作成できるフォントハンドル数 %d の限界を超えました", kFontTableSize);
    } else if (slot >= table.size || table.slots[slot] != nullptr) {
        return -1;
    }
    void *record = NewRecord(recordSize);
    if (record == nullptr) return -1;
    // A wanted check is reduced modulo 2048 and leaves the counter untouched.
    const int check = wantedCheck >= 0 ? wantedCheck % kCheckValueLimit : TakeCheckValue(table);
    table.slots[slot] = record;
    table.count += 1;
    static_cast<int *>(record)[0] = check;
    return MakeHandle(HandleKind::Font, slot, check);
}

// The record's memory is not allocated here. Its first int is overwritten with the new check, so
// it must start with a header.
int AdoptFontRecord(void *record) {
    HandleTable &table = fontTable;
    int slot = 0;
    while (slot < table.size && table.slots[slot] != nullptr) ++slot;
    if (slot == table.size) return -1;
    const int check = TakeCheckValue(table);
    table.slots[slot] = record;
    table.count += 1;
    static_cast<int *>(record)[0] = check;
    return MakeHandle(HandleKind::Font, slot, check);
}

// The slot is emptied without freeing the record. next is left alone, as for every font operation.
void *DetachFontRecord(int handle) {
    void *record = ValidateHandle(handle, HandleKind::Font);
    if (record == nullptr) return nullptr;
    fontTable.slots[HandleSlot(handle)] = nullptr;
    fontTable.count -= 1;
    return record;
}

// Tests run in order: known kind, bit 31 clear, kind bits, slot range, slot in use, check.
// MakeHandle(Graph, 5, 3) is 0x08030005: bits 27..30 give 1, and the mask leaves 0x00030000, which
// equals 3 << 16.
void *ValidateHandle(int handle, HandleKind kind) {
    const HandleTable *table = TableOf(kind);
    if (table == nullptr || handle < 0) return nullptr;
    if (((handle >> 27) & 0xF) != static_cast<int>(kind)) return nullptr;
    const int slot = HandleSlot(handle);
    if (slot >= table->size) return nullptr;
    void *record = table->slots[slot];
    if (record == nullptr) return nullptr;
    if ((static_cast<HandleRecordHeader *>(record)->check << 16) != (handle & 0x07FF0000)) return nullptr;
    return record;
}

// Freeing the top graph or sound slot walks next down past empty slots. With slots 0, 1 and 3 used
// and next 4, freeing slot 3 leaves next at 2.
bool ReleaseHandle(int handle, HandleKind kind) {
    void *record = ValidateHandle(handle, kind);
    if (record == nullptr) return false;
    HandleTable &table = *TableOf(kind);
    const int slot = HandleSlot(handle);
    TrackedFree(record);
    table.slots[slot] = nullptr;
    table.count -= 1;
    if (kind != HandleKind::Font && slot == table.next - 1) {
        if (table.count == 0) {
            table.next = 0;
        } else {
            while (table.next > 0 && table.slots[table.next - 1] == nullptr) table.next -= 1;
        }
    }
    return true;
}

// Returns the raw slot content without any check test, so a caller gets null for empty slots.
void *HandleRecordAt(HandleKind kind, int slot) {
    const HandleTable *table = TableOf(kind);
    if (table == nullptr || slot < 0 || slot >= table->size) return nullptr;
    return table->slots[slot];
}

int HandleTableSize(HandleKind kind) {
    const HandleTable *table = TableOf(kind);
    return table != nullptr ? table->size : 0;
}

int HandleCount(HandleKind kind) {
    const HandleTable *table = TableOf(kind);
    return table != nullptr ? table->count : 0;
}

int HandleHighWaterMark(HandleKind kind) {
    const HandleTable *table = TableOf(kind);
    return table != nullptr ? table->next : 0;
}

// Only the pointers are cleared. Records still held are not freed here.
void ResetGraphTable() {
    graphTable.count = 0;
    graphTable.next = 0;
    for (void *&slot : graphSlots) slot = nullptr;
}

// Both sentinels carry handle -1. An empty list is head->next == tail.
int HandleListInit(HandleListNode *head, HandleListNode *tail) {
    *head = {-1, nullptr, nullptr, tail};
    *tail = {-1, nullptr, head, nullptr};
    return 0;
}

// Inserts directly after head, so a walk from head meets the newest node first. The node must not
// already be linked.
int HandleListAdd(HandleListNode *head, HandleListNode *node, int handle, void *data) {
    node->handle = handle;
    node->data = data;
    node->prev = head;
    node->next = head->next;
    head->next->prev = node;
    head->next = node;
    return 0;
}

// The node must be linked between two neighbours. Its links are nulled afterwards, so removing it
// twice dereferences null.
int HandleListRemove(HandleListNode *node) {
    node->prev->next = node->next;
    node->next->prev = node->prev;
    node->prev = nullptr;
    node->next = nullptr;
    return 0;
}

}  // namespace zq
