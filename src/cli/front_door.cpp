#include "front_door.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

#include "command_line.h"
#include "commands.h"
#include "history_verbs.h"
#include "instance_record.h"
#include "live_lock.h"
#include "native.h"
#include "paths.h"

namespace tdv {
namespace {

// The path as the running copy, in a folder of its own, finds the same file.
std::string AbsolutePath(const std::string& path) {
  std::error_code error;
  const std::filesystem::path absolute =
      std::filesystem::absolute(std::filesystem::u8path(path), error);
  if (error) return path;
  const std::u8string text = absolute.lexically_normal().u8string();
  return std::string(text.begin(), text.end());
}

// The live folder as every copy names it, whatever the folder a command was started in.
std::string LiveFolderHere() {
  return ResolvedFolder(PathBuilder(NativePlatform().UserAppDataFolder()).LiveFolder());
}

// Gives a copy that runs on the same live folder a message and returns its answer: the copy of
// this session first, else the newest. Nothing when no such copy runs or none takes it.
std::optional<HandOverResult> HandToRunningCopy(
    const std::function<std::string(const std::string& liveFolder)>& message,
    const std::function<void(std::uint32_t running)>& before = {}) {
  InstanceRecordSystem& records = NativeInstanceRecords();
  const std::string liveFolder = LiveFolderHere();
  for (const std::uint32_t running : records.CopiesOn(liveFolder)) {
    if (before) before(running);
    HandOverResult handed = records.HandOver(running, message(liveFolder));
    if (handed.kind != HandOverResult::Kind::Unreachable) return handed;
  }
  return std::nullopt;
}

// What a running copy's answer means for the command; nothing when it did not take it.
std::optional<CommandAnswer> AnswerOf(const HandOverResult& handed) {
  switch (handed.kind) {
    case HandOverResult::Kind::NotAccepted:
      return CommandAnswer{kExitBusy,
                           {},
                           "Tarnwick Dornvale runs on these files but did not take the command "
                           "within " +
                               std::to_string(kHandOverAcceptDeadline.count() / 1000) +
                               " seconds, so nothing was done. Try again when it answers.\n"};
    case HandOverResult::Kind::NoAnswer:
      return CommandAnswer{kExitBusy,
                           {},
                           "The running copy of Tarnwick Dornvale took the command but ended "
                           "without answering; look at its files before you try again.\n"};
    case HandOverResult::Kind::Answered:
      if (const auto answer = DecodeAnswer(handed.answer);
          answer && answer->exitCode != kAnswerElsewhere) {
        return answer;
      }
      return std::nullopt;
    case HandOverResult::Kind::Unreachable:
      break;
  }
  return std::nullopt;
}

// A command of the command line: handed to the copy that runs on the same live folder, so that
// its window shows what the command did, else run here without a window. A copy that starts
// meanwhile is looked for again under the folder's lock, which this command then holds to its
// end: it never runs beside a window on the same files.
CommandAnswer RunCommand(const Command& command, const FrontDoorServices& services) {
  Platform& platform = NativePlatform();
  if (command.verb == Verb::Export) {
    ArchiveTools tools = services.archiveTools(platform);
    return ExportCommand(command, tools);
  }
  if (!ChangesFiles(command)) return ReadCommand(command, platform);
  const auto handOver = [&]() -> std::optional<CommandAnswer> {
    const auto handed = HandToRunningCopy(
        [&](const std::string& liveFolder) { return EncodeCommand(command, liveFolder); });
    return handed ? AnswerOf(*handed) : std::nullopt;
  };
  if (auto answer = handOver()) return *answer;
  std::unique_ptr<HeldLock> held;
  const std::string lockPath =
      LiveLockPath(platform, PathBuilder(platform.UserAppDataFolder()).LiveFolder());
  // A dry run changes nothing, so it needs no hold (and makes no lock file for one).
  if (!command.dryRun && HoldLiveLock(platform, lockPath, kLiveLockWaitMs, held).ok()) {
    if (!NativeInstanceRecords().CopiesOn(LiveFolderHere()).empty()) {
      held.reset();
      if (auto answer = handOver()) return *answer;
    }
  }
  StoredCommandPages pages(platform);
  ArchiveTools tools = services.archiveTools(platform);
  return tdv::RunCommand(command, platform, pages, tools);
}

// An archive opened from the file manager while a copy runs on the same live folder: that copy
// shows it in its import window, brought to the front first as an activation brings it. The exit
// status, or -1 when no such copy took it and this start goes on as any start of the window.
int HandOverArchive(const std::string& path, const FrontDoorServices& services) {
  const auto handed = HandToRunningCopy(
      [&](const std::string& liveFolder) {
        return EncodeOpenArchive(AbsolutePath(path), liveFolder);
      },
      // The front first, so that the import window comes up over the main one.
      [](std::uint32_t running) { NativeInstanceRecords().Activate(running); });
  if (!handed) return -1;
  const auto answer = AnswerOf(*handed);
  if (!answer) return -1;
  if (!answer->err.empty()) services.tellInBox(answer->err, answer->exitCode, false);
  return answer->exitCode;
}

}  // namespace

std::string ResolvedFolder(const std::string& path) {
  std::error_code error;
  std::filesystem::path resolved = std::filesystem::weakly_canonical(
      std::filesystem::absolute(std::filesystem::u8path(path), error), error);
  if (error) return AbsolutePath(path);
  const std::u8string text = resolved.lexically_normal().u8string();
  std::string folder(text.begin(), text.end());
  while (folder.size() > 1 && folder.back() == kPathSeparator) folder.pop_back();
  return folder;
}

bool IsExistingFile(const std::string& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(std::filesystem::u8path(path), error);
}

// What the arguments ask for, when it is not the window; the exit status, or -1 for the window.
int RunCommandLine(int argc, char* argv[], const FrontDoorServices& services) {
  ParsedCommandLine parsed = ParseCommandLine(CommandLineArguments(argc, argv), &IsExistingFile);
  const std::string program = "Dornvale";
  if (!parsed.winePrefix.empty() && parsed.kind != ParsedCommandLine::Kind::UsageError) {
    std::error_code error;
    const std::filesystem::path prefix =
        std::filesystem::absolute(std::filesystem::u8path(parsed.winePrefix), error);
    if (error || !std::filesystem::is_directory(prefix, error)) {
      parsed.kind = ParsedCommandLine::Kind::UsageError;
      parsed.error = "the Wine prefix '" + parsed.winePrefix + "' is not a folder";
    } else {
      // Every path of the run is found through it, the handed-over command's live folder too.
      const std::u8string folder = prefix.lexically_normal().u8string();
      UseWinePrefix(std::string(folder.begin(), folder.end()));
    }
  }
  const auto tell = [&](const std::string& text, int status) {
    if (parsed.box) {
      services.tellInBox(text, status, true);
    } else {
      WriteCommandOutput(text, true);
    }
  };
  // Output that never arrived is no output: a script reading it must not take it as empty.
  const auto print = [&](const std::string& text, int status) {
    if (WriteCommandOutput(text, false)) return status;
    WriteCommandOutput(program +
                           ": the output could not be written (standard output is full or "
                           "closed).\n",
                       true);
    return status == kExitDone ? kExitPartial : status;
  };
  switch (parsed.kind) {
    case ParsedCommandLine::Kind::Window:
      if (const auto args = CommandLineArguments(argc, argv);
          args.size() == 1 && IsExistingFile(args[0])) {
        return HandOverArchive(args[0], services);
      }
      return -1;
    case ParsedCommandLine::Kind::Help:
      return print(parsed.helpVerb ? VerbHelpText(program, *parsed.helpVerb) : UsageText(program),
                   kExitDone);
    case ParsedCommandLine::Kind::Version:
      return print(std::string(kVersionText) + "\n", kExitDone);
    case ParsedCommandLine::Kind::UsageError:
      if (parsed.command.json) WriteCommandOutput(JsonError(parsed.error, kExitUsage), false);
      tell(program + ": " + parsed.error + "\nTry '" + program + " --help' for the usage.\n",
           kExitUsage);
      return kExitUsage;
    case ParsedCommandLine::Kind::Run:
      if (!parsed.command.file.empty()) parsed.command.file = AbsolutePath(parsed.command.file);
      break;
  }
  CommandAnswer answer = RunCommand(parsed.command, services);
  // A script that asked for JSON gets an object for a failure too; the text stays on standard
  // error for its log.
  if (parsed.command.json && answer.exitCode != kExitDone && answer.out.empty()) {
    answer.out = JsonError(answer.err, answer.exitCode);
  }
  if (parsed.command.quiet && answer.exitCode == kExitDone) answer.out.clear();
  const int status = answer.out.empty() ? answer.exitCode : print(answer.out, answer.exitCode);
  if (!answer.err.empty()) {
    if (answer.exitCode != kExitDone) {
      tell(answer.err, answer.exitCode);
    } else {
      WriteCommandOutput(answer.err, true);
    }
  }
  return status;
}

}  // namespace tdv
