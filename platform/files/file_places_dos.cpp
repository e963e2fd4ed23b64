// DOS: the directory entry's attributes tell what a name stands for, the
// create-new service makes the new file, and a delete and a rename put it in
// the old one's place. DOS renames onto no existing name, so replacing takes
// two steps: should the rename fail after the delete, the finished file keeps
// its own name beside the place.
#include "platform/files/file_places.h"

#include "platform/files/device_names.h"
#include "platform/dosrt/dos_calls.h"

namespace platform {

PathKind pathKind(const char* path) {
    // The device names are DOS's own, in every folder and with any extension.
    if (isWindowsDeviceName(path)) {
        return PathKind::DeviceName;
    }
    DosResult attributes = dosAttributes(path);
    if (!attributes.ok) {
        bool missing = attributes.value == dosErrorFileNotFound || attributes.value == dosErrorPathNotFound;
        return missing ? PathKind::Missing : PathKind::Other;
    }
    return (attributes.value & attributeDirectory) != 0 ? PathKind::Other : PathKind::RegularFile;
}

std::FILE* createNewFile(const char* name, const char*, bool* noRoom) {
    DosResult created = dosCreateNew(name);
    if (!created.ok && noRoom != nullptr) {
        // DOS folders have no rights: a refusal there is a full directory.
        *noRoom = created.value == dosErrorAccessDenied;
    }
    return created.ok ? dosStreamOf(created.value, true) : nullptr;
}

bool userMayWrite(const char* path) {
    DosResult attributes = dosAttributes(path);
    return attributes.ok && (attributes.value & attributeReadOnly) == 0;
}

// DOS has no folder that lets a file be written but not replaced.
// The write in place tells whether the content fitted.
bool roomInPlace(const char*, size_t) {
    return true;
}

bool rewriteInPlace(const char*, const char*) {
    return false;
}

bool syncFile(std::FILE* stream) {
    return std::fflush(stream) == 0 && dosCommit(dosHandleOf(stream)).ok;
}

bool replaceFile(const char* finished, const char* path) {
    if (pathKind(path) == PathKind::RegularFile && !dosDelete(path).ok) {
        return false;
    }
    return dosRename(finished, path).ok;
}

}  // namespace platform
