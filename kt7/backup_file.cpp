/*
 * Saves a controller's parameter values as a backup text file, either at a path the caller gives
 * or under a name built from port and time. Both ways end in the same exclusive create, so an
 * existing file is overwritten only when the caller asks for it.
 */
#include "kt7/backup_file.h"

#include <cerrno>
#include <cstdio>

#include "kt7/parameter_output.h"
#include "platform/files/file_places.h"

using namespace platform;
using namespace core;

namespace kt7 {

std::string backupFileName(const std::string& portName, const std::tm& when) {
    // Only the part after the last slash or backslash counts, so "/dev/ttyUSB0" gives "ttyUSB0";
    // "COM1:" becomes "COM1_".
    size_t cut = portName.find_last_of("/\\");
    std::string port = cut == std::string::npos ? portName : portName.substr(cut + 1);
    for (char& c : port) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                     c == '_' || c == '-';
        if (!plain) {
            c = '_';
        }
    }
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &when);
    return "kt7-backup-" + port + "-" + stamp + ".txt";
}

namespace {

// A new file holding `bytes`: never over one that exists, never through a link.
bool writeNewFile(const std::string& path, const std::string& bytes) {
    FILE* stream = createNewFile(path.c_str(), nullptr);
    if (stream == nullptr) {
        return false;
    }
    bool written = std::fwrite(bytes.data(), 1, bytes.size(), stream) == bytes.size();
    // The call stands before the && so that flush and close run even after a failed write.
    written = std::fflush(stream) == 0 && written;
    written = std::fclose(stream) == 0 && written;
    if (!written) {
        std::remove(path.c_str());
    }
    return written;
}

}  // namespace

BackupSave saveBackup(const std::string& path, const ConsoleBuffer& values, bool replace) {
    PathKind kind = pathKind(path.c_str());
    if (kind == PathKind::RegularFile && replace) {
        return saveParameters(path, values) ? BackupSave::Saved : BackupSave::Failed;
    }
    // `replace` covers regular files only; anything else found at the path gives Exists.
    if (kind != PathKind::Missing) {
        return BackupSave::Exists;
    }
    return writeNewFile(path, parameterFileText(values)) ? BackupSave::Saved : BackupSave::Failed;
}

std::string saveBackupUnderFreeName(const std::string& portName, const std::tm& when, const ConsoleBuffer& values) {
    std::string name = backupFileName(portName, when);
    // Cuts the four characters of ".txt", so a taken name continues as "-2.txt", then "-3.txt".
    std::string stem = name.substr(0, name.size() - 4);
    std::string text = parameterFileText(values);
    for (int number = 2; number < 1000; ++number) {
        errno = 0;
        if (writeNewFile(name, text)) {
            return name;
        }
        // Only a taken name is worth another number; other failures end the search with an empty
        // result.
        if (errno != EEXIST) {
            break;
        }
        name = stem + "-" + std::to_string(number) + ".txt";
    }
    return "";
}

}  // namespace kt7
