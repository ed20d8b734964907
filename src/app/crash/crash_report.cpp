#include "crash_report.h"

#include <cstdio>
#include <cstdlib>

#include "crash_os.h"
#include "crash_types.h"
#include "platform.h"
#include "tdv_version.h"

namespace tdv::crash {
namespace {

ReportPlan& Plan() {
  static ReportPlan plan;
  return plan;
}

ReportBox theBox = nullptr;

std::string Timestamp(const char* format) {
  const std::tm local = os::LocalTime(std::time(nullptr));
  char text[64];
  std::strftime(text, sizeof text, format, &local);
  return text;
}

void OnTerminate() {
  if (const std::exception_ptr error = std::current_exception()) {
    ReportAndExit(DescribeException(error));
  }
  ReportAndExit("The program was ended without an exception to report.");
}

}  // namespace

void Install(ReportBox box) {
  theBox = box;
  ReportPlan& plan = Plan();
  if (!plan.path.empty()) return;

  plan.folders = os::ReportFolders();
  plan.path = plan.folders.back() + kPathSeparator + "crash-" + Timestamp("%Y%m%d-%H%M%S") + "-" +
              os::ProcessId() + ".txt";
  // Beside the program in the build folder, and where the installation puts it.
  if (const std::string exe = os::ExecutableFolder(); !exe.empty()) {
    for (const std::string& candidate :
         {exe + kPathSeparator + TDV_HELPER_NAME,
          exe + kPathSeparator + TDV_HELPER_FROM_BIN + kPathSeparator + TDV_HELPER_NAME}) {
      if (os::IsProgram(candidate)) {
        plan.helper = candidate;
        break;
      }
    }
  }
  plan.header = std::string(TDV_PRODUCT_NAME " " TDV_VERSION "\nProcess ") + os::ProcessId() +
                ", started " + Timestamp("%Y-%m-%d %H:%M:%S") + "\n";

  std::set_terminate(OnTerminate);
  os::InstallFaultHandlers(plan);
}

std::string ReportFolder() {
  return Plan().folders.back();
}

std::string DescribeException(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return "Exception " + TypeName(typeid(e)) + ":\n" + e.what();
  } catch (...) {
    const std::type_info* type = CurrentExceptionType();
    return "Exception of type " + (type ? TypeName(*type) : std::string("unknown"));
  }
}

void ReportAndExit(const std::string& what) {
  ReportPlan& plan = Plan();
  if (plan.reporting.exchange(true)) std::_Exit(1);

  const std::string report = plan.header + "Reported " + Timestamp("%Y-%m-%d %H:%M:%S") + "\n\n" +
                             what + "\n\nCall stack:\n" + os::CallStack();
  const bool saved = os::WriteReport(plan, report);
  std::fprintf(stderr, "%s\n%s %s\n", what.c_str(),
               saved ? "Report written to" : "No report could be written to", plan.path.c_str());
  std::fflush(stderr);
  if (theBox != nullptr) {
    theBox(what, saved ? plan.path : "", report);
  } else {
    os::RunHelper(plan, saved, what);
  }
  std::_Exit(1);
}

}  // namespace tdv::crash
