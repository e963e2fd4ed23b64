/*
 * Wraps INT 21h services as C++ functions: each puts a service number in AX and, where needed,
 * pointer offsets and handles in the other registers. Most file calls go through int21(), which
 * reads the carry flag as failure; services with other registers carry their own assembly. The
 * rest manages four interrupt vectors: dosTakeOverVectors() saves the system's and sets this
 * program's, dosSwapVectors() exchanges the two sets, and dosTerminate() uses ownVectorsSet to
 * decide whether the system's must go back before the program ends. dosExecute() builds the
 * parameter block for running another program.
 */
#include "platform/dosrt/dos_calls.h"

#include <cstring>

namespace {

// Keeps the low 16 bits. A local's address works as well as a static's, because stack and data
// share one segment.
uint16_t offsetOf(const void* p) {
    return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(p));
}

// INT 21h with AX, BX, CX and DX; the carry flag tells a failure.
DosResult int21(uint16_t ax, uint16_t bx, uint16_t cx, uint16_t dx) {
    uint8_t failed;
    // setc has to follow the interrupt directly, before another instruction changes the carry
    // flag. The "memory" clobber makes the compiler store buffers before the call and read them
    // again after it.
    asm volatile("int $0x21\n\tsetc %1" : "+a"(ax), "=qm"(failed), "+b"(bx), "+c"(cx), "+d"(dx) : : "memory", "cc");
    return DosResult{failed == 0, ax};
}

struct FarPointer {
    uint16_t offset;
    uint16_t segment;
};

FarPointer getVector(uint8_t number) {
    uint16_t offset;
    uint16_t segment;
    // The service answers in ES:BX, so ES is saved around it; the rest of the program counts on ES
    // being its own segment. For vector 0x24, AX is 0x3524.
    asm volatile("push %%es\n\tint $0x21\n\tmov %%es, %1\n\tpop %%es"
                 : "=b"(offset), "=r"(segment)
                 : "a"(static_cast<uint16_t>(0x3500 | number))
                 : "memory");
    return FarPointer{offset, segment};
}

void setVector(uint8_t number, FarPointer to) {
    // The new address is taken from DS:DX. DS is changed for the interrupt alone, since all data
    // access depends on it.
    asm volatile("push %%ds\n\tmov %2, %%ds\n\tint $0x21\n\tpop %%ds"
                 :
                 : "a"(static_cast<uint16_t>(0x2500 | number)), "d"(to.offset), "r"(to.segment)
                 : "memory");
}

uint16_t codeSegment() {
    uint16_t segment;
    asm volatile("mov %%cs, %0" : "=r"(segment));
    return segment;
}

}  // namespace

// The handlers, in handlers.S.
extern "C" {
void dosDivideHandler();
void dosBreakHandler();
void dosControlCHandler();
void dosCriticalErrorHandler();
// Volatile, so that dosBreakPressed() reads memory each time: the flag changes outside the normal
// flow of the program.
volatile uint8_t dosBreakFlag;
}

namespace {

struct Vector {
    uint8_t number;
    void (*handler)();
};
constexpr Vector takenOver[] = {
    {0x00, dosDivideHandler},
    {0x1B, dosBreakHandler},
    {0x23, dosControlCHandler},
    {0x24, dosCriticalErrorHandler},
};
constexpr size_t vectorCount = sizeof takenOver / sizeof takenOver[0];

// Entry i belongs to takenOver[i].
FarPointer otherVectors[vectorCount];  // the system's, or ours while swapped
bool ownVectorsSet = false;

struct ErrorText {
    uint16_t code;
    const char* text;
};
constexpr ErrorText errorTexts[] = {
    {2, "file not found"}, {3, "path not found"}, {4, "too many open files"},   {5, "access denied"},
    {6, "invalid handle"}, {15, "invalid drive"}, {19, "write-protected disk"}, {21, "drive not ready"},
    {29, "write fault"},   {30, "read fault"},    {31, "general failure"},      {83, "fail on critical error"},
};

}  // namespace

DosResult dosCreate(const char* path) {
    return int21(0x3C00, 0, 0, offsetOf(path));
}

DosResult dosCreateNew(const char* path) {
    return int21(0x5B00, 0, 0, offsetOf(path));
}

DosResult dosDelete(const char* path) {
    return int21(0x4100, 0, 0, offsetOf(path));
}

DosResult dosRename(const char* from, const char* to) {
    // DS:DX the old name, ES:DI the new; ES is this program's segment already.
    uint16_t ax = 0x5600;
    uint16_t dx = offsetOf(from);
    uint16_t di = offsetOf(to);
    uint8_t failed;
    asm volatile("int $0x21\n\tsetc %1" : "+a"(ax), "=qm"(failed), "+d"(dx), "+D"(di) : : "memory", "cc");
    return DosResult{failed == 0, ax};
}

DosResult dosAttributes(const char* path) {
    uint16_t ax = 0x4300;
    uint16_t cx = 0;
    uint16_t dx = offsetOf(path);
    uint8_t failed;
    asm volatile("int $0x21\n\tsetc %1" : "+a"(ax), "=qm"(failed), "+c"(cx), "+d"(dx) : : "memory", "cc");
    // The attributes come back in CX, while an error code comes in AX; int21() gives only AX,
    // hence the separate assembly here.
    return failed == 0 ? DosResult{true, cx} : DosResult{false, ax};
}

DosResult dosCommit(uint16_t handle) {
    return int21(0x6800, handle, 0, 0);
}

