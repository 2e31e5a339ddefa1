// The Settings sheet's load pass (making the sheet reads every page's values) and its save pass,
// against the file-backed registry in a private folder, in ms per round. The peer is the registry
// benchmark (VsRegistryBench) run beside it: the sheet should cost a small multiple of it.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "bench_support.h"
#include "common/registry/registry_key.h"
#include "common/settings/settings_values.h"
#include "editor/kit/app_settings.h"
#include "editor/shell/env_sheet.h"
#include "editor/shell/qn_app.h"
#include "ui/ui_start.h"

namespace {

using Clock = std::chrono::steady_clock;

void Isolate() {
  const std::string root = bench_support::ScratchFolder("vs-settings-sheet");
  for (const char* sub : {"registry", "data", "tmp"}) std::filesystem::create_directories(root + "/" + sub);
  setenv("VS_REGISTRY_DIR", (root + "/registry").c_str(), 1);
  setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
  setenv("TMPDIR", (root + "/tmp").c_str(), 1);
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
}

// `changing`: every round alters the rate, the depth, the channel order and one down-mix gain, so
// the save pass writes five values; otherwise it compares and writes nothing.
void Rounds(benchmark::State& state, bool changing) {
  Isolate();
  if (!vs::ui::StartUi()) {
    state.SkipWithError("no UI");
    return;
  }
  RegDeleteTree(HKEY_CURRENT_USER, kProgramKey);
  auto app = std::make_unique<CQnApp>();
  WriteSettingInt(kSettingsSection, "Unit", 0x80101);
  double total = 0;
  int round = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    CQnEnvSheet sheet("Settings", nullptr, 0);
    if (changing) {
      const bool odd = (++round & 1) != 0;
      sheet.dataPage.rateText = odd ? "48,000Hz" : "44,100Hz";
      sheet.dataPage.bitsText = odd ? "24" : "16";
      sheet.multiChannelPage.currentPreset = odd ? 1 : 0;
      sheet.downMixPage.mode = DownMixTable::kCustom;
      sheet.downMixPage.table[0] = static_cast<BYTE>(odd ? 30 : 0);
    }
    benchmark::DoNotOptimize(sheet.SaveValues());
    total += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  }
  state.counters["ms_per_round"] = total / static_cast<double>(state.iterations());
  app.reset();
  vs::ui::StopUi();
}

void BM_SettingsSheetLoadAndSave(benchmark::State& state) { Rounds(state, false); }
BENCHMARK(BM_SettingsSheetLoadAndSave)->Unit(benchmark::kMillisecond)->Iterations(1000);

void BM_SettingsSheetLoadAndSaveChanged(benchmark::State& state) { Rounds(state, true); }
BENCHMARK(BM_SettingsSheetLoadAndSaveChanged)->Unit(benchmark::kMillisecond)->Iterations(1000);

}  // namespace

BENCHMARK_MAIN();
