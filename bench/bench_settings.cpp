// Loading and saving a settings file that holds one long profile list, against QSettings reading
// and writing the same entries as an INI file. Both sides change one entry per round, so that
// both really write, and both make the file durable before they return. Measured twice: as
// instructions under callgrind, which a busy machine does not change, and as wall time in
// interleaved pairs.
//   bench_settings                       all measurements, as table rows
//   bench_settings store|qsettings <n>   one round of one side, for callgrind
#include <sys/wait.h>
#include <unistd.h>

#include <QSettings>
#include <QString>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench_rows.h"
#include "native.h"
#include "platform.h"
#include "settings.h"

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kList = "Dornvale Options\\KalethComboBox_Items";

fs::path Root() {
  static const fs::path root = [] {
    fs::path r = fs::temp_directory_path() / ("tdv-bench-settings-" + std::to_string(::getpid()));
    fs::create_directories(r);
    ::setenv("WINEPREFIX", r.c_str(), 1);
    ::setenv("USER", "bench", 1);
    return r;
  }();
  return root;
}

QString QSettingsFile() {
  return QString::fromStdString((Root() / "qsettings.ini").string());
}

std::string Name(std::int64_t round, std::int64_t i) {
  return "Profile number " + std::to_string(i) + " of round " + std::to_string(round);
}

void PrepareStore(int entries) {
  std::vector<std::string> list;
  for (int i = 0; i < entries; ++i) list.push_back(Name(0, i));
  tdv::SettingsStore store(tdv::NativePlatform());
  store.WriteString("Dornvale Options\\KalethGroupBox_Caption", "Current Profile: Work");
  store.WriteStringList(kList, list);
}

void PrepareQSettings(int entries) {
  QSettings settings(QSettingsFile(), QSettings::IniFormat);
  settings.clear();
  settings.setValue("Dornvale Options/KalethGroupBox_Caption", "Current Profile: Work");
  settings.beginGroup("KalethComboBox_Items");
  for (int i = 0; i < entries; ++i) {
    settings.setValue(QStringLiteral("Item%1").arg(i), QString::fromStdString(Name(0, i)));
  }
  settings.setValue("Count", entries);
  settings.endGroup();
}

}  // namespace

// One load and save; callgrind counts only what runs inside these two. The store is released
// outside, since its last write on release is not part of a load and a save.
extern "C" __attribute__((noinline)) bool tdv_bench_store_round(tdv::SettingsStore* store,
                                                                int round, int entries) {
  std::vector<std::string> list;
  store->ReadStringList(kList, list);
  if (list.size() != static_cast<std::size_t>(entries)) return false;
  list[static_cast<std::size_t>(round % entries)] = Name(round, 0);
  store->WriteStringList(kList, list);
  return true;
}

extern "C" __attribute__((noinline)) bool tdv_bench_qsettings_round(int round, int entries) {
  QSettings settings(QSettingsFile(), QSettings::IniFormat);
  settings.beginGroup("KalethComboBox_Items");
  const int count = settings.value("Count", 0).toInt();
  std::vector<QString> list;
  list.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    list.push_back(settings.value(QStringLiteral("Item%1").arg(i)).toString());
  }
  if (list.size() != static_cast<std::size_t>(entries)) return false;
  list[static_cast<std::size_t>(round % entries)] = QString::fromStdString(Name(round, 0));
  for (int i = 0; i < count; ++i) {
    settings.setValue(QStringLiteral("Item%1").arg(i), list[static_cast<std::size_t>(i)]);
  }
  settings.setValue("Count", count);
  settings.endGroup();
  settings.sync();
  return settings.status() == QSettings::NoError;
}

