// The main program: the single-instance guard before anything else, then the application object,
// the windows that live for the whole run, the message loop, and an orderly end.
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ArchiveTools.h"
#include "CheckPrevious5.h"
#include "Main.h"
#include "Options.h"
#include "activation.h"
#include "command_line.h"
#include "commands.h"
#include "crash_reporter.h"
#include "end_requests.h"
#include "handed_over.h"
#include "native.h"
#include "paths.h"
#include "program_icon.h"
#include "qt_services.h"
#include "qt_text.h"
#include "style_manager.h"

namespace {

// The toolkit's platforms that show no window anywhere: they draw into memory only.
bool ShowsNoWindows(std::string_view platform) {
  std::string name(platform.substr(0, platform.find(':')));
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return name == "offscreen" || name == "minimal";
}

// A platform from QT_QPA_PLATFORM that shows no windows, or empty. The toolkit reads the
// variable as a list to try in turn ("name[:options];..."), names in any case, and takes the
// first that loads, which cannot be known before it tries; so any such platform in the list
// counts. (Command-line options never reach the toolkit, see below.)
std::string WindowlessPlatform() {
  const char* value = std::getenv("QT_QPA_PLATFORM");
  std::string_view list = value != nullptr ? value : "";
  while (!list.empty()) {
    const std::string_view entry = list.substr(0, list.find(';'));
    if (ShowsNoWindows(entry)) return std::string(entry);
    list.remove_prefix(std::min(list.size(), entry.size() + 1));
  }
  return {};
}

bool IsExistingFile(const std::string& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(std::filesystem::u8path(path), error);
}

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
std::optional<tdv::HandOverResult> HandToRunningCopy(
    const std::function<std::string(const std::string& liveFolder)>& message,
    std::uint32_t* runningCopy = nullptr) {
  try {
    tdv::InstanceRecordSystem& records = tdv::NativeInstanceRecords();
    if (const std::uint32_t running =
            tdv::RunningCopy(records, std::string(tdv::kInstanceMappingName));
        running != 0) {
      if (runningCopy != nullptr) *runningCopy = running;
      const std::string liveFolder =
          tdv::PathBuilder(tdv::NativePlatform().UserAppDataFolder()).LiveFolder();
      return records.HandOver(running, message(liveFolder));
    }
  } catch (const tdv::EOSError&) {
    // No record to look in: no copy can be reached.
  }
  return std::nullopt;
}

// A command of the command line: handed to the copy that runs on the same live folder, so that
// its window shows what the command did, else run here without a window.
tdv::CommandAnswer RunCommand(const tdv::Command& command) {
  tdv::Platform& platform = tdv::NativePlatform();
  if (command.verb == tdv::Verb::Export) {
    tdv::ArchiveTools tools = tdv::MakeArchiveTools(platform);
    return tdv::ExportCommand(command, tools);
  }
  if (!tdv::ChangesFiles(command)) return tdv::ReadCommand(command, platform);
  if (const auto handed = HandToRunningCopy(
          [&](const std::string& liveFolder) { return tdv::EncodeCommand(command, liveFolder); })) {
    if (handed->kind == tdv::HandOverResult::Kind::NoAnswer) {
      return {tdv::kExitBusy,
              {},
              "The running copy of Tarnwick Dornvale took the command but ended without "
              "answering; look at its files before you try again.\n"};
    }
    if (handed->kind == tdv::HandOverResult::Kind::Answered) {
      const auto answer = tdv::DecodeAnswer(handed->answer);
      if (answer && answer->exitCode != tdv::kAnswerElsewhere) return *answer;
    }
  }
  tdv::StoredCommandPages pages(platform);
  tdv::ArchiveTools tools = tdv::MakeArchiveTools(platform);
  return tdv::RunCommand(command, platform, pages, tools);
}

// Why no window can be shown here, as one line.
std::string NoDisplayLine() {
  const auto env = [](const char* name) {
    const char* value = std::getenv(name);
    return std::string(value != nullptr ? value : "");
  };
  std::string why = !env("DISPLAY").empty() ? "the display \"" + env("DISPLAY") + "\""
                    : !env("WAYLAND_DISPLAY").empty()
                        ? "the Wayland display \"" + env("WAYLAND_DISPLAY") + "\""
                        : std::string();
  why = why.empty() ? "no display is set (DISPLAY, WAYLAND_DISPLAY)" : why + " cannot be opened";
  if (const std::string platform = env("QT_QPA_PLATFORM"); !platform.empty()) {
    why += " with the platform \"" + platform + "\" of QT_QPA_PLATFORM";
  }
  return "Tarnwick Dornvale: no window can be shown: " + why + ".\n";
}

// The toolkit gives up with abort() when it cannot open its platform (no display, or one that
// cannot be reached), after telling why in several lines; the crash reporter would take that for
// a fault of the program. While the application object is made, the toolkit's messages are held
// back and passed on once it stands; when it cannot be made, the process ends with the status
// given instead, saying the line given.
class EndWithoutDisplay {
 public:
  EndWithoutDisplay(int status, std::string line) : previous_(qInstallMessageHandler(&Hold)) {
    status_ = status;
    line_ = std::move(line);
  }
  EndWithoutDisplay(const EndWithoutDisplay&) = delete;
  EndWithoutDisplay& operator=(const EndWithoutDisplay&) = delete;
  ~EndWithoutDisplay() {
    qInstallMessageHandler(previous_);
    for (const auto& [type, text] : std::exchange(held_, {})) {
      qt_message_output(type, QMessageLogContext(), text);
    }
  }

