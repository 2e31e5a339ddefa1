// The runners of the VST plug-in dialog and the effect chain dialog that the document's Plugins and
// Effect Chain commands call: the dialogs themselves unless a runner is set.
#pragma once

#include <functional>

#include "kernel/types.h"

class CQnMultiTrackDoc;
struct VstPluginEntry;

using VstPluginRunner = std::function<HRESULT(const VstPluginEntry& entry, CQnMultiTrackDoc* document, HWND main)>;
using EffectChainRunner = std::function<HRESULT(CQnMultiTrackDoc* document, HWND main)>;

// An empty function removes the runner.
void SetVstPluginRunner(VstPluginRunner runner);
void SetEffectChainRunner(EffectChainRunner runner);
HRESULT RunVstPlugin(const VstPluginEntry& entry, CQnMultiTrackDoc* document, HWND main);
HRESULT RunEffectChain(CQnMultiTrackDoc* document, HWND main);
