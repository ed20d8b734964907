// The platform layer on Linux and other POSIX systems. The companions are Windows programs and
// run under Wine here, so their files live in the Wine prefix's roaming folder.
#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "companions.h"
#include "native.h"
#include "platform.h"
#include "posix_fd.h"

namespace tdv {

namespace {

std::string ErrorText(int error) {
  return std::system_category().message(error);
}

FsResult FromErrno(int error) {
  return error == ENOENT ? FsResult::Missing(ErrorText(error))
                         : FsResult::Failure(ErrorText(error));
}

// Why a file that is there is not one this program reads or replaces.
std::string NotRegularText(mode_t mode) {
  const char* kind = S_ISDIR(mode)    ? "a folder"
                     : S_ISFIFO(mode) ? "a named pipe"
                     : S_ISCHR(mode)  ? "a character device"
                     : S_ISBLK(mode)  ? "a block device"
                     : S_ISSOCK(mode) ? "a socket"
                                      : "not a file of a known kind";
  return std::string("Not a regular file but ") + kind;
}

// Opens an existing file for reading, following links, and keeps it only when it is a regular
// file. Opening never blocks: a named pipe without a writer would otherwise wait for ever.
FsResult OpenRegularForReading(const std::string& path, int& fd, struct stat& st) {
  fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    // A socket, for one, cannot be opened at all; the user is told what it is.
    const int error = errno;
    if (error != ENOENT && ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
      return FsResult::Failure(NotRegularText(st.st_mode));
    }
    return FromErrno(error);
  }
  if (::fstat(fd, &st) != 0) {
    const int error = errno;
    ::close(fd);
    fd = -1;
    return FsResult::Failure(ErrorText(error));
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    fd = -1;
    return FsResult::Failure(NotRegularText(st.st_mode));
  }
  return FsResult::Success();
}

// The program's own files (the lock file, the history's counter and manifests) are never reached
// through a link: one put there would have the program write, or make, a file of somebody else's
// choosing.
constexpr const char* kOwnFileLinkText =
    "A symbolic link stands in place of the program's own file, and is not followed";

// Opens one of the program's own files without following a link at its name, and keeps it only
// when it is a regular file. Opening never blocks on a pipe. Anything else that stands there
// fails, telling what it is; NotFound only when nothing does.
FsResult OpenOwnFile(const std::string& path, int flags, int& fd, struct stat& st) {
  fd = ::open(path.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
  if (fd < 0) {
    const int error = errno;
    if (error != ENOENT && ::lstat(path.c_str(), &st) == 0) {
      if (S_ISLNK(st.st_mode)) return FsResult::Failure(kOwnFileLinkText);
      if (!S_ISREG(st.st_mode)) return FsResult::Failure(NotRegularText(st.st_mode));
    }
    return FromErrno(error);
  }
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    const int error = errno;
    ::close(fd);
    fd = -1;
    return FsResult::Failure(S_ISREG(st.st_mode) ? ErrorText(error) : NotRegularText(st.st_mode));
  }
  return FsResult::Success();
}

// Reads an open regular file to its end, at most kMaxWholeFileBytes of it.
FsResult ReadToEnd(int fd, const struct stat& st, std::string& bytes) {
  const FsResult tooLarge = FsResult::Failure("The file is larger than " +
                                              std::to_string(kMaxWholeFileBytes >> 20) + " MiB");
  if (st.st_size > kMaxWholeFileBytes) return tooLarge;
  bytes.clear();
  bytes.reserve(static_cast<std::size_t>(st.st_size));
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0) return FsResult::Success();
    if (n < 0) {
      if (errno == EINTR) continue;
      return FsResult::Failure(ErrorText(errno));
    }
    // The file may grow while it is read.
    if (static_cast<std::int64_t>(bytes.size()) + n > kMaxWholeFileBytes) return tooLarge;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
}

