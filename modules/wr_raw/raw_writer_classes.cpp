/*
 * Keeps the layout of a bare audio file, lets a dialog edit it, and encodes audio packets into it.
 * The settings travel between the three classes as a plain raw::Settings value: the container
 * hands one out with Plain() and takes one back with Take(), while the page works on a copy of its
 * own in between. The writer reads the container once in WriteHeader and keeps the layout it
 * found, so WriteHeader has to succeed before WriteBlock encodes anything.
 */
#include "modules/wr_raw/raw_writer_classes.h"

#include <cstring>

#include "common/stream/stream_profile.h"
#include "kernel/debug.h"
#include "modules/raw_format/dialogs/raw_layout_binding.h"
#include "modules/skeleton/module_state.h"

namespace {

constexpr char kHeaderSize[] = "RAW_HeaderSize";
constexpr char kFooterSize[] = "RAW_FooterSize";
constexpr char kDataType[] = "RAW_DataType";
constexpr char kOrderType[] = "RAW_OrderType";

}  // namespace

raw::Settings RawSettings::Plain() const {
  raw::Settings plain;
  plain.format = Format();
  plain.headerSize = headerSize_;
  plain.footerSize = footerSize_;
  plain.dataType = dataType_;
  plain.orderType = orderType_;
  return plain;
}

void RawSettings::Take(const raw::Settings& settings) {
  SetFormatBytes(settings.format.Bytes(), settings.format.GetSize());
  headerSize_ = settings.headerSize;
  footerSize_ = settings.footerSize;
  dataType_ = settings.dataType;
  orderType_ = settings.orderType;
}

// The section is opened and closed here around either direction, so no return may be added between
// the two calls without closing it. Loading falls back to 0 for each number the profile lacks. The
// result is S_OK once a profile is given, whatever the single calls return.
HRESULT RawSettings::Persist(IStreamProfile* profile, LONG save) {
  if (!profile) return E_POINTER;
  profile->OpenSection(Section(), save ? 1 : 0);
  if (save) {
    // The length is the smaller of the format's own size and the bytes held, so the write stays
    // inside the vector: a format of 18 bytes with 16 stored writes 16.
    profile->WriteBinary(ProfileValue(), FormatBytes().data(),
                         std::min<DWORD>(Format().GetSize(), static_cast<DWORD>(FormatBytes().size())));
    profile->WriteInt("RawDataType", dataType_);
    profile->WriteInt("RawOrderType", orderType_);
    profile->WriteInt("RawHeader", static_cast<LONG>(headerSize_));
    profile->WriteInt("RawFooter", static_cast<LONG>(footerSize_));
  } else {
    LoadFormat(profile, ProfileValue(), WaveFormat::kSize);
    // The profile holds LONG values but both fields have 16 bits, so the cast keeps the low half:
    // 65537 would load as 1.
    dataType_ = static_cast<uint16_t>(profile->GetInt("RawDataType", 0));
    orderType_ = static_cast<uint16_t>(profile->GetInt("RawOrderType", 0));
    headerSize_ = static_cast<uint32_t>(profile->GetInt("RawHeader", 0));
    footerSize_ = static_cast<uint32_t>(profile->GetInt("RawFooter", 0));
  }
  profile->CloseSection();
  return S_OK;
}

// Compares format, header size and footer size. Containers that differ just in data type or byte
// order count as equal, and an object that is not of this class gives 0.
LONG RawSettings::IsEqual(IStreamObject* other) {
  WriterSettingsContainer* container = FromObject(other, kClassRawSettings);
  if (!container) return 0;
  const auto* raw = static_cast<RawSettings*>(container);
  const LONG equal =
      Format().Compare(raw->Format()) == 0 && raw->headerSize_ == headerSize_ && raw->footerSize_ == footerSize_ ? 1 : 0;
  // Balances the reference FromObject handed out. It has to follow the comparison, because `raw`
  // points at the same object.
  container->Release();
  return equal;
}

