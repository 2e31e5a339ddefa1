// Profiles, stream configurations, the profile manager with its system profiles, and the codec
// information drawn from the catalogue of what can be encoded here.
#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>

#include "com/com_ptr.h"
#include "kernel/byte_reader.h"
#include "media/wmformat/wm_codec_catalogue.h"
#include "media/wmformat/wm_objects.h"

namespace vs::media {
namespace {

// Copies the sixteen bytes as they lie, so the catalogue must hold them in the GUID's memory
// layout.
GUID GuidOf(const WmGuid& bytes) {
  GUID g;
  std::memcpy(&g, bytes.data(), sizeof(g));
  return g;
}

// A stream's settings, behind three interfaces. The media type lives in type_, inherited from
// WmPropsBase, while streamType_ stays as given at construction; SetMediaType changes only the
// former.
class StreamConfig final : public WmObject<IWMStreamConfig3, WmPropsBase<IWMMediaProps>, IWMPropertyVault> {
 public:
  explicit StreamConfig(REFGUID streamType) : streamType_(streamType) { type_.major = streamType; }
  // Written out because the atomic reference count of the base can't be copied. The copy starts
  // with one reference of its own, and since the bases are default-constructed, type_ has to be
  // assigned in the body.
  StreamConfig(const StreamConfig& other)
      : streamType_(other.streamType_),
        number_(other.number_),
        name_(other.name_),
        language_(other.language_),
        bitrate_(other.bitrate_),
        window_(other.window_),
        properties_(other.properties_) {
    type_ = other.type_;
  }

  STDMETHODIMP GetStreamType(GUID* type) override {
    if (!type) return E_POINTER;
    *type = streamType_;
    return S_OK;
  }
  STDMETHODIMP GetStreamNumber(WORD* number) override {
    if (!number) return E_POINTER;
    *number = number_;
    return S_OK;
  }
  STDMETHODIMP SetStreamNumber(WORD number) override {
    // Stream numbers of ASF files are 1 to 63.
    if (number < 1 || number > 63) return E_INVALIDARG;
    // Zero can't be set back: it remains the mark of a configuration that was never numbered,
    // which AddStream refuses.
    number_ = number;
    return S_OK;
  }
  STDMETHODIMP GetStreamName(WCHAR* name, WORD* length) override { return CopyWide(name_, name, length); }
  STDMETHODIMP SetStreamName(const WCHAR* name) override {
    if (!name) return E_POINTER;
    name_ = name;
    return S_OK;
  }
  STDMETHODIMP GetBitrate(DWORD* bitrate) override {
    if (!bitrate) return E_POINTER;
    *bitrate = bitrate_;
    return S_OK;
  }
  STDMETHODIMP SetBitrate(DWORD bitrate) override {
    bitrate_ = bitrate;
    return S_OK;
  }
  STDMETHODIMP GetBufferWindow(DWORD* milliseconds) override {
    if (!milliseconds) return E_POINTER;
    *milliseconds = window_;
    return S_OK;
  }
  STDMETHODIMP SetBufferWindow(DWORD milliseconds) override {
    window_ = milliseconds;
    return S_OK;
  }
  STDMETHODIMP GetLanguage(WCHAR* language, WORD* length) override { return CopyWide(language_, language, length); }
  STDMETHODIMP SetLanguage(const WCHAR* language) override {
    if (!language) return E_POINTER;
    language_ = language;
    return S_OK;
  }
  STDMETHODIMP GetPropertyByName(const WCHAR* name, WMT_ATTR_DATATYPE* type, BYTE* value, DWORD* size) override {
    if (!name || !type || !size) return E_POINTER;
    const auto found = properties_.find(name);
    if (found == properties_.end()) return NS_E_UNSUPPORTED_PROPERTY;
    *type = found->second.first;
    const std::vector<BYTE>& bytes = found->second.second;
    // A null value asks for type and size only; otherwise the buffer must hold the whole value, as
    // nothing is cut short.
    if (value) {
      if (*size < bytes.size()) return E_INVALIDARG;
      std::memcpy(value, bytes.data(), bytes.size());
    }
    *size = static_cast<DWORD>(bytes.size());
    return S_OK;
  }
  STDMETHODIMP SetProperty(const WCHAR* name, WMT_ATTR_DATATYPE type, const BYTE* value, DWORD size) override {
    if (!name || (!value && size)) return E_POINTER;
    // Replaces an earlier value of the same name, type included. A null value of size 0 is allowed
    // and stores an empty one.
    properties_[name] = {type, std::vector<BYTE>(value, value + size)};
    return S_OK;
  }

