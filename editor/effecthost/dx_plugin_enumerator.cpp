/*
 * Lists registered audio filters by asking the filter mapper and reading the registry, without
 * creating the filters themselves. Enumerate takes each moniker's display name, cuts the class id
 * from its end, drops excluded classes and looks up a name with FriendlyName.
 * BuildDirectXPluginList turns the records into the list that menus are built from.
 */
#include "editor/effecthost/dx_plugin_enumerator.h"

#include <cstring>

#include "com/activation.h"
#include "com/com_ptr.h"
#include "com/task_memory.h"
#include "dshow/filter_mapper.h"
#include "dshow/interfaces.h"
#include "dshow/moniker.h"
#include "kernel/registry.h"

using vs::com::ComPtr;

namespace {

constexpr CLSID kExcluded[] = {
    {0xA2551F60, 0x705F, 0x11CF, {0xA4, 0x24, 0x00, 0xAA, 0x00, 0x37, 0x35, 0xBE}},
    {0x31345649, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}},
    {0x280A3020, 0x86CF, 0x11D1, {0xAB, 0xE6, 0x00, 0xA0, 0xC9, 0x05, 0xF3, 0x75}},
    {0x1F73E9B1, 0x8C3A, 0x11D0, {0xA3, 0xBE, 0x00, 0xA0, 0xC9, 0x24, 0x44, 0x36}},
    {0x30355649, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}},
    {0x4CB63E61, 0xC611, 0x11D0, {0x83, 0xAA, 0x00, 0x00, 0x92, 0x90, 0x01, 0x84}},
    {0xB4CA2970, 0xDD2B, 0x11D0, {0x9D, 0xFA, 0x00, 0xAA, 0x00, 0xAF, 0x34, 0x94}},
    {0x3AE86B20, 0x7BE8, 0x11D1, {0xAB, 0xE6, 0x00, 0xA0, 0xC9, 0x05, 0xF3, 0x75}},
    {0x6A08CF80, 0x0E18, 0x11CF, {0xA2, 0x4D, 0x00, 0x20, 0xAF, 0xD7, 0x97, 0x67}},
    {0xDA6B07A0, 0xAB5D, 0x11D0, {0x9D, 0xD3, 0x00, 0xAA, 0x00, 0x6B, 0xA2, 0xBA}},
    {0x73F7A062, 0x8829, 0x11D1, {0xB5, 0x50, 0x00, 0x60, 0x97, 0x24, 0x2D, 0x8D}},
    {0x022B8142, 0x0946, 0x11CF, {0xBC, 0xB1, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}},
    {0xF8388A40, 0xD5BB, 0x11D0, {0xBE, 0x5A, 0x00, 0x80, 0xC7, 0x06, 0x56, 0x8E}},
    {0x08AF6540, 0x4F21, 0x11CF, {0xAA, 0xCB, 0x00, 0x20, 0xAF, 0x0B, 0x99, 0xA3}},
    {0x52B63860, 0xDC93, 0x11CE, {0xA0, 0x99, 0x00, 0xAA, 0x00, 0x47, 0x9A, 0x58}},
    {0x790D5ED1, 0x5163, 0x4C30, {0xA5, 0x3D, 0x83, 0x83, 0x6D, 0x91, 0xE5, 0x16}},
    {0xC1F400A0, 0x3F08, 0x11D3, {0x9F, 0x0B, 0x00, 0x60, 0x08, 0x03, 0x9E, 0x37}},
    {0xD9F2514A, 0x9A58, 0x4BDB, {0xB6, 0x3E, 0xBF, 0xB9, 0xD3, 0x2B, 0xC1, 0x1F}},
    {0x845A578B, 0x836A, 0x41F9, {0xA2, 0x2A, 0xD1, 0xE3, 0x1F, 0x26, 0xB1, 0xED}},
    {0x2E4411BC, 0x352D, 0x4B13, {0x8F, 0x33, 0x8F, 0x3B, 0xF1, 0xD1, 0xE8, 0xC5}},
    {0x1F7E5650, 0xD333, 0x4E7B, {0xBD, 0x98, 0x3C, 0x59, 0xF6, 0xFF, 0x3D, 0xE8}},
    {0x1B02E299, 0x94B8, 0x4968, {0x9E, 0x6A, 0xDF, 0xE8, 0x7C, 0x64, 0x32, 0xA5}},
};

