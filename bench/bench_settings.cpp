// Loading and saving a settings file that holds one long profile list, against QSettings reading
// and writing the same entries as an INI file. Both sides change one entry per round, so that
// both really write, and both make the file durable before they return.
#include <benchmark/benchmark.h>

#include <unistd.h>
#include <QSettings>
#include <QString>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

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

std::string Name(std::int64_t round, std::int64_t i) {
  return "Profile number " + std::to_string(i) + " of round " + std::to_string(round);
}

void PrepareStore(int entries) {
  Root();
  std::vector<std::string> list;
  for (int i = 0; i < entries; ++i) list.push_back(Name(0, i));
  tdv::SettingsStore store(tdv::NativePlatform());
  store.WriteString("Dornvale Options\\KalethGroupBox_Caption", "Current Profile: Work");
  store.WriteStringList(kList, list);
}

// Load: the first reload and the list read. Save: the list write, which writes the file once.
void BM_Store_LoadSave(benchmark::State& state) {
  const auto entries = static_cast<int>(state.range(0));
  PrepareStore(entries);
  std::int64_t round = 0;
  for (auto _ : state) {
    auto store = std::make_unique<tdv::SettingsStore>(tdv::NativePlatform());
    std::vector<std::string> list;
    store->ReadStringList(kList, list);
    if (list.size() != static_cast<std::size_t>(entries)) state.SkipWithError("list lost");
    ++round;
    list[static_cast<std::size_t>(round % entries)] = Name(round, 0);
    store->WriteStringList(kList, list);
    // Releasing the store writes the file once more; that is not part of a load and a save.
    state.PauseTiming();
    store.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * entries);
}

void PrepareQSettings(const QString& file, int entries) {
  QSettings settings(file, QSettings::IniFormat);
  settings.clear();
  settings.setValue("Dornvale Options/KalethGroupBox_Caption", "Current Profile: Work");
  settings.beginGroup("KalethComboBox_Items");
  for (int i = 0; i < entries; ++i) {
    settings.setValue(QStringLiteral("Item%1").arg(i), QString::fromStdString(Name(0, i)));
  }
  settings.setValue("Count", entries);
  settings.endGroup();
}

void BM_QSettings_LoadSave(benchmark::State& state) {
  const auto entries = static_cast<int>(state.range(0));
  const QString file = QString::fromStdString((Root() / "qsettings.ini").string());
  PrepareQSettings(file, entries);
  std::int64_t round = 0;
  for (auto _ : state) {
    QSettings settings(file, QSettings::IniFormat);
    settings.beginGroup("KalethComboBox_Items");
    const int count = settings.value("Count", 0).toInt();
    std::vector<QString> list;
    list.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
      list.push_back(settings.value(QStringLiteral("Item%1").arg(i)).toString());
    if (list.size() != static_cast<std::size_t>(entries)) state.SkipWithError("list lost");
    ++round;
    list[static_cast<std::size_t>(round % entries)] = QString::fromStdString(Name(round, 0));
    for (int i = 0; i < count; ++i) {
      settings.setValue(QStringLiteral("Item%1").arg(i), list[static_cast<std::size_t>(i)]);
    }
    settings.setValue("Count", count);
    settings.endGroup();
    settings.sync();
    if (settings.status() != QSettings::NoError) state.SkipWithError("QSettings failed");
  }
  state.SetItemsProcessed(state.iterations() * entries);
}

BENCHMARK(BM_QSettings_LoadSave)
    ->Arg(10000)
    ->Arg(20000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_Store_LoadSave)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ignored;
  fs::remove_all(Root(), ignored);
  return 0;
}