std::string HomeFolder() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
  if (const passwd* pw = ::getpwuid(::getuid()); pw != nullptr && pw->pw_dir != nullptr) {
    return pw->pw_dir;
  }
  return {};
}

std::string UserName() {
  if (const char* user = std::getenv("USER"); user != nullptr && *user != '\0') return user;
  if (const passwd* pw = ::getpwuid(::getuid()); pw != nullptr && pw->pw_name != nullptr) {
    return pw->pw_name;
  }
  return "user";
}

// The kernel keeps this many bytes of a process's name, not counting the terminating NUL.
constexpr std::size_t kCommLength = 15;

// Reads at most size bytes of a small /proc file in one call; returns the count or -1.
ssize_t ReadSmallFile(int dirFd, const char* name, char* buffer, std::size_t size) {
  const int fd = ::openat(dirFd, name, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  const ssize_t n = ::read(fd, buffer, size);
  ::close(fd);
  return n;
}

// Copies all bytes between two descriptors, preferring the kernel's in-place copy. On failure
// errno tells why and side which end failed.
bool CopyBytes(int in, int out, FsResult::Side& side) {
  // Writeback of each chunk starts while the next one is copied, so the final fsync finds little
  // left to do.
  constexpr std::size_t kChunk = 8 << 20;
  off_t written = 0;
  for (;;) {
    const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, kChunk, 0);
    if (n == 0) return true;
    if (n > 0) {
      ::sync_file_range(out, written, n, SYNC_FILE_RANGE_WRITE);
      written += n;
      continue;
    }
    if (errno == EINTR) continue;
    // Not every pair of files can be copied in the kernel, and its errors do not say which end
    // failed: plain reads and writes go on from wherever it stopped, and tell.
    break;
  }
  // On the heap and only here: a buffer in thread-local storage would be set up in every thread
  // of the program, also in those that never copy.
  std::vector<char> buffer(std::size_t{1} << 17);
  for (;;) {
    const ssize_t n = ::read(in, buffer.data(), buffer.size());
    if (n == 0) return true;
    if (n < 0) {
      if (errno == EINTR) continue;
      side = FsResult::Side::Reading;
      return false;
    }
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = ::write(out, buffer.data() + done, static_cast<std::size_t>(n - done));
      if (w < 0) {
        if (errno == EINTR) continue;
        side = FsResult::Side::Writing;
        return false;
      }
      done += w;
    }
  }
}

// Where a path finally leads when every link on its last name is followed, also when the last
// target does not exist yet. Folders on the way are left to the kernel.
std::string FinalTarget(std::string path) {
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    std::string target(PATH_MAX, '\0');
    const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    if (n <= 0) return path;
    target.resize(static_cast<std::size_t>(n));
    if (target.front() != '/') {
      const auto slash = path.rfind('/');
      if (slash != std::string::npos) target = path.substr(0, slash + 1) + target;
    }
    path = std::move(target);
  }
  return path;
}

std::string FolderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

constexpr std::string_view kTempMark = ".tdv-";
constexpr std::size_t kTempSuffix = 6;
constexpr std::string_view kTempChars =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

// Creates a fresh temporary file beside target with the given mode (the umask applies) and
// returns its descriptor, or -1 with errno set. The file is locked for as long as the descriptor
// is open, which tells another copy's clean-up that it is being written.
int CreateTemporary(const std::string& target, mode_t mode, std::string& name) {
  static std::mt19937_64 random{std::random_device{}()};
  for (int attempt = 0; attempt < 100; ++attempt) {
    name = target;
    name += kTempMark;
    for (std::size_t i = 0; i < kTempSuffix; ++i) name += kTempChars[random() % kTempChars.size()];
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return fd;
    }
    // A clean-up elsewhere may have taken the new file for a leftover and removed it between the
    // creation and the lock; then it has no name any more, and another one is made. Where the
    // file system has no locks the write goes ahead unlocked: the clean-up removes only what it
    // could lock.
    struct stat st {};
    if (::flock(fd, LOCK_EX) != 0 || ::fstat(fd, &st) != 0 || st.st_nlink > 0) return fd;
    ::close(fd);
  }
  errno = EEXIST;
  return -1;
}

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t w = ::write(fd, bytes.data(), bytes.size());
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(w));
  }
  return true;
}

