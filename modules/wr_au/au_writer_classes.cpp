/*
 * Writes sound as an AU file and keeps the encoding choice that decides how. The settings
 * container holds a format and an AU type; the page edits a copy of both and puts it back only
 * when its logic accepts the choice. The writer turns the type into a code once, in WriteHeader,
 * which also sizes the buffer and resets the G.721 states. WriteBlock encodes with all of these,
 * so the header has to come first. PatchHeader runs after the last block, since it works out the
 * size field from the frames written.
 */
#include "modules/wr_au/au_writer_classes.h"

#include <cstring>

#include "common/stream/stream_profile.h"
#include "kernel/byte_reader.h"
#include "kernel/debug.h"
#include "modules/au_format/au_format.h"
#include "modules/au_format/au_samples.h"

namespace {

constexpr char kFileType[] = "Au_FileType";
constexpr char kFormat[] = "Au_Format";

// Copies the container into the plain struct that both the page logic and au::Describe work on.
au::Settings Plain(const AuSettings& settings) {
  au::Settings plain;
  plain.format = settings.Format();
  plain.auType = settings.AuType();
  return plain;
}

}  // namespace

// Only the type goes to the profile, not the format. The fallback of 2 matches the member's
// initial value.
HRESULT AuSettings::Persist(IStreamProfile* profile, LONG save) {
  if (!profile) return E_POINTER;
  profile->OpenSection(Section(), save ? 1 : 0);
  if (save) {
    profile->WriteInt(ProfileValue(), auType_);
  } else {
    auType_ = profile->GetInt(ProfileValue(), 2);
  }
  profile->CloseSection();
  return S_OK;
}

// The cast relies on FromObject having matched the class id. FromObject hands back a reference
// that must be released, so the result is worked out before Release.
LONG AuSettings::IsEqual(IStreamObject* other) {
  WriterSettingsContainer* container = FromObject(other, kClassAuSettings);
  if (!container) return 0;
  const auto* au = static_cast<AuSettings*>(container);
  const LONG equal = Format().Compare(au->Format()) == 0 && au->auType_ == auType_ ? 1 : 0;
  container->Release();
  return equal;
}

HRESULT AuSettings::SetAttribute(const char* key, DWORD type, const void* value, LONG size) {
  if (!key) return E_FAIL;
  if (std::strcmp(key, kFormat) == 0 && value && size > 0) {
    SetFormatBytes(value, static_cast<size_t>(size));
    return S_OK;
  }
  if (std::strcmp(key, kFileType) == 0 && type == kAttributeInt && value && size >= 4) {
    // Only the first byte is taken, so a type set through this key lies between 0 and 255.
    auType_ = static_cast<const BYTE*>(value)[0];
    return S_OK;
  }
  return E_FAIL;
}

HRESULT AuSettings::GetAttribute(const char* key, DWORD type, void* value, LONG* size) {
  if (!key || !size) return E_FAIL;
  if (std::strcmp(key, kFileType) == 0) {
    if (!value) return E_FAIL;
    if (*size < 4) *size = 4;
    std::memcpy(value, &auType_, 4);
    return S_OK;
  }
  if (std::strcmp(key, kFormat) == 0) return WriterSettingsContainer::GetAttribute(key, type, value, size);
  return E_FAIL;
}

std::string AuSettings::Description() const {
  char text[256];
  const unsigned length = au::Describe(Plain(*this), text, sizeof(text) - 1);
  return std::string(text, length);
}

WriterSettingsContainer* AuSettings::NewCopy() const {
  auto* copy = new AuSettings();
  copy->SetFormatBytes(FormatBytes().data(), FormatBytes().size(), 0);
  // SetFormatBytes carries only the format; without this line the copy would fall back to type 2.
  copy->auType_ = auType_;
  return copy;
}

namespace {

constexpr int kAuPageDialog = 2304;
constexpr int kAuEncodingList = 2305;

}  // namespace

HWND AuSettingsPage::CreatePage(HWND parent, const LONG* rectangle, DWORD_PTR a, DWORD_PTR b) {
  WriterSettingsPage::CreatePage(parent, rectangle, a, b);
  return CreateWindowPage(kAuPageDialog, parent, rectangle);
}

HRESULT AuSettingsPage::Exchange(LONG save) {
  auto* container = static_cast<AuSettings*>(Container());
  if (!container) return E_FAIL;
  // A save before the first load also comes through here, because the logic must exist before it
  // can store anything. It then carries on to the save below.
  if (save == 0 || !logic_) {
    edited_ = Plain(*container);
    if (!logic_) {
      // The logic keeps working on edited_ through this pointer, which is why a later load refills
      // edited_ in place and only calls Exchange(0). edited_ is declared before logic_ in the
      // class, so it is destroyed after it.
      logic_ = std::make_unique<au::SettingsPage>(&edited_, SourceFormat());
      logic_->Open();
    } else {
      logic_->Exchange(0);
    }
    if (Window()) page_dialog::ShowCombo(Window(), kAuEncodingList, logic_->Encodings());
    if (save == 0) return S_OK;
  }
  // Without a window the logic's own current choice is stored.
  if (Window()) page_dialog::ReadCombo(Window(), kAuEncodingList, logic_->Encodings());
  const HRESULT stored = logic_->Exchange(1);
  // When the logic refuses, the container keeps its former format and type.
  if (SUCCEEDED(stored)) {
    container->SetFormatBytes(edited_.format.Bytes(), edited_.format.GetSize());
    container->SetAuType(edited_.auType);
  }
  return stored;
}

