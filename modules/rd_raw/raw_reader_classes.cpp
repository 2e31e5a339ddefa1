/*
 * Treats a file without any description of its own as a run of samples between a header and a
 * footer, using a layout and format tag held by the reader. Attaching a path makes a parser, hands
 * it a copy of that layout and lets it derive the data range and format. Decoding and seeking
 * compute frame sizes from the reader's own copy, so the two must agree. For that reason the
 * dialog and the writer settings both finish in ApplyLayout, which attaches the stored path again.
 */
#include "modules/rd_raw/raw_reader_classes.h"

#include <cstdio>
#include <cstring>

#include "common/stream/stream_profile.h"
#include "common/wave/stream_position.h"
#include "kernel/debug.h"
#include "modules/raw_format/dialogs/raw_layout_binding.h"
#include "modules/raw_format/raw_samples.h"
#include "modules/skeleton/module_state.h"

namespace {

StreamFormatBlock BlockOf(const WaveFormat& format) {
  StreamFormatBlock block;
  block.AssignWave(format);
  return block;
}

}  // namespace

HRESULT RawFileParser::QueryInterface(DWORD idLo, DWORD idHi, void** out) {
  OutputDebugStringA("CVsSSRawFileReaderImpl::QueryInterface\n");
  return SoundFileParser::QueryInterface(idLo, idHi, out);
}

// Only the size is taken from the file, as there is nothing in it to parse. SetLayout must have
// run before this, because Recompute works from the layout.
HRESULT RawFileParser::Walk(IStreamFile& file) {
  OutputDebugStringA("CVsSSRawFileReaderImpl::AttachFile\n");
  fileSize_ = file.GetSize();
  Recompute();
  return S_OK;
}

// For example, 10000 bytes with a 100-byte header and 16-bit stereo samples leave 9900 data bytes,
// which at 4 bytes a frame is 2475 frames.
void RawFileParser::Recompute() {
  // The sum is made in 64 bits so that two large 32-bit sizes can't wrap. A header and footer that
  // cover the whole file leave no data instead of a huge unsigned difference.
  const uint64_t skipped = static_cast<uint64_t>(layout_.headerSize) + layout_.footerSize;
  const uint64_t data = fileSize_ > skipped ? fileSize_ - skipped : 0;
  dataStart_ = layout_.headerSize;
  // The data size is a 32-bit field, so longer data is cut to its limit, and the frame count below
  // follows the cut size.
  dataSize_ = static_cast<uint32_t>(std::min<uint64_t>(data, 0xFFFFFFFFu));
  const raw::Layout sample{tag_, layout_.bits, layout_.dataType, layout_.orderType};
  const uint32_t frameBytes = sample.StorageBytes() * std::max<uint16_t>(layout_.channels, 1);
  frames_ = frameBytes ? dataSize_ / frameBytes : 0;
  const bool companded = sample.Companded();
  // Companded samples keep their own tag and are described as 8 bits whatever the layout says. Of
  // the rest, 32-bit samples that aren't integers get tag 3, float, and others tag 1, PCM.
  const WORD tag = companded ? tag_ : layout_.bits == 32 && !sample.Integer32() ? 3 : 1;
  format_ = FormatRecord(tag, layout_.channels, layout_.rate, companded ? 8 : layout_.bits, sample.StorageBytes());
}

// Without a manager or profile the layout keeps its defaults and the tag stays 0, which later
// counts as PCM.
RawStreamReader::RawStreamReader() {
  OutputDebugStringA("CVsSSRawReader Construct!!\n");
  IStreamManager* manager = ModuleState().manager;
  IStreamProfile* profile = nullptr;
  if (!manager || FAILED(manager->GetProfile(&profile)) || !profile) return;
  profile->OpenSection("RawWriter", 0);
  BYTE stored[64] = {};
  DWORD size = sizeof(stored);
  const DWORD got = profile->GetBinary("RawType", stored, &size);
  layout_.dataType = static_cast<uint16_t>(profile->GetInt("RawDataType", 0));
  layout_.orderType = static_cast<uint16_t>(profile->GetInt("RawOrderType", 0));
  layout_.headerSize = static_cast<uint32_t>(profile->GetInt("RawHeader", 0));
  layout_.footerSize = static_cast<uint32_t>(profile->GetInt("RawFooter", 0));
  profile->CloseSection();
  profile->Release();
  // Fewer than 16 bytes can't hold the basic wave format fields. Zero fields are passed over one
  // by one, so a partly filled block still leaves usable defaults, and the tag is believed only
  // when there is a rate beside it.
  if (got >= 16) {
    const WaveFormat format = WaveFormat::FromBytes(stored, got);
    if (format.Channels()) layout_.channels = format.Channels();
    if (format.SamplesPerSec()) layout_.rate = format.SamplesPerSec();
    if (format.BitsPerSample()) layout_.bits = format.BitsPerSample();
    if (format.SamplesPerSec()) tag_ = format.FormatTag();
  }
  // A layout the conversion can't read falls back to 16-bit PCM.
  if (layout_.bits != 8 && layout_.bits != 16 && layout_.bits != 24 && layout_.bits != 32) layout_.bits = 16;
  // Values out of range are replaced, not clamped: 40 channels become 2, not 32.
  if (layout_.channels > 32) layout_.channels = 2;
  if (layout_.rate > kMaxSampleRate) layout_.rate = 44100;
}