// The format key takes a block of bytes of any positive size and does not look at `type`. The four
// number keys need kAttributeInt and at least four bytes, and a key outside these five fails
// without changing a field.
HRESULT RawSettings::SetAttribute(const char* key, DWORD type, const void* value, LONG size) {
  if (!key) return E_FAIL;
  if (std::strcmp(key, FormatKey()) == 0) {
    if (!value || size <= 0) return E_FAIL;
    SetFormatBytes(value, static_cast<size_t>(size));
    return S_OK;
  }
  const bool known = std::strcmp(key, kHeaderSize) == 0 || std::strcmp(key, kFooterSize) == 0 ||
                     std::strcmp(key, kDataType) == 0 || std::strcmp(key, kOrderType) == 0;
  if (!known || type != kAttributeInt || !value || size < 4) return E_FAIL;
  uint32_t v;
  // Copying the bytes puts no alignment demand on the caller's pointer. Anything beyond the first
  // four bytes is ignored.
  std::memcpy(&v, value, 4);
  if (std::strcmp(key, kHeaderSize) == 0) headerSize_ = v;
  if (std::strcmp(key, kFooterSize) == 0) footerSize_ = v;
  if (std::strcmp(key, kDataType) == 0) dataType_ = static_cast<uint16_t>(v);
  if (std::strcmp(key, kOrderType) == 0) orderType_ = static_cast<uint16_t>(v);
  return S_OK;
}

HRESULT RawSettings::GetAttribute(const char* key, DWORD type, void* value, LONG* size) {
  if (!key || !size) return E_FAIL;
  if (std::strcmp(key, FormatKey()) == 0) return WriterSettingsContainer::GetAttribute(key, type, value, size);
  uint32_t v;
  if (std::strcmp(key, kHeaderSize) == 0) {
    v = headerSize_;
  } else if (std::strcmp(key, kFooterSize) == 0) {
    v = footerSize_;
  } else if (std::strcmp(key, kDataType) == 0) {
    v = dataType_;
  } else if (std::strcmp(key, kOrderType) == 0) {
    v = orderType_;
  } else {
    return E_FAIL;
  }
  if (!value) return E_FAIL;
  if (*size < 4) *size = 4;
  std::memcpy(value, &v, 4);
  return S_OK;
}

// The text is built from the returned length and not from a terminator, so that length must stay
// within the 511 bytes offered.
std::string RawSettings::Description() const {
  char text[512];
  const unsigned length = raw::Describe(Plain(), RawWriterWords(), text, sizeof(text) - 1);
  return std::string(text, length);
}

// Take passes on the format as parsed by Format(); the call after it hands over the stored bytes
// themselves, so it must come second.
WriterSettingsContainer* RawSettings::NewCopy() const {
  auto* copy = new RawSettings();
  copy->Take(Plain());
  copy->SetFormatBytes(FormatBytes().data(), FormatBytes().size(), 0);
  return copy;
}

namespace {

constexpr int kRawPageDialog = 2704;

}  // namespace

// The base class gets the same arguments first. Its result is not used: the window returned is the
// one made from the dialog template.
HWND RawSettingsPage::CreatePage(HWND parent, const LONG* rectangle, DWORD_PTR a, DWORD_PTR b) {
  WriterSettingsPage::CreatePage(parent, rectangle, a, b);
  return CreateWindowPage(kRawPageDialog, parent, rectangle);
}

// Returns true just for a click on a format button once the logic exists; anything else is
// reported as not handled. The choice goes to the logic first, because ShowGroups then sets the
// window from the logic's controls.
bool RawSettingsPage::Command(int id, int code) {
  if (!logic_ || !raw::IsFormatButton(id) || code != BN_CLICKED) return false;
  logic_->Controls().ChooseFormat(static_cast<raw::FormatButton>(id));
  raw::ShowGroups(Window(), logic_->Controls());
  return true;
}

