// Buffered files of the DOS runtime on the DOS handle services: one buffer a
// file, a small fixed pool (the programs open one file at a time), no heap.
#include <cstdio>
#include <cstring>
#include "platform/dosrt/dos_calls.h"

struct FILE {
    bool inUse;
    bool writing;
    bool failed;
    uint16_t handle;
    uint16_t filled;    // bytes in the buffer
    uint16_t position;  // next byte to read
    char buffer[512];
};

namespace {

constexpr int openFileLimit = 2;
FILE files[openFileLimit];

FILE* freeFile() {
    for (FILE& f : files) {
        if (!f.inUse) {
            return &f;
        }
    }
    return nullptr;
}

// A write that takes fewer bytes than it was given is a full disk.
bool flushBuffer(FILE* file) {
    if (!file->writing || file->filled == 0) {
        return !file->failed;
    }
    DosResult written = dosWrite(file->handle, file->buffer, file->filled);
    if (!written.ok || written.value != file->filled) {
        file->failed = true;
    }
    file->filled = 0;
    return !file->failed;
}

}  // namespace

FILE* dosStreamOf(uint16_t handle, bool writing) {
    FILE* file = freeFile();
    if (file == nullptr) {
        dosClose(handle);
        return nullptr;
    }
    *file = FILE{};
    file->inUse = true;
    file->writing = writing;
    file->handle = handle;
    return file;
}

uint16_t dosHandleOf(FILE* file) {
    return file->handle;
}

extern "C" {

FILE* fopen(const char* path, const char* mode) {
    bool writing = mode[0] == 'w';
    DosResult opened = writing ? dosCreate(path) : dosOpen(path, openForReading);
    return opened.ok ? dosStreamOf(opened.value, writing) : nullptr;
}

int remove(const char* path) {
    return dosDelete(path).ok ? 0 : -1;
}

int fflush(FILE* file) {
    return flushBuffer(file) ? 0 : EOF;
}

int fclose(FILE* file) {
    bool flushed = flushBuffer(file);
    bool closed = dosClose(file->handle).ok;
    file->inUse = false;
    return flushed && closed ? 0 : EOF;
}

size_t fwrite(const void* bytes, size_t size, size_t count, FILE* file) {
    const char* from = static_cast<const char*>(bytes);
    size_t total = size * count;
    for (size_t done = 0; done < total; ++done) {
        if (file->filled == sizeof file->buffer && !flushBuffer(file)) {
            return size == 0 ? 0 : done / size;
        }
        file->buffer[file->filled++] = from[done];
    }
    return file->failed ? 0 : count;
}

int fgetc(FILE* file) {
    if (file->position == file->filled) {
        if (file->failed) {
            return EOF;
        }
        DosResult read = dosRead(file->handle, file->buffer, sizeof file->buffer);
        if (!read.ok) {
            file->failed = true;
            return EOF;
        }
        file->filled = read.value;
        file->position = 0;
        if (file->filled == 0) {
            return EOF;
        }
    }
    return static_cast<unsigned char>(file->buffer[file->position++]);
}

int ferror(FILE* file) {
    return file->failed ? 1 : 0;
}

}  // extern "C"