  const std::u16string& Language() const { return language_; }
  WORD Number() const { return number_; }

 private:
  void* Find(REFIID riid) override {
    if (riid == IID_IUnknown || riid == IID_IWMStreamConfig || riid == IID_IWMStreamConfig3) {
      // IUnknown is answered through the same base each time, because COM compares objects by that
      // pointer and every interface base here has an IUnknown of its own.
      return static_cast<IWMStreamConfig3*>(this);
    }
    if (riid == IID_IWMMediaProps) return static_cast<IWMMediaProps*>(this);
    if (riid == IID_IWMPropertyVault) return static_cast<IWMPropertyVault*>(this);
    return nullptr;
  }

  GUID streamType_;
  WORD number_ = 0;
  std::u16string name_;
  std::u16string language_;
  DWORD bitrate_ = 0;
  DWORD window_ = 3000;
  std::map<std::u16string, std::pair<WMT_ATTR_DATATYPE, std::vector<BYTE>>> properties_;
};

class Profile final : public WmObject<IWMProfile2> {
 public:
  Profile(WMT_VERSION version, const GUID& id) : version_(version), id_(id) {}

  STDMETHODIMP GetVersion(WMT_VERSION* version) override {
    if (!version) return E_POINTER;
    *version = version_;
    return S_OK;
  }
  STDMETHODIMP GetStreamCount(DWORD* count) override {
    if (!count) return E_POINTER;
    *count = static_cast<DWORD>(streams_.size());
    return S_OK;
  }
  // Indexes count from 0 in the order of the AddStream calls and have nothing to do with stream
  // numbers.
  STDMETHODIMP GetStream(DWORD index, IWMStreamConfig** config) override {
    if (!config) return E_POINTER;
    *config = nullptr;
    if (index >= streams_.size()) return E_INVALIDARG;
    // CopyTo fills a pointer of the stored interface type; the assignment to *config then converts
    // it to the base interface.
    IWMStreamConfig3* stream = nullptr;
    const HRESULT copied = streams_[index].CopyTo(&stream);
    *config = stream;
    return copied;
  }
  // Takes a configuration into the profile once it has a number, a format block and no clash with
  // a stream already there. The profile keeps a copy, so the caller can change or reuse its object
  // without affecting the profile.
  STDMETHODIMP AddStream(IWMStreamConfig* config) override {
    // The cast gives null both for a null argument and for another implementation of the
    // interface, whose private state could not be copied here.
    auto* own = dynamic_cast<StreamConfig*>(config);
    if (!own) return E_INVALIDARG;
    WORD number = own->Number();
    GUID major{};
    own->GetStreamType(&major);
    DWORD size = 0;
    // A null record makes GetMediaType report only the size. A size no larger than the bare record
    // means that no format block was set.
    if (number == 0 || FAILED(static_cast<IWMMediaProps*>(own)->GetMediaType(nullptr, &size)) ||
        size <= sizeof(WM_MEDIA_TYPE)) {
      return NS_E_INVALID_STREAM;
    }
    for (const auto& s : streams_) {
      // The static cast holds because AddStream is the only place that fills streams_, and it
      // stores StreamConfig objects. Keep that so, or this needs a checked cast.
      if (static_cast<StreamConfig*>(s.Get())->Number() == number) return NS_E_INVALID_STREAM;
    }
    com::ComPtr<IWMStreamConfig3> copy;
    // The new object already has one reference, and Attach takes it over without adding another.
    copy.Attach(new StreamConfig(*own));
    streams_.push_back(copy);
    return S_OK;
  }
  STDMETHODIMP CreateNewStream(REFGUID type, IWMStreamConfig** config) override {
    if (!config) return E_POINTER;
    *config = nullptr;
    // Video, script and other stream types are refused; only audio configurations can be made
    // here.
    if (type != WMMEDIATYPE_Audio) return NS_E_INVALID_STREAM;
    *config = new StreamConfig(type);
    // The stream is not part of the profile yet. It has number 0 and no format, so the caller must
    // set both and then pass it to AddStream.
    return S_OK;
  }
  STDMETHODIMP GetProfileID(GUID* id) override {
    if (!id) return E_POINTER;
    *id = id_;
    return S_OK;
  }

 private:
  void* Find(REFIID riid) override {
    if (riid == IID_IUnknown || riid == IID_IWMProfile || riid == IID_IWMProfile2) return static_cast<IWMProfile2*>(this);
    return nullptr;
  }