// Zero loads the container into the page, any other value stores the page into the container. Both
// directions pass through edited_, which the logic edits in place. The window is optional: without
// one the logic still exchanges its values.
HRESULT RawSettingsPage::Exchange(LONG save) {
  auto* container = static_cast<RawSettings*>(Container());
  if (!container) return E_FAIL;
  // A store that arrives before any load also comes through here. It builds the logic from the
  // container, skips the return below and goes on to store.
  if (save == 0 || !logic_) {
    edited_ = container->Plain();
    if (!logic_) {
      logic_ = std::make_unique<raw::WriterPage>(&edited_, ModuleState().hostFlags, RawWriterWords());
      logic_->Open();
    } else {
      logic_->Exchange(0);
    }
    if (Window()) raw::ShowLayout(Window(), logic_->Controls());
    if (save == 0) return S_OK;
  }
  if (Window()) raw::ReadLayout(Window(), logic_->Controls());
  const HRESULT stored = logic_->Exchange(1);
  // The container changes only after the logic has accepted the values, so a refused store leaves
  // the earlier settings in place.
  if (SUCCEEDED(stored)) container->Take(edited_);
  return stored;
}

HRESULT RawStreamWriter::AttachFile(const char* path) {
  OutputDebugStringA("CVsSSRawWriter::AttachFile\n");
  return StreamWriterBase::AttachFile(path);
}

// Valid bits and container width are checked apart. An input with 24 valid bits in 32-bit samples
// passes the list of widths but fails the last comparison, since 32 is not 24.
bool RawStreamWriter::AcceptsInput(const WaveFormat& format) const {
  const WORD channels = format.Channels();
  if (channels != 1 && channels != 2 && channels != 6) return false;
  const WORD bits = format.GetValidBits();
  if (format.IsFloat()) return bits == 32;
  // Integers only in containers of their own width: 24 bits reach a 24-bit layout unchanged.
  return (bits == 8 || bits == 16 || bits == 24) && format.BitsPerSample() == bits;
}

// Takes a snapshot of the layout for the whole file, so later changes to the container do not
// reach WriteBlock. A layout of 0 bits fails before the page or the buffer is touched.
HRESULT RawStreamWriter::WriteHeader() {
  StreamRef<WriterSettingsContainer> settings = Settings();
  if (!settings) return E_FAIL;
  const raw::Settings plain = static_cast<RawSettings*>(settings.Get())->Plain();
  layout_ = plain.SampleLayout();
  if (layout_.bits == 0) return E_FAIL;
  // The page shows the file's layout at the input's rate and channels.
  const WaveFormat& input = *InputWave();
  WaveFormat shown;
  if (layout_.bits < 24) {
    shown.SetDefaultForChannels(input.SamplesPerSec(), layout_.bits, input.Channels());
  } else {
    shown.SetFloat32(input.SamplesPerSec(), input.Channels());
  }
  Page()->SetSourceFormat(shown);
  // Starts with room for a tenth of a second of input, at four output bytes for each input byte.
  // For 44100 Hz, 16 bits, stereo: 4 * 44100 / 10 * 4 + 16 = 70576 bytes. WriteBlock enlarges it
  // for longer packets.
  encoded_.assign(static_cast<size_t>(input.BlockAlign()) * input.SamplesPerSec() / 10 * 4 + 16, 0);
  return S_OK;
}

LONG RawStreamWriter::WriteBlock() {
  IAudioPacket* packet = nullptr;
  DWORD bytes = 0;
  DWORD frames = 0;
  ReadBlock(&packet, &bytes, &frames);
  // The sum is formed in 64 bits so that it cannot wrap round before it is compared. The check
  // comes before the encoding, so a packet over the limit is not written.
  if (static_cast<uint64_t>(bytesWritten_) + bytes > maxSoundBytes_) return StopAtLimit();
  const WaveFormat& input = *InputWave();
  if (input.BitsPerSample() == 0) throw CVsSSException(E_FAIL);
  const size_t samples = static_cast<size_t>(frames) * input.Channels();
  // Four bytes are the widest sample, and four more are kept spare: 1024 stereo frames are 2048
  // samples and need 8196 bytes. The buffer grows but does not shrink, so later packets reuse it.
  if (encoded_.size() < samples * 4 + 4) encoded_.resize(samples * 4 + 4);
  // The returned byte count depends on the layout and not on the packet: 2048 samples become 6144
  // bytes in a 24-bit layout. The frame count handed on with it stays that of the input.
  const size_t produced =
      raw::Encode(input.BitsPerSample(), static_cast<const uint8_t*>(packet->GetData()), samples, layout_, encoded_.data());
  return WriteOut(packet, encoded_.data(), static_cast<DWORD>(produced), frames);
}
