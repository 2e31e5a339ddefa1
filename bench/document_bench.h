// What the document benchmarks share: a tone made by sox in a scratch folder after a free-space
// check, the application as the document sees it (the file helper and a test edit host), the
// program that starts the stream manager, the UI and that application, the tone opened once for
// every benchmark of a binary, and the line that sets a figure beside its peer's.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "bench/bench_support.h"
#include "com/apartment.h"
#include "editor/document/job_progress_pump.h"
#include "editor/document/qn_multitrack_doc.h"
#include "editor/document/testing/test_document.h"
#include "editor/kit/program_dll.h"
#include "editor/document/wave_edit_tool.h"
#include "fileio/file_helper.h"
#include "modules/wav_reader/tests/wave_chain_support.h"
#include "ui/ui_start.h"

namespace document_bench {

// A 44.1 kHz stereo 16-bit tone of `seconds` as in.wav in its own scratch folder.
struct ToneFolder {
  std::string folder, input;
  double seconds = 0;
  std::string skipped;  // why there is no input
};

// `variable` may set another length; the disk must hold `copies` times the tone's data and 64 MiB
// more. TMPDIR is pointed into the folder, so that the document's files land there too.
inline ToneFolder MakeToneFolder(const char* variable, double seconds, const char* name, double copies) {
  ToneFolder tone;
  tone.seconds = bench_support::SecondsFrom(variable, seconds);
  tone.folder = bench_support::ScratchFolder(name);
  tone.input = tone.folder + "/in.wav";
  const uint64_t needed = static_cast<uint64_t>(tone.seconds * 44100 * 4 * copies) + (64ull << 20);
  if (!bench_support::EnoughDisk(tone.folder, needed)) {
    tone.skipped = "not enough free disk for " + std::to_string(needed) + " bytes";
    return tone;
  }
  if (!bench_support::MakeTone(tone.input, 16, 44100, tone.seconds)) tone.skipped = "sox could not make the input";
  setenv("TMPDIR", tone.folder.c_str(), 1);
  return tone;
}

// Pins the process to one core and puts it on the fast null device, before anything starts a
// thread; the program's plug-ins come from `binFolder`, and the registry from `registry` when given.
struct PinnedStart {
  explicit PinnedStart(const char* binFolder, const std::string& registry = {}) {
    bench_support::Pin();
    setenv("VS_AUDIO", "null-fast", 0);
    if (!registry.empty()) {
      std::filesystem::create_directories(registry);
      setenv("VS_REGISTRY_DIR", registry.c_str(), 1);
    }
    SetProgramDllFolder(binFolder);
  }
};

// The first track alone selected from its start to its end.
inline void SelectFirstTrack(CQnMultiTrackDoc* document) {
  WaveEditTool* tool = document->GetEditTool();
  tool->SelectTrack(-1, 0);
  tool->SelectTrack(0, 1);
  tool->SetSelection(0, 0, 1);
}

class BenchApp final : public DocumentAppLink {
 public:
  EditHost* GetEditHost() override { return &host; }
  MainFrameLink* GetMainFrame() override { return nullptr; }
  BYTE* GetDefaultHeader() override { return nullptr; }
  BOOL GetCommandLogging() override { return FALSE; }
  BOOL IsAsioEnabled() override { return FALSE; }
  BOOL IsBusy() override { return FALSE; }
  void SetBusy(BOOL) override {}
  DWORD GetSkinColor(int) override { return 0; }
  void RefreshAnalysisWnd(LPARAM) override {}
  void RefreshMarkerList(int) override {}
  void UpdateAllDocuments() override {}
  IFileHelper* GetFileHelper() override { return helper; }
  IFileHelper* helper = nullptr;
  // The clipboard owner and the progress window.
  vs::editortest::TestHost host;
};

// The stream manager with its cache in the tone's folder, the UI offscreen, the file helper and
// the application link; `Open` opens the tone into a new document.
struct DocumentProgram {
  wave_test::ChainStreams streams;
  vs::com::ComPtr<IFileHelper> helper;
  BenchApp app;
  bool ui = false;

  DocumentProgram(const ToneFolder& tone, const char* binFolder) : streams(binFolder, tone.folder + "/cache", 0x333) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    CoInitialize(nullptr);
    ui = vs::ui::StartUi();
    helper.Attach(new fileio::FileHelper);
    app.helper = helper.Get();
    app.host.mainWindow = DefaultJobProgressPump().Window();
    SetDocumentAppLink(&app);
  }
  bool Started() const { return streams.manager && ui; }

  // Null when the tone is missing or could not be opened.
  std::unique_ptr<CQnMultiTrackDoc> Open(const ToneFolder& tone) const {
    if (!tone.skipped.empty() || !Started()) return nullptr;
    auto document = std::make_unique<CQnMultiTrackDoc>();
    if (!document->OnOpenDocument(tone.input.c_str()) || document->GetTotalLength() <= 0) return nullptr;
    return document;
  }
};

// The process pinned and started, then the program, in that order.
struct StartedProgram {
  StartedProgram(const ToneFolder& tone, const char* binFolder) : start(binFolder), program(tone, binFolder) {}
  PinnedStart start;
  DocumentProgram program;
};

// The program with the tone open in one document, made by the first benchmark that asks for it and
// kept for the others until `Close`.
class ToneDocument {
 public:
  // `tone` makes the tone at its first call.
  ToneDocument(const ToneFolder& (*tone)(), const char* binFolder) : tone_(tone), binFolder_(binFolder) {}

  // The document; null, with the benchmark skipped, when the tone or the document is missing.
  CQnMultiTrackDoc* Ready(benchmark::State& state) {
    const ToneFolder& tone = tone_();
    if (!tone.skipped.empty()) {
      state.SkipWithError(tone.skipped.c_str());
      return nullptr;
    }
    if (!program_) program_ = std::make_unique<Program>(tone, binFolder_);
    if (!program_->document) {
      state.SkipWithError("the input could not be opened");
      return nullptr;
    }
    return program_->document.get();
  }
  // The document first, then the program.
  void Close() {
    if (program_) program_->document.reset();
    program_.reset();
  }

 private:
  struct Program : StartedProgram {
    Program(const ToneFolder& tone, const char* binFolder)
        : StartedProgram(tone, binFolder), document(program.Open(tone)) {}
    std::unique_ptr<CQnMultiTrackDoc> document;
  };
  const ToneFolder& (*tone_)();
  const char* binFolder_;
  std::unique_ptr<Program> program_;
};

// "<what>: <n>x real time against <peer>'s <m>x (<share> of its speed)" for `seconds` of audio
// done in `ours` and `theirs` seconds; nothing unless both ran.
inline void ReportBesidePeer(const std::string& what, double seconds, double ours, const char* peer, double theirs) {
  if (ours <= 0 || theirs <= 0) return;
  std::printf("%s: %.1fx real time against %s's %.1fx (%.2f of its speed)\n", what.c_str(), seconds / ours, peer,
              seconds / theirs, theirs / ours);
}

}  // namespace document_bench
