#include "handed_over.h"

#include <QApplication>
#include <QWidget>

#include "Main.h"
#include "archive_tools.h"
#include "command_line.h"
#include "commands.h"
#include "front_door.h"
#include "paths.h"
#include "qt_text.h"

namespace tdv {
namespace {

class WindowPages : public CommandPages {
 public:
  explicit WindowPages(TDornvaleForm& form) : form_(form) {}
  OperationResult Run(const Companion& row, const std::string& select,
                      const Operation& operation) override {
    return form_.RunHandedOver(row.pageIndex, select, operation);
  }

 private:
  TDornvaleForm& form_;
};

}  // namespace

HandedOverCommands::HandedOverCommands(TDornvaleForm& form, Platform& platform)
    : form_(form), platform_(platform) {
  retry_.setSingleShot(true);
  retry_.setInterval(50);
  connect(&retry_, &QTimer::timeout, this, [this] { RunWaiting(); });
}

void HandedOverCommands::Take(const std::string& request, AppWindow::Reply reply) {
  waiting_.push_back(
      {request, std::move(reply), std::chrono::steady_clock::now() + kHandOverModalWait});
  // Never inside the delivery of the request: that may come within a box's own loop.
  retry_.start(0);
}

void HandedOverCommands::RunWaiting() {
  if (running_) return;
  running_ = true;
  while (!waiting_.empty()) {
    Waiting& next = waiting_.front();
    std::string liveFolder;
    const auto command = DecodeCommand(next.request, liveFolder);
    std::optional<std::string> archive;
    if (!command) archive = DecodeOpenArchive(next.request, liveFolder);
    CommandAnswer answer;
    if (!archive && (!command || !ChangesFiles(*command))) {
      answer = {kExitUsage,
                {},
                "The running copy of Tarnwick Dornvale did not understand the "
                "command.\n"};
    } else if (ResolvedFolder(liveFolder) !=
               ResolvedFolder(PathBuilder(platform_.UserAppDataFolder()).LiveFolder())) {
      // This copy works on another configuration; the command runs on its own.
      answer.exitCode = kAnswerElsewhere;
    } else if (const std::string problem = command ? HandedOverProblem(*command) : std::string();
               !problem.empty()) {
      answer = {kExitUsage, {}, "Tarnwick Dornvale: " + problem + "\n"};
    } else if (QApplication::activeModalWidget() != nullptr) {
      // A box or a window that takes all input is open; an operation may be waiting on it.
      if (std::chrono::steady_clock::now() < next.giveUp) {
        running_ = false;
        retry_.start(50);
        return;
      }
      answer = {kExitBusy,
                {},
                "Tarnwick Dornvale shows a window that waits for an answer, so "
                "nothing was done. Close it and try again.\n"};
    } else if (archive) {
      // Shown once the later start has its answer: that start brings this window to the front
      // as an activation does, and the import window is modal.
      QTimer::singleShot(0, &form_,
                         [form = &form_, path = Q(*archive)] { form->ImportFile(path); });
    } else {
      WindowPages pages(form_);
      ArchiveTools tools = MakeArchiveTools(platform_);
      answer = RunCommand(*command, platform_, pages, tools);
    }
    const AppWindow::Reply reply = std::move(next.reply);
    waiting_.pop_front();
    reply(EncodeAnswer(answer));
  }
  running_ = false;
}

}  // namespace tdv
