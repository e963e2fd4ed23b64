// POSIX: lstat tells what a name stands for, O_EXCL makes the new file, and
// rename(2) replaces the old one in one step.
#include "platform/files/file_places.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace platform {

// lstat looks at the name itself, so a symbolic link comes out as Other even when it leads to a
// regular file, and a save does not replace the link.
PathKind pathKind(const char* path) {
    struct stat status;
    if (lstat(path, &status) != 0) {
        // Only ENOENT counts as missing; after any other error, such as a folder that may not be
        // searched, the name is Other.
        return errno == ENOENT ? PathKind::Missing : PathKind::Other;
    }
    return S_ISREG(status.st_mode) ? PathKind::RegularFile : PathKind::Other;
}

// Here stat follows links, so a link to a terminal counts as that terminal. Pipes and sockets are
// not character devices and give false.
bool leadsToOtherDevice(const char* path) {
    struct stat status;
    if (stat(path, &status) != 0 || !S_ISCHR(status.st_mode)) {
        return false;
    }
    struct stat known;
    // The device number is compared, not the name, so another node or link for the null device is
    // recognised too.
    if (stat("/dev/null", &known) == 0 && S_ISCHR(known.st_mode) && known.st_rdev == status.st_rdev) {
        return false;
    }
    for (int descriptor = 0; descriptor <= 2; ++descriptor) {
        if (fstat(descriptor, &known) == 0 && S_ISCHR(known.st_mode) && known.st_rdev == status.st_rdev) {
            return false;
        }
    }
    return true;
}

std::FILE* createNewFile(const char* name, const char* model, bool* noRoom) {
    int descriptor = open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (descriptor < 0) {
        if (noRoom != nullptr) {
            *noRoom = errno == ENOSPC || errno == EDQUOT;
        }
        return nullptr;
    }
    struct stat modelStatus;
    // Without a regular model the file keeps mode 0666 less the umask.
    if (model != nullptr && stat(model, &modelStatus) == 0 && S_ISREG(modelStatus.st_mode)) {
        // The owner first: a change of owner may clear the set-id bits again.
        if (fchown(descriptor, modelStatus.st_uid, modelStatus.st_gid) != 0) {
            // Only root may give a file away; the rights are copied all the same.
        }
        fchmod(descriptor, modelStatus.st_mode & 07777);
    }
    std::FILE* stream = fdopen(descriptor, "wb");
    // On success the stream owns the descriptor; on failure both it and the empty file just made
    // must go, or the name would stay taken for the next O_EXCL.
    if (stream == nullptr) {
        close(descriptor);
        unlink(name);
    }
    return stream;
}

// Counts in whole blocks, rounded up: with 4096-byte blocks, a file of 5000 bytes holds 2 and 9000
// bytes need 3, so one free block is enough.
bool roomInPlace(const char* path, size_t size) {
    struct stat status;
    struct statvfs space;
    if (stat(path, &status) != 0 || statvfs(path, &space) != 0 || space.f_frsize == 0) {
        return true;
    }
    unsigned long long block = space.f_frsize;
    unsigned long long held = (static_cast<unsigned long long>(status.st_size) + block - 1) / block;
    unsigned long long needed = (static_cast<unsigned long long>(size) + block - 1) / block;
    // Testing needed <= held first keeps the unsigned subtraction from wrapping.
    return needed <= held || needed - held <= static_cast<unsigned long long>(space.f_bavail);
}

bool userMayWrite(const char* path) {
    return access(path, W_OK) == 0;
}

// rename works only within one file system, so the finished file must lie on the same one as the
// path.
bool replaceFile(const char* finished, const char* path) {
    return std::rename(finished, path) == 0;
}

// The source is opened first: O_TRUNC empties the target at once, so an unreadable source must be
// found out before that.
bool rewriteInPlace(const char* finished, const char* path) {
    int source = open(finished, O_RDONLY | O_CLOEXEC);
    // No O_CREAT: the file is there, and it must stay the one that is there.
    int target = source < 0 ? -1 : open(path, O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
    bool copied = target >= 0;
    char block[4096];
    while (copied) {
        ssize_t got = read(source, block, sizeof block);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            copied = got == 0;
            break;
        }
        // A write may take only part of the block; done moves on by what was taken, and an
        // interrupted write is tried again from the same place.
        for (ssize_t done = 0; copied && done < got;) {
            ssize_t written = write(target, block + done, size_t(got - done));
            copied = written > 0 || (written < 0 && errno == EINTR);
            done += written > 0 ? written : 0;
        }
    }
    // close stands before copied so that the target is closed after a failed copy too; an error
    // that only close reports also makes the result false.
    copied = target >= 0 && close(target) == 0 && copied;
    if (source >= 0) {
        close(source);
    }
    return copied;
}

std::FILE* openAppendFile(const char* path) {
    int descriptor = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (descriptor < 0) {
        return nullptr;
    }
    std::FILE* stream = fdopen(descriptor, "ab");
    // The file is left in place here, since it may have existed before the call.
    if (stream == nullptr) {
        close(descriptor);
    }
    return stream;
}

bool appendToFile(std::FILE* file, const char* bytes, size_t count) {
    int descriptor = fileno(file);
    while (count > 0) {
        ssize_t written = write(descriptor, bytes, count);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        // Only a full disk writes less than asked: the rest goes after it.
        bytes += written;
        count -= size_t(written);
    }
    return true;
}

}  // namespace platform
