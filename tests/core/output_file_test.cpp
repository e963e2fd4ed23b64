// Saving over files: a regular file is replaced only by a whole new one, in
// one step; on any failure the old file stays as it was and no stray file is
// left. Devices and links are written in place. A disk that fills up is a
// file-size limit here, which fails the writes as a full disk does.
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "core/setting_report.h"
#include "tests/core/core_test_support.h"

using namespace core;

namespace {

// Gives each test a fresh folder of its own, so that `names()` can be compared with the full set
// of files expected there. A temporary file left behind by a save then shows up whatever its name
// is.
class OutputFiles : public testing::Test {
protected:
    void SetUp() override {
        // `mkdtemp` writes the chosen name over the six X, so this has to be a writable array and
        // not a pointer to a literal. `folder` is set only once the folder exists.
        char pattern[] = "/tmp/kt7-output-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(pattern));
        folder = pattern;
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    std::string at(const std::string& name) const { return folder + "/" + name; }
    // Drops the two entries that every folder has, so an empty folder gives an empty set. As a
    // set, the result doesn't depend on the order in which `readdir` delivers the names.
    std::set<std::string> names() const {
        std::set<std::string> found;
        if (DIR* listing = opendir(folder.c_str())) {
            while (dirent* entry = readdir(listing)) {
                std::string name = entry->d_name;
                if (name != "." && name != "..")
                    found.insert(name);
            }
            closedir(listing);
        }
        return found;
    }
    // The stream is a temporary, so it is flushed and closed at the end of the statement and the
    // content is in the file before the caller goes on. Writing over an existing file keeps its
    // owner and mode.
    static void put(const std::string& path, const std::string& content) {
        std::ofstream(path, std::ios::binary) << content;
    }

    std::string folder;
};

// Writes past `bytes` fail with EFBIG, as writes on a full disk fail.
class FileSizeLimit {
public:
    // SIGXFSZ would end the test program at the first write past the limit; only when it is
    // ignored does the write return EFBIG. Just the soft limit is lowered, because a process
    // without root rights could not raise the hard limit again.
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        oldHandler_ = signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved_;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    // The limit goes back before the signal handler. In the other order a write between the two
    // calls could still hit the limit and kill the process.
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &saved_);
        signal(SIGXFSZ, oldHandler_);
    }

private:
    rlimit saved_{};
    void (*oldHandler_)(int) = nullptr;
};

const std::string oldContent = "   11    0  the old file\r\n";

FileStatus saveRealistic(const std::string& path) {
    return saveParameterFile(path.c_str(), namedValues("realistic"), catalogueOf(CatalogueEdition::Console));
}

// `oldFileThere` decides what must be found after the failure, the old bytes or an empty folder.
// `viaReport` picks the save function, so both kinds of file are held to the same promise.
struct FailedSaveCase {
    const char* what;
    bool oldFileThere;
    bool viaReport;
};

TEST_F(OutputFiles, AFailedSaveLeavesTheOldFileAsItWasAndNoStrayFile) {
    const FailedSaveCase cases[] = {
        {"parameter file over an old one", true, false},
        {"report over an old one", true, true},
        {"parameter file under a new name", false, false},
        {"report under a new name", false, true},
    };
    for (const FailedSaveCase& c : cases) {
        // All four cases use the same name, so whatever the previous case left is removed first.
        // In the first case there is nothing to remove and the failure of `remove` doesn't matter.
        std::string path = at("saved.txt");
        std::remove(path.c_str());
        if (c.oldFileThere)
            put(path, oldContent);
        FileStatus status;
        {
            // The limit covers the whole process, so it lasts only for this block and is lifted
            // before the checks read files or print messages. Both texts must be longer than 1000
            // bytes for the save to fail.
            FileSizeLimit fullAfter(1000);
            status = c.viaReport ? saveSettingReport(path.c_str(), reportValuesOf(namedValues("realistic")),
                                                     ReportLanguage::English, ReportForm::Console)
                                 : saveRealistic(path);
        }
        // Buffered output may meet the limit during a write or only when the last buffer is
        // flushed at the close, so either status is right.
        EXPECT_TRUE(status == FileStatus::WriteFailed || status == FileStatus::CloseFailed)
            << c.what << ": status " << int(status);
        if (c.oldFileThere) {
            EXPECT_EQ(oldContent, readWholeFile(path)) << c.what;
            EXPECT_EQ(std::set<std::string>{"saved.txt"}, names()) << c.what;
        } else {
            // The message is built only when the check fails, that is when the set has an element,
            // so `begin()` is not dereferenced on an empty set.
            EXPECT_TRUE(names().empty()) << c.what << ": " << *names().begin();
        }
    }
}

