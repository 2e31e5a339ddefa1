// The text tags (RIFF INFO items) that go into a saved sound file (template 142): Copyright and
// Title, and the other items chosen from a list with a description edit. The items travel in a
// block of 1028-byte records (a four-character key, then a zero-terminated text of 1024 bytes).
#pragma once

#include <cstdint>
#include <string>

#include "ui/framework/dialog.h"

inline constexpr size_t kInfoItemSize = 1028;
inline constexpr size_t kInfoItemTextSize = 1024;
inline constexpr WORD kMaxInfoItems = 24;

// A four-character code, first character in the lowest byte.
constexpr DWORD InfoKey(const char (&code)[5]) {
  return static_cast<DWORD>(static_cast<BYTE>(code[0])) | static_cast<DWORD>(static_cast<BYTE>(code[1])) << 8 |
         static_cast<DWORD>(static_cast<BYTE>(code[2])) << 16 | static_cast<DWORD>(static_cast<BYTE>(code[3])) << 24;
}

// The dialog's working block: at most 24 items, each text cut to 1023 characters.
class InfoItemBlock {
 public:
  InfoItemBlock() = default;
  ~InfoItemBlock();
  InfoItemBlock(const InfoItemBlock&) = delete;
  InfoItemBlock& operator=(const InfoItemBlock&) = delete;

  // A zero-filled block of 24 items holding a copy of the caller's; false, with nothing copied, for
  // more than 24 items or when the block cannot be had.
  bool Load(const BYTE* items, WORD count);
  bool Loaded() const { return block_ != nullptr; }
  WORD Count() const { return count_; }
  DWORD KeyAt(WORD index) const;
  std::string GetItemText(DWORD key) const;
  // Overwrites the key's text, or appends an item while fewer than 24 exist and the text is not
  // empty; false when nothing could be stored.
  bool SetItemText(DWORD key, const std::string& text);
  // The items with a text, in their order, in a block of their exact size that the caller then
  // owns (free it with GlobalFreePtr); null with count 0 when none has a text. False when the new
  // block cannot be had: nothing changes.
  bool TakeKept(BYTE** items, WORD* count);
  void Free();

 private:
  BYTE* block_ = nullptr;
  WORD count_ = 0;
};

class AdvancedAudioSettingsDialog : public CDialog {
 public:
  static constexpr UINT kTemplate = 142;
  static constexpr UINT kHelpTopic = 104;
  explicit AdvancedAudioSettingsDialog(CWnd* parent = nullptr) : CDialog(kTemplate, parent) {}

  // The caller's count and block (from GlobalAllocPtr). After OK the caller's block is replaced by
  // the kept items; Cancel leaves both as they were. 0 when the working block cannot be made.
  int SetInfoBlock(WORD* count, BYTE** items);
  std::string GetItemText(DWORD key) const { return working_.GetItemText(key); }
  void SetItemText(DWORD key, const std::string& text) { working_.SetItemText(key, text); }

 protected:
  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;
  void OnSelectionChange();
  void OnHelp();
  DECLARE_MESSAGE_MAP()

 private:
  void StoreDescription(int index);
  std::string ItemText(UINT id);

  WORD* callerCount_ = nullptr;
  BYTE** callerItems_ = nullptr;
  InfoItemBlock working_;
  int shown_ = -1;
};