  WMT_VERSION version_;
  GUID id_;
  std::vector<com::ComPtr<IWMStreamConfig3>> streams_;
};

// The enumeration a codec's format calls see: its VBR setting and number of passes.
struct Enumeration {
  bool vbr = false;
  DWORD passes = 1;
};

// Keeps the formats that match both settings, in catalogue order. The default setting lists
// one-pass CBR formats; vbr with passes 2 lists two-pass VBR ones. A format index counts within
// this filtered list, so the same index can mean another format after a setting changes. The
// pointers lead into the codec's own list and must not outlive it.
std::vector<const WmCodecFormat*> Enumerated(const WmCodec& codec, const Enumeration& e) {
  std::vector<const WmCodecFormat*> formats;
  for (const WmCodecFormat& f : codec.formats) {
    if (f.vbr == e.vbr && f.twoPass == (e.passes == 2)) formats.push_back(&f);
  }
  return formats;
}

// Builds a configuration from a catalogue entry. The caller owns the one reference and must still
// give it a stream number before AddStream will take it.
StreamConfig* ConfigOf(const WmCodecFormat& format) {
  auto* config = new StreamConfig(WMMEDIATYPE_Audio);
  WmType type = WmType::Audio(format.waveFormat);
  // The catalogue's sub-type and format type replace those that Audio derived from the block, so
  // the entry has the last word.
  type.subtype = GuidOf(format.subtype);
  type.formatType = GuidOf(format.formatType);
  config->SetType(type);
  config->SetBitrate(format.bitrate);
  return config;
}

// The layer's system profiles: one standard-codec audio stream each, under fixed ids.
struct SystemProfileSpec {
  GUID id;
  DWORD kbps, rate;
  WORD channels;
  const char16_t* name;
};
// The order here is the order of the system profile indexes. Ids must stay unique, because
// LoadProfileByID takes the first match.
constexpr SystemProfileSpec kSystemProfiles[] = {
    {{0x5E6B7A10, 0x2C41, 0x4D8E, {0x9A, 0x31, 0x6F, 0x20, 0x11, 0x80, 0x01, 0x28}}, 128, 44100, 2, u"Audio 128 kbps"},
    {{0x5E6B7A10, 0x2C41, 0x4D8E, {0x9A, 0x31, 0x6F, 0x20, 0x11, 0x80, 0x00, 0x64}}, 64, 44100, 2, u"Audio 64 kbps"},
    {{0x5E6B7A10, 0x2C41, 0x4D8E, {0x9A, 0x31, 0x6F, 0x20, 0x11, 0x80, 0x00, 0x32}}, 32, 22050, 1, u"Audio 32 kbps"},
};

// The standard codec's one-pass CBR format of a system profile, or null.
const WmCodecFormat* SystemFormat(const SystemProfileSpec& spec) {
  const GUID standard = WMMEDIASUBTYPE_WMAudioV8;
  for (const WmCodec& codec : WmCodecs()) {
    for (const WmCodecFormat& f : codec.formats) {
      // The size test keeps blocks without a full WAVEFORMATEX away from the field reads below.
      if (GuidOf(f.subtype) != standard || f.vbr || f.twoPass || f.waveFormat.size() < 18) continue;
      const WmType t = WmType::Audio(f.waveFormat);
      const kernel::ByteReader format(t.format);
      // In a WAVEFORMATEX the sample rate is the four bytes at offset 4 and the channel count the
      // two bytes at offset 2.
      const DWORD rate = format.U32At(4);
      const WORD channels = format.U16At(2);
      // The profile's nominal kbps goes through WmStatedBitrate before the comparison, as the
      // match with the catalogue's bit rate has to be exact.
      if (rate == spec.rate && channels == spec.channels && f.bitrate == WmStatedBitrate(spec.kbps)) return &f;
    }
  }
  return nullptr;
}

// Leaves out profiles whose format the catalogue lacks, so indexes close up: without the 64 kbps
// format, the 32 kbps profile has index 1 instead of 2. GetSystemProfileCount and
// LoadSystemProfile both go through this list and therefore agree.
std::vector<const SystemProfileSpec*> AvailableSystemProfiles() {
  std::vector<const SystemProfileSpec*> available;
  for (const SystemProfileSpec& spec : kSystemProfiles) {
    if (SystemFormat(spec)) available.push_back(&spec);
  }
  return available;
}

// Makes a fresh profile on each call, so a caller's changes to one don't show in the next. *out is
// written only on success; on failure the smart pointers free what was built.
HRESULT BuildSystemProfile(const SystemProfileSpec& spec, IWMProfile** out) {
  const WmCodecFormat* format = SystemFormat(spec);
  if (!format) return NS_E_PROFILE_NOT_FOUND;
  com::ComPtr<Profile> profile;
  profile.Attach(new Profile(WMT_VER_9_0, spec.id));
  com::ComPtr<StreamConfig> config;
  config.Attach(ConfigOf(*format));
  // Has to come before AddStream, which refuses the number 0 that ConfigOf leaves.
  config->SetStreamNumber(1);
  config->SetStreamName(spec.name);
  const HRESULT added = profile->AddStream(config.Get());
  if (FAILED(added)) return added;
  *out = profile.Detach();
  return S_OK;
}

// Reads at most four bytes; missing high bytes count as zero, so the single byte 02 gives 2.
DWORD DwordOf(const BYTE* value, DWORD size) {
  DWORD v = 0;
  std::memcpy(&v, value, std::min<DWORD>(size, 4));
  return v;
}

// Hands out profiles and lists the codecs' formats from one object. The enumeration settings
// belong to this manager: what SetCodecEnumerationSetting stores for a codec decides which formats
// the count, format and description calls see, and another manager starts from the defaults.
class ProfileManager final : public WmObject<IWMProfileManager, IWMCodecInfo3> {
 public:
  STDMETHODIMP CreateEmptyProfile(WMT_VERSION version, IWMProfile** profile) override {
    if (!profile) return E_POINTER;
    *profile = new Profile(version, GUID{});
    return S_OK;
  }
  STDMETHODIMP LoadProfileByID(REFGUID id, IWMProfile** profile) override {
    if (!profile) return E_POINTER;
    *profile = nullptr;
    for (const SystemProfileSpec* spec : AvailableSystemProfiles()) {
      // A matching profile is built only now; the search itself creates no objects.
      if (spec->id == id) return BuildSystemProfile(*spec, profile);
    }
    return NS_E_PROFILE_NOT_FOUND;
  }
  STDMETHODIMP GetSystemProfileCount(DWORD* count) override {
    if (!count) return E_POINTER;
    *count = static_cast<DWORD>(AvailableSystemProfiles().size());
    return S_OK;
  }
  STDMETHODIMP LoadSystemProfile(DWORD index, IWMProfile** profile) override {
    if (!profile) return E_POINTER;
    *profile = nullptr;
    const auto available = AvailableSystemProfiles();
    if (index >= available.size()) return E_INVALIDARG;
    return BuildSystemProfile(*available[index], profile);
  }