// Makes the entries of a folder durable: without this a rename into it, or a new file, may be
// lost on a power failure although the file's own bytes were flushed. File systems that cannot
// flush a folder say EINVAL; their entries are as durable as they get.
FsResult SyncFolder(const std::string& folder) {
  const Fd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0) return FsResult::Failure(ErrorText(errno));
  if (::fsync(fd.get()) != 0 && errno != EINVAL) return FsResult::Failure(ErrorText(errno));
  return FsResult::Success();
}

// The one way this layer puts new bytes in place of a file: fill(fd, side) writes them to a fresh
// temporary file beside the target (false with errno set, side telling which end failed); the
// file takes like's permissions, and with keepLastWrite its last write too, is made durable and
// takes the target's name in one step, and the folder's entry is made durable. It stays open, and
// so locked, until it has that name. On any failure the temporary file goes and the target keeps
// its old bytes.
template <typename Fill>
FsResult ReplaceDurably(const std::string& target, mode_t createMode, const struct stat* like,
                        bool keepLastWrite, Fill fill) {
  std::string temp;
  const Fd out(CreateTemporary(target, createMode, temp));
  if (out.get() < 0) return FsResult::Failure(ErrorText(errno));
  FsResult::Side side = FsResult::Side::Unknown;
  const auto fail = [&](int error) {
    ::unlink(temp.c_str());
    return FsResult::Failure(ErrorText(error)).On(side);
  };
  if (!fill(out.get(), side)) return fail(errno);
  side = FsResult::Side::Unknown;
  if (like != nullptr && ::fchmod(out.get(), like->st_mode & 07777) != 0) return fail(errno);
  if (like != nullptr && keepLastWrite) {
    const timespec times[2] = {{0, UTIME_NOW}, like->st_mtim};
    if (::futimens(out.get(), times) != 0) return fail(errno);
  }
  if (::fsync(out.get()) != 0) return fail(errno);
  if (::rename(temp.c_str(), target.c_str()) != 0) return fail(errno);
  return SyncFolder(FolderOf(target));
}

bool IsTemporaryOf(std::string_view entry, std::string_view fileName) {
  if (entry.size() != fileName.size() + kTempMark.size() + kTempSuffix) return false;
  if (entry.substr(0, fileName.size()) != fileName) return false;
  entry.remove_prefix(fileName.size());
  if (entry.substr(0, kTempMark.size()) != kTempMark) return false;
  entry.remove_prefix(kTempMark.size());
  return entry.find_first_not_of(kTempChars) == std::string_view::npos;
}

// The Wine prefix's application-data folder of the given kind ("Roaming", "Local") for the
// current user, or empty when there is no home folder to find the prefix in.
std::string WineAppDataFolder(std::string_view kind) {
  std::string prefix;
  if (const char* wine = std::getenv("WINEPREFIX"); wine != nullptr && *wine != '\0') {
    prefix = wine;
  } else {
    const std::string home = HomeFolder();
    if (home.empty()) return {};
    prefix = home + "/.wine";
  }
  while (prefix.size() > 1 && prefix.back() == '/') prefix.pop_back();
  return prefix + "/drive_c/users/" + UserName() + "/AppData/" + std::string(kind);
}