TEST_F(OutputFiles, AGoodSaveReplacesTheFileKeepingItsRightsAndLeavesNothingElse) {
    std::string path = at("saved.txt");
    // The long filler would leave a tail of x behind if a shorter text were merely written over
    // its start.
    put(path, std::string(10000, 'x'));
    ASSERT_EQ(0, chmod(path.c_str(), 0640));
    // This name is taken before the save begins. The save may neither use it for its own temporary
    // file nor delete it, which the last two checks confirm.
    put(at("kt7~0000.tmp"), "a file of the user's own");
    ASSERT_EQ(FileStatus::Ok, saveRealistic(path));
    EXPECT_EQ(expectedFile("param_console_realistic.txt"), readWholeFile(path));
    struct stat status;
    ASSERT_EQ(0, stat(path.c_str(), &status));
    // The mask drops the file type bits. A new file under the common umask 022 would get 0644, so
    // 0640 shows that the old mode was carried over.
    EXPECT_EQ(0640u, status.st_mode & 07777);
    EXPECT_EQ((std::set<std::string>{"kt7~0000.tmp", "saved.txt"}), names());
    EXPECT_EQ("a file of the user's own", readWholeFile(at("kt7~0000.tmp")));
}

TEST_F(OutputFiles, ASymbolicLinkIsWrittenThroughAndStaysALink) {
    std::string target = at("target.txt");
    put(target, oldContent);
    ASSERT_EQ(0, symlink(target.c_str(), at("link.txt").c_str()));
    ASSERT_EQ(FileStatus::Ok, saveRealistic(at("link.txt")));
    struct stat status;
    // `lstat` looks at the link itself, where `stat` would follow it. Had the save renamed a new
    // file onto the link, this would be a regular file and the target would still hold the old
    // content.
    ASSERT_EQ(0, lstat(at("link.txt").c_str(), &status));
    EXPECT_TRUE(S_ISLNK(status.st_mode));
    EXPECT_EQ(expectedFile("param_console_realistic.txt"), readWholeFile(target));
}

// Root may create files in any folder, so as root the save runs in a child
// that has become the user nobody, the owner of the folder and the file.
FileStatus saveInReadOnlyFolder(const std::string& folder, const std::string& path) {
    // An ordinary user owns the folder and can take away his own right to create files in it,
    // while the file inside stays writable. The mode is restored afterwards so that `TearDown` can
    // delete the file.
    if (geteuid() != 0) {
        chmod(folder.c_str(), 0555);
        FileStatus status = saveRealistic(path);
        chmod(folder.c_str(), 0755);
        return status;
    }
    // Both must belong to nobody: the folder because only its owner or root may change its mode,
    // the file so that it can be written. `OpenFailed` here means that the preparation failed, and
    // it fails the test that expects `Ok`.
    const passwd* nobody = getpwnam("nobody");
    if (nobody == nullptr || chown(folder.c_str(), nobody->pw_uid, nobody->pw_gid) != 0 ||
        chown(path.c_str(), nobody->pw_uid, nobody->pw_gid) != 0)
        return FileStatus::OpenFailed;
    // The buffer is read before the fork: nobody may not reach the source tree.
    auto values = namedValues("realistic");
    const SlotCatalogue& catalogue = catalogueOf(CatalogueEdition::Console);
    pid_t child = fork();
    if (child == 0) {
        // The order matters: after `setuid` the process no longer has the right to change its
        // groups. The folder is closed last, by its new owner.
        bool unprivileged = setgroups(0, nullptr) == 0 && setgid(nobody->pw_gid) == 0 && setuid(nobody->pw_uid) == 0 &&
                            chmod(folder.c_str(), 0555) == 0;
        // `_exit` skips the exit handlers and the flushing of stdio buffers, so the child doesn't
        // print the parent's pending test output a second time.
        _exit(unprivileged && saveParameterFile(path.c_str(), values, catalogue) == FileStatus::Ok ? 0 : 1);
    }
    int childStatus = 0;
    // A failed fork gives -1, and `waitpid(-1)` would wait for any child, so `child > 0` is tested
    // first.
    bool saved = child > 0 && waitpid(child, &childStatus, 0) == child && WIFEXITED(childStatus) &&
                 WEXITSTATUS(childStatus) == 0;
    chmod(folder.c_str(), 0755);
    return saved ? FileStatus::Ok : FileStatus::WriteFailed;
}

