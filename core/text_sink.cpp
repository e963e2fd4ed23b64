#include "core/text_sink.h"

#include <cstdarg>
#include <cstring>
#include <ctime>

#include "platform/files/file_places.h"

using namespace platform;

namespace core {

bool sinkWrite(TextSink& sink, const char* bytes, size_t count) {
    if (sink.failed || sink.write == nullptr) {
        sink.failed = true;
        return false;
    }
    if (count > 0 && !sink.write(sink.context, bytes, count)) {
        sink.failed = true;
    }
    return !sink.failed;
}

bool sinkWriteText(TextSink& sink, const char* text) {
    return sinkWrite(sink, text, std::strlen(text));
}

bool sinkPrintf(TextSink& sink, const char* format, ...) {
    // Wide enough for any line the core writes: a 69-character name and its fields.
    char line[256];
    va_list arguments;
    va_start(arguments, format);
    int length = std::vsnprintf(line, sizeof line, format, arguments);
    va_end(arguments);
    if (length < 0 || static_cast<size_t>(length) >= sizeof line) {
        sink.failed = true;
        return false;
    }
    return sinkWrite(sink, line, static_cast<size_t>(length));
}

namespace {

bool writeToStream(void* context, const char* bytes, size_t count) {
    return std::fwrite(bytes, 1, count, static_cast<FILE*>(context)) == count;
}

// A null stream gives a sink that has already failed.
TextSink streamSink(FILE* stream) {
    TextSink sink;
    sink.context = stream;
    sink.write = writeToStream;
    sink.failed = (stream == nullptr);
    return sink;
}

// The new file's name: the folder part of `path`, then a short name that
// every file system takes, tried until one is free.
bool createFileBeside(OutputFile& file, const char* path, bool* noRoom) {
    size_t folderLength = 0;
    for (size_t i = 0; path[i] != '\0'; ++i) {
        if (path[i] == '/' || path[i] == '\\' || path[i] == ':') {
            folderLength = i + 1;
        }
    }
    unsigned start = static_cast<unsigned>(std::time(nullptr));
    for (unsigned attempt = 0; attempt < 16; ++attempt) {
        int length = std::snprintf(file.newFile, sizeof file.newFile, "%.*skt7~%04x.tmp", int(folderLength), path,
                                   (start + attempt) & 0xFFFFu);
        if (length < 0 || static_cast<size_t>(length) >= sizeof file.newFile) {
            break;
        }
        file.stream = createNewFile(file.newFile, path, noRoom);
        if (file.stream != nullptr) {
            return true;
        }
    }
    file.newFile[0] = '\0';
    return false;
}

// The one copy in memory: one file is saved at a time.
struct MemoryCopy {
    char bytes[inMemoryCopySize];
    size_t used;
} memoryCopy;

bool writeToMemory(void*, const char* bytes, size_t count) {
    if (count > sizeof memoryCopy.bytes - memoryCopy.used) {
        return false;
    }
    std::memcpy(memoryCopy.bytes + memoryCopy.used, bytes, count);
    memoryCopy.used += count;
    return true;
}

TextSink memorySink() {
    memoryCopy.used = 0;
    TextSink sink;
    sink.write = writeToMemory;
    return sink;
}

// The copy written over the old file, where it fits; the old file is not
// touched where it does not.
FileStatus writeCopyInPlace(OutputFile& file) {
    if (file.sink.failed || !platform::roomInPlace(file.path, memoryCopy.used)) {
        return FileStatus::NoRoom;
    }
    // Emptied only now, once the new content is whole and known to fit.
    FILE* stream = std::fopen(file.path, "wb");
    if (stream == nullptr) {
        return FileStatus::OpenFailed;
    }
    bool written = std::fwrite(memoryCopy.bytes, 1, memoryCopy.used, stream) == memoryCopy.used;
    bool closed = std::fflush(stream) == 0 && std::fclose(stream) == 0;
    return written && closed ? FileStatus::Ok : FileStatus::WriteFailed;
}

}  // namespace

FileStatus openOutputFile(OutputFile& file, const char* path) {
    file.path = path;
    file.newFile[0] = '\0';
    file.stream = nullptr;
    PathKind kind = pathKind(path);
    if (kind == PathKind::DeviceName) {
        file.sink = streamSink(nullptr);
        return FileStatus::DeviceName;
    }
    if (kind == PathKind::RegularFile && !userMayWrite(path)) {
        file.sink = streamSink(nullptr);
        return FileStatus::OpenFailed;
    }
    bool noRoom = false;
    bool beside = (kind == PathKind::Missing || kind == PathKind::RegularFile) && createFileBeside(file, path, &noRoom);
    file.inMemory = !beside && kind == PathKind::RegularFile && noRoom;
    if (file.inMemory) {
        file.sink = memorySink();
        return FileStatus::Ok;
    }
    // A folder that lets no file be made (its rights) still lets an existing
    // file be written in place, as before.
    if (!beside) {
        file.stream = std::fopen(path, "wb");
    }
    file.sink = streamSink(file.stream);
    return file.stream != nullptr ? FileStatus::Ok : FileStatus::OpenFailed;
}

FileStatus closeOutputFile(OutputFile& file) {
    if (file.inMemory) {
        file.inMemory = false;
        FileStatus status = writeCopyInPlace(file);
        file.sink.failed = true;
        return status;
    }
    if (file.stream == nullptr) {
        return FileStatus::OpenFailed;
    }
    bool beside = file.newFile[0] != '\0';
    bool writeFailed = file.sink.failed;
    // The flush is where a full disk shows itself for the last buffered block.
    bool flushed = std::fflush(file.stream) == 0;
    bool closed = std::fclose(file.stream) == 0;
    file.stream = nullptr;
    file.sink.failed = true;  // nothing may go through a closed stream
    bool whole = !writeFailed && flushed && closed;
    bool placed = whole && (!beside || replaceFile(file.newFile, file.path));
    bool rewritten = whole && beside && !placed && userMayWrite(file.path) && rewriteInPlace(file.newFile, file.path);
    // Once the old file was written into, the copy is kept should that have failed.
    bool oldFileUntouched = !whole || placed || !userMayWrite(file.path);
    if (beside && !placed && (rewritten || oldFileUntouched)) {
        std::remove(file.newFile);  // the old file is as it was, or holds the copy now
    }
    placed = placed || rewritten;
    if (writeFailed) {
        return FileStatus::WriteFailed;
    }
    return placed ? FileStatus::Ok : FileStatus::CloseFailed;
}

}  // namespace core
