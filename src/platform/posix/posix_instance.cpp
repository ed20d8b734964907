// The shared instance record and window activation on Linux and other POSIX systems.
//
// The record is an 8-byte file in a folder of ours in the user's own home (see OpenFolder), named
// after the user and the display that the program shows on. Named shared memory on Windows
// vanishes when its last holder closes it; here every holder keeps a shared flock on the file,
// and an opener that manages an exclusive flock under the gate lock knows that nobody holds it
// and starts from zeros. A killed copy loses its flock with its descriptors, so it can never
// block the next start nor stay registered.
//
// The handle that a copy registers is a random token; the copy listens on a Unix-domain socket
// named after it, and a later copy asks it there to come to the front or hands it a command.
// Beside it the copy keeps a second name of that socket that carries the live folder it works
// on, its session and its start, so that a command for that folder finds it from any session
// (an ssh login has no display at all).
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/epoll.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/timerfd.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "native.h"
#include "posix_fd.h"
#include "posix_folder_trust.h"
#include "posix_home.h"

namespace tdv {
namespace {

constexpr std::string_view kFolderName = "tarnwick-dornvale";
// How long a later copy tries to reach the first one; a frozen first copy must not hold it up.
constexpr auto kActivationDeadline = std::chrono::milliseconds(500);
// How long the window gives a connection to send its whole request, and a command's sender to
// confirm that it still waits once the window accepted; then the connection is dropped.
constexpr auto kRequestDeadline = std::chrono::milliseconds(2000);
// Connections the window keeps waiting for at most; beyond, the one waiting longest goes.
constexpr std::size_t kMaxWaitingConnections = 128;
constexpr std::size_t kMaxRequestBytes = 65536;
constexpr std::string_view kAccepted = "accepted\n";
constexpr std::string_view kLivePrefix = "live-";

[[noreturn]] void RaiseErrno(int error) {
  throw EOSError(static_cast<std::uint32_t>(error), std::system_category().message(error));
}

std::string Hex(std::uint64_t value, int digits) {
  char text[17];
  std::snprintf(text, sizeof text, "%0*llx", digits, static_cast<unsigned long long>(value));
  return text;
}

std::uint64_t Fnv1a(std::string_view text) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (const unsigned char c : text) {
    h ^= c;
    h *= 0x100000001b3ull;
  }
  return h;
}

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr ? v : "";
}

// An X display name as Xlib reads it: [host]:number[.screen]. An empty host and "unix" both
// mean the local server's socket, and the screen picks a screen of that server, so ":0",
// "unix:0" and ":0.0" are one display. Any other host stays as it is: "localhost:10" reaches a
// server over TCP, which is what a forwarded login display is, not the local ":10".
std::string NormalisedXDisplay(const std::string& name) {
  const auto colon = name.rfind(':');
  if (colon == std::string::npos) return name;
  std::string host = name.substr(0, colon);
  std::string number = name.substr(colon + 1);
  if (const auto dot = number.find('.'); dot != std::string::npos) number.erase(dot);
  if (host == "unix") host.clear();
  if (!number.empty() && number.find_first_not_of("0123456789") == std::string::npos) {
    number.erase(0, std::min(number.find_first_not_of('0'), number.size() - 1));
  }
  return host + ":" + number;
}

