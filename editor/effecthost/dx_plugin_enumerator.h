// Finds the DirectShow audio transform filters registered on the system (the DirectX plug-ins):
// those the filter mapper lists with an audio input and an audio output, named by their class
// key's default value. The program's own filters, nameless ones and a table of system filters that
// are no effects are left out. Nothing is loaded.
#pragma once

#include <memory>
#include <vector>

#include "editor/kit/plugin_list.h"

// Menu command ids of the plug-in kinds; an entry's id is the first plus its list position.
inline constexpr UINT kLastDirectXPluginCommand = 35999;
inline constexpr UINT kLastVstPluginCommand = 37999;
inline constexpr UINT kLastDmoPluginCommand = 38999;
inline constexpr UINT kFirstOwnEffectChainCommand = 39000;
inline constexpr UINT kLastOwnEffectChainCommand = 39049;
// The submenus' "Not Found" placeholders.
inline constexpr UINT kDirectXPlaceholder = 1044;
inline constexpr UINT kVstPlaceholder = 1045;
inline constexpr UINT kDmoPlaceholder = 1048;

class DxPluginEnumerator {
 public:
  // Appends one record per plug-in found, in the mapper's order. S_OK, also when the mapper finds
  // nothing or fails to enumerate; the error of making the graph or of asking it for the mapper.
  static HRESULT Enumerate(std::vector<std::unique_ptr<DxPluginInfo>>* found);
  // Whether the class is one of the system filters never listed.
  static bool IsExcluded(const CLSID& clsid);
};

// The DirectX plug-ins that the enumeration finds, keyed by name.
std::unique_ptr<PluginList> BuildDirectXPluginList();
