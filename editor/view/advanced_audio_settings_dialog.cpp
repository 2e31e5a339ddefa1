/*
 * Edits a sound file's text tags on a private copy, so that the caller's block stays untouched
 * until OK. SetInfoBlock has to run before the dialog opens: it copies the caller's items into the
 * working block and remembers where the caller keeps its pointer and count. OnInitDialog fills the
 * controls from that copy, a change of the list selection stores the edited description before the
 * next one is shown, and OnOK stores the remaining edits, drops items without text and swaps the
 * result in for the caller's block. Cancel frees the copy and writes nothing back.
 */
#include "editor/view/advanced_audio_settings_dialog.h"

#include <cstring>
#include <vector>

#include "editor/kit/help_launcher.h"
#include "editor/kit/helpers.h"
#include "editor/document/dialog_ids.h"
#include "kernel/byte_reader.h"
#include "kernel/user_info.h"
#include "ui/framework/cstring.h"

namespace {

constexpr size_t kBlockSize = kInfoItemSize * kMaxInfoItems;
constexpr UINT kGmemMoveableZeroInit = 0x0042;
// InfoKey puts the first character lowest, so "ICOP" (bytes 49 43 4F 50 hex) becomes 0x504F4349.
constexpr DWORD kCopyright = InfoKey("ICOP");
constexpr DWORD kTitle = InfoKey("DISP");
constexpr DWORD kSoftware = InfoKey("ISFT");
constexpr DWORD kEngineer = InfoKey("IENG");

struct NamedKey {
  UINT name;
  DWORD key;
};
// These 22 keys plus ICOP and DISP make 24, which is kMaxInfoItems: the dialog's own fields fit as
// long as the caller's items bring no other or repeated keys.
const NamedKey kListed[] = {
    {20001, InfoKey("IARL")}, {20002, InfoKey("IART")}, {20006, InfoKey("ICMS")}, {20007, InfoKey("ICMT")},
    {20017, InfoKey("ICRD")}, {20005, InfoKey("ICRP")}, {20013, InfoKey("IDPI")}, {20003, InfoKey("IENG")},
    {20008, InfoKey("IGNR")}, {20004, InfoKey("IKEY")}, {20009, InfoKey("ISRC")}, {20010, InfoKey("ISRF")},
    {20011, InfoKey("ISFT")}, {20012, InfoKey("ISBJ")}, {20014, InfoKey("IPLT")}, {20015, InfoKey("IMED")},
    {20016, InfoKey("ITCH")}, {20018, InfoKey("IPRD")}, {20019, InfoKey("ISHP")}, {20020, InfoKey("IDIM")},
    {20022, InfoKey("INAM")}, {20023, InfoKey("ILGT")},
};

std::string LoadText(UINT id) {
  CString text;
  text.LoadString(id);
  return text.GetString();
}

// An item's first field: its key.
DWORD ReadKey(const BYTE* item) { return vs::kernel::ByteReader({item, 4}).U32At(0); }

// Leaves room for the terminator: a text of 1024 bytes or more keeps its first 1023.
std::string Cut(const std::string& text) { return text.size() < kInfoItemTextSize ? text : text.substr(0, kInfoItemTextSize - 1); }

}  // namespace

// ---- the working block ----

InfoItemBlock::~InfoItemBlock() { Free(); }

void InfoItemBlock::Free() {
  if (block_) GlobalFreePtr(block_);
  block_ = nullptr;
  count_ = 0;
}

bool InfoItemBlock::Load(const BYTE* items, WORD count) {
  // Freed before the checks, so a refused load also leaves the block unloaded and the earlier
  // items gone.
  Free();
  if (count > kMaxInfoItems || (count > 0 && !items)) return false;
  block_ = static_cast<BYTE*>(GlobalAllocPtr(kGmemMoveableZeroInit, kBlockSize));
  if (!block_) return false;
  std::memset(block_, 0, kBlockSize);
  if (count > 0) std::memcpy(block_, items, count * kInfoItemSize);
  // Every text ends inside its field, whatever the caller's block held.
  for (WORD i = 0; i < count; ++i) block_[i * kInfoItemSize + 4 + kInfoItemTextSize - 1] = 0;
  count_ = count;
  return true;
}

