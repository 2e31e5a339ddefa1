/*
 * Joins the AIFF writer to its module: the shared default tables, the settings page's dialog and
 * the writer's own steps for channel order, header and samples. The page edits a private copy of
 * the format through logic_ and stores it in the container only when that succeeds. The writer
 * puts out a header at the start, keeps the object that made it, and uses it at the end to correct
 * the fields that depend on the final length. Profiles from ModuleProfile are held just for the
 * call that needs them and then released.
 */
#include "modules/wr_aiff/aiff_writer_classes.h"

#include <cstdio>

#include "common/stream/stream_manager_interface.h"
#include "kernel/byte_reader.h"
#include "kernel/debug.h"
#include "modules/skeleton/module_state.h"
#include "modules/skeleton/stream_ref.h"

namespace {

AiffDefaultParams* gTables = nullptr;

}  // namespace

// The first call builds the tables with the manager the module has at that moment. Later calls
// return the same object, so another manager has no effect on it until DestroyAiffWriterTables has
// run.
IDefaultParams* AiffWriterTables() {
  if (!gTables) {
    gTables = new AiffDefaultParams(ModuleState().manager, kAiffWriterSection);
    OutputDebugStringA("CVsSSAiffWriterDefaultParam Construct!!\n");
  }
  return gTables;
}

// Pointers handed out by AiffWriterTables or FindInterface are dead after this. Clearing gTables
// lets a later request build new tables, and a second call does nothing.
void DestroyAiffWriterTables() {
  delete gTables;
  gTables = nullptr;
}

// The caller owns the returned reference and must release it. Null means that there is no manager
// or that it gave no profile, so callers test before releasing.
IStreamProfile* ModuleProfile() {
  IStreamManager* manager = ModuleState().manager;
  IStreamProfile* profile = nullptr;
  if (!manager || FAILED(manager->GetProfile(&profile))) return nullptr;
  return profile;
}

std::string AiffSettings::Description() const {
  IStreamProfile* profile = ModuleProfile();
  char text[1024];
  // The returned length sizes the string, so the buffer's terminator is not relied on.
  const unsigned length = DescribeAiff(Format(), profile, AiffWriterWords(), text, sizeof(text) - 1);
  if (profile) profile->Release();
  return std::string(text, length);
}

WriterSettingsContainer* AiffSettings::NewCopy() const {
  auto* copy = new AiffSettings();
  copy->SetFormatBytes(FormatBytes().data(), FormatBytes().size(), 0);
  return copy;
}

namespace {

constexpr int kAiffPageDialog = 2514;
constexpr int kFormatList = 2505, kRateLabel = 2507, kRateList = 2508, kDepthLabel = 2509, kDepthList = 2510;
constexpr int kChannelLabel = 2511, kChannelList = 2515, kSpeakerLabel = 2516, kSpeakerText = 2517;
constexpr int kConfigure = 2518;

}  // namespace

HWND AiffSettingsPage::CreatePage(HWND parent, const LONG* rectangle, DWORD_PTR a, DWORD_PTR b) {
  WriterSettingsPage::CreatePage(parent, rectangle, a, b);
  return CreateWindowPage(kAiffPageDialog, parent, rectangle);
}

// Needs logic_: Command leaves early without it, and Exchange creates it before calling here.
void AiffSettingsPage::ShowSpeakers() {
  HWND window = Window();
  page_dialog::ShowControl(window, kSpeakerLabel, logic_->speakerShown, logic_->speakerShown);
  page_dialog::ShowControl(window, kSpeakerText, logic_->speakerShown, true);
  SetDlgItemText(window, kSpeakerText, logic_->speakerText.c_str());
  page_dialog::ShowControl(window, kConfigure, logic_->configureShown, logic_->configureEnabled);
}

bool AiffSettingsPage::Command(int id, int code) {
  // Notifications can come before the first Exchange has created the logic; they are reported as
  // not handled.
  if (!logic_) return false;
  if (id == kChannelList && code == CBN_SELCHANGE) {
    // The choice is read into the logic's state first, because ChannelChosen works from that
    // selection and the speaker controls are then redrawn from its outcome.
    page_dialog::ReadCombo(Window(), kChannelList, logic_->channels);
    logic_->ChannelChosen(logic_->channels.selection);
    ShowSpeakers();
    return true;
  }
  if (id == kConfigure && code == BN_CLICKED) {
    page_dialog::ReadCombo(Window(), kChannelList, logic_->channels);
    // The dialog object lives only while its dialog runs.
    if (StreamRef<IChannelAssignSetting> dialog = CreateStream<IChannelAssignSetting>(kClassChannelAssignOutput)) {
      logic_->Configure(*dialog.Get(), Window());
    }
    ShowSpeakers();
    return true;
  }
  return false;
}