 private:
  static void Hold(QtMsgType type, const QMessageLogContext&, const QString& text) {
    if (type != QtFatalMsg) {
      held_.emplace_back(type, text);
      return;
    }
    // Nothing of the run is left to tidy: the guard's record goes with its last holder.
    tdv::WriteCommandOutput(line_, true);
    std::_Exit(status_);
  }

  static inline int status_ = 0;
  static inline std::string line_;
  static inline std::vector<std::pair<QtMsgType, QString>> held_;
  QtMessageHandler previous_;
};

// A failure of a start without a console in a box, which the user closes; also on standard
// error, for whoever looks there. Where no box can be shown, the process ends there with the
// failure's own status. A shortcut's box carries the program's name, since nothing else on the
// screen says whose it is.
void TellInBox(int argc, char* argv[], const std::string& text, int status, bool fromShortcut) {
  tdv::WriteCommandOutput(text, true);
  if (!tdv::SessionHasDisplay()) return;
  int appArgc = 1;
  char* appArgv[] = {argc > 0 ? argv[0] : const_cast<char*>("Dornvale"), nullptr};
  const auto app = [&] {
    EndWithoutDisplay opening(status, {});
    return std::make_unique<QApplication>(appArgc, appArgv);
  }();
  QApplication::setApplicationName(tdv::Q(tdv::kAppTitle));
  QApplication::setWindowIcon(tdv::ProgramIcon());
  std::string shown = text;
  while (!shown.empty() && shown.back() == '\n') shown.pop_back();
  if (fromShortcut) {
    tdv::ProgramErrorBox(shown);
  } else {
    tdv::MessageBoxDialogs().Error(shown);
  }
}

// An archive opened from the file manager while a copy runs on the same live folder: that copy
// shows it in its import window, brought to the front first as an activation brings it. The exit
// status, or -1 when no such copy took it and this start goes on as any start of the window.
int HandOverArchive(int argc, char* argv[], const std::string& path) {
  std::uint32_t running = 0;
  const auto handed = HandToRunningCopy(
      [&](const std::string& liveFolder) {
        // The front first, so that the import window comes up over the main one.
        if (running != 0) tdv::NativeInstanceRecords().Activate(running);
        return tdv::EncodeOpenArchive(AbsolutePath(path), liveFolder);
      },
      &running);
  if (!handed || handed->kind != tdv::HandOverResult::Kind::Answered) return -1;
  const auto answer = tdv::DecodeAnswer(handed->answer);
  if (!answer || answer->exitCode == tdv::kAnswerElsewhere) return -1;
  if (!answer->err.empty()) TellInBox(argc, argv, answer->err, answer->exitCode, false);
  return answer->exitCode;
}

// What the arguments ask for, when it is not the window; the exit status, or -1 for the window.
int RunCommandLine(int argc, char* argv[]) {
  tdv::ParsedCommandLine parsed =
      tdv::ParseCommandLine(tdv::CommandLineArguments(argc, argv), &IsExistingFile);
  const std::string program = "Dornvale";
  if (!parsed.winePrefix.empty() && parsed.kind != tdv::ParsedCommandLine::Kind::UsageError) {
    std::error_code error;
    const std::filesystem::path prefix =
        std::filesystem::absolute(std::filesystem::u8path(parsed.winePrefix), error);
    if (error || !std::filesystem::is_directory(prefix, error)) {
      parsed.kind = tdv::ParsedCommandLine::Kind::UsageError;
      parsed.error = "the Wine prefix '" + parsed.winePrefix + "' is not a folder";
    } else {
      // Every path of the run is found through it, the handed-over command's live folder too.
      const std::u8string folder = prefix.lexically_normal().u8string();
      tdv::UseWinePrefix(std::string(folder.begin(), folder.end()));
    }
  }
  const auto tell = [&](const std::string& text, int status) {
    if (parsed.box) {
      TellInBox(argc, argv, text, status, true);
    } else {
      tdv::WriteCommandOutput(text, true);
    }
  };
  switch (parsed.kind) {
    case tdv::ParsedCommandLine::Kind::Window:
      if (const auto args = tdv::CommandLineArguments(argc, argv);
          args.size() == 1 && IsExistingFile(args[0])) {
        return HandOverArchive(argc, argv, args[0]);
      }
      return -1;
    case tdv::ParsedCommandLine::Kind::Help:
      tdv::WriteCommandOutput(tdv::UsageText(program), false);
      return tdv::kExitDone;
    case tdv::ParsedCommandLine::Kind::Version:
      tdv::WriteCommandOutput(std::string(tdv::kVersionText) + "\n", false);
      return tdv::kExitDone;
    case tdv::ParsedCommandLine::Kind::UsageError:
      tell(program + ": " + parsed.error + "\nTry '" + program + " --help' for the usage.\n",
           tdv::kExitUsage);
      return tdv::kExitUsage;
    case tdv::ParsedCommandLine::Kind::Run:
      if (!parsed.command.file.empty()) parsed.command.file = AbsolutePath(parsed.command.file);
      break;
  }
  const tdv::CommandAnswer answer = RunCommand(parsed.command);
  if (!answer.out.empty()) tdv::WriteCommandOutput(answer.out, false);
  if (!answer.err.empty()) {
    if (answer.exitCode != tdv::kExitDone) {
      tell(answer.err, answer.exitCode);
    } else {
      tdv::WriteCommandOutput(answer.err, true);
    }
  }
  return answer.exitCode;
}

// What later starts of the program hand this copy (activations, commands, archives), taken as
// the window would take a click. The notifier wakes the loop when a request comes.
std::unique_ptr<QSocketNotifier> TakeHandOvers(tdv::AppWindow& appWindow,
                                               tdv::TDornvaleForm& mainForm,
                                               tdv::HandedOverCommands& commands) {
  appWindow.onActivate = [&mainForm](const std::string& token) {
    tdv::BringToFront(mainForm, token);
  };
  // A command handed over leaves the window where it is.
  appWindow.onCommand = [&commands](const std::string& request, tdv::AppWindow::Reply reply) {
    commands.Take(request, std::move(reply));
  };
  std::unique_ptr<QSocketNotifier> requests;
  if (appWindow.ActivationDescriptor() >= 0) {
    requests =
        std::make_unique<QSocketNotifier>(appWindow.ActivationDescriptor(), QSocketNotifier::Read);
    QObject::connect(requests.get(), &QSocketNotifier::activated,
                     [&appWindow] { appWindow.TakeRequests(); });
  }
  return requests;
}

// A request to end (a signal, the session's end, the system's close message) closes every
// window as File, Exit closes the main one, so that each writes its settings; it ends a modal
// box's loop too.
std::unique_ptr<QSocketNotifier> EndInOrderOnRequest(tdv::Application& app,
                                                     tdv::AppWindow& appWindow, int endRequests) {
  const auto endInOrder = [] {
    QApplication::quit();
    // Should a window refuse to close, the loop ends all the same; the windows then write
    // their settings as they go.
    QApplication::exit(0);
  };
  std::unique_ptr<QSocketNotifier> ends;
  if (endRequests >= 0) {
    ends = std::make_unique<QSocketNotifier>(endRequests, QSocketNotifier::Read);
    QObject::connect(ends.get(), &QSocketNotifier::activated, [endRequests, endInOrder] {
      tdv::TakeEndRequests(endRequests);
      endInOrder();
    });
  }
  // Queued: a request from before the loop runs is taken once the main window has been shown,
  // so that what the window saves on closing is what it restored.
  appWindow.SetEndReceiver(
      [&app, endInOrder] { QMetaObject::invokeMethod(&app, endInOrder, Qt::QueuedConnection); });
  return ends;
}

// The run with windows, from the application object to the last window gone.
int RunWindows(int argc, char* argv[], tdv::AppWindow& appWindow, int endRequests) {
  // The toolkit takes no arguments of the program: "-platform
  // offscreen" would otherwise register an invisible copy that every later start hands over to.
  int appArgc = 1;
  char* appArgv[] = {argc > 0 ? argv[0] : const_cast<char*>("Dornvale"), nullptr};
  const auto app = [&] {
    EndWithoutDisplay opening(tdv::kExitUsage, NoDisplayLine());
    return std::make_unique<tdv::Application>(appArgc, appArgv);
  }();
  // The name, not the display name: Qt would append a display name to every window title.
  QApplication::setApplicationName(tdv::Q(tdv::kAppTitle));
  // Desktops match the windows to the installed desktop entry, and with it to the icon.
  QGuiApplication::setDesktopFileName(QStringLiteral("example.tarnwick.dornvale"));
  QApplication::setWindowIcon(tdv::ProgramIcon());
  // Boxes, menus and tips too are drawn in the windows' own face.
  QApplication::setFont(tdv::DesignFont());

  // The services of the run, handed to every window; they outlive the windows.
  tdv::Platform& platform = tdv::NativePlatform();
  tdv::ShellService& shell = tdv::NativeShell();
  tdv::MessageBoxDialogs dialogs;
  // Both windows' stores tell the user of a failed write at most once per run.
  tdv::SettingsWriteReport writeReport(dialogs);
  // The looks are registered, and the system's own is in force, before a window asks for the
  // stored one.
  tdv::StyleManager styles;

  // Created first, so that it is the main window.
  auto mainForm = std::make_unique<tdv::TDornvaleForm>(
      tdv::WindowServices{platform, dialogs, shell, styles}, writeReport);
  // Second: creating it reads the stored style and applies it through the main window, before
  // that window is first shown.
  auto optionsForm = std::make_unique<tdv::TOptionsForm>(*mainForm, writeReport);
  tdv::HandedOverCommands commands(*mainForm, platform);
  std::unique_ptr<QSocketNotifier> requests = TakeHandOvers(appWindow, *mainForm, commands);
  std::unique_ptr<QSocketNotifier> ends = EndInOrderOnRequest(*app, appWindow, endRequests);

  mainForm->show();
  // A single argument that names a file is an archive opened from the file manager: the
  // window shows what it holds once it is up.
  if (const auto args = tdv::CommandLineArguments(argc, argv);
      args.size() == 1 && IsExistingFile(args[0])) {
    QTimer::singleShot(0, mainForm.get(),
                       [form = mainForm.get(), path = tdv::Q(args[0])] { form->ImportFile(path); });
  }
  const int status = QApplication::exec();

  // The windows go in the reverse order of their creation; each one's settings are written as
  // it goes, the main window's last.
  ends.reset();
  requests.reset();
  appWindow.onActivate = nullptr;
  appWindow.onCommand = nullptr;
  appWindow.SetEndReceiver(nullptr);
  optionsForm.reset();
  mainForm.reset();
  return status;
}

}  // namespace

