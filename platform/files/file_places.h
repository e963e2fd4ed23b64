#pragma once
// Where a saved file goes: what a name stands for now, a new file made beside
// it, and the step that puts the finished file in its place. One backend per
// OS (file_places_posix.cpp, file_places_win32.cpp).
#include <cstddef>
#include <cstdio>

namespace platform {

enum class PathKind {
    Missing,      // nothing there yet
    RegularFile,  // an ordinary file, which a save replaces whole
    Other,        // a device, a link, a folder or unknown: written to in place
    DeviceName,   // Windows: a name such as com1 or nul.txt that the system takes as a device
};
PathKind pathKind(const char* path);
// Whether `path` leads to a device that carries bytes away (a serial line, a
// terminal, a printer) where a file was meant: any device but the null
// device and the program's own standard streams (/dev/stdout).
bool leadsToOtherDevice(const char* path);

// Creates `name` only if it does not exist yet, for binary writing. With
// `model` naming a regular file, the new file gets its access rights (and,
// where the system lets it, its owner). nullptr when it cannot be created;
// `noRoom`, when given, then tells whether that was for want of room (no free
// inode, a full disk or quota, a full root directory) rather than of rights.
std::FILE* createNewFile(const char* name, const char* model, bool* noRoom = nullptr);

// Whether this user may write the file `path` (not whether the folder lets
// it be replaced).
bool userMayWrite(const char* path);

// Puts the closed file `finished` in the place of `path`, replacing what is
// there in one step; false leaves both as they were.
bool replaceFile(const char* finished, const char* path);

// Where the folder refuses the step (another user's file in a sticky folder
// such as /tmp): writes the bytes of `finished` into the existing `path`
// itself. false when that is not done; `path` may then be cut short.
bool rewriteInPlace(const char* finished, const char* path);

// Whether the file system of the existing file `path` has the free space to
// hold `size` bytes in its place (what it holds now counts as free). Where
// the system cannot tell, true: the write itself then tells.
bool roomInPlace(const char* path, size_t size);

// A file that every write appends to (created when missing), unbuffered: each
// appendToFile is one system write, so that two programs appending to one
// file never cut each other's bytes.
std::FILE* openAppendFile(const char* path);
// Safe in a signal handler: one write(2), nothing else.
bool appendToFile(std::FILE* file, const char* bytes, size_t count);

}  // namespace platform
