#pragma once
// Where the file writers put their bytes: a file, or (nvservice-dos with an
// empty file name) the screen. A sink that fails stays failed.
#include "core/printf_like.h"
#include <cstddef>
#include <cstdio>

namespace core {

struct TextSink {
    void* context = nullptr;
    bool (*write)(void* context, const char* bytes, size_t count) = nullptr;
    bool failed = false;
};

// Writes all bytes unless the sink failed before; returns false once it has failed.
bool sinkWrite(TextSink& sink, const char* bytes, size_t count);
bool sinkWriteText(TextSink& sink, const char* text);
// printf-style into a fixed buffer, then sinkWrite; a result that does not fit fails the sink.
bool sinkPrintf(TextSink& sink, const char* format, ...) KT7_PRINTF_LIKE(2, 3);

// NoRoom: the save over an existing file was refused, the old file kept:
// no new file could be made beside it (no free inode, a full root
// directory), and the new content does not fit in the old one's place.
enum class FileStatus { Ok, OpenFailed, WriteFailed, CloseFailed, ReadFailed, DeviceName, NoRoom };

constexpr size_t outputPathSize = 300;  // a 255-character name with room for the new file's name

// A file opened in binary mode, so that the CR LF written by the core reaches
// the disk exactly once on every platform. Saving over a regular file writes
// a new file beside it, which takes the old one's place only once it is
// whole and closed; a device, a link or a folder is written in place. A file
// the user may not write is refused, as creating or emptying it would be. A
// folder that lets the file be written but not replaced (a sticky folder)
// gets the whole new file written into the old one, and the copy removed.
// Where no new file can be made beside the old one, the whole content is
// kept in memory and written into the old file only once it is known to fit.
struct OutputFile {
    FILE* stream = nullptr;
    TextSink sink;
    const char* path = nullptr;
    char newFile[outputPathSize] = {};  // empty when written in place
    bool inMemory = false;
};
// The longest content kept in memory: a parameter file of 64 lines with the
// longest names, or a report, and room to spare.
constexpr size_t inMemoryCopySize = 8192;

// Ok, OpenFailed, NoRoom, or DeviceName for a name the system takes as a
// device (Windows): nothing is opened then.
FileStatus openOutputFile(OutputFile& file, const char* path);
// Closes the file and tells the first failure of the writes or the close;
// on any failure a file that was to be replaced is left as it was.
FileStatus closeOutputFile(OutputFile& file);

// Creates (or replaces) the file at `path`, lets `writeBody` fill it through
// the file's sink and closes it. Nothing is written when the open fails.
template <typename WriteBody>
FileStatus writeWholeFile(const char* path, WriteBody writeBody) {
    OutputFile file;
    FileStatus opened = openOutputFile(file, path);
    if (opened != FileStatus::Ok) {
        return opened;
    }
    writeBody(file.sink);
    return closeOutputFile(file);
}

}  // namespace core