DWORD InfoItemBlock::KeyAt(WORD index) const { return block_ && index < count_ ? ReadKey(block_ + index * kInfoItemSize) : 0; }

// The first item wins when a key is repeated; a missing key and an empty text both give an empty
// string. Reading up to the zero stays inside the record because Load and SetItemText leave its
// last byte zero.
std::string InfoItemBlock::GetItemText(DWORD key) const {
  for (WORD i = 0; i < count_; ++i) {
    const BYTE* item = block_ + i * kInfoItemSize;
    if (ReadKey(item) == key) return reinterpret_cast<const char*>(item + 4);
  }
  return {};
}

bool InfoItemBlock::SetItemText(DWORD key, const std::string& text) {
  if (!block_) return false;
  const std::string cut = Cut(text);
  BYTE* item = nullptr;
  for (WORD i = 0; i < count_ && !item; ++i) {
    if (ReadKey(block_ + i * kInfoItemSize) == key) item = block_ + i * kInfoItemSize;
  }
  if (!item) {
    // An empty text for an absent key needs no record, and a 25th item would lie past the 24 ×
    // 1028 = 24672 bytes allocated.
    if (cut.empty() || count_ >= kMaxInfoItems) return false;
    item = block_ + count_ * kInfoItemSize;
    for (int b = 0; b < 4; ++b) item[b] = static_cast<BYTE>(key >> (8 * b));
    ++count_;
  }
  // Clearing the whole field removes the tail of a longer old text and supplies the terminator. An
  // item set to an empty text keeps its record until TakeKept leaves it out.
  std::memset(item + 4, 0, kInfoItemTextSize);
  std::memcpy(item + 4, cut.data(), cut.size());
  return true;
}

bool InfoItemBlock::TakeKept(BYTE** items, WORD* count) {
  if (!block_) return false;
  std::vector<WORD> kept;
  for (WORD i = 0; i < count_; ++i) {
    if (block_[i * kInfoItemSize + 4] != 0) kept.push_back(i);
  }
  BYTE* out = nullptr;
  if (!kept.empty()) {
    out = static_cast<BYTE*>(GlobalAllocPtr(kGmemMoveableZeroInit, kept.size() * kInfoItemSize));
    if (!out) return false;
    for (size_t k = 0; k < kept.size(); ++k) std::memcpy(out + k * kInfoItemSize, block_ + kept[k] * kInfoItemSize, kInfoItemSize);
  }
  // The old block goes last: up to here a failed allocation can return with everything still in
  // place.
  Free();
  *items = out;
  *count = static_cast<WORD>(kept.size());
  return true;
}

// ---- the dialog ----

BEGIN_MESSAGE_MAP(AdvancedAudioSettingsDialog, CDialog)
ON_LBN_SELCHANGE(IDC_INFO_LIST, OnSelectionChange)
ON_COMMAND(IDC_INFO_HELP, OnHelp)
END_MESSAGE_MAP()

int AdvancedAudioSettingsDialog::SetInfoBlock(WORD* count, BYTE** items) {
  if (!count || !items || !working_.Load(*items, *count)) return 0;
  // The addresses are kept because OnOK writes the new count and block through them; both
  // variables must outlive the dialog.
  callerCount_ = count;
  callerItems_ = items;
  return 1;
}

std::string AdvancedAudioSettingsDialog::ItemText(UINT id) {
  std::vector<char> text(4096, 0);
  ::GetWindowText(GetDlgItemHwnd(id), text.data(), static_cast<int>(text.size()));
  return text.data();
}