TEST_F(OutputFiles, AFolderWhereNoFileCanBeMadeStillTakesASaveOverAnOldFile) {
    std::string path = at("saved.txt");
    put(path, oldContent);
    EXPECT_EQ(FileStatus::Ok, saveInReadOnlyFolder(folder, path));
    EXPECT_EQ(expectedFile("param_console_realistic.txt"), readWholeFile(path));
    EXPECT_EQ(std::set<std::string>{"saved.txt"}, names()) << "no stray file";
}

// The save as the user nobody, in a child; its status comes back as the exit code.
FileStatus saveAsNobody(const std::string& path) {
    const passwd* nobody = getpwnam("nobody");
    if (nobody == nullptr)
        return FileStatus::ReadFailed;
    auto values = namedValues("realistic");
    const SlotCatalogue& catalogue = catalogueOf(CatalogueEdition::Console);
    pid_t child = fork();
    if (child == 0) {
        bool unprivileged = setgroups(0, nullptr) == 0 && setgid(nobody->pw_gid) == 0 && setuid(nobody->pw_uid) == 0;
        // The status travels as an exit code, which keeps only eight bits. 100 is set aside for a
        // child that could not give up root, so no `FileStatus` may have that value.
        _exit(unprivileged ? int(saveParameterFile(path.c_str(), values, catalogue)) : 100);
    }
    int childStatus = 0;
    // Trouble with the child itself comes back as `ReadFailed`, which none of the callers expects,
    // so it can't pass for a result of the save.
    if (child <= 0 || waitpid(child, &childStatus, 0) != child || !WIFEXITED(childStatus) ||
        WEXITSTATUS(childStatus) == 100)
        return FileStatus::ReadFailed;
    return FileStatus(WEXITSTATUS(childStatus));
}

// A file that can't be examined gives `uid_t(-1)`, which differs from root's 0 and so fails the
// owner check.
uid_t ownerOf(const std::string& path) {
    struct stat status;
    return stat(path.c_str(), &status) == 0 ? status.st_uid : uid_t(-1);
}

bool chownToNobody(const std::string& path) {
    const passwd* nobody = getpwnam("nobody");
    return nobody != nullptr && chown(path.c_str(), nobody->pw_uid, nobody->pw_gid) == 0;
}

TEST_F(OutputFiles, AFileTheUserMayNotWriteIsNotReplacedInAFolderThatLetsHim) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to save as a second user (nobody)";
    std::string path = at("saved.txt");
    put(path, oldContent);
    // Renaming needs rights on the folder only, so nobody could replace this read-only file by a
    // new one. The save has to respect the file's own mode 0444 and refuse.
    ASSERT_TRUE(chownToNobody(folder) && chownToNobody(path));
    ASSERT_EQ(0, chmod(path.c_str(), 0444));
    EXPECT_EQ(FileStatus::OpenFailed, saveAsNobody(path));
    EXPECT_EQ(oldContent, readWholeFile(path));
    EXPECT_EQ(std::set<std::string>{"saved.txt"}, names()) << "no stray file";
}

TEST_F(OutputFiles, AFileTheUserMayWriteButNotReplaceIsWrittenInPlaceFromTheWholeCopy) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to save as a second user (nobody)";
    // Another user's world-writable file in a sticky folder, as in /tmp.
    std::string path = at("saved.txt");
    put(path, std::string(10000, 'x'));
    ASSERT_EQ(0, chmod(path.c_str(), 0666));
    // With the sticky bit only the owner of the file, the owner of the folder or root may rename
    // over the file. Here both belong to root, so nobody can create a copy but not put it in
    // place, while mode 0666 still lets him write into the file.
    ASSERT_EQ(0, chmod(folder.c_str(), 01777));
    EXPECT_EQ(FileStatus::Ok, saveAsNobody(path));
    EXPECT_EQ(expectedFile("param_console_realistic.txt"), readWholeFile(path));
    EXPECT_EQ(0u, ownerOf(path)) << "the same file, still root's";
    EXPECT_EQ(std::set<std::string>{"saved.txt"}, names()) << "the copy is removed";
}

