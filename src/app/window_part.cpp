// The window's part of the program: the application object, the windows that live for the whole
// run, the message loop and an orderly end, and the boxes of a start that shows no window.
#include "window_part.h"

#include <QSocketNotifier>
#include <QTimer>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Main.h"
#include "Options.h"
#include "activation.h"
#include "command_line.h"
#include "crash_reporter.h"
#include "end_requests.h"
#include "front_door.h"
#include "handed_over.h"
#include "native.h"
#include "paths.h"
#include "program_icon.h"
#include "qt_services.h"
#include "qt_text.h"
#include "style_manager.h"

namespace {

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
int RunWindows(int argc, char* argv[], tdv::AppWindow& appWindow, int endRequests,
               const std::string& noDisplayLine) {
  // The toolkit takes no arguments of the program: "-platform
  // offscreen" would otherwise register an invisible copy that every later start hands over to.
  int appArgc = 1;
  char* appArgv[] = {argc > 0 ? argv[0] : const_cast<char*>("Dornvale"), nullptr};
  const auto app = [&] {
    EndWithoutDisplay opening(tdv::kExitUsage, noDisplayLine);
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
      args.size() == 1 && tdv::IsExistingFile(args[0])) {
    QTimer::singleShot(0, mainForm.get(),
                       [form = mainForm.get(), path = tdv::Q(args[0])] { form->ImportFile(path); });
  }
  // From here on commands for this copy's live folder come to it, from any session, one without
  // a display too; announced only now, so that a command does not spend its wait for the accept
  // on the window's start. Until then a command runs on its own, and the window takes its
  // changes from the settings file as it takes another copy's.
  appWindow.WorkOn(
      tdv::ResolvedFolder(tdv::PathBuilder(platform.UserAppDataFolder()).LiveFolder()));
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

class QtWindowPart final : public tdv::WindowPart {
 public:
  int RunWindows(int argc, char* argv[], tdv::AppWindow& appWindow, int endRequests,
                 const std::string& noDisplayLine) override {
    return ::RunWindows(argc, argv, appWindow, endRequests, noDisplayLine);
  }

  void ShowInBox(int argc, char* argv[], const std::string& text, int status,
                 bool fromShortcut) override {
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
};

}  // namespace

namespace tdv {

WindowPart& LinkedWindowPart() {
  static QtWindowPart part;
  return part;
}

}  // namespace tdv
