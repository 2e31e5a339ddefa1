#include "modules/rd_wma/wma_stream_reader.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "common/stream/genre_manager.h"
#include "common/wave/stream_position.h"
#include "kernel/debug.h"
#include "media/wm_metadata_editor.h"

namespace wma_text {
namespace {
LocalizedString filter(601, "Window Media Audio File");
}  // namespace
LocalizedString& Filter() { return filter; }
}  // namespace wma_text

namespace {

HRESULT PutInt(LONG number, void* value, LONG* size) {
  if (!value) return E_FAIL;
  std::memcpy(value, &number, sizeof(number));
  if (size) *size = sizeof(number);
  return S_OK;
}

// A length of 0 asks for the length needed; otherwise at most that many characters are copied.
HRESULT PutText(const std::string& text, void* value, LONG* size) {
  if (!size) return E_FAIL;
  if (*size == 0) {
    *size = static_cast<LONG>(text.size() + 1);
    return S_OK;
  }
  if (!value || *size < 0) return E_FAIL;
  const size_t copied = std::min(text.size(), static_cast<size_t>(*size) - 1);
  std::memcpy(value, text.data(), copied);
  static_cast<char*>(value)[copied] = 0;
  *size = static_cast<LONG>(copied + 1);
  return S_OK;
}

WaveFormat FromRuntime(const vs::media::WmOutputFormat& f) {
  WaveFormat w;
  if (f.extensible) {
    w.SetExtensiblePcm(f.rate, f.bits, f.channels, f.bits, f.mask ? f.mask : DefaultChannelMask(f.channels));
  } else {
    w.SetPcm(f.rate, f.bits, f.channels);
  }
  return w;
}

GenreManager* Genres() {
  IStreamFunctions* functions = ModuleState().functions;
  return functions ? functions->GetGenreManager() : nullptr;
}

}  // namespace

HRESULT MapWmaOpenResult(HRESULT result) {
  switch (static_cast<uint32_t>(result)) {
    case 0x8007000Eu: return VLS_E_OUT_OF_MEMORY;
    case 0xC00D001Au:
    case 0xC00D001Du: return VLS_E_OPEN_FAILED;
    case 0xC00D0BBDu: return VLS_E_PROTECTED_BBD;
    case 0xC00D0BBEu: return VLS_E_PROTECTED_BBE;
    case 0xC00D0BBFu: return VLS_E_PROTECTED_BBF;
    case 0xC00D0BC0u: return VLS_E_PROTECTED_BC0;
    case 0xC00D0BC1u: return VLS_E_PROTECTED_BC1;
    case 0xC00D002Fu: return VLS_E_UNSUPPORTED_FORMAT;
    case 0xC00D0BC3u: return VLS_E_WMA_CODEC_MISSING;
    default: return result;
  }
}

HRESULT WmaStreamReader::AttachFile(const char* path) {
  DetachFile();
  return StreamReaderBase::AttachFile(path);
}

HRESULT WmaStreamReader::CreateParser(const char* path, StreamRef<IStreamFile>* parser) {
  decoder_.reset();
  header_ = vs::media::AsfHeader();
  {
    std::lock_guard<std::mutex> hold(tagsLock_);
    tags_ = WmaTags();
    tagsModified_ = tagsRead_ = false;
  }
  codecName_.clear();
  codecDescription_.clear();
  if (!path || !*path) return VLS_E_OPEN_FAILED;
  // Local files only: the layer opens no network streams.
  if (std::strstr(path, "://")) return VLS_E_OPEN_FAILED;
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(path, error);
  const std::string full = error ? std::string(path) : absolute.string();

  std::unique_ptr<vs::media::WmAudioDecoder> decoder;
  HRESULT opened = vs::media::WmAudioDecoder::Open(full, &decoder);
  std::optional<vs::media::AsfHeader> header = vs::media::ReadAsfHeader(full);
  if (SUCCEEDED(opened) && !header) opened = vs::media::NS_E_INVALID_DATA;
  if (FAILED(opened)) return MapWmaOpenResult(opened);
  header_ = std::move(*header);

  StreamRef<IStreamFile> raw = CreateStream<IStreamFile>(kClassRawFile);
  if (!raw) return E_FAIL;
  raw->SetFileName(full.c_str());
  path_ = full;

  for (const vs::media::AsfCodecEntry& codec : header_.codecs) {
    if (codec.type != 0) continue;
    codecName_ = codec.name == "WM-AUDIO" ? "Windows Media Audio" : codec.name;
    codecDescription_ = codec.description;
  }
  durationMs_ = static_cast<DWORD>(std::min<uint64_t>(header_.durationHns / 10000, 0xFFFFFFFFu));
  seekable_ = header_.seekable;
  protected_ = header_.isProtected;
  bitrate_ = header_.bitrate;

  WmaTags tags;
  bool read = false;
  auto text = [&](const std::string& value, std::string* field) {
    if (value.empty()) return;
    *field = value;
    read = true;
  };
  for (const auto& [name, field] : {std::pair{"Title", &tags.title}, std::pair{"Author", &tags.artist},
                                    std::pair{"Description", &tags.comment}, std::pair{"WM/AlbumTitle", &tags.album},
                                    std::pair{"WM/Genre", &tags.genre}, std::pair{"WM/Year", &tags.year}}) {
    text(header_.Text(name), field);
  }
  if (tags.year == "0") tags.year.clear();
  if (const vs::media::AsfAttribute* a = header_.Find("WM/Track"); a && a->value.size() == 4) {
    uint32_t track = 0;
    std::memcpy(&track, a->value.data(), 4);
    tags.track = static_cast<LONG>(track) + 1;
    read = true;
  }
  {
    std::lock_guard<std::mutex> hold(tagsLock_);
    tags_ = tags;
    tagsRead_ = read;
  }
  decoder_ = std::move(decoder);
  *parser = raw;
  return S_OK;
}

