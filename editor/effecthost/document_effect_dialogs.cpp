/*
 * Connects the document's effect commands to the dialogs and jobs that carry them out.
 * InstallDocumentEffectDialogs registers one EffectHostDialogs object, and the document side
 * reaches the concrete classes through the DocumentEffectDialogs interface. Each call builds its
 * dialog or job on the stack, so no state passes from one run to the next except the display names
 * written into the effect table.
 */
#include "editor/effecthost/document_effect_dialogs.h"

#include "editor/document/effect_runner_links.h"
#include "editor/document/qn_multitrack_doc.h"
#include "editor/effecthost/crossfade_dialog.h"
#include "editor/effecthost/effect_chain_dialog.h"
#include "editor/effecthost/effect_table.h"
#include "editor/effecthost/fade_dialog.h"
#include "editor/effecthost/fft_eq_dialog.h"
#include "editor/effecthost/generator_dialog.h"
#include "editor/effecthost/plugin_host_dialog.h"
#include "editor/effecthost/reverse_mute.h"
#include "editor/effecthost/sample_type_dialog.h"
#include "editor/effecthost/split_wizard.h"
#include "editor/effecthost/vst_plugin_dialog.h"

namespace {

// Wraps one SampleTypeDialog for the life of the question, so a page loaded by LoadPage belongs to
// the same dialog that Ask then runs.
class DialogSampleTypeQuestion final : public SampleTypeQuestion {
 public:
  HRESULT LoadPage() override { return dialog_.LoadPage(); }
  // Rate and bits go in as the initial values and come back as the choice; quality is output only.
  // On anything but IDOK all three stay untouched.
  bool Ask(DWORD* rate, WORD* bits, LONG* quality) override {
    dialog_.rate = static_cast<int32_t>(*rate);
    dialog_.bits = static_cast<int16_t>(*bits);
    if (dialog_.DoModal() != IDOK) return false;
    *rate = static_cast<DWORD>(dialog_.rate);
    *bits = static_cast<WORD>(dialog_.bits);
    *quality = dialog_.quality;
    return true;
  }

 private:
  SampleTypeDialog dialog_;
};

class EffectHostDialogs final : public DocumentEffectDialogs {
 public:
  EffectTableEntry* NamedEffectRow(int row, HMENU menu) override {
    EffectTableEntry* entry = EffectTable::GetEntry(row);
    // The name is written into the shared table row, where RunTableEffect later reads it, so a row
    // has to be named before it is run.
    if (entry) FillEffectDisplayName(entry, menu);
    return entry;
  }

  UINT RowCommand(const EffectTableEntry& entry) override { return entry.commandId; }

  HRESULT RunTableEffect(const EffectTableEntry& entry, CQnMultiTrackDoc* document, HWND main) override {
    DxPluginInfo info(entry.dll, entry.clsid);
    info.name = entry.displayName;
    PluginHostDialog dialog;
    dialog.ownEffectCaption = true;
    dialog.presetsEditable = true;
    return dialog.Run(info, document, main);
  }

  HRESULT RunGenerator(const EffectTableEntry& entry, CQnMultiTrackDoc* document, HWND main) override {
    GeneratorDialog dialog;
    return dialog.Run(entry, document, main);
  }

  HRESULT RunFftEq(const EffectTableEntry& entry, CQnMultiTrackDoc* document, HWND main) override {
    FftEqDialog dialog;
    return dialog.Run(entry, document, main);
  }

  HRESULT RunTrackJob(bool reverse, CQnMultiTrackDoc* document) override {
    ReverseJob reverser;
    MuteJob muter;
    // Both jobs are constructed but only the chosen one is set up and run. The casts give the two
    // branches a common type, which the conditional needs to yield a reference.
    TrackRangeJob& job = reverse ? static_cast<TrackRangeJob&>(reverser) : static_cast<TrackRangeJob&>(muter);
    job.SetMultiTrack(document->GetMultiTrack());
    job.SetHistory(document->GetHistory());
    job.SetDocument(document);
    return job.Run();
  }

  HRESULT RunDxPlugin(const DxPluginInfo& info, CQnMultiTrackDoc* document, HWND main) override {
    PluginHostDialog dialog;
    return dialog.Run(info, document, main);
  }

  HRESULT RunDmoPlugin(const DmoPluginEntry& entry, CQnMultiTrackDoc* document, HWND main) override {
    PluginHostDialog dialog;
    return dialog.RunDmo(entry, document, main);
  }

  HRESULT RunVstPlugin(const VstPluginEntry& entry, CQnMultiTrackDoc* document, HWND main) override {
    VstPluginDialog dialog;
    return dialog.Run(entry, document, main);
  }

  HRESULT RunEffectChain(CQnMultiTrackDoc* document, HWND main) override {
    EffectChainDialog dialog;
    return dialog.Run(document, main);
  }

  void RunFadeDialog(bool crossfade, CQnMultiTrackDoc* document) override {
    if (crossfade) {
      CrossfadeDialog dialog(document);
      dialog.DoModal();
    } else {
      FadeDialog dialog(document);
      dialog.DoModal();
    }
  }

  // The leading :: calls the free function; without it the member would hide that name.
  void RunSplitWaveform(CQnMultiTrackDoc* document) override { ::RunSplitWaveform(document); }

  std::unique_ptr<SampleTypeQuestion> NewSampleTypeQuestion() override {
    return std::make_unique<DialogSampleTypeQuestion>();
  }
};

}  // namespace

void InstallDocumentEffectDialogs() {
  // SetDocumentEffectDialogs receives a bare pointer, so the object is static and outlives this
  // call.
  static EffectHostDialogs dialogs;
  SetDocumentEffectDialogs(&dialogs);
}