  STDMETHODIMP GetCodecInfoCount(REFGUID type, DWORD* count) override {
    if (!count) return E_POINTER;
    *count = type == WMMEDIATYPE_Audio ? static_cast<DWORD>(WmCodecs().size()) : 0;
    return S_OK;
  }
  STDMETHODIMP GetCodecFormatCount(REFGUID type, DWORD codec, DWORD* count) override {
    if (!count) return E_POINTER;
    const WmCodec* c = CodecOf(type, codec);
    if (!c) return E_INVALIDARG;
    *count = static_cast<DWORD>(Enumerated(*c, enumerations_[codec]).size());
    return S_OK;
  }
  STDMETHODIMP GetCodecFormat(REFGUID type, DWORD codec, DWORD format, IWMStreamConfig** config) override {
    if (!config) return E_POINTER;
    *config = nullptr;
    const WmCodecFormat* f = FormatOf(type, codec, format);
    if (!f) return E_INVALIDARG;
    *config = ConfigOf(*f);
    return S_OK;
  }
  STDMETHODIMP GetCodecName(REFGUID type, DWORD codec, WCHAR* name, DWORD* length) override {
    const WmCodec* c = CodecOf(type, codec);
    if (!c) return E_INVALIDARG;
    // A null name asks for the length, terminator included.
    return CopyWide(WideOf(c->name), name, length);
  }
  STDMETHODIMP GetCodecFormatDesc(REFGUID type, DWORD codec, DWORD format, IWMStreamConfig** config,
                                  WCHAR* description, DWORD* length) override {
    const WmCodecFormat* f = FormatOf(type, codec, format);
    if (!f) return E_INVALIDARG;
    // The text goes first: if it doesn't fit, the call ends before a configuration exists that the
    // caller would have to release.
    const HRESULT copied = CopyWide(WideOf(f->description), description, length);
    if (FAILED(copied)) return copied;
    // The configuration is optional here, unlike in GetCodecFormat, and is also made when the
    // description was null and only its length was wanted.
    if (config) *config = ConfigOf(*f);
    return S_OK;
  }
  // Changes which formats later calls list for this codec. Callers should set it before asking for
  // the format count, because indexes obtained under the old setting no longer apply.
  STDMETHODIMP SetCodecEnumerationSetting(REFGUID type, DWORD codec, const WCHAR* name, WMT_ATTR_DATATYPE kind,
                                          const BYTE* value, DWORD size) override {
    if (!name || !value) return E_POINTER;
    if (!CodecOf(type, codec)) return E_INVALIDARG;
    const std::u16string key(name);
    // Both settings are four bytes wide, so DwordOf reads a complete value below.
    if (size != 4) return E_INVALIDARG;
    if (key == u"_VBRENABLED" && kind == WMT_TYPE_BOOL) {
      enumerations_[codec].vbr = DwordOf(value, size) != 0;
      return S_OK;
    }
    // A boolean is accepted as well and read as a number, so TRUE means one pass and FALSE is
    // refused as 0.
    if (key == u"_PASSESUSED" && (kind == WMT_TYPE_DWORD || kind == WMT_TYPE_BOOL)) {
      const DWORD passes = DwordOf(value, size);
      if (passes != 1 && passes != 2) return E_INVALIDARG;
      enumerations_[codec].passes = passes;
      return S_OK;
    }
    return NS_E_UNSUPPORTED_PROPERTY;
  }
  STDMETHODIMP GetCodecEnumerationSetting(REFGUID type, DWORD codec, const WCHAR* name, WMT_ATTR_DATATYPE* kind,
                                          BYTE* value, DWORD* size) override {
    if (!name || !kind || !size) return E_POINTER;
    if (!CodecOf(type, codec)) return E_INVALIDARG;
    const std::u16string key(name);
    DWORD v = 0;
    if (key == u"_VBRENABLED") {
      *kind = WMT_TYPE_BOOL;
      v = enumerations_[codec].vbr ? 1 : 0;
    } else if (key == u"_PASSESUSED") {
      *kind = WMT_TYPE_DWORD;
      v = enumerations_[codec].passes;
    } else {
      return NS_E_UNSUPPORTED_PROPERTY;
    }
    if (value) {
      // A buffer larger than four bytes is accepted; *size then reports the four that were
      // written.
      if (*size < 4) return E_INVALIDARG;
      std::memcpy(value, &v, 4);
    }
    *size = 4;
    return S_OK;
  }