HRESULT AuStreamWriter::AttachFile(const char* path) {
  OutputDebugStringA("CVsSSAuWriter::AttachFile\n");
  return StreamWriterBase::AttachFile(path);
}

// Valid bits and container width must agree: 24-bit samples in 32-bit containers are refused, and
// so are 32-bit integers. The channel limit matches the two G.721 states the writer holds.
bool AuStreamWriter::AcceptsInput(const WaveFormat& format) const {
  if (format.Channels() > 2) return false;
  const WORD bits = format.GetValidBits();
  if (format.IsFloat()) return bits == 32;
  // Integers only in containers of their own width: 24 bits go to the 24-bit code unchanged.
  return (bits == 8 || bits == 16 || bits == 24) && format.BitsPerSample() == bits;
}

HRESULT AuStreamWriter::WriteHeader() {
  const WaveFormat& input = *InputWave();
  const DWORD rate = input.SamplesPerSec();
  const WORD channels = input.Channels();
  inputBits_ = input.BitsPerSample();
  StreamRef<WriterSettingsContainer> settings = Settings();
  auto* au = static_cast<AuSettings*>(settings.Get());
  code_ = static_cast<uint32_t>(au ? au->AuType() : 2);
  // For types 2 to 5 the input's width picks the linear code, not the stored number: type 2 with
  // 16-bit input becomes kLinear16. Float input has 32 bits and so ends at kLinear24.
  if (code_ >= 2 && code_ <= 5) code_ = inputBits_ == 8 ? au::kLinear8 : inputBits_ == 16 ? au::kLinear16 : au::kLinear24;
  // The container and the page show the sound the file gets.
  WaveFormat shown;
  if (code_ >= 4 && code_ <= 7) {
    shown.SetFloat32(rate, channels);
  } else {
    shown.SetPcm(rate, 16, channels);
  }
  if (au) au->SetFormatBytes(shown.Bytes(), shown.GetSize());
  Page()->SetSourceFormat(shown);
  const auto header = au::WriteHeader(code_, rate, channels);
  if (File()->Write(header.data(), au::kHeaderSize) != static_cast<LONG>(au::kHeaderSize)) return E_FAIL;
  // Each file starts with fresh G.721 states; left-over ones would distort its first samples.
  G721Reset(states_[0]);
  G721Reset(states_[1]);
  // Four times a tenth of a second of input, plus 16: for 16-bit stereo at 44100 Hz, 17640 * 4 +
  // 16 = 70576 bytes.
  encoded_.assign(static_cast<size_t>(input.BlockAlign()) * rate / 10 * 4 + 16, 0);
  return S_OK;
}

LONG AuStreamWriter::WriteBlock() {
  IAudioPacket* packet = nullptr;
  DWORD bytes = 0;
  DWORD frames = 0;
  ReadBlock(&packet, &bytes, &frames);
  // The sum is made in 64 bits, so it cannot wrap round and slip under the limit.
  if (static_cast<uint64_t>(bytesWritten_) + bytes > maxSoundBytes_) return StopAtLimit();
  const WaveFormat& input = *InputWave();
  const size_t samples = static_cast<size_t>(frames) * input.Channels();
  // The widest output is a 64-bit float, 8 bytes a sample. 4410 stereo frames need 8820 * 8 + 8 =
  // 70568 bytes, which the first buffer holds for 16-bit input; 8-bit input starts with a smaller
  // one and grows here.
  if (encoded_.size() < samples * 8 + 8) encoded_.resize(samples * 8 + 8);
  const size_t produced = au::Encode(code_, inputBits_, input.Channels(), static_cast<const uint8_t*>(packet->GetData()),
                                     samples, states_, encoded_.data());
  return WriteOut(packet, encoded_.data(), static_cast<DWORD>(produced), frames);
}

HRESULT AuStreamWriter::PatchHeader() {
  IStreamFile* file = File();
  // The channel count is read back from byte 20 of the header, where WriteHeader put it.
  file->Seek(20, 0);
  BYTE field[4];
  if (file->Read(field, 4) < 4) return E_FAIL;
  const uint64_t channels = vs::kernel::ByteReader(field).U32BeAt(0);
  uint64_t size = 0;
  // Counts half bytes per sample, so the product is divided by 2: 1000 stereo frames at 4 halves
  // give 4000 bytes. G.721 takes one half, giving 1000. A code with no halves leaves the size at
  // 0.
  const uint32_t halves = au::StorageHalves(code_);
  if (code_ == au::kG721) {
    size = channels * framesWritten_ / 2;
  } else if (halves) {
    size = channels * framesWritten_ * halves / 2;
  }
  const DWORD value = static_cast<DWORD>(size);
  BYTE bytes[4];
  vs::kernel::ByteWriter(bytes).U32BeAt(0, value);
  // The data size field is at byte 8; the read above has moved the file position, so this second
  // seek is needed.
  file->Seek(8, 0);
  if (file->Write(bytes, 4) != 4) return E_FAIL;
  encoded_.clear();
  // clear() alone keeps the capacity; this asks for the memory to be given back.
  encoded_.shrink_to_fit();
  return S_OK;
}
