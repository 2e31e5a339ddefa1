// What the document's Effects, Generate, Tools and Plugins commands run: the effect host's dialogs
// and jobs, which the effect host installs above the document (without them those commands do
// nothing), and the runners of the VST plug-in and effect chain dialogs, which a test may set.
#pragma once

#include <functional>
#include <memory>

#include "user/windows.h"

class CQnMultiTrackDoc;
struct DmoPluginEntry;
struct DxPluginInfo;
struct EffectTableEntry;
struct VstPluginEntry;

// The Convert Sample Type dialog: its page is loaded first, then it is asked.
class SampleTypeQuestion {
 public:
  virtual ~SampleTypeQuestion() = default;
  virtual HRESULT LoadPage() = 0;
  // In: the document's rate and bits. Out after OK (true): the chosen rate, bits and quality.
  virtual bool Ask(DWORD* rate, WORD* bits, LONG* quality) = 0;
};

class DocumentEffectDialogs {
 public:
  virtual ~DocumentEffectDialogs() = default;
  // Row `row` of the effect table, its display name taken from the menu; none outside the table.
  virtual EffectTableEntry* NamedEffectRow(int row, HMENU menu) = 0;
  virtual UINT RowCommand(const EffectTableEntry& entry) = 0;
  // The row's effect in the plug-in host dialog, with its own caption and editable presets.
  virtual HRESULT RunTableEffect(const EffectTableEntry& entry, CQnMultiTrackDoc* document, HWND main) = 0;
  virtual HRESULT RunGenerator(const EffectTableEntry& entry, CQnMultiTrackDoc* document, HWND main) = 0;
  virtual HRESULT RunFftEq(const EffectTableEntry& entry, CQnMultiTrackDoc* document, HWND main) = 0;
  // Reverses or mutes the selected range of the selected tracks.
  virtual HRESULT RunTrackJob(bool reverse, CQnMultiTrackDoc* document) = 0;
  virtual HRESULT RunDxPlugin(const DxPluginInfo& info, CQnMultiTrackDoc* document, HWND main) = 0;
  virtual HRESULT RunDmoPlugin(const DmoPluginEntry& entry, CQnMultiTrackDoc* document, HWND main) = 0;
  virtual HRESULT RunVstPlugin(const VstPluginEntry& entry, CQnMultiTrackDoc* document, HWND main) = 0;
  virtual HRESULT RunEffectChain(CQnMultiTrackDoc* document, HWND main) = 0;
  // The Fade or Crossfade dialog, modal.
  virtual void RunFadeDialog(bool crossfade, CQnMultiTrackDoc* document) = 0;
  virtual void RunSplitWaveform(CQnMultiTrackDoc* document) = 0;
  virtual std::unique_ptr<SampleTypeQuestion> NewSampleTypeQuestion() = 0;
};

// None removes them.
void SetDocumentEffectDialogs(DocumentEffectDialogs* dialogs);
DocumentEffectDialogs* GetDocumentEffectDialogs();

using VstPluginRunner = std::function<HRESULT(const VstPluginEntry& entry, CQnMultiTrackDoc* document, HWND main)>;
using EffectChainRunner = std::function<HRESULT(CQnMultiTrackDoc* document, HWND main)>;

// An empty function removes the runner.
void SetVstPluginRunner(VstPluginRunner runner);
void SetEffectChainRunner(EffectChainRunner runner);
HRESULT RunVstPlugin(const VstPluginEntry& entry, CQnMultiTrackDoc* document, HWND main);
HRESULT RunEffectChain(CQnMultiTrackDoc* document, HWND main);
