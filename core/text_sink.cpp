#include "core/text_sink.h"

#include <cstdarg>
#include <cstring>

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

}  // namespace

TextSink streamSink(FILE* stream) {
    TextSink sink;
    sink.context = stream;
    sink.write = writeToStream;
    sink.failed = (stream == nullptr);
    return sink;
}

bool openOutputFile(OutputFile& file, const char* path) {
    file.stream = std::fopen(path, "wb");
    file.sink = streamSink(file.stream);
    return file.stream != nullptr;
}

FileStatus closeOutputFile(OutputFile& file) {
    if (file.stream == nullptr) {
        return FileStatus::OpenFailed;
    }
    bool writeFailed = file.sink.failed;
    // The flush is where a full disk shows itself for the last buffered block.
    bool flushed = std::fflush(file.stream) == 0;
    bool closed = std::fclose(file.stream) == 0;
    file.stream = nullptr;
    file.sink.failed = true;  // nothing may go through a closed stream
    if (writeFailed) {
        return FileStatus::WriteFailed;
    }
    if (!flushed || !closed) {
        return FileStatus::CloseFailed;
    }
    return FileStatus::Ok;
}