// Removes one leftover of the temporary naming from a folder, if it is a regular file that no
// running copy holds locked. The lock is taken on the file that was opened, and the name is
// removed only while it still names that file.
void RemoveLeftover(int folderFd, const char* name) {
  Fd file(::openat(folderFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (file.get() < 0) return;
  struct stat opened {
  }, named{};
  if (::fstat(file.get(), &opened) != 0 || !S_ISREG(opened.st_mode)) return;
  if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0) return;
  if (::fstatat(folderFd, name, &named, AT_SYMLINK_NOFOLLOW) != 0) return;
  if (named.st_dev != opened.st_dev || named.st_ino != opened.st_ino) return;
  ::unlinkat(folderFd, name, 0);
}

void RemoveLeftoversBeside(const std::string& path) {
  const std::string name = NameOf(path);
  DIR* dir = ::opendir(FolderOf(path).c_str());
  if (dir == nullptr) return;
  while (const dirent* entry = ::readdir(dir)) {
    if (IsTemporaryOf(entry->d_name, name)) RemoveLeftover(::dirfd(dir), entry->d_name);
  }
  ::closedir(dir);
}

class PosixFileReader final : public FileReader {
 public:
  explicit PosixFileReader(Fd fd) : fd_(std::move(fd)) {}
  FsResult Read(char* buffer, std::size_t size, std::size_t& got) override {
    for (;;) {
      const ssize_t n = ::read(fd_.get(), buffer, size);
      if (n >= 0) {
        got = static_cast<std::size_t>(n);
        return FsResult::Success();
      }
      if (errno != EINTR) return FsResult::Failure(ErrorText(errno));
    }
  }

 private:
  Fd fd_;
};

// The lock lives on the open file description, so it ends with the descriptor: when the holder
// lets go or its process dies.
class PosixLock final : public HeldLock {
 public:
  explicit PosixLock(Fd fd) : fd_(std::move(fd)) {}

 private:
  Fd fd_;
};

class PosixPlatform final : public Platform {
 public:
  // A file-size limit (RLIMIT_FSIZE) would otherwise end the program with SIGXFSZ in the middle
  // of a write; ignored, the write fails with EFBIG and is reported like a full disk.
  PosixPlatform() { ::signal(SIGXFSZ, SIG_IGN); }

  std::string UserAppDataFolder() override { return WineAppDataFolder("Roaming"); }

  bool ProcessRunning(std::string_view fileName) override {
    const int procFd = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (procFd < 0) return false;
    DIR* dir = ::fdopendir(procFd);
    if (dir == nullptr) {
      ::close(procFd);
      return false;
    }
    bool found = false;
    char path[sizeof(dirent::d_name) + 16];
    char buffer[4096];
    while (!found) {
      const dirent* entry = ::readdir(dir);
      if (entry == nullptr) break;
      if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
      // comm is the name the kernel keeps for the process, cut to its first 15 bytes: the file
      // name of the executable, or, under Wine, the name of the Windows program. Only a name cut
      // at that length can stand for a longer one; then argv[0], which Wine sets to the Windows
      // path of the program, tells the whole name.
      std::snprintf(path, sizeof path, "%s/comm", entry->d_name);
      ssize_t n = ReadSmallFile(procFd, path, buffer, sizeof buffer);
      if (n <= 0) continue;
      if (buffer[n - 1] == '\n') --n;
      const std::string_view comm(buffer, static_cast<std::size_t>(n));
      if (comm.size() < kCommLength) {
        found = comm == fileName;
        continue;
      }
      if (comm.size() != kCommLength || fileName.substr(0, kCommLength) != comm) continue;
      std::snprintf(path, sizeof path, "%s/cmdline", entry->d_name);
      n = ReadSmallFile(procFd, path, buffer, sizeof buffer);
      if (n <= 0) continue;
      const std::string_view argv0(buffer, ::strnlen(buffer, static_cast<std::size_t>(n)));
      found = ExecutableFileName(argv0) == fileName;
    }
    ::closedir(dir);
    return found;
  }

  bool FolderExists(const std::string& path) override {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  }

  bool FileExists(const std::string& path) override {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
  }

  FsResult MakeFolder(const std::string& path) override {
    if (::mkdir(path.c_str(), 0777) != 0) return FsResult::Failure(ErrorText(errno));
    // Else a power failure may take the new profile's folder, with the files renamed into it.
    return SyncFolder(FolderOf(path));
  }

  FsResult CopyOver(const std::string& from, const std::string& to) override {
    RemoveStaleTemporaries(to);
    int inFd = -1;
    struct stat st {};
    FsResult opened = OpenRegularForReading(from, inFd, st);
    if (!opened.ok()) return opened.On(FsResult::Side::Reading);
    Fd in(inFd);

    // A link stays a link (a dotfile manager keeps the file elsewhere): its final target gets
    // the bytes. Renaming over a pipe or a device would take it away from whoever uses it.
    const std::string target = FinalTarget(to);
    struct stat old {};
    if (::stat(target.c_str(), &old) == 0 && !S_ISREG(old.st_mode)) {
      return FsResult::Failure(NotRegularText(old.st_mode)).On(FsResult::Side::Writing);
    }

    // The copy keeps the source's permissions and last write, as Windows' copy does. Where the
    // file system can share blocks between files (btrfs, XFS), the copy takes none of its own
    // until one of the two is changed, and costs next to nothing however large it is.
    FsResult copied = ReplaceDurably(target, 0600, &st, true, [&](int fd, FsResult::Side& side) {
      return ::ioctl(fd, FICLONE, in.get()) == 0 || CopyBytes(in.get(), fd, side);
    });
    if (copied.failed() && copied.side == FsResult::Side::Unknown) {
      copied.On(FsResult::Side::Writing);
    }
    return copied;
  }

  FsResult RemoveFile(const std::string& path) override {
    RemoveStaleTemporaries(path);
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) {
      if (S_ISDIR(st.st_mode)) return FsResult::Failure(ErrorText(EISDIR));
      // A link goes itself, its target stays; a pipe or a device is not this program's to take.
      if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
        return FsResult::Failure(NotRegularText(st.st_mode));
      }
    }
    if (::unlink(path.c_str()) == 0) return FsResult::Success();
    return FromErrno(errno);
  }

  FsResult RemoveTree(const std::string& path) override {
    // remove_all never descends through a symbolic link: a link is removed, its target stays.
    std::error_code error;
    std::filesystem::remove_all(path, error);
    if (error) return FsResult::Failure(error.message());
    return FsResult::Success();
  }
  FsResult InspectFile(const std::string& path, FileFacts& facts) override {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
      return errno == ENOENT || errno == ENOTDIR ? FsResult::Missing(ErrorText(errno))
                                                 : FsResult::Failure(ErrorText(errno));
    }
    if (!S_ISREG(st.st_mode)) return FsResult::Failure(NotRegularText(st.st_mode));
    facts.lastWriteMs =
        static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
    facts.lastWriteNs =
        static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    facts.readOnly = (st.st_mode & S_IWUSR) == 0;
    facts.size = static_cast<std::uint64_t>(st.st_size);
    facts.volume = static_cast<std::uint64_t>(st.st_dev);
    facts.fileNumber = static_cast<std::uint64_t>(st.st_ino);
    return FsResult::Success();
  }

  FsResult ReadWholeFile(const std::string& path, std::string& bytes) override {
    int fd = -1;
    struct stat st {};
    const FsResult opened = OpenRegularForReading(path, fd, st);
    if (!opened.ok()) return opened;
    const Fd in(fd);
    return ReadToEnd(in.get(), st, bytes);
  }

  FsResult ReadOwnFile(const std::string& path, std::string& bytes) override {
    int fd = -1;
    struct stat st {};
    const FsResult opened = OpenOwnFile(path, O_RDONLY, fd, st);
    if (!opened.ok()) return opened;
    const Fd in(fd);
    return ReadToEnd(in.get(), st, bytes);
  }

  FsResult OpenForReading(const std::string& path, std::unique_ptr<FileReader>& reader) override {
    int fd = -1;
    struct stat st {};
    const FsResult opened = OpenRegularForReading(path, fd, st);
    if (!opened.ok()) return opened;
    // Read once, front to back: the system may read ahead further and keep less of it.
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    reader = std::make_unique<PosixFileReader>(Fd(fd));
    return FsResult::Success();
  }

  FsResult MakeFolderChain(const std::string& path) override {
    std::error_code error;
    std::filesystem::create_directories(path, error);
    if (error) return FsResult::Failure(error.message());
    if (!FolderExists(path)) return FsResult::Failure(ErrorText(ENOTDIR));
    return FsResult::Success();
  }

  FsResult ReplaceFileContents(const std::string& path, std::string_view bytes) override {
    const std::string target = FinalTarget(path);
    struct stat old {};
    const bool existed = ::stat(target.c_str(), &old) == 0;
    // Renaming over a device node or a pipe would replace it for every program on the machine.
    if (existed && !S_ISREG(old.st_mode)) return FsResult::Failure(NotRegularText(old.st_mode));

    return ReplaceDurably(target, 0666, existed ? &old : nullptr, false,
                          [&](int fd, FsResult::Side&) { return WriteAll(fd, bytes); });
  }

  FsResult ReplaceOwnFile(const std::string& path, std::string_view bytes) override {
    struct stat old {};
    const bool existed = ::lstat(path.c_str(), &old) == 0;
    if (!existed && errno != ENOENT) return FsResult::Failure(ErrorText(errno));
    // The rename would replace a link itself, not its target; it is refused all the same, so
    // that whatever put it there learns of it instead of losing it without a word.
    if (existed && S_ISLNK(old.st_mode)) return FsResult::Failure(kOwnFileLinkText);
    if (existed && !S_ISREG(old.st_mode)) return FsResult::Failure(NotRegularText(old.st_mode));
    return ReplaceDurably(path, 0666, existed ? &old : nullptr, false,
                          [&](int fd, FsResult::Side&) { return WriteAll(fd, bytes); });
  }

  FsResult CreateFileWithContents(const std::string& path, std::string_view bytes) override {
    const Fd out(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (out.get() < 0) {
      FsResult failed = FsResult::Failure(ErrorText(errno));
      failed.exists = errno == EEXIST;
      return failed;
    }
    if (!WriteAll(out.get(), bytes)) {
      const int error = errno;
      ::unlink(path.c_str());
      return FsResult::Failure(ErrorText(error));
    }
    return FsResult::Success();
  }

  void RemoveStaleTemporaries(const std::string& path) override {
    // A copy writes beside the path itself, the settings file beside the final target of a link.
    RemoveLeftoversBeside(path);
    const std::string target = FinalTarget(path);
    if (target != path) RemoveLeftoversBeside(target);
  }

  std::string UserLocalDataFolder() override { return WineAppDataFolder("Local"); }

  FsResult KeepFile(const std::string& from, const std::string& to) override {
    struct stat st {};
    if (::stat(from.c_str(), &st) != 0) return FromErrno(errno);
    if (S_ISDIR(st.st_mode)) return FsResult::Failure(ErrorText(EISDIR));
    // A pipe or a device holds no configuration, and is never read.
    if (!S_ISREG(st.st_mode)) return FsResult::Missing(NotRegularText(st.st_mode));
    const std::string target = FinalTarget(from);
    // Sharing is safe only while the file has no name but `from`, which the caller replaces or
    // deletes. Behind a symbolic link, or with another hard link, the file stays in use under a
    // name nobody replaces, and a write there in place would reach the kept file.
    if (target != from || st.st_nlink > 1) {
      struct stat existing {};
      if (::lstat(to.c_str(), &existing) == 0) return FsResult::Failure(ErrorText(EEXIST));
      return CopyOver(target, to);
    }
    if (::link(target.c_str(), to.c_str()) == 0) return FsResult::Success();
    const int error = errno;
    // The source was there a moment ago, so a missing name is the target's folder.
    if (error == ENOENT || error == EEXIST) return FsResult::Failure(ErrorText(error));
    // Another volume, a file system without links, or links refused (protected hard links):
    // the bytes are copied instead.
    struct stat existing {};
    if (::lstat(to.c_str(), &existing) == 0) return FsResult::Failure(ErrorText(EEXIST));
    return CopyOver(target, to);
  }

  FsResult MoveFolder(const std::string& from, const std::string& to) override {
    struct stat st {};
    if (::lstat(from.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      return FsResult::Missing(ErrorText(errno != 0 ? errno : ENOTDIR));
    }
    // rename() would put the folder in place of an empty one standing there.
    if (::lstat(to.c_str(), &st) == 0) return FsResult::Failure(ErrorText(EEXIST));
    if (::rename(from.c_str(), to.c_str()) != 0) {
      FsResult failed = FsResult::Failure(ErrorText(errno));
      failed.otherVolume = errno == EXDEV;
      return failed;
    }
    const FsResult there = SyncFolder(FolderOf(to));
    const FsResult gone = SyncFolder(FolderOf(from));
    return there.ok() ? gone : there;
  }

  FsResult MoveFile(const std::string& from, const std::string& to, bool replace) override {
    const auto notMoved = [](int error) {
      FsResult failed = FsResult::Failure(ErrorText(error));
      failed.otherVolume = true;
      return failed;
    };
    struct stat st {};
    if (::lstat(from.c_str(), &st) != 0) return FromErrno(errno);
    if (!S_ISREG(st.st_mode) || st.st_nlink > 1) return notMoved(EMLINK);
    struct stat there {};
    if (::lstat(to.c_str(), &there) == 0) {
      if (!replace) return FsResult::Failure(ErrorText(EEXIST));
      if (!S_ISREG(there.st_mode)) return notMoved(EEXIST);
    }
    if (::rename(from.c_str(), to.c_str()) != 0) {
      const int error = errno;
      return error == EXDEV ? notMoved(error) : FsResult::Failure(ErrorText(error));
    }
    const FsResult here = SyncFolder(FolderOf(to));
    const FsResult gone = SyncFolder(FolderOf(from));
    return here.ok() ? gone : here;
  }

  FsResult ListFolder(const std::string& path, std::vector<FolderEntry>& entries) override {
    entries.clear();
    DIR* dir = ::opendir(path.c_str());
    if (dir == nullptr) return FromErrno(errno);
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
      const std::string_view name = entry->d_name;
      if (name == "." || name == "..") continue;
      struct stat st {};
      const bool folder =
          ::fstatat(::dirfd(dir), entry->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode);
      entries.push_back({std::string(name), folder});
      errno = 0;
    }
    const int error = errno;
    ::closedir(dir);
    if (error != 0) return FsResult::Failure(ErrorText(error));
    return FsResult::Success();
  }

  FsResult LockFile(const std::string& path, int waitMs, std::unique_ptr<HeldLock>& held) override {
    held.reset();
    std::error_code ignored;
    std::filesystem::create_directories(FolderOf(path), ignored);
    int opened = -1;
    struct stat st {};
    if (FsResult made = OpenOwnFile(path, O_RDWR | O_CREAT, opened, st); !made.ok()) {
      return FsResult::Failure(made.reason);
    }
    Fd fd(opened);
    // flock has no timeout of its own; the holders keep it for milliseconds, so short naps do.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    auto nap = std::chrono::milliseconds(1);
    while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
      if (errno == EINTR) continue;
      if (errno != EWOULDBLOCK) return FsResult::Failure(ErrorText(errno));
      if (std::chrono::steady_clock::now() >= deadline) {
        FsResult busy = FsResult::Failure("Another copy of the program kept it locked.");
        busy.busy = true;
        return busy;
      }
      std::this_thread::sleep_for(nap);
      nap = std::min(nap * 2, std::chrono::milliseconds(20));
    }
    held = std::make_unique<PosixLock>(std::move(fd));
    return FsResult::Success();
  }
};

}  // namespace

Platform& NativePlatform() {
  static PosixPlatform platform;
  return platform;
}

}  // namespace tdv