// With 0 the container's format is loaded and shown. Otherwise the controls are read and stored,
// but if no logic exists yet the load runs first, so that there is state to read into.
HRESULT AiffSettingsPage::Exchange(LONG save) {
  WriterSettingsContainer* container = Container();
  if (!container) return E_FAIL;
  if (save == 0 || !logic_) {
    // The logic holds a pointer to edited_, so assigning here changes the format it works on in
    // place; edited_ must outlive logic_.
    edited_ = container->Format();
    if (!logic_) {
      IStreamProfile* profile = ModuleProfile();
      logic_ = std::make_unique<AiffWriterPage>(&edited_, SourceFormat(), ModuleState().hostKind, ModuleState().hostFlags,
                                                profile, AiffWriterWords());
      // The page reads the tables while it lives; the manager keeps the profile as long.
      if (profile) profile->Release();
      logic_->Open();
    } else {
      logic_->Exchange(0);
    }
    if (HWND window = Window()) {
      page_dialog::ShowCombo(window, kFormatList, logic_->format);
      page_dialog::ShowCombo(window, kRateList, logic_->rates);
      page_dialog::ShowCombo(window, kDepthList, logic_->depths);
      page_dialog::ShowCombo(window, kChannelList, logic_->channels);
      page_dialog::ShowControl(window, kRateLabel, logic_->rates.visible, logic_->rates.enabled);
      page_dialog::ShowControl(window, kDepthLabel, logic_->depths.visible, logic_->depths.enabled);
      page_dialog::ShowControl(window, kChannelLabel, logic_->channels.visible, logic_->channels.enabled);
      ShowSpeakers();
    }
    if (save == 0) return S_OK;
  }
  if (HWND window = Window()) {
    // Rate, depth and channels are read back; the format list is only shown.
    page_dialog::ReadCombo(window, kRateList, logic_->rates);
    page_dialog::ReadCombo(window, kDepthList, logic_->depths);
    page_dialog::ReadCombo(window, kChannelList, logic_->channels);
  }
  const HRESULT stored = logic_->Exchange(1);
  // A refused choice leaves the container's format as it was.
  if (SUCCEEDED(stored)) container->SetFormatBytes(edited_.Bytes(), edited_.GetSize());
  return stored;
}

IStreamObject* AiffStreamWriter::FindInterface(const StreamId& id) {
  if (id == kDefaultParamsId) return AiffWriterTables();
  return StreamWriterBase::FindInterface(id);
}

// Works in two steps: the first remap brings the input to the speakers the file's table names, the
// second puts them in the table's order, and Compose joins both into one. Two channels or fewer on
// both sides need none, and files of more than six channels also return S_OK without one.
HRESULT AiffStreamWriter::PrepareRemap(const WaveFormat& input, const WaveFormat& file) {
  if ((input.Channels() <= 2 && file.Channels() <= 2) || file.Channels() > 6) return S_OK;
  IStreamProfile* profile = ModuleProfile();
  const ChannelTable table = LoadAiffTable(profile, kAiffWriterSection, file.Channels());
  if (profile) profile->Release();
  WaveFormat x;
  WaveFormat y;
  x.SetExtensibleFrom(input);
  y.SetExtensibleFrom(file);
  // The mask comes from the table rather than the file's format, so both steps speak of the same
  // speakers.
  y.SetChannelMask(AiffTableMask(table));
  auto remap = std::make_unique<ChannelRemap>();
  ChannelRemap order;
  int8_t entries[ChannelTable::kMaxEntries];
  // The table's count must not exceed kMaxEntries, the size of this array.
  for (DWORD i = 0; i < table.count; ++i) entries[i] = static_cast<int8_t>(table.order[i]);
  // A remap that can't be set would leave the file's channels silent: the open fails instead.
  if (FAILED(remap->SetFromMasks(&x, &y)) || FAILED(order.SetFromList(x.GetValidBits(), table.count, entries)) ||
      FAILED(remap->Compose(order))) {
    return VLS_E_UNSUPPORTED_FORMAT;
  }
  Remap() = std::move(remap);
  return S_OK;
}

HRESULT AiffStreamWriter::AttachFile(const char* path) {
  OutputDebugStringA("CVsSSAiffWriter::AttachFile\n");
  return StreamWriterBase::AttachFile(path);
}

HRESULT AiffStreamWriter::WriteHeader() {
  AiffSound sound;
  sound.channels = fileFormat_.Channels();
  // The header gives the valid bits, not the container's width, as sample size; ConvertBlock goes
  // by the same number.
  sound.sampleSize = fileFormat_.GetValidBits();
  sound.rate = fileFormat_.SamplesPerSec();
  sound.isFloat = AiffCountsAsFloat(fileFormat_);
  header_ = std::make_unique<AiffHeaderWriter>(sound);
  const std::vector<uint8_t>& bytes = header_->Bytes();
  if (File()->Write(bytes.data(), static_cast<DWORD>(bytes.size())) != static_cast<LONG>(bytes.size())) return E_FAIL;
  return S_OK;
}

// Must run after the last sound data, with framesWritten_ final. Without a header there is nothing
// to correct, so it succeeds at once.
HRESULT AiffStreamWriter::PatchHeader() {
  if (!header_) return S_OK;
  IStreamFile* file = File();
  // Origin 2 is the end of the file, so this both gives the length and puts the pad byte in the
  // right place.
  uint64_t length = file->Seek(0, 2);
  // Sound data of odd length ends with a pad byte, which the form counts and the SSND chunk not.
  if (header_->NeedsPad(framesWritten_)) {
    const BYTE pad = 0;
    if (file->Write(&pad, 1) != 1) return E_FAIL;
    // The length passed to Patches must include the pad: 5 bytes of sound gain one, and the form's
    // size grows with it.
    ++length;
  }
  for (const AiffHeaderWriter::Patch& patch : header_->Patches(framesWritten_, static_cast<uint32_t>(length))) {
    BYTE bytes[4];
    // AIFF numbers are big-endian, unlike those of a WAVE file.
    vs::kernel::ByteWriter(bytes).U32BeAt(0, patch.value);
    file->Seek(patch.offset, 0);
    if (file->Write(bytes, 4) != 4) return E_FAIL;
  }
  // Dropped only after every patch is written, which makes a repeated call do nothing.
  header_.reset();
  return S_OK;
}

void AiffStreamWriter::ConvertBlock(void* data, DWORD samples) {
  // The samples are swapped in the caller's buffer itself, so a block must pass through here
  // exactly once.
  SwapAiffSamples(static_cast<uint8_t*>(data), samples, fileFormat_.GetValidBits());
}
