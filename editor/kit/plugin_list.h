// The outside effect plug-ins behind the Plugins submenus: one sorted list per kind (DirectX, VST,
// DMO), built in advance, filled into its submenu the first time it opens, and mapped back from a
// command by its position.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "com/guid.h"
#include "ui/menus.h"

// The record behind one entry.
struct PluginRecord {
  virtual ~PluginRecord() = default;
};

// One effect filter to run: a DirectX plug-in (made empty by the enumeration, no DLL) or an effect
// of the program folder (from its DLL's file name and class id; the runner sets the name).
struct DxPluginInfo : PluginRecord {
  DxPluginInfo() = default;
  DxPluginInfo(std::string dll, const GUID& id) : clsid(id), dllName(std::move(dll)) {}
  std::string name;
  GUID clsid{};
  std::string dllName;
};

struct VstPluginEntry : PluginRecord {
  std::string displayName;
  std::string path;
};

struct DmoPluginEntry : PluginRecord {
  std::string name;
  GUID clsid{};
};

// The entries in the case-insensitive order of a sorted list box; an entry equal to an earlier one
// goes after it.
class PluginList {
 public:
  void Add(const std::string& key, std::unique_ptr<PluginRecord> record);
  int Count() const { return static_cast<int>(items_.size()); }
  // The sort key of the entry at `position`; empty outside the list.
  std::string Text(int position) const;
  // The record at `position`; none outside the list, so a command left from before a rebuild does
  // nothing.
  const PluginRecord* Record(int position) const;
  template <class T>
  const T* RecordAs(int position) const {
    return dynamic_cast<const T*>(Record(position));
  }
  // What the submenu shows: a VST entry its display name, the others their key.
  std::string MenuText(int position) const;

 private:
  struct Item {
    std::string key;
    std::unique_ptr<PluginRecord> record;
  };
  std::vector<Item> items_;
};

// Command ids of the first entry of each kind, and the submenus' placeholders.
inline constexpr UINT kFirstDirectXPluginCommand = 34000;
inline constexpr UINT kFirstVstPluginCommand = 36000;
inline constexpr UINT kFirstDmoPluginCommand = 38000;

// The DLLs of `folder` (name without its last four characters shown, full path kept); names of four
// characters or fewer and names that are not UTF-8 are skipped; a missing folder gives none.
std::unique_ptr<PluginList> BuildVstPluginList(const std::string& folder);
// The audio-effect DMOs that the system library's DMOEnum lists, keyed ones included; names that do
// not fit 260 bytes are skipped.
std::unique_ptr<PluginList> BuildDmoPluginList();

// Appends the list's entries with ids first + position to a submenu that still starts with its
// placeholder, then takes the placeholder away when the list is not empty. Answers whether it
// filled.
bool FillPluginSubmenu(HMENU popup, UINT placeholder, const PluginList& list, UINT firstCommand);
// In `menu`, the first item of a top-level popup whose text is `title` gets its submenu emptied
// and one grayed placeholder. Answers whether `menu` held one.
bool ResetPluginSubmenu(HMENU menu, const char* title, UINT placeholder, const char* placeholderText);