std::vector<BYTE> WmaStreamReader::ParserFormat() {
  if (!decoder_) throw CVsSSException(VLS_E_UNSUPPORTED_FORMAT);
  const std::vector<vs::media::WmOutputFormat>& formats = decoder_->Formats();
  if (formats.empty()) throw CVsSSException(VLS_E_UNSUPPORTED_FORMAT);
  // The file's own format as a coded wave format, for the checks every reader makes.
  WaveFormat coded;
  coded.SetFormatTag(0x0161);
  coded.SetChannels(formats[0].channels);
  coded.SetSamplesPerSec(formats[0].rate);
  coded.SetAvgBytesPerSec(std::max<DWORD>(bitrate_ / 8, 1));
  coded.SetBlockAlign(1);
  return std::vector<BYTE>(coded.Bytes(), coded.Bytes() + 18);
}

HRESULT WmaStreamReader::OpenDecoder(WaveFormat* decoded) {
  sourceFormats_.clear();
  for (const vs::media::WmOutputFormat& f : decoder_->Formats()) sourceFormats_.push_back(FromRuntime(f));
  list_ = BuildWmaFormatList(sourceFormats_, ModuleState().hostFlags);
  if (list_.entries.empty()) return VLS_E_UNSUPPORTED_FORMAT;
  *decoded = list_.entries[0];
  ChooseSource(0);
  return S_OK;
}

void WmaStreamReader::ChooseSource(LONG entry) {
  chosen_ = entry;
  const DWORD index = list_.sourceIndex[static_cast<size_t>(entry)];
  decoder_->SelectFormat(index);
  source_ = sourceFormats_[index];
  converter_.SetSource(&source_);
  converter_.SetTarget(&list_.entries[static_cast<size_t>(entry)]);
}

HRESULT WmaStreamReader::SelectFormat(LONG index) {
  const HRESULT result = StreamReaderBase::SelectFormat(index);
  if (decoder_ && index >= 0 && index < static_cast<LONG>(list_.entries.size())) ChooseSource(index);
  return result;
}

DWORD WmaStreamReader::OutputFlags() const {
  return (seekable_ ? kStreamFormatCanSeek : 0) | (protected_ ? kStreamFormatProtected : 0);
}

void WmaStreamReader::Decode(BYTE* destination, DWORD count, DWORD* read) {
  *read = 0;
  if (!decoder_) return;
  const WaveFormat& target = list_.entries[static_cast<size_t>(chosen_)];
  const DWORD outAlign = target.BlockAlign();
  const DWORD inAlign = source_.BlockAlign();
  const DWORD frames = count / outAlign;
  if (frames == 0) return;
  if (std::memcmp(source_.Bytes(), target.Bytes(), 18) == 0) {
    *read = static_cast<DWORD>(decoder_->Read(destination, size_t{frames} * outAlign));
    return;
  }
  work_.resize(size_t{frames} * inAlign);
  const DWORD got = static_cast<DWORD>(decoder_->Read(work_.data(), work_.size())) / inAlign;
  converter_.Convert(work_.data(), got, destination);
  *read = got * outAlign;
}

HRESULT WmaStreamReader::CodedDuration(StreamPosition* duration) {
  const StreamPosition source = MakeStreamPosition(kUnitMilliseconds, durationMs_);
  return ConvertStreamPosition(duration, &source, GetOutputFormat());
}