namespace {

bool StoreRound(int round, int entries) {
  auto store = std::make_unique<tdv::SettingsStore>(tdv::NativePlatform());
  return tdv_bench_store_round(store.get(), round, entries);
}

// Instructions of one round of one side, counted by callgrind in a run of this program.
double Instructions(const char* self, const char* side, int entries) {
  const std::string out = (Root() / (std::string(side) + ".callgrind")).string();
  const std::string collect = std::string("--toggle-collect=tdv_bench_") + side + "_round";
  const std::string outFile = "--callgrind-out-file=" + out;
  const std::string count = std::to_string(entries);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::execlp("valgrind", "valgrind", "--tool=callgrind", "--quiet", collect.c_str(),
             outFile.c_str(), self, side, count.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0) {
    return -1;
  }
  std::ifstream in(out);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("totals:", 0) == 0 || line.rfind("summary:", 0) == 0) {
      return std::strtod(line.c_str() + line.find(':') + 1, nullptr);
    }
  }
  return -1;
}

template <typename F>
double Millis(F f) {
  const auto start = std::chrono::steady_clock::now();
  if (!f()) std::fprintf(stderr, "a round lost the list\n");
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

std::string Thousands(int n) {
  std::string s = std::to_string(n);
  for (int i = static_cast<int>(s.size()) - 3; i > 0; i -= 3)
    s.insert(static_cast<std::size_t>(i), ",");
  return s;
}

int MeasureAll(const char* self) {
  double perEntry[2] = {0, 0};
  const int sizes[2] = {10000, 100000};
  for (int k = 0; k < 2; ++k) {
    const int entries = sizes[k];
    const double ours = Instructions(self, "store", entries);
    const double theirs = Instructions(self, "qsettings", entries);
    if (ours <= 0 || theirs <= 0) {
      std::fprintf(stderr, "callgrind gave no count for %d entries\n", entries);
      return 1;
    }
    perEntry[k] = ours / entries;
    std::printf("%d entries: store %.0f instructions, QSettings %.0f, ratio %.3f\n", entries, ours,
                theirs, ours / theirs);
    tdv::bench::EmitRow("Settings list load+save, " + Thousands(entries) + " entries (instr)",
                        tdv::bench::Format("%.1f M", ours / 1e6),
                        tdv::bench::Format("%.1f M", theirs / 1e6) + " (QSettings)", ours / theirs,
                        "<= 0.12");

    PrepareStore(entries);
    PrepareQSettings(entries);
    std::vector<double> a, b, ratios;
    const int rounds = entries > 50000 ? 7 : 21;
    for (int round = -1; round < rounds; ++round) {
      double x = 0, y = 0;
      if (round % 2 == 0) {
        x = Millis([&] { return StoreRound(round + 2, entries); });
        y = Millis([&] { return tdv_bench_qsettings_round(round + 2, entries); });
      } else {
        y = Millis([&] { return tdv_bench_qsettings_round(round + 2, entries); });
        x = Millis([&] { return StoreRound(round + 2, entries); });
      }
      if (round < 0) continue;
      a.push_back(x);
      b.push_back(y);
      ratios.push_back(x / y);
    }
    std::printf("%d entries, %d rounds: store median %.2f ms, QSettings %.2f ms, pair ratio %.3f\n",
                entries, rounds, tdv::bench::Median(a), tdv::bench::Median(b),
                tdv::bench::Median(ratios));
    tdv::bench::EmitRow("Settings list load+save, " + Thousands(entries) + " entries (wall)",
                        tdv::bench::Format("%.2f ms", tdv::bench::Median(a)),
                        tdv::bench::Format("%.2f ms", tdv::bench::Median(b)) + " (QSettings)",
                        tdv::bench::Median(ratios), "-");
  }
  tdv::bench::EmitRow("Settings store instructions per entry, 100,000 against 10,000",
                      tdv::bench::Format("%.0f", perEntry[1]),
                      tdv::bench::Format("%.0f", perEntry[0]), perEntry[1] / perEntry[0],
                      "<= 1.10 (linear)");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Root();
  int result = 0;
  if (argc == 3) {
    const int entries = std::atoi(argv[2]);
    const bool store = std::strcmp(argv[1], "store") == 0;
    if (store) {
      PrepareStore(entries);
      result = StoreRound(1, entries) ? 0 : 1;
    } else {
      PrepareQSettings(entries);
      result = tdv_bench_qsettings_round(1, entries) ? 0 : 1;
    }
  } else {
    result = MeasureAll(argv[0]);
  }
  std::error_code ignored;
  fs::remove_all(Root(), ignored);
  return result;
}
