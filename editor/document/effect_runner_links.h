// The runners of the VST plug-in dialog and the effect chain dialog, which the effect host sets
// once they exist; the document's Plugins and Effect Chain commands call through them.
#pragma once

#include <functional>

#include "kernel/types.h"

class CQnMultiTrackDoc;
struct VstPluginEntry;

using VstPluginRunner = std::function<HRESULT(const VstPluginEntry& entry, CQnMultiTrackDoc* document, HWND main)>;
using EffectChainRunner = std::function<HRESULT(CQnMultiTrackDoc* document, HWND main)>;

// An empty function removes the runner; without one the command reports E_NOTIMPL.
void SetVstPluginRunner(VstPluginRunner runner);
void SetEffectChainRunner(EffectChainRunner runner);
HRESULT RunVstPlugin(const VstPluginEntry& entry, CQnMultiTrackDoc* document, HWND main);
HRESULT RunEffectChain(CQnMultiTrackDoc* document, HWND main);