void WmaStreamReader::CodedSeek(const StreamPosition& request) {
  StreamPosition ms = MakeStreamPosition(kUnitMilliseconds);
  ConvertStreamPosition(&ms, &request, GetOutputFormat());
  const int64_t milliseconds = std::clamp<int64_t>(ms.value, 0, durationMs_);
  if (decoder_) decoder_->Seek(milliseconds);
  const DWORD rate = OutputWave() ? OutputWave()->SamplesPerSec() : 0;
  SetPositionFrames(static_cast<uint64_t>(milliseconds) * rate / 1000);
}

HRESULT WmaStreamReader::SetPosition(IStreamPin* pin, StreamPosition* position) {
  if (!position) return E_POINTER;
  // Negative places start at 0, places past the end stop at the end, while stopped too.
  StreamPosition ms = MakeStreamPosition(kUnitMilliseconds);
  if (SUCCEEDED(ConvertStreamPosition(&ms, position, GetOutputFormat()))) {
    ms.value = std::clamp<int64_t>(ms.value, 0, durationMs_);
    StreamPosition clamped = MakeStreamPosition(kUnitFrames);
    ConvertStreamPosition(&clamped, &ms, GetOutputFormat());
    const HRESULT result = StreamReaderBase::SetPosition(pin, &clamped);
    if (SUCCEEDED(result) && position->unit != 0) GetPosition(pin, position);
    return result;
  }
  return StreamReaderBase::SetPosition(pin, position);
}

HRESULT WmaStreamReader::SetState(IStreamPin* pin, LONG state) {
  // Protected content opens for its tags, but it is never played.
  if (state == kStreamRun && protected_ && GetState(pin) != kStreamRun) return MapWmaOpenResult(vs::media::NS_E_PROTECTED_CONTENT);
  return StreamReaderBase::SetState(pin, state);
}

HRESULT WmaStreamReader::DetachFile() {
  HRESULT result = S_OK;
  bool modified = false;
  {
    std::lock_guard<std::mutex> hold(tagsLock_);
    modified = tagsModified_;
  }
  if (modified && !path_.empty()) {
    result = WriteTags();
    if (FAILED(result)) {
      OutputDebugStringA(("WMA reader: tags not written to " + path_ + "\n").c_str());
    }
  }
  {
    std::lock_guard<std::mutex> hold(tagsLock_);
    tagsModified_ = false;
  }
  decoder_.reset();
  path_.clear();
  const HRESULT detached = StreamReaderBase::DetachFile();
  return FAILED(result) ? result : detached;
}

HRESULT WmaStreamReader::WriteTags() {
  WmaTags tags;
  {
    std::lock_guard<std::mutex> hold(tagsLock_);
    tags = tags_;
  }
  vs::media::WmMetadataEdit edit;
  edit.strings = {{"Title", tags.title},       {"Author", tags.artist}, {"Description", tags.comment},
                  {"WM/AlbumTitle", tags.album}, {"WM/Year", tags.year},  {"WM/Genre", tags.genre}};
  if (tags.track != 0) {
    edit.track = static_cast<uint32_t>(tags.track - 1);
  } else {
    edit.deleteTrack = true;
  }
  return vs::media::WriteWmMetadata(path_, edit);
}