// A class id in text form: 36 characters of digits and hyphens plus the two braces.
constexpr size_t kGuidChars = 38;
// Shorter display names are skipped, which also keeps the subtraction of kGuidChars in Enumerate
// from wrapping below zero.
constexpr size_t kMinDisplayName = 40;

// The class key's default value, "" when the key or the value is missing. The class view shows the
// user's registrations over the machine's.
std::string FriendlyName(const CLSID& clsid) {
  HKEY key = nullptr;
  const std::string path = "CLSID\\" + vs::com::GuidToString(clsid);
  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return {};
  char name[1024] = {};
  // One byte is held back so the buffer stays zero-terminated even when the stored string has no
  // terminator.
  DWORD size = sizeof(name) - 1;
  DWORD type = 0;
  const LSTATUS status = RegQueryValueExA(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(name), &size);
  RegCloseKey(key);
  if (status != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return {};
  // The returned size may count the terminator, so the name ends at the first zero byte within it.
  return std::string(name, strnlen(name, size));
}

}  // namespace

bool DxPluginEnumerator::IsExcluded(const CLSID& clsid) {
  for (const CLSID& excluded : kExcluded) {
    if (excluded == clsid) return true;
  }
  return false;
}

HRESULT DxPluginEnumerator::Enumerate(std::vector<std::unique_ptr<DxPluginInfo>>* found) {
  if (!found) return E_POINTER;
  // The graph is needed only to obtain the mapper. It is released at the end of the block, while
  // the mapper's own reference lives on.
  ComPtr<IFilterMapper2> mapper;
  {
    ComPtr<IGraphBuilder> graph;
    HRESULT result = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                      graph.ReleaseAndGetVoidAddressOf());
    if (result < 0) return result;
    result = graph->QueryInterface(IID_IFilterMapper2, mapper.ReleaseAndGetVoidAddressOf());
    if (result < 0) return result;
  }
  // A major type and subtype pair; GUID_NULL as the subtype accepts any audio format.
  const GUID types[2] = {MEDIATYPE_Audio, GUID_NULL};
  ComPtr<IEnumMoniker> monikers;
  // The merit floor is MERIT_DO_NOT_USE because plug-ins are commonly registered so that automatic
  // graph building passes over them. The two TRUE flags demand an input and an output pin. An
  // enumerator can be null on success when nothing matches, hence the extra test.
  if (mapper->EnumMatchingFilters(monikers.ReleaseAndGetAddressOf(), 0, FALSE, MERIT_DO_NOT_USE, TRUE, 1, types, nullptr,
                                  nullptr, FALSE, TRUE, 1, types, nullptr, nullptr) < 0 ||
      !monikers) {
    return S_OK;
  }
  for (;;) {
    ComPtr<IMoniker> moniker;
    if (monikers->Next(1, moniker.ReleaseAndGetAddressOf(), nullptr) != S_OK) break;
    LPOLESTR display = nullptr;
    // A moniker that can't be read is skipped and the loop goes on; only Next ends it.
    if (moniker->GetDisplayName(nullptr, nullptr, &display) < 0 || !display) continue;
    std::u16string text(display);
    // The copy is made first, so the system's string is freed before any of the skips below.
    CoTaskMemFree(display);
    if (text.size() < kMinDisplayName) continue;
    CLSID clsid{};
    // The display name ends in the class id in braces, so the last 38 characters are parsed; a
    // name with another ending fails here and is skipped.
    if (CLSIDFromString(text.substr(text.size() - kGuidChars).c_str(), &clsid) < 0) continue;
    if (IsExcluded(clsid)) continue;
    const std::string name = FriendlyName(clsid);
    if (name.empty() || name.compare(0, 6, "Velnor") == 0) continue;
    auto info = std::make_unique<DxPluginInfo>();
    info->name = name;
    info->clsid = clsid;
    found->push_back(std::move(info));
  }
  return S_OK;
}

std::unique_ptr<PluginList> BuildDirectXPluginList() {
  auto list = std::make_unique<PluginList>();
  std::vector<std::unique_ptr<DxPluginInfo>> found;
  // The result is not needed: on an error nothing was found and the list comes back empty.
  DxPluginEnumerator::Enumerate(&found);
  for (auto& info : found) {
    // Copied before the move, since the order in which Add's arguments are evaluated is not fixed
    // and info could already be empty.
    const std::string key = info->name;
    list->Add(key, std::move(info));
  }
  return list;
}