DosClock dosClock() {
    uint16_t ax = 0x2A00, cx = 0, dx = 0;
    asm volatile("int $0x21" : "+a"(ax), "+c"(cx), "+d"(dx) : : "cc");
    // Month and day share DX: 0x0C1F is month 12, day 31. The time call below packs hour with
    // minute, and second with hundredths, which are dropped.
    DosClock clock = {cx, static_cast<uint8_t>(dx >> 8), static_cast<uint8_t>(dx & 0xFF), 0, 0, 0};
    ax = 0x2C00;
    asm volatile("int $0x21" : "+a"(ax), "=c"(cx), "=d"(dx) : : "cc");
    clock.hour = static_cast<uint8_t>(cx >> 8);
    clock.minute = static_cast<uint8_t>(cx & 0xFF);
    clock.second = static_cast<uint8_t>(dx >> 8);
    return clock;
}

DosResult dosOpen(const char* path, uint8_t mode) {
    return int21(static_cast<uint16_t>(0x3D00 | mode), 0, 0, offsetOf(path));
}

DosResult dosRead(uint16_t handle, void* bytes, uint16_t count) {
    return int21(0x3F00, handle, count, offsetOf(bytes));
}

DosResult dosWrite(uint16_t handle, const void* bytes, uint16_t count) {
    return int21(0x4000, handle, count, offsetOf(bytes));
}

DosResult dosClose(uint16_t handle) {
    return int21(0x3E00, handle, 0, 0);
}

// Has to run once, before any swap. Without it otherVectors holds zeros, and a swap would install
// them as handlers; a second run would save this program's own handlers as the system's.
extern "C" void dosTakeOverVectors() {
    FarPointer own[vectorCount];
    for (size_t i = 0; i < vectorCount; ++i) {
        otherVectors[i] = getVector(takenOver[i].number);
        own[i] = FarPointer{offsetOf(reinterpret_cast<const void*>(takenOver[i].handler)), codeSegment()};
    }
    for (size_t i = 0; i < vectorCount; ++i) {
        setVector(takenOver[i].number, own[i]);
    }
    ownVectorsSet = true;
}

void dosSwapVectors() {
    for (size_t i = 0; i < vectorCount; ++i) {
        // Reads what is in place now instead of assuming it, so two swaps in a row bring back the
        // same vectors.
        FarPointer now = getVector(takenOver[i].number);
        setVector(takenOver[i].number, otherVectors[i]);
        otherVectors[i] = now;
    }
    ownVectorsSet = !ownVectorsSet;
}

// Reached from the division-by-zero handler, on a fresh stack.
extern "C" [[noreturn]] void dosDivideError() {
    constexpr char message[] = "Divide error\r\n";
    constexpr uint16_t standardError = 2;
    // Writes straight to the handle, with no stream buffer in between; the terminating zero is
    // left out of the count.
    dosWrite(standardError, message, sizeof message - 1);
    dosTerminate(divideErrorExitCode);
}

bool dosBreakPressed() {
    return dosBreakFlag != 0;
}

extern "C" void dosTerminate(uint8_t exitCode) {
    // DOS frees the program's memory at exit but does not itself restore vectors 0x00 and 0x1B,
    // which would then point into freed memory.
    if (ownVectorsSet) {
        dosSwapVectors();
    }
    asm volatile("int $0x21" : : "a"(static_cast<uint16_t>(0x4C00 | exitCode)));
    __builtin_unreachable();
}

const char* dosErrorText(uint16_t code) {
    for (const ErrorText& e : errorTexts) {
        if (e.code == code) {
            return e.text;
        }
    }
    // Codes that the table lacks share this text.
    return "DOS error";
}

namespace {

// The parameter block of the program execution service.
struct __attribute__((packed)) ExecBlock {
    uint16_t environment;  // 0: a copy of this program's
    uint16_t tailOffset;
    uint16_t tailSegment;
    uint16_t fcb1Offset;
    uint16_t fcb1Segment;
    uint16_t fcb2Offset;
    uint16_t fcb2Segment;
};

// This program's own file control blocks in its PSP, handed on unchanged.
constexpr uint16_t pspFcb1 = 0x5C;
constexpr uint16_t pspFcb2 = 0x6C;
// With the length byte and the carriage return this makes 128 bytes, the size of the tail area in
// a PSP.
constexpr size_t tailCapacity = 126;

}  // namespace

// In start.S: the call itself, around which DOS keeps no register.
// Gives 0, or 0x10000 and the DOS error code.
extern "C" uint32_t dosExecRaw(const char* path, const ExecBlock* block);

DosResult dosExecute(const char* path, const char* tail) {
    // The tail as DOS keeps it: its length, its characters, a carriage return.
    char dosTail[tailCapacity + 2];
    size_t length = std::strlen(tail);
    // A longer tail is cut without an error.
    if (length > tailCapacity) {
        length = tailCapacity;
    }
    // For "/c dir" the bytes are 6, the six characters, then 13. The length does not count the
    // carriage return.
    dosTail[0] = static_cast<char>(length);
    std::memcpy(dosTail + 1, tail, length);
    dosTail[length + 1] = '\r';
    uint16_t segment = codeSegment();
    // DOS wants full segment and offset pairs here. One segment serves all three, as a .COM
    // program's PSP lies at the start of its own segment.
    ExecBlock block = {0, offsetOf(dosTail), segment, pspFcb1, segment, pspFcb2, segment};
    uint32_t result = dosExecRaw(path, &block);
    // The cast drops the failure bit: 0x10002 becomes error code 2, "file not found".
    return DosResult{result == 0, static_cast<uint16_t>(result)};
}
