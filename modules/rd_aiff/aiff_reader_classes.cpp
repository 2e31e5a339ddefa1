/*
 * Opens AIFF files and turns their big-endian samples into stream samples. CreateParser attaches
 * an AiffFileParser to a RIFF file object, and the parser's Walk takes the data range and format
 * from the chunks. DecodedFormat refuses what the reader or the host cannot handle. DecoderSeeked
 * builds the channel remap from the speaker tables, and DecodeBlock uses it on each block after
 * swapping bytes. The table object is shared by the whole module, made on first request and
 * deleted at unload.
 */
#include "modules/rd_aiff/aiff_reader_classes.h"

#include <cstdio>
#include <cstring>

#include "common/stream/host_info.h"
#include "kernel/debug.h"
#include "modules/aiff_format/aiff_settings_pages.h"
#include "modules/skeleton/module_state.h"

namespace {

AiffDefaultParams* gTables = nullptr;
constexpr DWORD kHostEditor = 400;

// The caller must release the profile it gets; null means there is no manager or the manager gave
// none.
IStreamProfile* ModuleProfile() {
  IStreamManager* manager = ModuleState().manager;
  IStreamProfile* profile = nullptr;
  if (!manager || FAILED(manager->GetProfile(&profile))) return nullptr;
  return profile;
}

}  // namespace

IDefaultParams* AiffReaderTables() {
  if (!gTables) {
    gTables = new AiffDefaultParams(ModuleState().manager, kAiffReaderSection);
    OutputDebugStringA("CVsSSAiffReaderDefaultParam Construct!!\n");
  }
  return gTables;
}

void DestroyAiffReaderTables() {
  delete gTables;
  // Back to null, so that a later AiffReaderTables call builds a new object instead of returning
  // the deleted one.
  gTables = nullptr;
}

HRESULT AiffFileParser::QueryInterface(DWORD idLo, DWORD idHi, void** out) {
  OutputDebugStringA("CVsSSAiffFileReaderImpl::QueryInterface\n");
  return SoundFileParser::QueryInterface(idLo, idHi, out);
}

HRESULT AiffFileParser::Walk(IStreamFile& file) {
  OutputDebugStringA("CVsSSAiffFileReaderImpl::AttachFile\n");
  const HRESULT walked = WalkAiffChunks(file, info_);
  if (FAILED(walked)) return walked;
  dataStart_ = info_.dataStart;
  dataSize_ = info_.dataSize;
  const AiffSound& s = info_.sound;
  // Bytes per sample, rounded up from the bit count: 12 bits take 2 bytes, 20 bits take 3.
  const unsigned g = s.sampleSize <= 8 ? 1 : s.sampleSize <= 16 ? 2 : s.sampleSize <= 24 ? 3 : 4;
  format_ = FormatRecord(s.isFloat ? kWaveFormatIeeeFloat : kWaveFormatPcm, s.channels, s.rate, s.sampleSize, g);
  return S_OK;
}

AiffStreamReader::AiffStreamReader() { OutputDebugStringA("CVsSSAiffReader Construct!!\n"); }

IStreamObject* AiffStreamReader::FindInterface(const StreamId& id) {
  if (id == kDefaultParamsId) return AiffReaderTables();
  return DecodingReader::FindInterface(id);
}

HRESULT AiffStreamReader::CreateParser(const char* path, StreamRef<IStreamFile>* parser) {
  OutputDebugStringA("CVsSSAiffReader::AttachFile\n");
  StreamRef<IStreamFile> file = CreateStream<IStreamFile>(kClassRiffFile);
  if (!file) return E_FAIL;
  file->SetFileName(path);
  StreamRef<IStreamFile> created = CreateStream<IStreamFile>(kClassAiffParser);
  if (!created) return E_FAIL;
  // The cast holds because this module registers kClassAiffParser with a factory that makes an
  // AiffFileParser.
  auto* aiff = static_cast<AiffFileParser*>(created.Get());
  HRESULT attached;
  // A CVsSSException from Attach becomes its result code here, so it takes the same path as a
  // returned failure; `*parser` is set only on success.
  try {
    attached = aiff->Attach(file.Get());
  } catch (const CVsSSException& failure) {
    attached = failure.Code();
  }
  if (FAILED(attached)) return attached;
  *parser = created;
  return S_OK;
}

