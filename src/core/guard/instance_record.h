// The record that copies of the program share to let only one of them run per desktop session,
// and the operating-system services behind it. The guard in CheckPrevious5 holds the logic; each
// platform layer implements the services and hands them out (native.h: NativeInstanceRecords,
// CreateAppWindow).
//
// Contract for an implementation of InstanceRecordSystem:
//  - A record is 8 bytes shared by every process of the user's session that opened it under the
//    same name (the guard has already replaced every "\" in the name by "_"). A record that
//    nobody holds any more is discarded: the next opener gets a fresh, zero-filled one and is told
//    that it did not exist. A process that ends in any way, even killed, stops holding it.
//  - Lock(name) serialises the guard's whole test-and-register and its release across processes.
//    The guard holds it around OpenOrCreate and around every Read/Write, never while it activates
//    another copy. Locks of different names are independent.
//  - Lock and OpenOrCreate throw EOSError (the system's error code and its text for it) when the
//    record cannot be created, opened or mapped, and EFolderRefused when a folder it lives in
//    could be replaced by another user; nothing else in this interface throws.
//  - Activate(handle) brings the copy registered under that handle to the front: it restores that
//    copy's main window when it is minimised, raises and activates it. It examines no result,
//    never throws and returns within a short deadline even when that copy is frozen or gone.
//  - HandOver(handle, request) gives that copy a command's message and waits for the answer its
//    onCommand sends. The copy first accepts it, and the caller confirms that it still waits;
//    only then does onCommand see it, so a copy that accepts too late never carries it out.
//    Unreachable when the message never got there (no such copy, or one that takes no
//    commands); NotAccepted when the copy is there but did not accept within
//    kHandOverAcceptDeadline (stopped, or too busy to read); NoAnswer when the copy took it but
//    ended without answering. Once accepted it waits as long as the copy lives: the operation
//    the command runs may take that long. Never throws.
//  - CopiesOn(liveFolder) names the copies that announced, through AppWindow::WorkOn, that they
//    work on that live folder (resolved, absolute), whatever their session: the one of the
//    caller's session first, then the newest first (OrderCopies). Copies that are gone may still
//    be named; HandOver finds them Unreachable.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace tdv {

// How long a command waits for the running copy to accept it before it gives up unchanged.
inline constexpr std::chrono::milliseconds kHandOverAcceptDeadline{3000};

// The shared record, as the bytes lie in memory (little-endian).
struct TInstanceInfo {
  std::uint32_t WindowHandle = 0;  // handle of the most recently registered copy; 0 = none
  std::int32_t InstanceCount = 0;  // copies that registered and have not released yet

  bool operator==(const TInstanceInfo&) const = default;
};

inline constexpr std::size_t kInstanceInfoSize = 8;
using InstanceInfoBytes = std::array<std::uint8_t, kInstanceInfoSize>;

InstanceInfoBytes EncodeInstanceInfo(const TInstanceInfo& info);
TInstanceInfo DecodeInstanceInfo(const InstanceInfoBytes& bytes);

// An operating-system call that failed. The message is the one users have always seen for it:
// "System Error.  Code: <code>." and on the next line the system's text for the code.
class EOSError : public std::runtime_error {
 public:
  EOSError(std::uint32_t code, const std::string& systemText);
  std::uint32_t ErrorCode() const { return code_; }

 private:
  std::uint32_t code_;
};

// A folder of the record that another user could replace, and with it the record: one more copy
// could run, or none. Not a fault of the program but of the folder, which the user can mend; the
// message names the folder, says why and what to do.
class EFolderRefused : public EOSError {
 public:
  EFolderRefused(std::uint32_t code, std::string message)
      : EOSError(code, {}), message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

// The message of an EOSError; code 0 has no system text and reads
// "A call to an OS function failed".
std::string OSErrorMessage(std::uint32_t code, const std::string& systemText);

// One opened and mapped record. Destroying it unmaps the view and closes the mapping, examining
// no result.
class SharedRecordView {
 public:
  virtual ~SharedRecordView() = default;
  // The record was already there (held by another process) when this view opened it.
  virtual bool Existed() const = 0;
  virtual TInstanceInfo Read() const = 0;
  virtual void Write(const TInstanceInfo& info) = 0;
};

// Holds the cross-process lock of one record name until destroyed.
class SharedRecordLock {
 public:
  virtual ~SharedRecordLock() = default;
};

struct HandOverResult {
  enum class Kind { Answered, Unreachable, NotAccepted, NoAnswer } kind = Kind::Unreachable;
  std::string answer;
};

// A copy that works on a live folder, as its announcement tells it.
struct CopyOnFolder {
  std::string session;        // the desktop session it shows its window in
  std::uint64_t started = 0;  // when it announced itself; a larger value is newer
  std::uint32_t windowHandle = 0;
};

// The copies to try, in order: those of `ownSession` first, each group newest first.
std::vector<std::uint32_t> OrderCopies(std::vector<CopyOnFolder> copies,
                                       const std::string& ownSession);

class InstanceRecordSystem {
 public:
  virtual ~InstanceRecordSystem() = default;
  virtual std::unique_ptr<SharedRecordLock> Lock(const std::string& name) = 0;
  virtual std::unique_ptr<SharedRecordView> OpenOrCreate(const std::string& name) = 0;
  virtual void Activate(std::uint32_t windowHandle) = 0;
  virtual HandOverResult HandOver(std::uint32_t /*windowHandle*/, const std::string& /*request*/) {
    return {};
  }
  virtual std::vector<std::uint32_t> CopiesOn(const std::string& /*liveFolder*/) { return {}; }
};

// This copy's application window: it exists before the application object and any form, carries
// the non-zero handle that the guard registers, and receives the activation requests of copies
// started later. The program sets onActivate to restore, raise and activate its main window.
class AppWindow {
 public:
  virtual ~AppWindow() = default;
  virtual std::uint32_t Handle() const = 0;

  // A descriptor that becomes readable when requests wait, for the event loop to watch; -1 when
  // requests arrive through the system's own message queue and reach onActivate during the loop.
  virtual int ActivationDescriptor() const = 0;
  // Takes every waiting request and calls onActivate once for each genuine one. It never waits
  // for a request still on its way: a connection that sends nothing holds up nobody.
  virtual void TakeRequests() = 0;

  // Announces that this copy works on the live folder (resolved, absolute), so that a command
  // for that folder from any session finds it (InstanceRecordSystem::CopiesOn); the
  // announcement goes with the copy.
  virtual void WorkOn(const std::string& /*liveFolder*/) {}

  // Receives the activation token that the later copy was started with (XDG_ACTIVATION_TOKEN on
  // Wayland), empty when it had none.
  std::function<void(const std::string& activationToken)> onActivate;

  // Receives a command that a later start handed over (InstanceRecordSystem::HandOver), with the
  // way to answer it: once, now or later, from the thread of the event loop.
  using Reply = std::function<void(const std::string& answer)>;
  std::function<void(const std::string& request, Reply reply)> onCommand;

  // Receives a request to end this copy in order that came to the application window (on Windows,
  // a close request to it). One that came before a receiver was set waits for it, so that a
  // request during start-up is not lost.
  void SetEndReceiver(std::function<void()> receiver) {
    onEnd_ = std::move(receiver);
    if (onEnd_ && endWaiting_) {
      endWaiting_ = false;
      onEnd_();
    }
  }

 protected:
  void RequestEnd() {
    if (onEnd_) {
      onEnd_();
    } else {
      endWaiting_ = true;
    }
  }

 private:
  std::function<void()> onEnd_;
  bool endWaiting_ = false;
};

}  // namespace tdv
