#include "streams/channel_assign_setting.h"

#include "streams/speaker_assign_dialog.h"

#include <cstring>
#include <new>

#include "common/results.h"

namespace {

constexpr const char* kColourKeys[4] = {"DlgBackColor", "DlgTextColor", "CtrlBackColor", "CtrlTextColor"};

ChannelTable MakeTable(DWORD count, std::initializer_list<uint8_t> entries) {
  ChannelTable table;
  table.count = table.speakerCount = count;
  DWORD i = 0;
  for (uint8_t entry : entries) {
    table.order[i] = table.speakers[i] = entry;
    ++i;
  }
  return table;
}

int ColourIndex(const char* key) {
  if (!key) return -1;
  for (int i = 0; i < 4; ++i) {
    if (std::strcmp(key, kColourKeys[i]) == 0) return i;
  }
  return -1;
}

// Copies a half as the table says, refusing counts that would run past it.
bool CopyTable(const ChannelTable* from, ChannelTable& to) {
  if (!from || from->count > ChannelTable::kMaxEntries || from->speakerCount > ChannelTable::kMaxEntries) return false;
  to.count = from->count;
  std::memcpy(to.order, from->order, from->count);
  to.speakerCount = from->speakerCount;
  std::memcpy(to.speakers, from->speakers, from->speakerCount);
  return true;
}

template <SpeakerAssignDirection direction>
HRESULT Create(StreamId own, DWORD idLo, DWORD idHi, void** out) {
  if (StreamId(idLo, idHi) != own) return E_FAIL;
  if (!out) return E_POINTER;
  auto* object = new (std::nothrow) ChannelAssignSetting(direction);
  if (!object) return E_OUTOFMEMORY;
  *out = static_cast<IChannelAssignSetting*>(object);
  return S_OK;
}

}  // namespace

ChannelAssignSetting::ChannelAssignSetting(SpeakerAssignDirection direction) : direction_(direction) {
  if (direction == SpeakerAssignDirection::Input) {
    tableA_ = MakeTable(6, {0, 1, 4, 5, 2, 3});
    tableB_ = MakeTable(6, {0, 1, 2, 3, 4, 5});
  } else {
    tableA_ = MakeTable(2, {0, 1});
    tableB_ = MakeTable(6, {0, 1, 2, 3, 4, 5});
  }
}

HRESULT ChannelAssignSetting::CreateInput(DWORD idLo, DWORD idHi, void** out) {
  return Create<SpeakerAssignDirection::Input>(kClassChannelAssignInput, idLo, idHi, out);
}

HRESULT ChannelAssignSetting::CreateOutput(DWORD idLo, DWORD idHi, void** out) {
  return Create<SpeakerAssignDirection::Output>(kClassChannelAssignOutput, idLo, idHi, out);
}

StreamId ChannelAssignSetting::ClassId() const {
  return direction_ == SpeakerAssignDirection::Input ? kClassChannelAssignInput : kClassChannelAssignOutput;
}

IStreamObject* ChannelAssignSetting::FindInterface(const StreamId& id) {
  if (id == kCategoryBase || id == ClassId()) return Self();
  if (id == kInterfaceAttributes) return &attributes_;
  return nullptr;
}

HRESULT ChannelAssignSetting::SetTables(const ChannelTable* a, const ChannelTable* b) {
  ChannelTable newA = tableA_;
  ChannelTable newB = tableB_;
  if (!CopyTable(a, newA) || !CopyTable(b, newB)) return E_INVALIDARG;
  tableA_ = newA;
  tableB_ = newB;
  return S_OK;
}

HRESULT ChannelAssignSetting::GetTables(ChannelTable* a, ChannelTable* b) {
  if (!a || !b) return E_INVALIDARG;
  CopyTable(&tableA_, *a);
  CopyTable(&tableB_, *b);
  return S_OK;
}

LONG ChannelAssignSetting::ShowDialog(HWND__* owner) {
  return RunSpeakerAssignDialog(*this, direction_ == SpeakerAssignDirection::Input, owner);
}

SpeakerAssignForm& ChannelAssignSetting::OpenForm() {
  form_ = std::make_unique<SpeakerAssignForm>(direction_, tableA_, tableB_, Edited(), assignType_);
  form_->Fill();
  return *form_;
}

LONG ChannelAssignSetting::Exchange(LONG save) {
  if (!form_) return E_FAIL;
  if (save == 0) {
    form_->Fill();
    return S_OK;
  }
  return form_->Store();
}

HRESULT ChannelAssignSetting::Attributes::SetAttribute(const char* key, DWORD type, const void* value, LONG) {
  const int index = ColourIndex(key);
  if (index < 0 || type != kAttributeInt || !value) return E_FAIL;
  std::memcpy(&owner_.colours_[index], value, sizeof(DWORD));
  return S_OK;
}

HRESULT ChannelAssignSetting::Attributes::GetAttribute(const char* key, DWORD type, void* value, LONG*) {
  const int index = ColourIndex(key);
  if (index < 0 || type != kAttributeInt || !value) return E_FAIL;
  std::memcpy(value, &owner_.colours_[index], sizeof(DWORD));
  return S_OK;
}