std::vector<BYTE> AiffStreamReader::ParserFormat() {
  return static_cast<AiffFileParser*>(Parser())->Format();
}

HRESULT AiffStreamReader::DecodedFormat(WaveFormat* decoded) {
  const WaveFormat& f = FileFormat();
  const WORD bits = f.BitsPerSample();
  const WORD bytes = f.Channels() ? static_cast<WORD>(f.BlockAlign() / f.Channels()) : 0;
  // PCM may have 8, 16, 20 or 24 bits, the last two only in 3-byte samples; any other tag needs 32
  // bits. So 12-bit and 32-bit integer files are refused.
  const bool accepted = f.FormatTag() == kWaveFormatPcm ? bits == 8 || bits == 16 || ((bits == 20 || bits == 24) && bytes == 3)
                                                        : bits == 32;
  if (!accepted) return VLS_E_UNSUPPORTED_FORMAT;
  const StreamModuleState& state = ModuleState();
  // Each host flag lifts one limit: 16 bits, 48000 Hz, two channels. A 96000 Hz file needs the
  // fast flag and a float file the deep one; host kind 400 is excused from the channel limit only.
  if ((!(state.hostFlags & VLS_HOST_READ_DEEP) && bits > 16) ||
      (!(state.hostFlags & VLS_HOST_READ_FAST) && f.SamplesPerSec() > 48000) ||
      (state.hostKind != kHostEditor && !(state.hostFlags & VLS_HOST_READ_CHANNELS) && f.Channels() > 2)) {
    return VLS_E_UNSUPPORTED_FORMAT;
  }
  *decoded = f;
  return S_OK;
}

void AiffStreamReader::DecoderSeeked() {
  // Reading starts (or restarts) here: a file of 3 to 6 channels takes the speaker table as it is now.
  remap_.reset();
  const WORD channels = FileFormat().Channels();
  if (channels < 3 || channels > 6) return;
  IStreamProfile* profile = ModuleProfile();
  const ChannelTable table = LoadAiffTable(profile, kAiffReaderSection, channels);
  if (profile) profile->Release();
  int8_t entries[ChannelTable::kMaxEntries];
  for (DWORD i = 0; i < table.count; ++i) entries[i] = static_cast<int8_t>(table.order[i]);
  auto remap = std::make_unique<ChannelRemap>();
  // If the list is refused, remap_ stays empty and the channels keep the file's order.
  if (SUCCEEDED(remap->SetFromList(FileFormat().BitsPerSample(), table.count, entries))) remap_ = std::move(remap);
}

size_t AiffStreamReader::DecodeBlock(const uint8_t* in, size_t bytes, uint8_t* out) {
  const WaveFormat& f = FileFormat();
  const size_t align = f.BlockAlign();
  // Only whole frames are converted. With 24-bit stereo a frame is 6 bytes, so 1000 bytes give
  // 996, and the return value tells the caller so.
  const size_t whole = bytes - bytes % align;
  std::memcpy(out, in, whole);
  const size_t perSample = align / f.Channels();
  // Swapping and remapping both work in place on the copy, so the input block stays as it was.
  SwapAiffSamples(out, whole / perSample, f.BitsPerSample());
  if (remap_) remap_->ConvertInPlace(out, static_cast<DWORD>(whole / align));
  return whole;
}

std::string AiffStreamReader::FormatNameText() {
  const WaveFormat& f = FileFormat();
  char text[128];
  std::snprintf(text, sizeof(text), f.IsFloat() ? "%uHz %ubits(float) %uch" : "%uHz %ubits %uch",
                static_cast<unsigned>(f.SamplesPerSec()), static_cast<unsigned>(f.BitsPerSample()),
                static_cast<unsigned>(f.Channels()));
  return text;
}

std::string AiffStreamReader::FileInfoText() { return "Format\t" + FormatTypeText() + "\r\n\t" + FormatNameText(); }