HRESULT WmaStreamReader::GetAttribute(const char* key, DWORD type, void* value, LONG* size) {
  if (!key) return E_FAIL;
  namespace keys = attribute_keys;
  const std::string name(key);
  std::unique_lock<std::mutex> hold(tagsLock_);
  const WmaTags tags = tags_;
  const bool tagsRead = tagsRead_;
  hold.unlock();

  auto tagText = [&](const std::string& text) -> HRESULT {
    if (type == kAttributeInt) return PutInt(-1, value, size);
    if (type != kAttributeText || text.empty()) return E_FAIL;
    return PutText(text, value, size);
  };
  if (name == keys::kTitleName) return tagText(tags.title);
  if (name == keys::kArtistName) return tagText(tags.artist);
  if (name == keys::kComment) return tagText(tags.comment);
  if (name == keys::kAlbumName) return tagText(tags.album);
  if (name == keys::kGenreName) {
    if (type == kAttributeInt) return PutInt(-1, value, size);
    return type == kAttributeText ? PutText(tags.genre, value, size) : E_FAIL;
  }
  if (name == keys::kTrackNumber) return type == kAttributeInt ? PutInt(tags.track, value, size) : E_FAIL;
  if (name == keys::kYear) {
    if (type != kAttributeInt || tags.year.empty()) return E_FAIL;
    return PutInt(std::atoi(tags.year.c_str()), value, size);
  }
  if (name == keys::kGenreCode) {
    if (type == kAttributeText) return PutText(tags.genre, value, size);
    if (type != kAttributeInt) return E_FAIL;
    GenreManager* genres = Genres();
    return PutInt(genres ? genres->FindGenre(tags.genre.c_str()) : -1, value, size);
  }
  if (name == keys::kSourceType) {
    if (type != kAttributeInt64 || !value) return E_FAIL;
    const uint64_t id = kClassWmaReaderSource.Value();
    std::memcpy(value, &id, sizeof(id));
    if (size) *size = sizeof(id);
    return S_OK;
  }
  if (name == keys::kFileName) {
    if (type == kAttributeInt) return PutInt(0, value, size);
    return type == kAttributeText ? PutText(path_, value, size) : E_FAIL;
  }
  if (name == keys::kFormatName || name == keys::kFileInfo) {
    return type == kAttributeText ? PutText(codecDescription_, value, size) : E_FAIL;
  }
  if (name == keys::kFileTypeName) {
    if (type == kAttributeInt) return PutInt(0, value, size);
    return type == kAttributeText ? PutText(codecName_, value, size) : E_FAIL;
  }
  if (type != kAttributeInt) return E_FAIL;
  if (name == keys::kDuration) {
    StreamPosition ms = MakeStreamPosition(kUnitMilliseconds);
    GetDuration(nullptr, &ms);
    return PutInt(static_cast<LONG>(ms.value), value, size);
  }
  if (name == keys::kFileSize) {
    std::error_code error;
    const uintmax_t bytes = path_.empty() ? 0 : std::filesystem::file_size(path_, error);
    return PutInt(static_cast<LONG>(error ? 0 : static_cast<uint32_t>(bytes)), value, size);
  }
  const WaveFormat& native = list_.native;
  const std::pair<const char*, LONG> numbers[] = {
      {keys::kProtection, protected_ ? 16 : 0},
      {keys::kBitrate, static_cast<LONG>(bitrate_)},
      {keys::kSamplerate, static_cast<LONG>(native.SamplesPerSec())},
      {keys::kBitPerSample, native.BitsPerSample()},
      {keys::kChannels, native.Channels()},
      {keys::kChannelAssign, native.FormatTag() == kWaveFormatExtensible ? static_cast<LONG>(native.ChannelMask()) : 0},
      {keys::kInfoEditable, 1},
      {keys::kInfoReaded, tagsRead ? 1 : 0},
  };
  for (const auto& [numberKey, number] : numbers) {
    if (name == numberKey) return PutInt(number, value, size);
  }
  return E_FAIL;
}

HRESULT WmaStreamReader::SetAttribute(const char* key, DWORD type, const void* value, LONG size) {
  if (!key) return E_FAIL;
  namespace keys = attribute_keys;
  const std::string name(key);
  auto text = [&]() -> std::string {
    const char* chars = static_cast<const char*>(value);
    if (!chars) return {};
    return size > 0 ? std::string(chars, strnlen(chars, static_cast<size_t>(size))) : std::string(chars);
  };
  std::lock_guard<std::mutex> hold(tagsLock_);
  auto store = [&](std::string* field) -> HRESULT {
    if (type != kAttributeText || !value) return E_FAIL;
    const std::string next = text();
    if (next != *field) {
      *field = next;
      tagsModified_ = true;
    }
    return S_OK;
  };
  if (name == keys::kTitleName) return store(&tags_.title);
  if (name == keys::kArtistName) return store(&tags_.artist);
  if (name == keys::kComment) return store(&tags_.comment);
  if (name == keys::kAlbumName) return store(&tags_.album);
  if (name == keys::kGenreName) {
    if (type != kAttributeText || !value) return E_FAIL;
    tags_.genre = text();
    tagsModified_ = true;
    return S_OK;
  }
  if (name == keys::kTrackNumber) {
    if (type != kAttributeInt) return E_FAIL;
    if (value) {
      std::memcpy(&tags_.track, value, sizeof(LONG));
      tagsModified_ = true;
    }
    return S_OK;
  }
  if (name == keys::kYear) {
    std::string year;
    if (type == kAttributeText && value) {
      year = text();
    } else if (type == kAttributeInt && value) {
      LONG number = 0;
      std::memcpy(&number, value, sizeof(number));
      year = std::to_string(number);
    } else {
      return E_FAIL;
    }
    tags_.year = year == "0" ? std::string() : year;
    tagsModified_ = true;
    return S_OK;
  }
  if (name == keys::kGenreCode) {
    if (type != kAttributeInt || !value) return E_FAIL;
    LONG code = 0;
    std::memcpy(&code, value, sizeof(code));
    char buffer[1024] = {};
    if (GenreManager* genres = Genres()) genres->GetName(code, buffer, sizeof(buffer));
    tags_.genre = buffer;
    tagsModified_ = true;
    return S_OK;
  }
  return E_FAIL;
}