// The casts choose which of the several interface bases the caller receives; a bare this would be
// ambiguous as an IStreamObject.
IStreamObject* RawStreamReader::FindInterface(const StreamId& id) {
  if (id == kInterfaceRawFormatDialog) return static_cast<IRawFormatDialog*>(this);
  if (id == kInterfaceRawWriterSettings) return static_cast<IRawWriterSettings*>(this);
  return DecodingReader::FindInterface(id);
}

HRESULT RawStreamReader::AttachFile(const char* path) {
  OutputDebugStringA("CVsSSRawReader::AttachFile\n");
  // Kept for ApplyLayout, which attaches the same file again. A null path is stored as empty, and
  // ApplyLayout refuses that.
  path_ = path ? path : "";
  if (tag_ == 0) tag_ = 1;
  return DecodingReader::AttachFile(path);
}

HRESULT RawStreamReader::CreateParser(const char* path, StreamRef<IStreamFile>* parser) {
  StreamRef<IStreamFile> file = CreateStream<IStreamFile>(kClassRawFile);
  if (!file) return E_FAIL;
  file->SetFileName(path);
  StreamRef<IStreamFile> created = CreateStream<IStreamFile>(kClassRawParser);
  if (!created) return E_FAIL;
  // The cast holds because this class id is registered for RawFileParser. The layout goes in
  // before Attach since the parser's sizes and format are derived from it.
  auto* rawParser = static_cast<RawFileParser*>(created.Get());
  rawParser->SetLayout(layout_, tag_);
  HRESULT attached;
  // An exception from the parser becomes an ordinary result code here, and the caller's reference
  // is written only after success.
  try {
    attached = rawParser->Attach(file.Get());
  } catch (const CVsSSException& failure) {
    attached = failure.Code();
  }
  if (FAILED(attached)) return attached;
  *parser = created;
  return S_OK;
}

std::vector<BYTE> RawStreamReader::ParserFormat() { return static_cast<RawFileParser*>(Parser())->Format(); }

// The width comes from the conversion, not from the layout, since it describes the samples after
// decoding. Only 32-bit samples that aren't integers are announced as float.
HRESULT RawStreamReader::DecodedFormat(WaveFormat* decoded) {
  const int bits = raw::DecodedBits(SampleLayout());
  if (bits == 32 && !SampleLayout().Integer32()) {
    decoded->SetFloat32(layout_.rate, layout_.channels);
  } else {
    decoded->SetPcm(layout_.rate, static_cast<WORD>(bits), layout_.channels);
  }
  return S_OK;
}

DWORD RawStreamReader::FileBytesFor(DWORD frames) const { return frames * FrameBytes(); }

size_t RawStreamReader::DecodeBlock(const uint8_t* in, size_t bytes, uint8_t* out) {
  // A partial frame at the end of the block is left out: with 4-byte frames, 1003 bytes decode as
  // 1000.
  return raw::Decode(SampleLayout(), in, bytes - bytes % FrameBytes(), out);
}

// Counts whole frames only, then converts them by the decoded format; a frame has the same length
// in time before and after decoding.
HRESULT RawStreamReader::CodedDuration(StreamPosition* duration) {
  const StreamPosition frames{kUnitFrames, static_cast<int64_t>(FrameBytes() ? DataSize() / FrameBytes() : 0)};
  const StreamFormatBlock block = BlockOf(Decoded());
  return ConvertStreamPosition(duration, &frames, block.Get());
}

// The request is turned into frames first, so the byte offset is a multiple of the frame size
// unless the end of the data limits it. Negative positions go to the start. With 9900 data bytes
// and 4-byte frames, frame 3000 would be byte 12000 and is limited to 9900.
void RawStreamReader::CodedSeek(const StreamPosition& request) {
  const StreamFormatBlock block = BlockOf(Decoded());
  StreamPosition frames{kUnitFrames, 0};
  ConvertStreamPosition(&frames, &request, block.Get());
  const uint64_t wanted = static_cast<uint64_t>(std::max<int64_t>(frames.value, 0));
  const uint64_t offset = std::min<uint64_t>(wanted * FrameBytes(), DataSize());
  Parser()->Seek(static_cast<int64_t>(offset), 0);
  // The position is taken from the limited offset, not from the request, so that it matches where
  // the parser stands.
  SetPositionFrames(FrameBytes() ? offset / FrameBytes() : 0);
}

