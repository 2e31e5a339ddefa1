// The noise, time stretch and pitch shift pages offscreen: a page from its class object to its first
// paint, and the keyboard's paint together with a click's hit test. Aims: a page opens in under
// 50 ms; a keyboard paint stays well under one frame (16 ms).
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "effects/framework/tests/page_host.h"
#include "effects/interfaces/noise_learn_params.h"
#include "effects/interfaces/noise_removal_params.h"
#include "effects/interfaces/pitch_shift_params.h"
#include "effects/interfaces/time_stretch_params.h"
#include "effects/noiselearn/noise_learn_resource.h"
#include "effects/noiseremove/noise_removal_resource.h"
#include "effects/pitchshift/piano_key_control.h"
#include "effects/pitchshift/pitch_shift_resource.h"
#include "effects/timestretch/time_stretch_resource.h"

// The framework linked in with the keyboard asks for its plug-in's help file.
extern const char g_effectHelpFile[];
// Measures how long an effect's property page takes to open and paint, and how long the pitch
// keyboard takes to answer a click and repaint. Each benchmark loads the plug-in, creates its
// filter and opens the page on that filter through a ShownPage host, so library, filter and page
// depend on one another in that order. Painting goes through QWidget::grab(), which renders a
// widget without a screen. Register() has to run after the UI and COM are started and before the
// benchmarks are run.
const char g_effectHelpFile[] = "424";

namespace {

using effect_harness::PluginLibrary;
using vs::com::ComPtr;

// One row of the open benchmark: the plug-in's library name, the class ids of its filter and page,
// and the control id that ShownPage::Open is given as its probe.
struct PageCase {
  const char* library;
  CLSID filter, page;
  int probe;
};

// The library is loaded once outside the timed loop, so a pass covers creating the filter and the
// page but not loading the plug-in.
void BM_open(benchmark::State& state, PageCase c) {
  PluginLibrary plugin(c.library);
  if (!plugin.Loaded()) {
    state.SkipWithError("no plug-in");
    return;
  }
  for (auto _ : state) {
    ComPtr<IBaseFilter> filter;
    // On the heap so that the page can be destroyed while the timer is paused; a local would be
    // destroyed at the end of the pass, with the clock running.
    auto* shown = new page_host::ShownPage;
    if (plugin.Create(c.filter, &filter) != S_OK || !shown->Open(plugin, c.page, filter.Get(), c.probe)) {
      // SkipWithError does not leave the loop by itself, so the page is deleted here and the break
      // follows.
      state.SkipWithError("the page did not open");
      delete shown;
      break;
    }
    if (QWidget* widget = vs::ui::WidgetOfWindow(shown->dialog)) widget->grab();
    state.PauseTiming();
    delete shown;
    state.ResumeTiming();
  }
}

void BM_keyboard(benchmark::State& state) {
  PluginLibrary plugin("VsFxPitchShift");
  ComPtr<IBaseFilter> filter;
  page_host::ShownPage shown;
  if (!plugin.Loaded() || plugin.Create(CLSID_PitchShiftFilter, &filter) != S_OK ||
      !shown.Open(plugin, CLSID_PitchShiftPage, filter.Get(), IDC_PS_FACTOR)) {
    state.SkipWithError("the page did not open");
    return;
  }
  HWND keyboard = shown.Item(IDC_PS_KEYBOARD);
  QWidget* widget = vs::ui::WidgetOfWindow(keyboard);
  RECT client;
  GetClientRect(keyboard, &client);
  const auto sizes = PianoKeyControl::LayoutOf(client, 6);
  const auto outline = PianoKeyControl::KeyOutline(client, sizes, 3, 6);
  // Clicks halfway between corners 0 and 2 across and corners 0 and 1 down: with x at 30 and 40,
  // the click is at 35.
  const LPARAM at = MAKELPARAM((outline[0].x + outline[2].x) / 2, (outline[0].y + outline[1].y) / 2);
  for (auto _ : state) {
    // SendMessage returns after the handler has run, so the hit test is finished before the paint
    // starts.
    SendMessage(keyboard, WM_LBUTTONDOWN, MK_LBUTTON, at);
    InvalidateRect(keyboard, nullptr, FALSE);
    if (widget) widget->grab();
  }
  shown.Pump();
}

void Register() {
  const std::pair<const char*, PageCase> pages[] = {
      {"noise_removal", {"VsFxNoiseRemove", CLSID_NoiseRemovalFilter, CLSID_NoiseRemovalPage, IDC_NR_ATTENUATION}},
      {"noise_learning", {"VsFxNoiseLearn", CLSID_NoiseLearnFilter, CLSID_NoiseLearnPage, IDC_NL_TRAINING_SETS}},
      {"time_stretch", {"VsFxTimeStretch", CLSID_TimeStretchFilter, CLSID_TimeStretchPage, IDC_TS_STRETCH_EDIT}},
      {"pitch_shift", {"VsFxPitchShift", CLSID_PitchShiftFilter, CLSID_PitchShiftPage, IDC_PS_FACTOR}},
  };
  // Each case is copied into its registration, so the table may go when Register() returns.
  for (const auto& [name, c] : pages)
    benchmark::RegisterBenchmark((std::string("pages/open/") + name).c_str(), BM_open, c)->Unit(benchmark::kMillisecond)->Iterations(20);
  benchmark::RegisterBenchmark("pages/keyboard_click_and_paint", BM_keyboard)->Unit(benchmark::kMillisecond)->Iterations(200);
}

}  // namespace

int main(int argc, char** argv) {
  // Qt reads the platform when the application starts, so this must precede StartUi. A value
  // already in the environment wins.
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  if (!vs::ui::StartUi()) return 1;
  CoInitialize(nullptr);
  Register();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  CoUninitialize();
  vs::ui::StopUi();
  return 0;
}