// The display this copy's windows go to, which stands for the desktop session: one copy per
// display. Only the display: starts from one session differ in the session id (a terminal
// inside another login, a multiplexer started elsewhere), in the runtime folder and in whether
// they see the Wayland socket, yet their windows all land on one screen. A Wayland session
// with XWayland names its X display to every program, so the X display comes first; only
// without one does the Wayland socket stand for the display, by its file, as the compositor's
// clients find it.
std::string DisplayScope() {
  if (const std::string x = Env("DISPLAY"); !x.empty()) return "x11:" + NormalisedXDisplay(x);
  std::string wayland = Env("WAYLAND_DISPLAY");
  if (wayland.empty()) wayland = "wayland-0";
  if (wayland.front() != '/') wayland = Env("XDG_RUNTIME_DIR") + "/" + wayland;
  struct stat st {};
  if (::stat(wayland.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) {
    return "wayland:" + std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
  }
  return "wayland:" + wayland;
}

// The user and the display. The folder is the user's already; the user in the name keeps two
// users apart even where they share one home.
std::string ScopeKey() {
  return Hex(Fnv1a(std::to_string(::getuid()) + '\n' + DisplayScope()), 16);
}

// Our folder, opened; it must be a real folder of this user that nobody else may enter.
struct Folder {
  Fd fd;
  std::string path;
};

std::string UserName(uid_t uid) {
  const long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::string buffer(size > 0 ? static_cast<std::size_t>(size) : 16384, '\0');
  passwd pw{};
  passwd* found = nullptr;
  if (::getpwuid_r(uid, &pw, buffer.data(), buffer.size(), &found) == 0 && found) {
    return found->pw_name;
  }
  return std::to_string(uid);
}

// A folder's owner, group and permissions; the group's members are looked up only where the
// group may write to it.
FolderFacts FactsOf(const struct stat& st) {
  FolderFacts facts;
  facts.owner = st.st_uid;
  facts.mode = st.st_mode & 07777;
  facts.ownerName = UserName(st.st_uid);
  facts.group = std::to_string(st.st_gid);
  const long size = ::sysconf(_SC_GETGR_R_SIZE_MAX);
  std::string buffer(size > 0 ? static_cast<std::size_t>(size) : 16384, '\0');
  group gr{};
  group* found = nullptr;
  while (::getgrgid_r(st.st_gid, &gr, buffer.data(), buffer.size(), &found) == ERANGE) {
    buffer.resize(buffer.size() * 2);
  }
  if (found == nullptr) return facts;
  facts.group = found->gr_name;
  if ((facts.mode & S_IWGRP) == 0 || (facts.mode & S_ISVTX) != 0) return facts;
  for (char** member = found->gr_mem; *member != nullptr; ++member) {
    facts.groupMembers.emplace_back(*member);
  }
  // Those whose own group it is are in it without being named.
  ::setpwent();
  while (const passwd* pw = ::getpwent()) {
    if (pw->pw_gid == st.st_gid) facts.groupMembers.emplace_back(pw->pw_name);
  }
  ::endpwent();
  return facts;
}

[[noreturn]] void Refuse(const std::string& path, const std::string& why,
                         const std::string& mending) {
  throw EFolderRefused(EACCES,
                       "Tarnwick Dornvale cannot make sure that only one copy of it "
                       "runs in your session: the folder\n" +
                           path + "\n" + why +
                           ", so another user could replace what it keeps there.\n\n"
                           "Make the folder yours alone, for example with\n" +
                           mending + "\nand start Tarnwick Dornvale again.");
}

// A folder above ours must be one that no other user can change: anyone who could write there
// could plant our folder's name first, or move our folder away while a copy runs, and so stop
// the program or let a second copy run. The user's private group is the user.
void RefuseIfOpenToOthers(const Fd& folder, const std::string& path) {
  struct stat st {};
  if (::fstat(folder.get(), &st) != 0) RaiseErrno(errno);
  const FolderFacts facts = FactsOf(st);
  const std::string user = UserName(::getuid());
  const std::string why = WhyOthersCanReplace(facts, ::getuid(), user);
  if (!why.empty()) Refuse(path, why, MendingCommand(facts, path, ::getuid(), user));
}

Fd OpenBase(const std::string& path) {
  if (path.empty() || path.front() != '/') {
    errno = ENOENT;
    return {};
  }
  return Fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

std::string HostName() {
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return "localhost";
  std::string host = name;
  for (char& c : host) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '.') c = '_';
  }
  return host.empty() ? "localhost" : host;
}