// A small file system of its own on `folder`/fs, unmounted at the end.
class SmallFileSystem {
public:
    SmallFileSystem(const std::string& folder, const std::string& options) : place_(folder + "/fs") {
        mkdir(place_.c_str(), 0755);
        mounted_ = std::system(("mount -t tmpfs -o " + options + " kt7test '" + place_ + "'").c_str()) == 0;
    }
    ~SmallFileSystem() {
        // The file system must be gone before the next case mounts on the same place and before
        // `TearDown` removes the folder.
        if (mounted_ && std::system(("umount '" + place_ + "'").c_str()) != 0)
            ADD_FAILURE() << "cannot unmount " << place_;
    }
    bool mounted() const { return mounted_; }
    std::string at(const std::string& name) const { return place_ + "/" + name; }
    // Files until no more can be made, or one file until no block is left.
    void useUpInodes() const {
        // Each descriptor is closed at once, so the loop ends for want of inodes and not of
        // descriptors. The upper bound stops it if the limit on inodes has no effect.
        for (int i = 0; i < 100000; ++i) {
            int descriptor = open(at("filler" + std::to_string(i)).c_str(), O_CREAT | O_WRONLY, 0644);
            if (descriptor < 0)
                break;
            close(descriptor);
        }
    }
    void useUpBlocks() const {
        std::ofstream filler(at("filler"), std::ios::binary);
        std::string block(4096, 'f');
        // The flush sends each block out at once. When it fails, the stream goes bad and the next
        // `write` ends the loop.
        while (filler.write(block.data(), std::streamsize(block.size())))
            filler.flush();
    }

private:
    std::string place_;
    bool mounted_ = false;
};

TEST_F(OutputFiles, AFullFileSystemRefusesTheSaveAndKeepsTheOldFile) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to mount small file systems";
    const struct {
        const char* what;
        const char* options;
        bool inodes;
        FileStatus expected;
    } cases[] = {
        {"no free block", "size=64k,nr_inodes=64", false, FileStatus::WriteFailed},
    };
    for (const auto& c : cases) {
        SmallFileSystem fs(folder, c.options);
        ASSERT_TRUE(fs.mounted()) << c.what;
        std::string path = fs.at("saved.txt");
        put(path, oldContent);
        c.inodes ? fs.useUpInodes() : fs.useUpBlocks();
        FileStatus status = saveRealistic(path);
        EXPECT_TRUE(status == c.expected || (!c.inodes && status == FileStatus::CloseFailed))
            << c.what << ": status " << int(status);
        EXPECT_EQ(oldContent, readWholeFile(path)) << c.what;
        EXPECT_FALSE(std::filesystem::exists(fs.at("kt7~0000.tmp"))) << c.what;
    }
}

// No free inode: no new file beside the old one, so the whole content is
// written into the old file where the blocks it needs are free; where they
// are not, the old file is refused before it is touched.
TEST_F(OutputFiles, NoFreeInodeWritesInPlaceWhereTheContentFits) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to mount small file systems";
    for (bool blocksFree : {true, false}) {
        SmallFileSystem fs(folder, "size=64k,nr_inodes=16");
        ASSERT_TRUE(fs.mounted()) << blocksFree;
        std::string path = fs.at("saved.txt");
        // An empty old file holds no block: the new content needs one more.
        std::string old = blocksFree ? oldContent : "";
        put(path, old);
        if (!blocksFree) {
            fs.useUpBlocks();
        }
        fs.useUpInodes();
        FileStatus status = saveRealistic(path);
        EXPECT_EQ(status, blocksFree ? FileStatus::Ok : FileStatus::NoRoom) << blocksFree;
        EXPECT_EQ(readWholeFile(path), blocksFree ? expectedFile("param_console_realistic.txt") : old) << blocksFree;
    }
}

}  // namespace
