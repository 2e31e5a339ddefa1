// The editor's start-up and exit with the build's stream modules and the engine on null devices,
// offscreen: the time from InitInstance to the first idle turn of the message loop, and the time
// of ExitInstance, in milliseconds. There is no peer tool: the figures are the baseline later
// start-up steps add to.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench_support.h"
#include "editor/shell/main_frame.h"
#include "editor/shell/qn_app.h"
#include "ui/ui_start.h"

namespace {

using Clock = std::chrono::steady_clock;

// The application with clocks on its first idle turn and its exit.
class TimedApp : public CQnApp {
 public:
  Clock::time_point idle{}, exitStart{}, exitEnd{};
  BOOL OnIdle(LONG count) override {
    if (idle == Clock::time_point{}) {
      idle = Clock::now();
      if (m_pMainWnd) m_pMainWnd->PostMessage(WM_CLOSE);
    }
    return CQnApp::OnIdle(count);
  }
  int ExitInstance() override {
    exitStart = Clock::now();
    const int code = CQnApp::ExitInstance();
    exitEnd = Clock::now();
    return code;
  }
};

// A private registry, configuration, data and object namespace for the runs.
void Isolate() {
  const std::string root = bench_support::ScratchFolder("vs-editor-startup");
  for (const char* sub : {"registry", "config", "data", "run", "tmp"}) std::filesystem::create_directories(root + "/" + sub);
  std::filesystem::permissions(root + "/run", std::filesystem::perms::owner_all);
  setenv("VS_REGISTRY_DIR", (root + "/registry").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
  setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (root + "/run").c_str(), 1);
  setenv("TMPDIR", (root + "/tmp").c_str(), 1);
  setenv("VS_NAMESPACE", "vs-editor-startup-bench", 1);
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  setenv("VS_AUDIO", "null", 1);
}

void BM_EditorStartupAndExit(benchmark::State& state) {
  Isolate();
  if (!vs::ui::StartUi()) {
    state.SkipWithError("no UI");
    return;
  }
  double startup = 0, exit = 0;
  for (auto _ : state) {
    TimedApp app;
    const auto start = Clock::now();
    if (!app.InitInstance()) {
      state.SkipWithError("start-up failed");
      break;
    }
    app.Run();
    startup += std::chrono::duration<double, std::milli>(app.idle - start).count();
    exit += std::chrono::duration<double, std::milli>(app.exitEnd - app.exitStart).count();
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["startup_ms"] = startup / runs;
  state.counters["exit_ms"] = exit / runs;
}
BENCHMARK(BM_EditorStartupAndExit)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