int main(int argc, char* argv[]) {
  // A command never shows a window: it runs before anything of the window's start.
  if (const int status = RunCommandLine(argc, argv); status >= 0) return status;
  // A copy that shows no window must never become the running copy: every later start would
  // hand over to it and end, and the user would see nothing at all. It ends before it touches
  // the guard's record.
  if (const std::string platform = WindowlessPlatform(); !platform.empty()) {
    std::fprintf(stderr,
                 "Tarnwick Dornvale: not started. QT_QPA_PLATFORM names the platform \"%s\", "
                 "which shows no windows; unset QT_QPA_PLATFORM or name a platform that does.\n",
                 platform.c_str());
    return EXIT_FAILURE;
  }
  // Without a display the window cannot come up; that is said before anything of the window's
  // start is done. A platform named in QT_QPA_PLATFORM may need none.
  if (!tdv::SessionHasDisplay() && std::getenv("QT_QPA_PLATFORM") == nullptr) {
    tdv::WriteCommandOutput(NoDisplayLine(), true);
    return tdv::kExitUsage;
  }
  // The application window exists before the application object; its handle is what this copy
  // registers, and later copies reach this one through it.
  const std::unique_ptr<tdv::AppWindow> appWindow = tdv::CreateAppWindow();
  // Static, so that a run that leaves without coming back here still releases it at exit.
  static tdv::InstanceGuard guard(tdv::NativeInstanceRecords());
  try {
    if (guard.ActivatePreviousInstance(appWindow->Handle(), std::string(tdv::kInstanceMappingName),
                                       1)) {
      guard.Release();
      return 0;
    }
  } catch (const tdv::EFolderRefused& refused) {
    // The user's folder is at fault, not the program: the user is told what to mend.
    TellInBox(argc, argv, std::string(refused.what()) + "\n", EXIT_FAILURE, false);
    return EXIT_FAILURE;
  }

  // From here on a request to end closes the windows in order; one that comes before the event
  // loop runs waits for it.
  const int endRequests = tdv::WatchEndRequests();

  const int status = RunWindows(argc, argv, *appWindow, endRequests);
  guard.Release();
  return status;
}
