#pragma once
// Where the file writers put their bytes: a file, or (nvservice-dos with an
// empty file name) the screen. A sink that fails stays failed.
#include <cstddef>
#include <cstdio>

struct TextSink {
    void* context = nullptr;
    bool (*write)(void* context, const char* bytes, size_t count) = nullptr;
    bool failed = false;
};

// Writes all bytes unless the sink failed before; returns false once it has failed.
bool sinkWrite(TextSink& sink, const char* bytes, size_t count);
bool sinkWriteText(TextSink& sink, const char* text);
// printf-style into a fixed buffer, then sinkWrite; a result that does not fit fails the sink.
bool sinkPrintf(TextSink& sink, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;

// A sink onto an open stream (nvservice-dos writes to the screen this way);
// a null stream gives a sink that has already failed.
TextSink streamSink(FILE* stream);

enum class FileStatus { Ok, OpenFailed, WriteFailed, CloseFailed, ReadFailed };

// A file opened in binary mode, so that the CR LF written by the core reaches
// the disk exactly once on every platform.
struct OutputFile {
    FILE* stream = nullptr;
    TextSink sink;
};

bool openOutputFile(OutputFile& file, const char* path);  // false: nothing opened
// Closes the file and tells the first failure of the writes or the close.
FileStatus closeOutputFile(OutputFile& file);

// Creates (or empties) the file at `path`, lets `writeBody` fill it through the
// file's sink and closes it. Nothing is written when the open fails.
template <typename WriteBody>
FileStatus writeWholeFile(const char* path, WriteBody writeBody) {
    OutputFile file;
    if (!openOutputFile(file, path)) {
        return FileStatus::OpenFailed;
    }
    writeBody(file.sink);
    return closeOutputFile(file);
}