std::string RawStreamReader::FormatNameText() {
  const raw::Words words = RawReaderWords();
  const char* channel = layout_.channels == 2 ? words.stereo : layout_.channels == 6 ? words.surround : words.mono;
  char text[128];
  // Gives, for example, "44100Hz 16bits stereo"; a long translated word is cut at the buffer's
  // end.
  std::snprintf(text, sizeof(text), "%uHz %ubits %s", static_cast<unsigned>(layout_.rate),
                static_cast<unsigned>(layout_.bits), channel);
  return text;
}

// The logic works on the reader's own layout and tag, so its OK changes them directly and it must
// not outlive the reader.
raw::LayoutDialog RawStreamReader::OpenLayoutDialog() {
  if (tag_ == 0) tag_ = 1;
  raw::LayoutDialog dialog(layout_, tag_, ModuleState().hostFlags, RawReaderWords());
  dialog.Open();
  return dialog;
}

namespace {

constexpr int kLayoutDialog = 2602;
// The order is that of the entries in colours_.value, since the index found here is used there.
constexpr const char* kColourKeys[4] = {attribute_keys::kDlgBackColor, attribute_keys::kDlgTextColor,
                                        attribute_keys::kCtrlBackColor, attribute_keys::kCtrlTextColor};

}  // namespace

HRESULT RawStreamReader::SetAttribute(const char* key, DWORD type, const void* value, LONG size) {
  const HRESULT passed = DecodingReader::SetAttribute(key, type, value, size);
  // The keys below are tried only after the base class has refused the key.
  if (passed >= 0) return passed;
  for (int i = 0; key && i < 4; ++i) {
    if (std::strcmp(key, kColourKeys[i]) != 0) continue;
    if (type != kAttributeInt || !value) return E_FAIL;
    std::memcpy(&colours_.value[i], value, sizeof(DWORD));
    return S_OK;
  }
  return E_FAIL;
}

LONG RawStreamReader::ShowFormatDialog(HWND__* parent) {
  // Without a file format yet, the one AttachFile would make.
  raw::LayoutDialog logic = OpenLayoutDialog();
  // Points to a local, so it is valid only while the modal loop runs and is cleared right after
  // it.
  shown_ = &logic;
  const INT_PTR result =
      page_dialog::RunModuleDialog(kLayoutDialog, parent, &RawStreamReader::DialogProc, reinterpret_cast<LPARAM>(this));
  shown_ = nullptr;
  // Negative results are failures and go to the caller unchanged; other results than OK count as
  // Cancel.
  if (result != 1) return result < 0 ? static_cast<LONG>(result) : 2;
  // OK stored the controls into the layout; a parser reads the file with it from now on.
  if (Parser()) ApplyLayout();
  return 1;
}

INT_PTR RawStreamReader::DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    SetWindowLongPtr(dialog, DWLP_USER, lParam);
    auto* reader = reinterpret_cast<RawStreamReader*>(lParam);
    raw::ShowLayout(dialog, reader->shown_->Controls());
    return TRUE;
  }
  auto* reader = reinterpret_cast<RawStreamReader*>(GetWindowLongPtr(dialog, DWLP_USER));
  // Messages that arrive before WM_INITDIALOG has stored the reader find none here and get the
  // default handling.
  if (!reader || !reader->shown_) return 0;
  if (page_dialog::IsColourMessage(message)) {
    return page_dialog::AnswerColour(reader->colours_, reader->brush_, message, wParam);
  }
  if (message != WM_COMMAND) return 0;
  raw::LayoutDialog& logic = *reader->shown_;
  const int id = LOWORD(wParam);
  const int code = HIWORD(wParam);
  if (id == raw::kRateBox && code == CBN_KILLFOCUS) {
    // Only leaving the box limits the rate; OK reads the text as it stands.
    raw::ReadLayout(dialog, logic.Controls());
    // Typing 300000 gives 192,000Hz and 500 gives 2,000Hz. Only the rate box is written back.
    logic.RateBoxLeft();
    SetDlgItemText(dialog, raw::kRateBox, logic.Controls().rateText.c_str());
    return TRUE;
  }
  if (raw::IsFormatButton(id) && code == BN_CLICKED) {
    logic.Controls().ChooseFormat(static_cast<raw::FormatButton>(id));
    // The choice decides which groups apply: 24 bits leave only the byte order enabled, 8 bits
    // only the data type.
    raw::ShowGroups(dialog, logic.Controls());
    return TRUE;
  }
  if (id == IDOK && code == BN_CLICKED) {
    // The controls must be read before Ok, which stores what was read. The value given to
    // EndDialog is what ShowFormatDialog receives as its result.
    raw::ReadLayout(dialog, logic.Controls());
    EndDialog(dialog, logic.Ok());
    return TRUE;
  }
  if (id == IDCANCEL && code == BN_CLICKED) {
    EndDialog(dialog, logic.Cancel());
    return TRUE;
  }
  return 0;
}

