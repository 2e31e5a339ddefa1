/*
 * Collects audio plug-ins into sorted lists and shows them in a menu. One builder scans a folder
 * for DLL files, the other asks the system's DMO enumerator; both return an empty list rather than
 * null when their source is unavailable. FillPluginSubmenu puts a list in place of a placeholder
 * item, and ResetPluginSubmenu restores that placeholder so the submenu can be filled again.
 */
#include "editor/kit/plugin_list.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

#include "com/task_memory.h"
#include "dshow/dmo.h"
#include "kernel/find.h"
#include "kernel/modules.h"
#include "kernel/text.h"

namespace {

constexpr size_t kNameBytes = 260;

bool IsUtf8(const std::string& text) {
  // The conversion reports 0 for empty text, the same as for a failure, so this case is settled
  // first.
  if (text.empty()) return true;
  return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.c_str(), static_cast<int>(text.size()), nullptr, 0) > 0;
}

}  // namespace

void PluginList::Add(const std::string& key, std::unique_ptr<PluginRecord> record) {
  // The search needs items_ sorted without regard to case, so new items must enter here. Equal
  // keys keep their order of arrival: "Beta" added to "alpha", "beta" goes last.
  auto at = std::upper_bound(items_.begin(), items_.end(), key, [](const std::string& k, const Item& item) {
    return strcasecmp(k.c_str(), item.key.c_str()) < 0;
  });
  items_.insert(at, Item{key, std::move(record)});
}

std::string PluginList::Text(int position) const {
  if (position < 0 || position >= Count()) return {};
  return items_[static_cast<size_t>(position)].key;
}

const PluginRecord* PluginList::Record(int position) const {
  if (position < 0 || position >= Count()) return nullptr;
  return items_[static_cast<size_t>(position)].record.get();
}

std::string PluginList::MenuText(int position) const {
  if (const auto* vst = RecordAs<VstPluginEntry>(position)) return vst->displayName;
  return Text(position);
}

std::unique_ptr<PluginList> BuildVstPluginList(const std::string& folder) {
  auto list = std::make_unique<PluginList>();
  if (folder.empty()) return list;
  WIN32_FIND_DATAA data{};
  HANDLE find = FindFirstFileA((folder + "\\*.DLL").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return list;
  do {
    const std::string name = data.cFileName;
    // A name of 4 characters or fewer would leave nothing once the extension is cut. The
    // `continue` still runs FindNextFileA in the loop condition, so the scan moves on.
    if (name.size() <= 4 || !IsUtf8(name)) continue;
    auto record = std::make_unique<VstPluginEntry>();
    record->displayName = name.substr(0, name.size() - 4);
    record->path = folder + "\\" + name;
    list->Add(name, std::move(record));
  } while (FindNextFileA(find, &data));
  FindClose(find);
  return list;
}

std::unique_ptr<PluginList> BuildDmoPluginList() {
  auto list = std::make_unique<PluginList>();
  HMODULE library = LoadLibrary("MSDMO.DLL");
  if (!library) return list;
  using Enumerate = HRESULT (*)(REFGUID, DWORD, DWORD, const DMO_PARTIAL_MEDIATYPE*, DWORD, const DMO_PARTIAL_MEDIATYPE*,
                                IEnumDMO**);
  auto enumerate = reinterpret_cast<Enumerate>(reinterpret_cast<void*>(GetProcAddress(library, "DMOEnum")));
  IEnumDMO* dmos = nullptr;
  if (enumerate && enumerate(DMOCATEGORY_AUDIO_EFFECT, DMO_ENUMF_INCLUDE_KEYED, 0, nullptr, 0, nullptr, &dmos) == S_OK &&
      dmos) {
    CLSID clsid{};
    WCHAR* wide = nullptr;
    DWORD fetched = 0;
    while (dmos->Next(1, &clsid, &wide, &fetched) == S_OK && fetched == 1) {
      char name[kNameBytes] = {};
      // Names that do not fit in 260 bytes with their terminator fail to convert and are skipped.
      const int length = wide ? WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide, -1, name, sizeof(name),
                                                    nullptr, nullptr)
                              : 0;
      // The enumerator hands over the name's memory, so it is freed before the skip below can
      // leave the round.
      CoTaskMemFree(wide);
      wide = nullptr;
      if (length <= 0) continue;
      auto record = std::make_unique<DmoPluginEntry>();
      record->name = name;
      record->clsid = clsid;
      list->Add(name, std::move(record));
    }
    // The enumerator's code lives in the library, so it must be released before FreeLibrary.
    dmos->Release();
  }
  FreeLibrary(library);
  return list;
}

bool FillPluginSubmenu(HMENU popup, UINT placeholder, const PluginList& list, UINT firstCommand) {
  // The placeholder's id marks a submenu not yet filled; a second call after a filled list returns
  // false instead of adding the items twice.
  if (!popup || GetMenuItemCount(popup) <= 0 || GetMenuItemID(popup, 0) != placeholder) return false;
  for (int i = 0; i < list.Count(); ++i) {
    std::string text = list.MenuText(i);
    if (text.size() >= kNameBytes) text.resize(kNameBytes - 1);
    // The command id encodes the list position: with firstCommand 1000, the third item gets 1002.
    // The list must keep its order while the menu is in use.
    AppendMenu(popup, MF_STRING, firstCommand + static_cast<UINT>(i), text.c_str());
  }
  // An empty list keeps the placeholder, so the submenu is never left without an item.
  if (list.Count() > 0) DeleteMenu(popup, 0, MF_BYPOSITION);
  return true;
}

bool ResetPluginSubmenu(HMENU menu, const char* title, UINT placeholder, const char* placeholderText) {
  if (!menu || !title) return false;
  for (int top = 0, tops = GetMenuItemCount(menu); top < tops; ++top) {
    HMENU popup = GetSubMenu(menu, top);
    if (!popup) continue;
    for (int i = 0, n = GetMenuItemCount(popup); i < n; ++i) {
      char text[kNameBytes] = {};
      GetMenuString(popup, static_cast<UINT>(i), text, sizeof(text), MF_BYPOSITION);
      // Only items directly inside the top-level popups are compared, and the text must match
      // exactly, including any ampersand or shortcut text.
      if (std::strcmp(text, title) != 0) continue;
      HMENU sub = GetSubMenu(popup, i);
      if (!sub) return false;
      while (GetMenuItemCount(sub) > 0) DeleteMenu(sub, 0, MF_BYPOSITION);
      AppendMenu(sub, MF_STRING | MF_GRAYED, placeholder, placeholderText);
      return true;
    }
  }
  return false;
}
