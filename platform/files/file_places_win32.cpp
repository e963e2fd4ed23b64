// Windows: the file attributes tell what a name stands for, _O_EXCL makes the
// new file, and MoveFileEx replaces the old one.
#include "platform/files/file_places.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include "platform/files/device_names.h"

namespace platform {

// For "C:\tmp\nul.txt" the last part is "nul.txt", which is the null device and gives false;
// "com1.txt" gives true.
bool leadsToOtherDevice(const char* path) {
    // The && chain stops at the first mismatch, so a path shorter than four characters is not read
    // past its NUL.
    bool deviceForm = path[0] == '\\' && path[1] == '\\' && path[2] == '.' && path[3] == '\\';
    const char* last = path;
    for (const char* c = path; *c != '\0'; ++c) {
        last = *c == '\\' || *c == '/' || *c == ':' ? c + 1 : last;
    }
    bool nul = _strnicmp(last, "nul", 3) == 0 && (last[3] == '\0' || last[3] == '.');
    return deviceForm || (isWindowsDeviceName(path) && !nul);
}

PathKind pathKind(const char* path) {
    // The name is tested before the file system is asked, because a device name means the device
    // in whatever folder it stands.
    if (isWindowsDeviceName(path)) {
        return PathKind::DeviceName;
    }
    DWORD attributes = GetFileAttributesA(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        DWORD error = GetLastError();
        bool missing = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
        return missing ? PathKind::Missing : PathKind::Other;
    }
    // Links and junctions are reparse points, so like folders they are not replaced as ordinary
    // files.
    if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) != 0) {
        return PathKind::Other;
    }
    return PathKind::RegularFile;
}

// The model is not used: the new file takes no access rights from it. _O_BINARY keeps line ends
// from being translated.
std::FILE* createNewFile(const char* name, const char*, bool* noRoom) {
    int descriptor = _open(name, _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
    if (descriptor < 0) {
        if (noRoom != nullptr) {
            *noRoom = errno == ENOSPC;
        }
        return nullptr;
    }
    std::FILE* stream = _fdopen(descriptor, "wb");
    if (stream == nullptr) {
        // The descriptor is closed before the delete, as Windows does not delete a file that the C
        // runtime still holds open.
        _close(descriptor);
        DeleteFileA(name);
    }
    return stream;
}

// Looks at the read-only attribute alone, not at access control lists; a missing file gives false.
bool userMayWrite(const char* path) {
    DWORD attributes = GetFileAttributesA(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) == 0;
}

// A folder that lets a file be written lets it be replaced as well.
// The write in place tells whether the content fitted.
bool roomInPlace(const char*, size_t) {
    return true;
}

// Touches neither file, so the path is still whole after this false.
bool rewriteInPlace(const char*, const char*) {
    return false;
}

// Without MOVEFILE_COPY_ALLOWED a move to another volume fails instead of turning into a copy;
// with write-through the call returns only once the move is on the disk.
bool replaceFile(const char* finished, const char* path) {
    return MoveFileExA(finished, path, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

std::FILE* openAppendFile(const char* path) {
    // FILE_APPEND_DATA alone: the system puts every write at the end itself.
    HANDLE handle = CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return nullptr;
    }
    // From here the descriptor owns the handle, and later the stream owns the descriptor, so each
    // failure below closes only the outermost owner.
    int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_APPEND | _O_BINARY);
    if (descriptor < 0) {
        CloseHandle(handle);
        return nullptr;
    }
    std::FILE* stream = _fdopen(descriptor, "ab");
    if (stream == nullptr) {
        _close(descriptor);
    }
    return stream;
}

bool appendToFile(std::FILE* file, const char* bytes, size_t count) {
    // Writing to the system handle goes past the stream's buffer, so nothing waits for a flush.
    HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
    while (count > 0) {
        DWORD written = 0;
        // A write that succeeds with zero bytes counts as failure; otherwise the loop would never
        // end.
        if (!WriteFile(handle, bytes, DWORD(count), &written, nullptr) || written == 0) {
            return false;
        }
        bytes += written;
        count -= written;
    }
    return true;
}

}  // namespace platform