 private:
  void* Find(REFIID riid) override {
    // The casts matter: each of the two bases has its own address inside the object, and Find
    // returns a void pointer that the caller uses as exactly the interface it asked for.
    if (riid == IID_IUnknown || riid == IID_IWMProfileManager) return static_cast<IWMProfileManager*>(this);
    if (riid == IID_IWMCodecInfo || riid == IID_IWMCodecInfo2 || riid == IID_IWMCodecInfo3) {
      return static_cast<IWMCodecInfo3*>(this);
    }
    return nullptr;
  }
  // The one check of type and codec index, giving null when either is wrong; the other codec
  // methods rely on it before touching enumerations_.
  const WmCodec* CodecOf(REFGUID type, DWORD codec) const {
    const auto& codecs = WmCodecs();
    return type == WMMEDIATYPE_Audio && codec < codecs.size() ? &codecs[codec] : nullptr;
  }
  // Not const, because looking up a codec's setting may create its default entry.
  const WmCodecFormat* FormatOf(REFGUID type, DWORD codec, DWORD format) {
    const WmCodec* c = CodecOf(type, codec);
    if (!c) return nullptr;
    const auto formats = Enumerated(*c, enumerations_[codec]);
    return format < formats.size() ? formats[format] : nullptr;
  }

  // Keyed by codec index in the catalogue, so the catalogue's order must not change while a
  // manager lives.
  std::map<DWORD, Enumeration> enumerations_;
};

}  // namespace

}  // namespace vs::media

// Every call gives a new manager with default settings, and the caller owns its single reference.
HRESULT WMCreateProfileManager(IWMProfileManager** manager) {
  if (!manager) return E_POINTER;
  vs::media::RegisterRunTimeClasses();
  *manager = new vs::media::ProfileManager();
  return S_OK;
}
