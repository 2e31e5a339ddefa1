/*
 * Reads the audio codecs and formats that the Windows Media run time offers into an indexed list,
 * and answers look-ups on it. The look-ups go through Codecs, which calls Build on first use and
 * again when the run time's codec generation has changed. Codecs and formats are named by their
 * positions in that list, so a pair of indices has meaning only for the list it was found in. For
 * storage, MediaTypeOf turns a format into bytes that don't depend on positions, and FindMediaType
 * leads from such bytes back to the indices.
 */
#include "modules/wr_wma/wma_catalogue.h"

#include <cstddef>
#include <cstring>
#include <memory>
#include <mutex>

#include "com/com_ptr.h"
#include "kernel/byte_reader.h"
#include "media/wmformat/wm_runtime.h"

using vs::com::ComPtr;

namespace wma_catalogue {
namespace {

// Header offsets of the stored media type.
constexpr size_t kMajor = 0, kSub = 16, kFixed = 32, kTemporal = 36, kSampleSize = 40, kFormatType = 44,
                 kUnknown = 60, kFormatSize = 64, kFormatPointer = 68;

// Copies the GUID in its memory layout, the form in which MediaTypeOf stores it, so sub-types can
// be compared and written as plain bytes.
WmGuid BytesOf(const GUID& g) {
  WmGuid bytes;
  std::memcpy(bytes.data(), &g, sizeof(g));
  return bytes;
}

std::string Narrow(const std::u16string& wide) { return vs::media::NarrowOf(wide.c_str()); }

// One format of an enumeration, or false when its description or media type can't be read.
bool ReadFormat(IWMCodecInfo3* info, DWORD codec, DWORD index, WmCodecFormat* out) {
  // Asked twice: without buffers for the length of the description, then with a buffer of that
  // length for the text and the stream configuration.
  DWORD length = 0;
  if (FAILED(info->GetCodecFormatDesc(WMMEDIATYPE_Audio, codec, index, nullptr, nullptr, &length)) || length == 0) {
    return false;
  }
  std::u16string text(length, u'\0');
  ComPtr<IWMStreamConfig> config;
  if (FAILED(info->GetCodecFormatDesc(WMMEDIATYPE_Audio, codec, index, config.ReleaseAndGetAddressOf(), text.data(),
                                      &length)) ||
      !config) {
    return false;
  }
  // The length counts the terminating null, which is dropped here: 5 leaves 4 characters. The
  // minimum keeps the text from growing if the second call reports more than the first.
  text.resize(std::min<size_t>(text.size(), length ? length - 1 : 0));
  ComPtr<IWMMediaProps> props;
  vs::media::HeldMediaType type;
  if (FAILED(config.As(&props)) || FAILED(type.Read(props.Get()))) return false;
  out->description = Narrow(text);
  out->index = index;
  config->GetBitrate(&out->bitrate);
  out->subtype = BytesOf(type->subtype);
  out->fixedSize = type->bFixedSizeSamples;
  out->temporal = type->bTemporalCompression;
  out->sampleSize = type->lSampleSize;
  out->formatType = BytesOf(type->formattype);
  // Copied, since the entry outlives the media type held here.
  out->waveFormat.assign(type->pbFormat, type->pbFormat + type->cbFormat);
  return true;
}

// Guards the three variables below. It isn't recursive, so it must not be held when Build is
// called.
std::mutex catalogueLock;
// Every catalogue built stays alive until the module unloads: pages may still hold references
// into an earlier one.
std::vector<std::unique_ptr<std::vector<WmCodec>>> catalogues;
// The list in use, owned by catalogues, and null until the first Build. The generation stored with
// it tells Codecs when the run time's list has been replaced.
std::vector<WmCodec>* catalogue = nullptr;
unsigned catalogueGeneration = 0;

// Appends one entry for each codec whose name can be read. A codec without a readable name is
// skipped, so positions here can differ from the run time's: if the second of three fails, entries
// 0 and 1 hold the run time's indices 0 and 2.
HRESULT Read(std::vector<WmCodec>* codecs) {
  ComPtr<IWMProfileManager> manager;
  HRESULT result = WMCreateProfileManager(manager.ReleaseAndGetAddressOf());
  if (FAILED(result)) return result;
  ComPtr<IWMCodecInfo3> info;
  result = manager.As(&info);
  if (FAILED(result)) return result;
  DWORD count = 0;
  result = info->GetCodecInfoCount(WMMEDIATYPE_Audio, &count);
  if (FAILED(result)) return result;
  bool anyRead = false;
  // Returned only when there were codecs and none could be read; one success is enough for S_OK.
  HRESULT lastFailure = S_OK;
  for (DWORD c = 0; c < count; ++c) {
    DWORD length = 0;
    std::u16string name;
    HRESULT named = info->GetCodecName(WMMEDIATYPE_Audio, c, nullptr, &length);
    if (SUCCEEDED(named)) {
      name.assign(length, u'\0');
      named = info->GetCodecName(WMMEDIATYPE_Audio, c, name.data(), &length);
    }
    if (FAILED(named)) {
      lastFailure = named;
      continue;
    }
    anyRead = true;
    name.resize(std::min<size_t>(name.size(), length ? length - 1 : 0));
    WmCodec codec;
    codec.name = Narrow(name);
    codec.index = c;
    // One-pass and two-pass, constant rate first, then variable.
    for (const auto& [vbr, passes] : {std::pair{0u, 1u}, std::pair{0u, 2u}, std::pair{1u, 1u}, std::pair{1u, 2u}}) {
      // The run time takes a BOOL setting as the address of four bytes, hence the DWORD copies.
      // The settings select which formats the count and description calls below enumerate, so they
      // have to come first, and a format index counts only within its own enumeration.
      const DWORD v = vbr, p = passes;
      info->SetCodecEnumerationSetting(WMMEDIATYPE_Audio, c, u"_VBRENABLED", WMT_TYPE_BOOL, reinterpret_cast<const BYTE*>(&v), 4);
      info->SetCodecEnumerationSetting(WMMEDIATYPE_Audio, c, u"_PASSESUSED", WMT_TYPE_BOOL, reinterpret_cast<const BYTE*>(&p), 4);
      DWORD formats = 0;
      if (FAILED(info->GetCodecFormatCount(WMMEDIATYPE_Audio, c, &formats))) continue;
      for (DWORD f = 0; f < formats; ++f) {
        WmCodecFormat entry;
        if (!ReadFormat(info.Get(), c, f, &entry)) continue;
        entry.vbr = v != 0;
        entry.twoPass = p == 2;
        // Done before the filter below, so a codec whose formats are all left out still gets a
        // sub-type. Once a format is kept, the sub-type no longer changes.
        if (codec.formats.empty()) codec.subtype = entry.subtype;
        if (WaveOf(entry).BlockAlign() == 1 || entry.description.find("(A/V)") != std::string::npos) continue;
        codec.formats.push_back(std::move(entry));
      }
    }
    codecs->push_back(std::move(codec));
  }
  return anyRead || count == 0 ? S_OK : lastFailure;
}

}  // namespace

// The run time is read without the lock, and only the exchange of lists is done under it. The new
// list is put in use even when reading failed, so Codecs has a list to return, perhaps an empty
// one. If two threads build at once, the later list stays in use and the earlier one remains
// valid.
HRESULT Build() {
  std::vector<WmCodec> codecs;
  const HRESULT result = Read(&codecs);
  std::lock_guard<std::mutex> hold(catalogueLock);
  catalogues.push_back(std::make_unique<std::vector<WmCodec>>(std::move(codecs)));
  catalogue = catalogues.back().get();
  catalogueGeneration = vs::media::WmCodecsGeneration();
  return result;
}

// The first lock ends with its block because Build takes the same mutex. The reference can be used
// without the lock, as a list isn't changed after Build has stored it.
const std::vector<WmCodec>& Codecs() {
  {
    std::lock_guard<std::mutex> hold(catalogueLock);
    if (catalogue && catalogueGeneration == vs::media::WmCodecsGeneration()) return *catalogue;
  }
  Build();
  std::lock_guard<std::mutex> hold(catalogueLock);
  return *catalogue;
}

// An index out of range gives null, so the -1 of a failed look-up can be passed on without a
// check.
const WmCodec* Codec(LONG codec) {
  const auto& all = Codecs();
  return codec >= 0 && codec < static_cast<LONG>(all.size()) ? &all[static_cast<size_t>(codec)] : nullptr;
}

const WmCodecFormat* Format(LONG codec, LONG format) {
  const WmCodec* c = Codec(codec);
  if (!c || format < 0 || format >= static_cast<LONG>(c->formats.size())) return nullptr;
  return &c->formats[static_cast<size_t>(format)];
}

WmGuid SubtypeOf(LONG codec) {
  const WmCodec* c = Codec(codec);
  return c ? c->subtype : WmGuid{};
}

LONG FirstCodecWith(const WmGuid& subtype) {
  for (LONG i = 0; i < static_cast<LONG>(Codecs().size()); ++i) {
    if (SubtypeOf(i) == subtype) return i;
  }
  return -1;
}

WaveFormat WaveOf(const WmCodecFormat& format) {
  return WaveFormat::FromBytes(format.waveFormat.data(), format.waveFormat.size());
}

LONG NominalBitrate(const WmCodecFormat& format) {
  return format.vbr && !format.twoPass ? -1 : static_cast<LONG>(format.bitrate);
}

// Formats lie in the order of the enumerations, so a one-pass constant-rate format is found before
// a two-pass one with the same figures. A bit rate of -1 finds one-pass VBR formats.
LONG Exact(LONG codec, LONG bitrate, DWORD rate, WORD channels, WORD bits) {
  const WmCodec* c = Codec(codec);
  if (!c) return -1;
  for (LONG i = 0; i < static_cast<LONG>(c->formats.size()); ++i) {
    const WmCodecFormat& f = c->formats[static_cast<size_t>(i)];
    const WaveFormat w = WaveOf(f);
    if (NominalBitrate(f) == bitrate && w.SamplesPerSec() == rate && w.Channels() == channels && w.BitsPerSample() == bits) {
      return i;
    }
  }
  return -1;
}

// An exact match in rate, channels and bits ends the search at once, whatever its bit rate.
// Otherwise a later format replaces the candidate only if it is no worse in depth, rate and bit
// rate together. Asked for 48000 Hz, stereo and 16 bits, with 44100 Hz stereo formats of 128000
// and then 192000 bit/s, it takes the second, as 187 steps follow 125; a 22050 Hz format after
// them changes nothing.
LONG Best(LONG codec, DWORD rate, WORD channels, WORD bits, bool vbr, bool twoPass) {
  const WmCodec* c = Codec(codec);
  if (!c) return -1;
  LONG candidate = -1;
  DWORD candidateBits = 0, candidateRate = 0;
  LONG candidateSteps = 0;
  for (LONG i = 0; i < static_cast<LONG>(c->formats.size()); ++i) {
    const WmCodecFormat& f = c->formats[static_cast<size_t>(i)];
    if (f.vbr != vbr || f.twoPass != twoPass) continue;
    const WaveFormat w = WaveOf(f);
    if (w.SamplesPerSec() == rate && w.Channels() == channels && w.BitsPerSample() == bits) return i;
    if (w.Channels() != channels || w.BitsPerSample() > bits || w.SamplesPerSec() > rate) continue;
    // Whole steps of 1024 bit/s. The -1 of one-pass VBR divides to 0, so such formats tie here and
    // the later one wins.
    const LONG steps = NominalBitrate(f) / 1024;
    if (candidate < 0 || (w.BitsPerSample() >= candidateBits && w.SamplesPerSec() >= candidateRate && steps >= candidateSteps)) {
      candidate = i;
      candidateBits = w.BitsPerSample();
      candidateRate = w.SamplesPerSec();
      candidateSteps = steps;
    }
  }
  return candidate;
}

// Gives positions in the codec's formats, in catalogue order, ready for Format. Both ends of a
// range count, so channels of {2, 2} keep stereo only.
std::vector<LONG> Listed(LONG codec, bool vbr, bool twoPass, Range channels, Range rates, Range bits) {
  std::vector<LONG> listed;
  const WmCodec* c = Codec(codec);
  if (!c) return listed;
  for (LONG i = 0; i < static_cast<LONG>(c->formats.size()); ++i) {
    const WmCodecFormat& f = c->formats[static_cast<size_t>(i)];
    if (f.vbr != vbr || f.twoPass != twoPass || f.formatType != vs::media::WmFormatWaveFormatEx()) continue;
    const WaveFormat w = WaveOf(f);
    if (channels.Has(w.Channels()) && rates.Has(w.SamplesPerSec()) && bits.Has(w.BitsPerSample())) listed.push_back(i);
  }
  return listed;
}

// Each field is written at a fixed offset, so the layout doesn't depend on the pointer size of the
// build. A format block of 28 bytes gives a value of 100.
std::vector<BYTE> MediaTypeOf(const WmCodecFormat& format) {
  std::vector<BYTE> value(kMediaTypeSize + format.waveFormat.size(), 0);
  const WmGuid major = vs::media::WmMediaTypeAudio();
  std::memcpy(&value[kMajor], major.data(), 16);
  std::memcpy(&value[kSub], format.subtype.data(), 16);
  vs::kernel::ByteWriter out(value);
  out.U32At(kFixed, static_cast<uint32_t>(format.fixedSize));
  out.U32At(kTemporal, static_cast<uint32_t>(format.temporal));
  out.U32At(kSampleSize, format.sampleSize);
  std::memcpy(&value[kFormatType], format.formatType.data(), 16);
  out.U32At(kUnknown, 0);
  out.U32At(kFormatSize, static_cast<uint32_t>(format.waveFormat.size()));
  // An offset into the value takes the place of the pointer, as an address would mean nothing once
  // stored.
  out.U32At(kFormatPointer, kMediaTypeSize);
  std::memcpy(&value[kMediaTypeSize], format.waveFormat.data(), format.waveFormat.size());
  return value;
}

std::optional<std::pair<LONG, LONG>> FindMediaType(const BYTE* value, size_t size) {
  if (!value || size < kMediaTypeSize) return std::nullopt;
  const vs::kernel::ByteReader in({value, size});
  uint32_t offset = in.U32At(kFormatPointer);
  if (offset >= size) offset = kMediaTypeSize;
  const uint32_t formatSize = in.U32At(kFormatSize);
  // The offset is at most the size by now, so the subtraction can't wrap around.
  if (offset < kMediaTypeSize || formatSize > size - offset) return std::nullopt;
  const BYTE* format = value + offset;
  // A WAVEFORMATEX whose extra bytes run past the format is damaged.
  if (formatSize >= 18 && 18u + in.U16At(offset + 16) > formatSize) return std::nullopt;
  for (LONG c = 0; c < static_cast<LONG>(Codecs().size()); ++c) {
    const WmCodec& codec = Codecs()[static_cast<size_t>(c)];
    for (LONG f = 0; f < static_cast<LONG>(codec.formats.size()); ++f) {
      const std::vector<BYTE> own = MediaTypeOf(codec.formats[static_cast<size_t>(f)]);
      // Compares the 68 bytes before the pointer field, which is left out because a stored value
      // may hold something else there, and then the format block. The VBR and two-pass states
      // aren't part of the bytes; if several formats share the same bytes, the first is returned.
      if (std::memcmp(own.data(), value, kFormatPointer) == 0 && own.size() - kMediaTypeSize == formatSize &&
          std::memcmp(own.data() + kMediaTypeSize, format, formatSize) == 0) {
        return std::pair{c, f};
      }
    }
  }
  return std::nullopt;
}

// Loads the system profiles one after another on each call until one matches. A profile that can't
// be loaded or queried is passed over, and without a profile manager the answer is false.
bool IsSystemProfile(const GUID& id) {
  ComPtr<IWMProfileManager> manager;
  DWORD count = 0;
  if (FAILED(WMCreateProfileManager(manager.ReleaseAndGetAddressOf())) || FAILED(manager->GetSystemProfileCount(&count))) {
    return false;
  }
  for (DWORD i = 0; i < count; ++i) {
    ComPtr<IWMProfile> profile;
    ComPtr<IWMProfile2> second;
    DWORD streams = 0;
    GUID own{};
    if (SUCCEEDED(manager->LoadSystemProfile(i, profile.ReleaseAndGetAddressOf())) &&
        SUCCEEDED(profile->GetStreamCount(&streams)) && streams == 1 && SUCCEEDED(profile.As(&second)) &&
        SUCCEEDED(second->GetProfileID(&own)) && own == id) {
      return true;
    }
  }
  return false;
}

}  // namespace wma_catalogue
