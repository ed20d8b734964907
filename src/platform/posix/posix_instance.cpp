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
// named after it, and a later copy asks it there to come to the front.
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>
#include <system_error>
#include <utility>

#include "native.h"
#include "posix_fd.h"
#include "posix_folder_trust.h"
#include "posix_home.h"

namespace tdv {
namespace {

constexpr std::string_view kFolderName = "tarnwick-dornvale";
// How long a later copy tries to reach the first one; a frozen first copy must not hold it up.
constexpr auto kActivationDeadline = std::chrono::milliseconds(500);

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

std::string SocketName(const std::string& scope, std::uint32_t token) {
  return scope + "-" + Hex(token, 8) + ".sock";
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
      const std::string name = SocketName(ScopeKey(), windowHandle);
      if (!SocketAddress(folder, name, address)) return;
      const auto deadline = std::chrono::steady_clock::now() + kActivationDeadline;
      int error = 0;
      Fd s = Connect(address, deadline, &error);
      if (s.get() < 0) {
        if (error == ECONNREFUSED) ::unlinkat(folder.fd.get(), name.c_str(), 0);
        return;
      }
      if (!PeerIsUs(s.get())) return;
      const std::string message =
          "activate " + Hex(windowHandle, 8) + "\n" + Env("XDG_ACTIVATION_TOKEN") + "\n";
      for (std::size_t done = 0; done < message.size();) {
        const ssize_t n = ::send(s.get(), message.data() + done, message.size() - done,
                                 MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
          done += static_cast<std::size_t>(n);
          continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) return;
        pollfd p{s.get(), POLLOUT, 0};
        if (::poll(&p, 1, MillisecondsLeft(deadline)) <= 0) return;
      }
    } catch (const EOSError&) {
      // Without our folder there is nobody to reach; the caller ends all the same.
    }
  }

  HandOverResult HandOver(std::uint32_t windowHandle, const std::string& request) override {
    HandOverResult result;
    try {
      const Folder folder = OpenFolder();
      sockaddr_un address;
      const std::string name = SocketName(ScopeKey(), windowHandle);
      if (!SocketAddress(folder, name, address)) return result;
      const auto deadline = std::chrono::steady_clock::now() + kActivationDeadline;
      int error = 0;
      Fd s = Connect(address, deadline, &error);
      if (s.get() < 0 || !PeerIsUs(s.get())) return result;
      const std::string message = "command " + Hex(windowHandle, 8) + "\n" + request;
      for (std::size_t done = 0; done < message.size();) {
        const ssize_t n = ::send(s.get(), message.data() + done, message.size() - done,
                                 MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
          done += static_cast<std::size_t>(n);
          continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) return result;
        pollfd p{s.get(), POLLOUT, 0};
        if (::poll(&p, 1, MillisecondsLeft(deadline)) <= 0) return result;
      }
      // The end of the request; from here on the copy has it, and the answer may take as long
      // as the operation does.
      ::shutdown(s.get(), SHUT_WR);
      result.kind = HandOverResult::Kind::NoAnswer;
      std::string answer;
      char buffer[4096];
      for (;;) {
        const ssize_t n = ::recv(s.get(), buffer, sizeof buffer, 0);
        if (n > 0) {
          answer.append(buffer, static_cast<std::size_t>(n));
          continue;
        }
        if (n == 0) break;
        if (errno == EINTR) continue;
        if (errno != EAGAIN) return result;
        pollfd p{s.get(), POLLIN, 0};
        if (::poll(&p, 1, -1) < 0 && errno != EINTR) return result;
      }
      if (!answer.empty()) {
        result.kind = HandOverResult::Kind::Answered;
        result.answer = std::move(answer);
      }
    } catch (const EOSError&) {
    }
    return result;
  }

 private:
  static std::string RecordKey(const std::string& name) {
    return Hex(Fnv1a(name + '\n' + ScopeKey()), 16);
  }

