#include "front_door.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <system_error>

#include "CheckPrevious5.h"
#include "command_line.h"
#include "commands.h"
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

// Gives the copy that runs a message and returns its answer; nothing when no copy runs or none
// takes it.
std::optional<HandOverResult> HandToRunningCopy(
    const std::function<std::string(const std::string& liveFolder)>& message,
    std::uint32_t* runningCopy = nullptr) {
  try {
    InstanceRecordSystem& records = NativeInstanceRecords();
    if (const std::uint32_t running = RunningCopy(records, std::string(kInstanceMappingName));
        running != 0) {
      if (runningCopy != nullptr) *runningCopy = running;
      const std::string liveFolder = PathBuilder(NativePlatform().UserAppDataFolder()).LiveFolder();
      return records.HandOver(running, message(liveFolder));
    }
  } catch (const EOSError&) {
    // No record to look in: no copy can be reached.
  }
  return std::nullopt;
}

// A command of the command line: handed to the copy that runs on the same live folder, so that
// its window shows what the command did, else run here without a window.
CommandAnswer RunCommand(const Command& command, const FrontDoorServices& services) {
  Platform& platform = NativePlatform();
  if (command.verb == Verb::Export) {
    ArchiveTools tools = services.archiveTools(platform);
    return ExportCommand(command, tools);
  }
  if (!ChangesFiles(command)) return ReadCommand(command, platform);
  if (const auto handed = HandToRunningCopy(
          [&](const std::string& liveFolder) { return EncodeCommand(command, liveFolder); })) {
    if (handed->kind == HandOverResult::Kind::NoAnswer) {
      return {kExitBusy,
              {},
              "The running copy of Tarnwick Dornvale took the command but ended without "
              "answering; look at its files before you try again.\n"};
    }
    if (handed->kind == HandOverResult::Kind::Answered) {
      const auto answer = DecodeAnswer(handed->answer);
      if (answer && answer->exitCode != kAnswerElsewhere) return *answer;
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
  std::uint32_t running = 0;
  const auto handed = HandToRunningCopy(
      [&](const std::string& liveFolder) {
        // The front first, so that the import window comes up over the main one.
        if (running != 0) NativeInstanceRecords().Activate(running);
        return EncodeOpenArchive(AbsolutePath(path), liveFolder);
      },
      &running);
  if (!handed || handed->kind != HandOverResult::Kind::Answered) return -1;
  const auto answer = DecodeAnswer(handed->answer);
  if (!answer || answer->exitCode == kAnswerElsewhere) return -1;
  if (!answer->err.empty()) services.tellInBox(answer->err, answer->exitCode, false);
  return answer->exitCode;
}

}  // namespace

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
      return print(UsageText(program), kExitDone);
    case ParsedCommandLine::Kind::Version:
      return print(std::string(kVersionText) + "\n", kExitDone);
    case ParsedCommandLine::Kind::UsageError:
      tell(program + ": " + parsed.error + "\nTry '" + program + " --help' for the usage.\n",
           kExitUsage);
      return kExitUsage;
    case ParsedCommandLine::Kind::Run:
      if (!parsed.command.file.empty()) parsed.command.file = AbsolutePath(parsed.command.file);
      break;
  }
  const CommandAnswer answer = RunCommand(parsed.command, services);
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