HRESULT RawStreamReader::ApplyLayout() {
  if (!Parser() || path_.empty()) return E_FAIL;
  // Attaching again builds a new parser with the current layout. The base method is called
  // directly because path_ already holds the path.
  return DecodingReader::AttachFile(path_.c_str());
}

// Everything is read into locals and checked before the reader's layout changes, so a refused
// container leaves the reader as it was.
HRESULT RawStreamReader::ApplyWriterSettings(IStreamObject* settings) {
  if (!settings) return E_FAIL;
  StreamRef<IStreamObject> container = QueryStream<IStreamObject>(settings, kClassRawWriterSettings);
  if (!container) return E_FAIL;
  StreamRef<IStreamAttributes> attributes = QueryStream<IStreamAttributes>(container.Get(), kInterfaceAttributes);
  if (!attributes) return -1;
  BYTE format[18] = {};
  LONG size = sizeof(format);
  DWORD header = 0, footer = 0, dataType = 0, orderType = 0;
  LONG four = 4;
  if (FAILED(attributes->GetAttribute("RAW_Format", kAttributeBytes, format, &size)) ||
      FAILED(attributes->GetAttribute("RAW_HeaderSize", kAttributeInt, &header, &four)) ||
      FAILED(attributes->GetAttribute("RAW_FooterSize", kAttributeInt, &footer, &four)) ||
      FAILED(attributes->GetAttribute("RAW_DataType", kAttributeInt, &dataType, &four)) ||
      FAILED(attributes->GetAttribute("RAW_OrderType", kAttributeInt, &orderType, &four))) {
    return -1;
  }
  if (!Parser()) {
    OutputDebugStringA("m_pFile = NULL in VsSSRawReader\n");
    return E_FAIL;
  }
  const WaveFormat wave = WaveFormat::FromBytes(format, sizeof(format));
  raw::RawLayout layout = layout_;
  layout.channels = wave.Channels();
  layout.rate = wave.SamplesPerSec();
  layout.bits = wave.BitsPerSample();
  layout.headerSize = header;
  layout.footerSize = footer;
  layout.dataType = static_cast<uint16_t>(dataType);
  layout.orderType = static_cast<uint16_t>(orderType);
  // A layout the conversion can't read is refused rather than read as noise.
  if (layout.channels == 0 || layout.channels > 32 || layout.rate == 0 ||
      (layout.bits != 8 && layout.bits != 16 && layout.bits != 24 && layout.bits != 32)) {
    return E_INVALIDARG;
  }
  if (layout.rate > kMaxSampleRate) return VLS_E_UNSUPPORTED_FORMAT;
  layout_ = layout;
  // The container's tag tells A-law and µ-law apart, and 32-bit integers (PCM) from float.
  const WORD tag = wave.FormatTag();
  // Other tags leave the current one in place. With the µ-law tag the 16 bits in a container don't
  // matter: 10000 bytes with a 44-byte header in mono give 9956 one-byte frames.
  if (tag == raw::kTagAlaw || tag == raw::kTagMulaw || tag == raw::kTagPcm || tag == raw::kTagFloat ||
      tag == raw::kTagExtensible) {
    tag_ = tag;
  }
  return ApplyLayout();
}

HRESULT RawStreamReader::CreateWriterSettings(IStreamObject** out) {
  if (!out) return E_POINTER;
  StreamRef<IStreamObject> container = CreateStream<IStreamObject>(kClassRawWriterSettings);
  if (!container) return -1;
  StreamRef<IStreamAttributes> attributes = QueryStream<IStreamAttributes>(container.Get(), kInterfaceAttributes);
  WaveFormat format;
  format.SetPcm(layout_.rate, layout_.bits, layout_.channels);
  // Set after SetPcm, which fills in the PCM tag itself.
  format.SetFormatTag(tag_ ? tag_ : 1);
  // Widened to DWORD because each attribute is stored as 4 bytes; the order must match that of the
  // keys below.
  const DWORD values[4] = {layout_.headerSize, layout_.footerSize, layout_.dataType, layout_.orderType};
  const char* keys[4] = {"RAW_HeaderSize", "RAW_FooterSize", "RAW_DataType", "RAW_OrderType"};
  if (!attributes || FAILED(attributes->SetAttribute("RAW_Format", kAttributeBytes, format.Bytes(), 18))) return -1;
  for (int i = 0; i < 4; ++i) {
    if (FAILED(attributes->SetAttribute(keys[i], kAttributeInt, &values[i], 4))) return -1;
  }
  *out = container.Detach();
  return S_OK;
}