  // When nobody holds the record, every copy that ever registered in this session is gone; the
  // sockets that killed copies left behind refuse connections and can go.
  static void SweepDeadSockets(const Folder& folder) {
    const std::string prefix = ScopeKey() + "-";
    const int dupFd = ::fcntl(folder.fd.get(), F_DUPFD_CLOEXEC, 0);
    if (dupFd < 0) return;
    DIR* dir = ::fdopendir(dupFd);
    if (dir == nullptr) {
      ::close(dupFd);
      return;
    }
    while (const dirent* entry = ::readdir(dir)) {
      const std::string_view n = entry->d_name;
      if (!n.starts_with(prefix) || !n.ends_with(".sock")) continue;
      sockaddr_un address;
      if (!SocketAddress(folder, std::string(n), address)) continue;
      int error = 0;
      Fd s = Connect(address, std::chrono::steady_clock::now(), &error);
      if (s.get() < 0 && error == ECONNREFUSED) ::unlinkat(folder.fd.get(), entry->d_name, 0);
    }
    ::closedir(dir);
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
    if (listener_.get() >= 0) ::unlinkat(folder_.fd.get(), name_.c_str(), 0);
  }

  std::uint32_t Handle() const override { return token_; }
  int ActivationDescriptor() const override { return listener_.get(); }

  void TakeRequests() override {
    if (listener_.get() < 0) return;
    for (;;) {
      Fd c(::accept4(listener_.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
      if (c.get() < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (!PeerIsUs(c.get())) continue;
      std::string data;
      if (!ReadRequest(c.get(), &data)) continue;
      const std::string activate = "activate " + Hex(token_, 8) + "\n";
      const std::string command = "command " + Hex(token_, 8) + "\n";
      if (data.starts_with(activate)) {
        const std::string rest = data.substr(activate.size());
        const auto end = rest.find('\n');
        if (end != std::string::npos && onActivate) onActivate(rest.substr(0, end));
      } else if (data.starts_with(command) && onCommand) {
        auto peer = std::make_shared<Fd>(std::move(c));
        onCommand(data.substr(command.size()), [peer](const std::string& answer) {
          SendAnswer(peer->get(), answer);
          *peer = Fd();
        });
      }
    }
  }

 private:
  void Listen() {
    Folder folder = OpenFolder();
    name_ = SocketName(ScopeKey(), token_);
    // Bound under a passing name and renamed when it listens, so that a copy sweeping dead
    // sockets never mistakes this one for dead.
    const std::string passing = name_ + ".new";
    sockaddr_un address;
    if (!SocketAddress(folder, passing, address)) return;
    Fd s(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (s.get() < 0) return;
    ::unlinkat(folder.fd.get(), passing.c_str(), 0);
    if (::bind(s.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return;
    if (::listen(s.get(), SOMAXCONN) != 0 ||
        ::renameat(folder.fd.get(), passing.c_str(), folder.fd.get(), name_.c_str()) != 0) {
      ::unlinkat(folder.fd.get(), passing.c_str(), 0);
      return;
    }
    listener_ = std::move(s);
    folder_ = std::move(folder);
  }

  // A peer that has waited this long for its answer is not kept waiting on a full socket.
  static void SendAnswer(int socket, const std::string& answer) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    for (std::size_t done = 0; done < answer.size();) {
      const ssize_t n =
          ::send(socket, answer.data() + done, answer.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n > 0) {
        done += static_cast<std::size_t>(n);
        continue;
      }
      if (n < 0 && errno != EAGAIN && errno != EINTR) return;
      pollfd p{socket, POLLOUT, 0};
      if (::poll(&p, 1, MillisecondsLeft(deadline)) <= 0) return;
    }
  }

  // "activate <own token>\n<activation token>\n", or "command <own token>\n" and a command's
  // message, read to the peer's end of sending; a peer that is slow to send it is dropped rather
  // than allowed to hold up the windows.
  bool ReadRequest(int socket, std::string* request) {
    std::string data;
    char buffer[512];
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
    while (data.size() < 65536) {
      const ssize_t n = ::recv(socket, buffer, sizeof buffer, 0);
      if (n > 0) {
        data.append(buffer, static_cast<std::size_t>(n));
        continue;
      }
      if (n == 0) break;
      if (errno == EINTR) continue;
      if (errno != EAGAIN) return false;
      pollfd p{socket, POLLIN, 0};
      if (::poll(&p, 1, MillisecondsLeft(deadline)) <= 0) return false;
    }
    *request = std::move(data);
    return true;
  }

  std::uint32_t token_ = 0;
  std::string name_;
  Folder folder_;
  Fd listener_;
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