// The folder below the user's own home, never below $XDG_RUNTIME_DIR or $XDG_CACHE_HOME: every
// start of the user's session must find the same folder, and those two are set, unset or set
// otherwise from one start to the next (a terminal of another login, sudo, a session manager
// that sets them for some programs only). The home is what they all share. A home shared
// between machines must not join their sessions, so the folder carries the machine's name.
Folder OpenFolder() {
  const std::string home = OwnHomeFolder();
  if (home.empty()) RaiseErrno(ENOENT);
  const std::string base = home + "/.cache";
  const std::string name = std::string(kFolderName) + "-session-" + HostName();
  Fd homeFd = OpenBase(home);
  if (homeFd.get() < 0) RaiseErrno(errno);
  RefuseIfOpenToOthers(homeFd, home);
  if (::mkdirat(homeFd.get(), ".cache", 0700) != 0 && errno != EEXIST) RaiseErrno(errno);
  Fd baseFd(::openat(homeFd.get(), ".cache", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (baseFd.get() < 0) RaiseErrno(errno);
  RefuseIfOpenToOthers(baseFd, base);
  if (::mkdirat(baseFd.get(), name.c_str(), 0700) != 0 && errno != EEXIST) RaiseErrno(errno);
  Fd fd(::openat(baseFd.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (fd.get() < 0) RaiseErrno(errno);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) RaiseErrno(errno);
  const std::string path = base + "/" + name;
  if (st.st_uid != ::getuid()) {
    Refuse(path, "belongs to the user \"" + UserName(st.st_uid) + "\"",
           "sudo chown -R " + ShellWord(UserName(::getuid())) + " " + ShellWord(path));
  }
  if ((st.st_mode & 077) != 0) {
    Refuse(path, "is open to other users", "chmod 700 " + ShellWord(path));
  }
  return {std::move(fd), path};
}

Fd OpenFile(const Folder& folder, const std::string& name) {
  Fd fd(::openat(folder.fd.get(), name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (fd.get() < 0) RaiseErrno(errno);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) RaiseErrno(errno);
  if (!S_ISREG(st.st_mode) || st.st_uid != ::getuid()) RaiseErrno(EACCES);
  return fd;
}

int Flock(int fd, int operation) {
  int r;
  do {
    r = ::flock(fd, operation);
  } while (r != 0 && errno == EINTR);
  return r;
}

// A socket address for a file in our folder. When the folder's path is too long for one, the
// path goes through the descriptor that we hold open on it.
bool SocketAddress(const Folder& folder, const std::string& name, sockaddr_un& address) {
  address = {};
  address.sun_family = AF_UNIX;
  std::string path = folder.path + "/" + name;
  if (path.size() >= sizeof address.sun_path) {
    path = "/proc/self/fd/" + std::to_string(folder.fd.get()) + "/" + name;
  }
  if (path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return true;
}

// Not scoped by the display: a command from another session reaches the copy by its token.
std::string SocketName(std::uint32_t token) {
  return Hex(token, 8) + ".sock";
}

// The socket's second name: live-<folder>-<started>-<session>-<token>.
std::string LiveName(const std::string& liveFolder) {
  return std::string(kLivePrefix) + Hex(Fnv1a(liveFolder), 16) + "-";
}

bool PeerIsUs(int socket) {
  ucred cred{};
  socklen_t size = sizeof cred;
  return ::getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &cred, &size) == 0 && cred.uid == ::getuid();
}

// Connects to a listening socket without blocking; ECONNREFUSED marks a socket whose copy is
// gone.
Fd Connect(const sockaddr_un& address, std::chrono::steady_clock::time_point deadline, int* error) {
  for (;;) {
    Fd s(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (s.get() < 0) {
      *error = errno;
      return {};
    }
    if (::connect(s.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
      return s;
    }
    *error = errno;
    // A full backlog: the first copy is busy or stopped. Try again until the deadline.
    if ((errno == EAGAIN || errno == EINTR) && std::chrono::steady_clock::now() < deadline) {
      ::usleep(10000);
      continue;
    }
    return {};
  }
}

int MillisecondsLeft(std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Sends all of it by the deadline (none: wait as long as it takes); false when the peer is gone
// or the deadline passed, `*late` telling which.
bool SendAll(int socket, std::string_view data,
             std::optional<std::chrono::steady_clock::time_point> deadline, bool* late = nullptr) {
  for (std::size_t done = 0; done < data.size();) {
    const ssize_t n =
        ::send(socket, data.data() + done, data.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
    pollfd p{socket, POLLOUT, 0};
    if (::poll(&p, 1, deadline ? MillisecondsLeft(*deadline) : -1) == 0) {
      if (late != nullptr) *late = true;
      return false;
    }
  }
  return true;
}

// Reads until the peer ends its side, or until `until` has come whole; false on a failure or at
// the deadline (none: as long as it takes), `*late` telling the latter.
bool Receive(int socket, std::string* data, std::size_t until,
             std::optional<std::chrono::steady_clock::time_point> deadline, bool* late = nullptr) {
  char buffer[4096];
  while (data->size() < until) {
    const ssize_t n = ::recv(socket, buffer, std::min(sizeof buffer, until - data->size()), 0);
    if (n > 0) {
      data->append(buffer, static_cast<std::size_t>(n));
      continue;
    }
    if (n == 0) return true;
    if (errno == EINTR) continue;
    if (errno != EAGAIN) return false;
    pollfd p{socket, POLLIN, 0};
    const int ready = ::poll(&p, 1, deadline ? MillisecondsLeft(*deadline) : -1);
    if (ready == 0) {
      if (late != nullptr) *late = true;
      return false;
    }
    if (ready < 0 && errno != EINTR) return false;
  }
  return true;
}

constexpr std::size_t kMaxAnswerBytes = std::size_t{64} << 20;

// Calls `visit` with the name of every entry of our folder.
template <typename Visit>
void ForEachEntry(const Folder& folder, Visit visit) {
  const int dupFd = ::fcntl(folder.fd.get(), F_DUPFD_CLOEXEC, 0);
  if (dupFd < 0) return;
  DIR* dir = ::fdopendir(dupFd);
  if (dir == nullptr) {
    ::close(dupFd);
    return;
  }
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(dir)) names.emplace_back(entry->d_name);
  ::closedir(dir);
  for (const std::string& name : names) visit(name);
}

class RecordLock final : public SharedRecordLock {
 public:
  explicit RecordLock(Fd fd) : fd_(std::move(fd)) {}

 private:
  Fd fd_;  // closing it gives the lock back
};

class RecordView final : public SharedRecordView {
 public:
  RecordView(Fd fd, bool existed) : fd_(std::move(fd)), existed_(existed) {}
  bool Existed() const override { return existed_; }
  TInstanceInfo Read() const override {
    InstanceInfoBytes bytes{};
    if (::pread(fd_.get(), bytes.data(), bytes.size(), 0) < 0) bytes = {};
    return DecodeInstanceInfo(bytes);
  }
  void Write(const TInstanceInfo& info) override {
    const InstanceInfoBytes bytes = EncodeInstanceInfo(info);
    [[maybe_unused]] const ssize_t n = ::pwrite(fd_.get(), bytes.data(), bytes.size(), 0);
  }

 private:
  Fd fd_;  // holds the shared lock that keeps the record alive
  bool existed_;
};

class PosixInstanceRecords final : public InstanceRecordSystem {
 public:
  std::unique_ptr<SharedRecordLock> Lock(const std::string& name) override {
    const Folder folder = OpenFolder();
    Fd fd = OpenFile(folder, RecordKey(name) + ".lock");
    if (Flock(fd.get(), LOCK_EX) != 0) RaiseErrno(errno);
    return std::make_unique<RecordLock>(std::move(fd));
  }

  std::unique_ptr<SharedRecordView> OpenOrCreate(const std::string& name) override {
    const Folder folder = OpenFolder();
    Fd fd = OpenFile(folder, RecordKey(name) + ".rec");
    // Under the gate lock nobody else can be taking a lock on the record now: an exclusive lock
    // succeeds exactly when no process holds it.
    bool existed = true;
    if (Flock(fd.get(), LOCK_EX | LOCK_NB) == 0) {
      existed = false;
      if (::ftruncate(fd.get(), 0) != 0 || ::ftruncate(fd.get(), kInstanceInfoSize) != 0) {
        RaiseErrno(errno);
      }
      SweepDeadSockets(folder);
    } else if (errno != EWOULDBLOCK) {
      RaiseErrno(errno);
    }
    if (Flock(fd.get(), LOCK_SH) != 0) RaiseErrno(errno);
    return std::make_unique<RecordView>(std::move(fd), existed);
  }

  void Activate(std::uint32_t windowHandle) override {
    try {
      const Folder folder = OpenFolder();
      sockaddr_un address;
      const std::string name = SocketName(windowHandle);
      if (!SocketAddress(folder, name, address)) return;
      const auto deadline = std::chrono::steady_clock::now() + kActivationDeadline;
      int error = 0;
      Fd s = Connect(address, deadline, &error);
      if (s.get() < 0) {
        if (error == ECONNREFUSED) ::unlinkat(folder.fd.get(), name.c_str(), 0);
        return;
      }
      if (!PeerIsUs(s.get())) return;
      SendAll(s.get(),
              "activate " + Hex(windowHandle, 8) + "\n" + Env("XDG_ACTIVATION_TOKEN") + "\n",
              deadline);
    } catch (const EOSError&) {
      // Without our folder there is nobody to reach; the caller ends all the same.
    }
  }

  HandOverResult HandOver(std::uint32_t windowHandle, const std::string& request) override {
    HandOverResult result;
    try {
      const Folder folder = OpenFolder();
      sockaddr_un address;
      const std::string name = SocketName(windowHandle);
      if (!SocketAddress(folder, name, address)) return result;
      const auto deadline = std::chrono::steady_clock::now() + kHandOverAcceptDeadline;
      int error = 0;
      Fd s = Connect(address, deadline, &error);
      if (s.get() < 0) {
        // A full backlog until the deadline: the copy is there but takes nothing in.
        if (error == EAGAIN) result.kind = HandOverResult::Kind::NotAccepted;
        if (error == ECONNREFUSED) ::unlinkat(folder.fd.get(), name.c_str(), 0);
        return result;
      }
      if (!PeerIsUs(s.get())) return result;
      bool late = false;
      std::string accepted;
      if (!SendAll(s.get(),
                   "command " + Hex(windowHandle, 8) + " " + std::to_string(request.size()) + "\n" +
                       request,
                   deadline, &late) ||
          !Receive(s.get(), &accepted, kAccepted.size(), deadline, &late) ||
          accepted != kAccepted) {
        if (late) result.kind = HandOverResult::Kind::NotAccepted;
        return result;
      }
      // The go: from here on the copy carries the command out, and the answer may take as long
      // as the operation does. Without it, as after a deadline passed here, the copy drops it.
      if (!SendAll(s.get(), "g", deadline)) return result;
      ::shutdown(s.get(), SHUT_WR);
      result.kind = HandOverResult::Kind::NoAnswer;
      std::string answer;
      if (!Receive(s.get(), &answer, kMaxAnswerBytes, std::nullopt) || answer.empty()) {
        return result;
      }
      result.kind = HandOverResult::Kind::Answered;
      result.answer = std::move(answer);
    } catch (const EOSError&) {
    }
    return result;
  }

  std::vector<std::uint32_t> CopiesOn(const std::string& liveFolder) override {
    std::vector<CopyOnFolder> copies;
    try {
      const Folder folder = OpenFolder();
      const std::string prefix = LiveName(liveFolder);
      ForEachEntry(folder, [&](std::string_view n) {
        if (!n.starts_with(prefix)) return;
        // <started>-<session>-<token>
        const std::string rest(n.substr(prefix.size()));
        if (rest.size() != 16 + 1 + 16 + 1 + 8 || rest[16] != '-' || rest[33] != '-') return;
        CopyOnFolder copy;
        copy.started = std::strtoull(rest.substr(0, 16).c_str(), nullptr, 16);
        copy.session = rest.substr(17, 16);
        copy.windowHandle =
            static_cast<std::uint32_t>(std::strtoul(rest.substr(34).c_str(), nullptr, 16));
        // A copy that was killed left its name; the socket refuses connections then.
        sockaddr_un address;
        if (SocketAddress(folder, std::string(n), address)) {
          int error = 0;
          Fd s = Connect(address, std::chrono::steady_clock::now(), &error);
          if (s.get() < 0 && (error == ECONNREFUSED || error == ENOENT)) {
            ::unlinkat(folder.fd.get(), std::string(n).c_str(), 0);
            return;
          }
        }
        copies.push_back(copy);
      });
    } catch (const EOSError&) {
    }
    return OrderCopies(std::move(copies), ScopeKey());
  }

 private:
  static std::string RecordKey(const std::string& name) {
    return Hex(Fnv1a(name + '\n' + ScopeKey()), 16);
  }

  // When nobody holds the record, every copy that ever registered in this session is gone; the
  // sockets that killed copies left behind refuse connections and can go. A live copy of
  // another session answers and stays.
  static void SweepDeadSockets(const Folder& folder) {
    ForEachEntry(folder, [&](std::string_view n) {
      if (!n.ends_with(".sock")) return;
      sockaddr_un address;
      if (!SocketAddress(folder, std::string(n), address)) return;
      int error = 0;
      Fd s = Connect(address, std::chrono::steady_clock::now(), &error);
      if (s.get() < 0 && error == ECONNREFUSED) {
        ::unlinkat(folder.fd.get(), std::string(n).c_str(), 0);
      }
    });
  }
};

class PosixAppWindow final : public AppWindow {
 public:
  PosixAppWindow() {
    while (token_ == 0) {
      if (::getrandom(&token_, sizeof token_, 0) != sizeof token_) token_ = 0;
    }
    try {
      Listen();
    } catch (const EOSError&) {
      // The guard reports a folder it cannot use; here that only means nobody can reach us.
    }
  }

  ~PosixAppWindow() override {
    if (listener_.get() < 0) return;
    if (!liveName_.empty()) ::unlinkat(folder_.fd.get(), liveName_.c_str(), 0);
    ::unlinkat(folder_.fd.get(), name_.c_str(), 0);
  }

  std::uint32_t Handle() const override { return token_; }
  // Readable when a connection comes, a waiting one sends, or the first of them runs out of
  // time: the event loop watches one descriptor for all of them.
  int ActivationDescriptor() const override { return listener_.get() >= 0 ? events_.get() : -1; }

  void WorkOn(const std::string& liveFolder) override {
    if (listener_.get() < 0) return;
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const auto started = static_cast<std::uint64_t>(now.tv_sec) * 1000000000u +
                         static_cast<std::uint64_t>(now.tv_nsec);
    const std::string name =
        LiveName(liveFolder) + Hex(started, 16) + "-" + ScopeKey() + "-" + Hex(token_, 8);
    if (::linkat(folder_.fd.get(), name_.c_str(), folder_.fd.get(), name.c_str(), 0) == 0) {
      if (!liveName_.empty()) ::unlinkat(folder_.fd.get(), liveName_.c_str(), 0);
      liveName_ = name;
    }
  }

  void TakeRequests() override {
    if (listener_.get() < 0) return;
    std::vector<std::string> activations;
    std::vector<std::pair<std::string, Fd>> commands;
    // One round: what is still ready afterwards keeps the descriptor readable, and the event
    // loop comes back for it.
    epoll_event ready[64];
    const int n = ::epoll_wait(events_.get(), ready, 64, 0);
    for (int i = 0; i < n; ++i) {
      const int fd = ready[i].data.fd;
      if (fd == listener_.get()) {
        AcceptAll();
      } else if (fd == timer_.get()) {
        std::uint64_t expired = 0;
        [[maybe_unused]] const ssize_t r = ::read(timer_.get(), &expired, sizeof expired);
      } else {
        Serve(fd, activations, commands);
      }
    }
    DropExpired();
    // Outside the loop over the connections: what runs here may come back for more requests.
    for (const std::string& token : activations) {
      if (onActivate) onActivate(token);
    }
    for (auto& [request, connection] : commands) {
      if (!onCommand) continue;
      auto peer = std::make_shared<Fd>(std::move(connection));
      onCommand(request, [peer](const std::string& answer) {
        SendAnswer(peer->get(), answer);
        *peer = Fd();
      });
    }
  }

 private:
  // A connection whose request has not come whole, or whose command waits for the sender's go.
  struct Waiting {
    Fd fd;
    std::string data;
    std::chrono::steady_clock::time_point giveUp;
    std::optional<std::string> accepted;  // the command, once the window accepted it
  };

  void Listen() {
    Folder folder = OpenFolder();
    name_ = SocketName(token_);
    // Bound under a passing name and renamed when it listens, so that a copy sweeping dead
    // sockets never mistakes this one for dead.
    const std::string passing = name_ + ".new";
    sockaddr_un address;
    if (!SocketAddress(folder, passing, address)) return;
    Fd s(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    Fd events(::epoll_create1(EPOLL_CLOEXEC));
    Fd timer(::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC));
    if (s.get() < 0 || events.get() < 0 || timer.get() < 0) return;
    ::unlinkat(folder.fd.get(), passing.c_str(), 0);
    if (::bind(s.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return;
    if (::listen(s.get(), SOMAXCONN) != 0 ||
        ::renameat(folder.fd.get(), passing.c_str(), folder.fd.get(), name_.c_str()) != 0) {
      ::unlinkat(folder.fd.get(), passing.c_str(), 0);
      return;
    }
    for (const int fd : {s.get(), timer.get()}) {
      epoll_event e{};
      e.events = EPOLLIN;
      e.data.fd = fd;
      ::epoll_ctl(events.get(), EPOLL_CTL_ADD, fd, &e);
    }
    listener_ = std::move(s);
    events_ = std::move(events);
    timer_ = std::move(timer);
    folder_ = std::move(folder);
  }

  void AcceptAll() {
    for (;;) {
      Fd c(::accept4(listener_.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
      if (c.get() < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (!PeerIsUs(c.get())) continue;
      if (waiting_.size() >= kMaxWaitingConnections) {
        const auto oldest =
            std::min_element(waiting_.begin(), waiting_.end(),
                             [](auto& a, auto& b) { return a.second.giveUp < b.second.giveUp; });
        Drop(oldest->first);
      }
      epoll_event e{};
      e.events = EPOLLIN | EPOLLRDHUP;
      e.data.fd = c.get();
      if (::epoll_ctl(events_.get(), EPOLL_CTL_ADD, c.get(), &e) != 0) continue;
      const int fd = c.get();
      waiting_[fd] = {std::move(c), {}, std::chrono::steady_clock::now() + kRequestDeadline, {}};
    }
  }

  // "activate <own token>\n<activation token>\n", or "command <own token> <size>\n" and a
  // command's message of that size. A command is accepted once it came whole, and carried out
  // only when its sender answers the accept with "g": a sender that gave up by then has closed
  // its end, and its command is dropped.
  void Serve(int fd, std::vector<std::string>& activations,
             std::vector<std::pair<std::string, Fd>>& commands) {
    const auto it = waiting_.find(fd);
    if (it == waiting_.end()) return;
    Waiting& w = it->second;
    bool ended = false;
    char buffer[4096];
    for (;;) {
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n > 0) {
        w.data.append(buffer, static_cast<std::size_t>(n));
        if (w.data.size() > kMaxRequestBytes) return Drop(fd);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      ended = n == 0 || errno != EAGAIN;
      break;
    }
    if (w.accepted) {
      if (!w.data.starts_with("g")) {
        if (ended || !w.data.empty()) Drop(fd);
        return;
      }
      ::epoll_ctl(events_.get(), EPOLL_CTL_DEL, fd, nullptr);
      commands.emplace_back(std::move(*w.accepted), std::move(w.fd));
      waiting_.erase(it);
      return;
    }
    const std::string activate = "activate " + Hex(token_, 8) + "\n";
    const std::string command = "command " + Hex(token_, 8) + " ";
    if (w.data.starts_with(activate)) {
      const auto end = w.data.find('\n', activate.size());
      if (end != std::string::npos) {
        activations.push_back(w.data.substr(activate.size(), end - activate.size()));
        return Drop(fd);
      }
    } else if (w.data.starts_with(command)) {
      const auto head = w.data.find('\n', command.size());
      if (head != std::string::npos) {
        std::size_t size = 0;
        const char* first = w.data.data() + command.size();
        const auto [last, error] = std::from_chars(first, w.data.data() + head, size);
        if (error != std::errc() || last != w.data.data() + head || size > kMaxRequestBytes) {
          return Drop(fd);
        }
        if (w.data.size() - head - 1 > size) return Drop(fd);
        if (w.data.size() - head - 1 == size) {
          if (!SendAll(fd, kAccepted, std::chrono::steady_clock::now())) return Drop(fd);
          w.accepted = w.data.substr(head + 1);
          w.data.clear();
          w.giveUp = std::chrono::steady_clock::now() + kRequestDeadline;
          return;
        }
      }
    } else if (!activate.starts_with(w.data) && !command.starts_with(w.data)) {
      return Drop(fd);
    }
    if (ended) Drop(fd);
  }

  void Drop(int fd) {
    ::epoll_ctl(events_.get(), EPOLL_CTL_DEL, fd, nullptr);
    waiting_.erase(fd);
  }

  // Drops the connections whose time is up and sets the timer for the next one.
  void DropExpired() {
    const auto now = std::chrono::steady_clock::now();
    std::erase_if(waiting_, [&](auto& entry) {
      if (entry.second.giveUp > now) return false;
      ::epoll_ctl(events_.get(), EPOLL_CTL_DEL, entry.first, nullptr);
      return true;
    });
    itimerspec when{};
    if (!waiting_.empty()) {
      auto next = waiting_.begin()->second.giveUp;
      for (const auto& entry : waiting_) next = std::min(next, entry.second.giveUp);
      const auto left =
          std::chrono::duration_cast<std::chrono::nanoseconds>(next - now).count() + 1;
      when.it_value.tv_sec = static_cast<time_t>(left / 1000000000);
      when.it_value.tv_nsec = static_cast<long>(left % 1000000000);
    }
    ::timerfd_settime(timer_.get(), 0, &when, nullptr);
  }

  // A peer that has waited this long for its answer is not kept waiting on a full socket.
  static void SendAnswer(int socket, const std::string& answer) {
    SendAll(socket, answer, std::chrono::steady_clock::now() + std::chrono::seconds(2));
  }

  std::uint32_t token_ = 0;
  std::string name_;
  std::string liveName_;
  Folder folder_;
  Fd listener_;
  Fd events_;
  Fd timer_;
  std::map<int, Waiting> waiting_;
};

}  // namespace

InstanceRecordSystem& NativeInstanceRecords() {
  static PosixInstanceRecords records;
  return records;
}

std::unique_ptr<AppWindow> CreateAppWindow() {
  return std::make_unique<PosixAppWindow>();
}

}  // namespace tdv