BOOL AdvancedAudioSettingsDialog::OnInitDialog() {
  CDialog::OnInitDialog();
  if (!working_.Loaded()) return TRUE;
  shown_ = -1;
  for (UINT id : {IDC_INFO_COPYRIGHT, IDC_INFO_TITLE, IDC_INFO_DESCRIPTION}) {
    ::SendMessage(GetDlgItemHwnd(id), EM_LIMITTEXT, kInfoItemTextSize - 1, 0);
  }
  ::SetWindowText(GetDlgItemHwnd(IDC_INFO_COPYRIGHT), working_.GetItemText(kCopyright).c_str());
  ::SetWindowText(GetDlgItemHwnd(IDC_INFO_TITLE), working_.GetItemText(kTitle).c_str());
  ::SetWindowText(GetDlgItemHwnd(IDC_INFO_DESCRIPTION), "");
  HWND list = GetDlgItemHwnd(IDC_INFO_LIST);
  for (const NamedKey& named : kListed) {
    const std::string name = LoadText(named.name);
    // A sorted list box may insert anywhere, so the key is attached at the returned index and not
    // by table order.
    const LRESULT at = ::SendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
    ::SendMessage(list, LB_SETITEMDATA, static_cast<WPARAM>(at), static_cast<LPARAM>(named.key));
  }
  // The defaults for software and engineer go into the working block: they reach the caller with
  // OK and vanish with Cancel.
  if (working_.GetItemText(kSoftware).empty()) {
    // The suffix string is empty in this program: no blank is left hanging.
    const std::string suffix = LoadText(IDS_INFO_SOFTWARE_SUFFIX);
    working_.SetItemText(kSoftware, LoadText(IDS_INFO_PROGRAM) + (suffix.empty() ? "" : " " + suffix));
  }
  if (working_.GetItemText(kEngineer).empty()) {
    char user[256] = {};
    DWORD size = sizeof(user);
    if (GetUserNameA(user, &size)) working_.SetItemText(kEngineer, user);
  }
  return TRUE;
}

void AdvancedAudioSettingsDialog::StoreDescription(int index) {
  HWND list = GetDlgItemHwnd(IDC_INFO_LIST);
  HWND description = GetDlgItemHwnd(IDC_INFO_DESCRIPTION);
  // Skips when no entry is selected (-1) or the edit is unmodified since its text was last set, so
  // browsing the list rewrites nothing.
  if (index < 0 || !::SendMessage(description, EM_GETMODIFY, 0, 0)) return;
  const DWORD key = static_cast<DWORD>(::SendMessage(list, LB_GETITEMDATA, static_cast<WPARAM>(index), 0));
  working_.SetItemText(key, Cut(ItemText(IDC_INFO_DESCRIPTION)));
}

void AdvancedAudioSettingsDialog::OnSelectionChange() {
  if (!working_.Loaded()) return;
  // The list already reports the new selection here while the edit still holds the old entry's
  // text; shown_ tells which key that text belongs to.
  StoreDescription(shown_);
  HWND list = GetDlgItemHwnd(IDC_INFO_LIST);
  HWND description = GetDlgItemHwnd(IDC_INFO_DESCRIPTION);
  const LRESULT at = ::SendMessage(list, LB_GETCURSEL, 0, 0);
  const DWORD key = at >= 0 ? static_cast<DWORD>(::SendMessage(list, LB_GETITEMDATA, static_cast<WPARAM>(at), 0)) : 0;
  ::SetWindowText(description, at >= 0 ? working_.GetItemText(key).c_str() : "");
  ::SendMessage(description, EM_SETMODIFY, FALSE, 0);
  shown_ = static_cast<int>(at);
}

void AdvancedAudioSettingsDialog::OnOK() {
  // Without a working block there is nothing to hand back: the caller keeps what it had.
  if (!working_.Loaded() || !callerCount_ || !callerItems_) {
    EndDialog(IDCANCEL);
    return;
  }
  working_.SetItemText(kCopyright, Cut(ItemText(IDC_INFO_COPYRIGHT)));
  working_.SetItemText(kTitle, Cut(ItemText(IDC_INFO_TITLE)));
  StoreDescription(static_cast<int>(::SendMessage(GetDlgItemHwnd(IDC_INFO_LIST), LB_GETCURSEL, 0, 0)));
  BYTE* kept = nullptr;
  WORD count = 0;
  // On failure the dialog stays open with the working block intact. The caller's block is freed
  // only once its replacement exists.
  if (!working_.TakeKept(&kept, &count)) return;
  if (*callerItems_) GlobalFreePtr(*callerItems_);
  *callerItems_ = kept;
  *callerCount_ = count;
  EndDialog(IDOK);
}

void AdvancedAudioSettingsDialog::OnCancel() {
  working_.Free();
  EndDialog(IDCANCEL);
}

void AdvancedAudioSettingsDialog::OnHelp() { HelpLauncher().OpenHelpTopic(kHelpTopic); }
