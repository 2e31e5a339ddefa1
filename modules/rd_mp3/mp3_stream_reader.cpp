/*
 * Reads MP3 sound from plain files or RIFF wrappers and delivers 16-bit PCM. CreateParser picks
 * the file object, ParserFormat finds the first frame and counts the frames, and OpenDecoder
 * decodes a first piece to settle the output format. Decode then takes PCM from a
 * ParallelFrameDecoder, tried only when reading begins at the file's start, or from ReadPcm, which
 * feeds decoder_ block by block. CodedSeek moves the file, and DecoderSeeked must follow it to
 * drop buffered data. info_ carries the stream's values to the texts, attributes and writer
 * settings.
 */
#include "modules/rd_mp3/mp3_stream_reader.h"

#include <sched.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "common/results.h"
#include "common/stream/id3_tag_interface.h"
#include "common/stream/riff_file_interface.h"
#include "common/stream/stream_profile.h"
#include "common/stream/wave_file_reader_interface.h"
#include "common/wave/stream_position.h"
#include "kernel/byte_reader.h"
#include "kernel/mmio.h"
#include "common/mpeg/mpeg_frame_header.h"

namespace mp3_text {
namespace {
LocalizedString filter(1801, "MPEG Audio Layer-3/mp3PRO Files (*.mp3;*.rmp)");
LocalizedString version(1802, "Version");
LocalizedString format(1803, "Format");
LocalizedString copyright(1804, "Copyright");
LocalizedString original(1805, "Original");
LocalizedString yes(7, "Yes");
LocalizedString no(8, "No");
LocalizedString otherVersion(9, "");
LocalizedString stereo(1806, "Stereo");
LocalizedString jointStereo(1807, "Joint Stereo");
LocalizedString dualChannel(1808, "Dual Channel");
LocalizedString singleChannel(1809, "Single Channel");
// The order matters: FileInfoText takes its labels by index (1 version, 5 yes, 6 no) and
// ChannelModeText counts back four from the end, so a new string must neither shift these nor
// follow the channel modes.
LocalizedString* const all[] = {&filter, &version, &format, &copyright, &original, &yes, &no, &otherVersion,
                                &stereo, &jointStereo, &dualChannel, &singleChannel};
}  // namespace

LocalizedString& Filter() { return filter; }
LocalizedString* const* All(size_t* count) {
  *count = std::size(all);
  return all;
}
}  // namespace mp3_text

namespace {

constexpr char kMp3FileFormat[] = "MP3FileFormat";
constexpr char kMp3ProEnable[] = "MP3PROEnable";
constexpr WORD kTagMpegLayer3 = 0x55;
constexpr WORD kTagMpeg = 0x50;

StreamPosition Position(DWORD unit, int64_t value = 0) {
  StreamPosition position;
  position.unit = unit;
  position.value = value;
  return position;
}

std::string Printed(const char* pattern, auto... values) {
  char text[512];
  std::snprintf(text, sizeof(text), pattern, values...);
  return text;
}

// Reads a file object through a read-ahead buffer. A seek that stays inside the buffered bytes
// only moves the cursor, so a scan that steps back over a rejected candidate costs nothing.
class BufferedFileReader {
 public:
  // The buffer starts at the file's current position. From then on the file must not be moved from
  // outside, as Refill reads on from wherever it stands.
  BufferedFileReader(IStreamFile& file, DWORD size) : file_(file), buffer_(size) { start_ = file_.Tell(); }

  bool Byte(BYTE* value) {
    if (cursor_ == filled_ && !Refill()) return false;
    *value = buffer_[cursor_++];
    return true;
  }
  // Four bytes, most significant first.
  bool Word(uint32_t* value) {
    uint32_t word = 0;
    for (int i = 0; i < 4; ++i) {
      BYTE b = 0;
      if (!Byte(&b)) return false;
      word = word << 8 | b;
    }
    *value = word;
    return true;
  }
  uint64_t Position() const { return start_ + cursor_; }
  void Seek(uint64_t position) {
    // The end of the buffered bytes counts as inside: the next Byte refills from the file, which
    // already stands there. With start_ 4096 and filled_ 1024, positions 4096 to 5120 need no file
    // seek.
    if (position >= start_ && position <= start_ + filled_) {
      cursor_ = static_cast<DWORD>(position - start_);
      return;
    }
    file_.Seek(static_cast<int64_t>(position), 0);
    start_ = position;
    cursor_ = filled_ = 0;
  }

 private:
  // start_ moves past the old bytes before they are dropped, so Position() stays the same over a
  // refill. A failed or empty read leaves the buffer empty.
  bool Refill() {
    start_ += filled_;
    cursor_ = filled_ = 0;
    const LONG got = file_.Read(buffer_.data(), static_cast<DWORD>(buffer_.size()));
    filled_ = got > 0 ? static_cast<DWORD>(got) : 0;
    return filled_ > 0;
  }

  IStreamFile& file_;
  std::vector<BYTE> buffer_;
  uint64_t start_ = 0;  // the file position of the buffer's first byte
  DWORD cursor_ = 0;
  DWORD filled_ = 0;
};

}  // namespace

Mp3StreamReader::Mp3StreamReader() {
  IStreamProfile* profile = nullptr;
  if (IStreamManager* manager = ModuleState().manager; manager && SUCCEEDED(manager->GetProfile(&profile)) && profile) {
    profile->OpenSection("Mp3Reader", 0);
    quality_ = profile->GetInt("Quality", 0);
    profile->CloseSection();
    profile->Release();
  }
  const uint32_t status = decoder_.Create();
  // Severities 2 and 3 stop the construction: kDecodeError is 0xC1010004, whose two top bits give
  // 3.
  if ((status >> 30) >= 2) throw CVsSSException(static_cast<HRESULT>(status));
}

IStreamObject* Mp3StreamReader::FindInterface(const StreamId& id) {
  if (id == kClassMp3ProReader) return static_cast<IStreamReader*>(this);
  return StreamReaderBase::FindInterface(id);
}

// Chooses by the first 12 bytes: "RIFF" with "WAVE" or "RMP3" at offset 8 goes through the wave
// file reader, a file without "RIFF" is taken as plain MP3 behind the tag reader. info_ is cleared
// first so that no value of an earlier file remains.
HRESULT Mp3StreamReader::CreateParser(const char* path, StreamRef<IStreamFile>* parser) {
  opened_ = false;
  info_ = Mp3StreamInfo();
  StreamRef<IStreamFile> raw = CreateStream<IStreamFile>(kClassRawFile);
  if (!raw) return E_FAIL;
  raw->SetFileName(path);
  raw->Open(kStreamFileRead);
  BYTE head[12] = {};
  const LONG got = raw->Read(head, sizeof(head));
  if (got >= 4 && std::memcmp(head, "RIFF", 4) == 0) {
    raw->Close();
    raw.Reset();
    // Other forms are refused here, before the wave file reader gives its own refusal for them.
    if (got < 12 || (std::memcmp(head + 8, "WAVE", 4) != 0 && std::memcmp(head + 8, "RMP3", 4) != 0)) {
      return VLS_E_UNSUPPORTED_FORMAT;
    }
    StreamRef<IRiffFile> riff = CreateStream<IRiffFile>(kClassRiffFile);
    if (!riff) return E_FAIL;
    riff->SetFileName(path);
    StreamRef<IWaveFileReader> wave = CreateStream<IWaveFileReader>(kClassWaveFileReader);
    if (!wave) return E_FAIL;
    const LONG attached = wave->Attach(riff.Get());
    if (FAILED(attached)) return attached;
    const BYTE* format = wave->GetFormat();
    const WORD tag = format ? vs::kernel::ByteReader({format, 2}).U16At(0) : 0;
    // A WAVE form counts only with format tag 0x55 or 0x50, so PCM waves are refused. An RMP3 form
    // is taken whatever its tag, and a missing format reads as tag 0.
    if (wave->GetFormType() == mmioFOURCC('W', 'A', 'V', 'E') && (tag == kTagMpegLayer3 || tag == kTagMpeg)) {
      fileKind_ = kWaveMp3;
    } else if (wave->GetFormType() == mmioFOURCC('R', 'M', 'P', '3')) {
      fileKind_ = kRiffMp3;
    } else {
      return VLS_E_UNSUPPORTED_FORMAT;
    }
    *parser = StreamRef<IStreamFile>(static_cast<IStreamFile*>(wave.Detach()));
    return S_OK;
  }
  // The tag reader reads through the file opened for the probe, and hands it over open.
  StreamRef<IId3FileReader> id3 = CreateStream<IId3FileReader>(kClassId3FileReader);
  if (!id3) return E_FAIL;
  const LONG attached = id3->Attach(raw.Get());
  if (FAILED(attached)) return attached;
  fileKind_ = kPlain;
  *parser = StreamRef<IStreamFile>(static_cast<IStreamFile*>(id3.Detach()));
  return S_OK;
}

// Finds the first frame by asking for three headers in a row, each at the place the one before it
// points to. With lengths of 417, a candidate at 1000 needs headers at 1417 and 1834. A file with
// fewer than three frames therefore gives false.
bool Mp3StreamReader::ScanFrames() {
  IStreamFile& file = *Parser();
  BufferedFileReader reader(file, kScanBuffer);
  for (;;) {
    BYTE b = 0;
    do {
      if (!reader.Byte(&b)) return false;
    } while (b != 0xFF);
    if (!reader.Byte(&b)) return false;
    if ((b & 0xE0) == 0) continue;
    const uint64_t resume = reader.Position();
    uint32_t rest = 0;
    BYTE low[2] = {};
    if (!reader.Byte(&low[0]) || !reader.Byte(&low[1])) return false;
    rest = 0xFF000000u | static_cast<uint32_t>(b) << 16 | low[0] << 8 | low[1];
    MpegFrameHeader headers[3] = {MpegFrameHeader(rest), MpegFrameHeader(), MpegFrameHeader()};
    bool valid = headers[0].IsValid();
    uint64_t at = resume - 2;
    for (int i = 1; valid && i < 3; ++i) {
      at += static_cast<uint64_t>(headers[i - 1].Length());
      reader.Seek(at);
      valid = reader.Word(&headers[i].bits) && headers[i].IsValid();
    }
    if (!valid) {
      reader.Seek(resume);
      continue;
    }
    firstFrame_ = resume - 2;
    reader.Seek(firstFrame_);
    // The buffered reader has read ahead, so the file itself is put back on the first frame;
    // ParserFormat reads its probe bytes from there.
    file.Seek(static_cast<int64_t>(firstFrame_), 0);
    // The flags are those of the third header. The protection bit is turned round because a clear
    // bit in an MPEG header means that a CRC is present.
    const uint32_t third = headers[2].bits;
    info_.protection = (third >> 16) & 1 ? 0 : 1;
    info_.privateBit = (third >> 8) & 1;
    info_.channelMode = (third >> 6) & 3;
    info_.modeExtension = (third >> 4) & 3;
    info_.copyright = (third >> 3) & 1;
    info_.originalCopy = (third >> 2) & 1;
    info_.paddingBit = (third >> 9) & 1;
    info_.emphasis = third & 3;
    return true;
  }
}

// Walks the headers from firstFrame_ on, adds up the sample frames and lists each frame's offset
// in frames_ for the parallel decoder. The file position is restored at the end. Ten frames of
// 1152 samples give 11520, or 10368 when the first is a tag frame.
uint64_t Mp3StreamReader::CountDecodedFrames() {
  IStreamFile& file = *Parser();
  const uint64_t back = file.Tell();
  const uint64_t size = file.GetSize();
  BufferedFileReader reader(file, kScanBuffer);
  reader.Seek(firstFrame_);
  uint64_t frames = 0;
  const VbrHeaderProbe::Header* probed = probe_.GetHeader();
  frames_ = ParallelFrameDecoder::Stream();
  frames_.end = size;
  frames_.firstIsTag = probed && probed->tagFrame;
  uniformFrames_ = true;
  MpegFrameHeader firstHeader;
  uint64_t at = firstFrame_;
  for (;;) {
    uint32_t bits = 0;
    if (!reader.Word(&bits)) break;
    const MpegFrameHeader header(bits);
    // A header that is none ends the sound: tags, or what a cut left of the last frame.
    if (!header.IsValid() || at + static_cast<uint64_t>(header.Length()) > size) break;
    if (frames_.frames.empty()) {
      firstHeader = header;
      mpeg1Stereo_ = header.Version() == 0 && header.Channels() == 2;
      frames_.frameBytes = static_cast<DWORD>(header.SamplesPerFrame() * header.Channels() * 2);
    } else if (header.SampleRate() != firstHeader.SampleRate() || header.Channels() != firstHeader.Channels() ||
               header.Layer() != firstHeader.Layer()) {
      // Bitrate isn't compared, so a VBR stream can still be uniform. A change of rate, channels
      // or layer rules out the parallel decoder, since frameBytes is taken from the first frame
      // alone.
      uniformFrames_ = false;
    }
    if (!(frames_.frames.empty() && frames_.firstIsTag)) frames += static_cast<uint64_t>(header.SamplesPerFrame());
    frames_.frames.push_back(at);
    at += static_cast<uint64_t>(header.Length());
    reader.Seek(at);
  }
  // The closing entry marks where the last frame ends, so the list is one longer than the number
  // of frames; MakeParallelDecoder takes that one off.
  frames_.frames.push_back(at);
  file.Seek(static_cast<int64_t>(back), 0);
  return frames;
}

std::vector<BYTE> Mp3StreamReader::ParserFormat() {
  IStreamFile& file = *Parser();
  if (!ScanFrames()) throw CVsSSException(VLS_E_UNSUPPORTED_FORMAT);
  std::vector<BYTE> probeBytes(kProbeBytes);
  const LONG got = file.Read(probeBytes.data(), kProbeBytes);
  const uint64_t size = file.GetSize();
  // ScanFrames must have run before this: it sets firstFrame_ and leaves the file there. The probe
  // gets the size from that frame on, so leading tags don't count as sound.
  if (got <= 0 || !probe_.Parse(probeBytes.data(), static_cast<size_t>(got), size > firstFrame_ ? size - firstFrame_ : 0)) {
    throw CVsSSException(VLS_E_UNSUPPORTED_FORMAT);
  }
  file.Seek(0, 0);
  const VbrHeaderProbe::Header& header = *probe_.GetHeader();
  info_.averageBitrate = info_.bitrate = header.bitrate;
  info_.channels = header.channels;
  info_.sampleRate = header.sampleRate;
  info_.durationMs = header.durationMs;
  info_.isVbr = header.vbr;
  info_.probeFlag = header.flag;
  info_.hasSeekTable = header.hasSeekTable;
  cutShort_ = header.cutShort;
  if (info_.bitrate <= 0 || info_.sampleRate <= 0) throw CVsSSException(VLS_E_UNSUPPORTED_FORMAT);
  decodedFrames_ = CountDecodedFrames();
  // The file's own format as a coded wave format, for the checks every reader makes.
  WaveFormat coded;
  coded.SetFormatTag(kTagMpegLayer3);
  coded.SetChannels(static_cast<WORD>(info_.channels));
  coded.SetSamplesPerSec(static_cast<DWORD>(info_.sampleRate));
  coded.SetAvgBytesPerSec(static_cast<DWORD>(info_.bitrate / 8));
  coded.SetBlockAlign(1);
  return std::vector<BYTE>(coded.Bytes(), coded.Bytes() + 18);
}

void Mp3StreamReader::EmptyBuffers() { inPos_ = inLeft_ = outPos_ = outLeft_ = 0; }

HRESULT Mp3StreamReader::OpenDecoder(WaveFormat* decoded) {
  opened_ = false;
  EmptyBuffers();
  decoder_.Reset();
  frameCount_ = 0;
  BYTE scratch[2048];
  DWORD produced = 0;
  if (FAILED(ReadPcm(scratch, sizeof(scratch), &produced)) || produced == 0) return VLS_E_UNSUPPORTED_FORMAT;
  const Mp3Decoder::StreamInfo* stream = decoder_.GetStreamInfo();
  if (!stream) {
    Parser()->Seek(0, 0);
    return VLS_E_UNSUPPORTED_FORMAT;
  }
  // A zero among the values durations and seeks divide by makes the stream unusable.
  if (stream->bitrate <= 0 || info_.bitrate <= 0 || stream->sampleRate <= 0 || stream->channels < 1 ||
      stream->channels > 2) {
    return VLS_E_UNSUPPORTED_FORMAT;
  }
  info_.layer = stream->layer;
  info_.version = stream->version;
  // timeScale and bytesPerSecond_ belong together: both follow the bitrate of the frame just
  // decoded, so their quotient is the average in bytes per millisecond. A frame at 64000 in a file
  // averaging 128000 gives 500 and 8000, that is 16 bytes per ms.
  info_.timeScale = static_cast<float>(stream->bitrate * 1000.0 / info_.bitrate);
  info_.isMp3Pro = stream->mp3Pro ? 1 : 0;
  info_.channels = stream->channels;
  info_.sampleRate = stream->sampleRate;
  decoded->SetPcm(static_cast<DWORD>(stream->sampleRate), static_cast<WORD>(stream->bitsPerSample),
                  static_cast<WORD>(stream->channels));
  bytesPerSecond_ = stream->bitrate / 8;
  if (bytesPerSecond_ <= 0 || !(info_.timeScale > 0)) return VLS_E_UNSUPPORTED_FORMAT;
  opened_ = true;
  return S_OK;
}

// Each turn of the loop does the first thing that is possible: hand out what outBuf_ holds, or
// else read a block once the last one is used up, feed it and decode. PCM that doesn't fit the
// request waits in outBuf_ for the next call.
HRESULT Mp3StreamReader::ReadPcm(BYTE* destination, DWORD length, DWORD* produced) {
  *produced = 0;
  IStreamFile* file = Parser();
  if (!file) return E_FAIL;
  // Input is fed only while the decoder holds less than this: a stream of tiny frames can't make
  // it buffer the whole file.
  constexpr DWORD kMostBuffered = 16384;
  while (length > 0) {
    if (outLeft_ > 0) {
      const DWORD take = std::min(length, outLeft_);
      std::memcpy(destination, outBuf_ + outPos_, take);
      destination += take;
      length -= take;
      outPos_ += take;
      outLeft_ -= take;
      *produced += take;
      continue;
    }
    if (inLeft_ == 0 && !decoder_.IsEndOfStream() && decoder_.BufferedBytes() < kMostBuffered) {
      const LONG got = file->Read(inBuf_, kInputBlock);
      const DWORD read = got > 0 ? static_cast<DWORD>(got) : 0;
      // A short block is taken as the end of the file. Without this mark Decode would keep
      // answering kNoSync to a remnant that is no frame, and the loop would not end.
      if (read < kInputBlock) decoder_.SetEndOfStream();
      if (read > 0) {
        inPos_ = 0;
        inLeft_ = read;
      }
    }
    if (inLeft_ > 0) {
      const DWORD taken = decoder_.Fill(inBuf_ + inPos_, inLeft_);
      if (decoder_.BufferedBytes() == 0) return E_FAIL;
      inLeft_ -= taken;
      inPos_ += taken;
    }
    outLeft_ = 0;
    if (decoder_.BufferedBytes() > 0) {
      const uint32_t status = decoder_.Decode(outBuf_, kOutputBlock, &outLeft_);
      // kNoSync has severity 2, so IsError wouldn't catch it; the loop goes round to feed more
      // input.
      if (Mp3Decoder::IsNoSync(status) && outLeft_ == 0) continue;
      if (Mp3Decoder::IsError(status)) return static_cast<HRESULT>(status);
      outPos_ = 0;
    }
    if (outLeft_ > 0) {
      // Without a seek table the averages come from the sound itself, as a running mean over the
      // decoded pieces. With n 3, a mean of 16000 and a new value of 20000 the result is (3 *
      // 16000 + 20000) / 4 = 17000. At n 0 the earlier values drop out.
      if (info_.isVbr && !info_.hasSeekTable) {
        if (const Mp3Decoder::StreamInfo* stream = decoder_.GetStreamInfo(); stream && stream->bitrate > 0) {
          std::lock_guard<std::mutex> hold(averages_);
          const double n = frameCount_;
          info_.timeScale = static_cast<float>((n * info_.timeScale + stream->frameTime) / (n + 1));
          bytesPerSecond_ = (n * bytesPerSecond_ + stream->bitrate / 8.0) / (n + 1);
          info_.averageBitrate = static_cast<int>(bytesPerSecond_ * (1000.0 / info_.timeScale) * 8.0);
          ++frameCount_;
        }
      }
      continue;
    }
    // No output is left to come. A partly filled destination is still a success; the next call
    // reports the end as E_FAIL, which ThrowIfDecoderFailed lets pass.
    return *produced > 0 ? S_OK : E_FAIL;
  }
  return S_OK;
}

// Returns null where the stream doesn't suit the parallel decoder or there is too little to share
// out, below 512 frames; Decode then stays with ReadPcm.
std::unique_ptr<ParallelFrameDecoder> Mp3StreamReader::MakeParallelDecoder() {
  // About 7 s of sound a range: the lead-in of each costs a few frames.
  constexpr size_t kRangeFrames = 256;
  constexpr unsigned kMostWorkers = 4;
  const size_t frames = frames_.frames.empty() ? 0 : frames_.frames.size() - 1;
  // Without a table of contents the VBR averages follow the one decoder frame by frame.
  if (!uniformFrames_ || !mpeg1Stereo_ || frames < 2 * kRangeFrames ||
      (info_.isVbr && !info_.hasSeekTable)) {
    return nullptr;
  }
  cpu_set_t cpus;
  // If the affinity can't be read, one processor is assumed, which ends in null. Eight usable
  // processors give 4 workers, four give 3, and two give 1, which is too few.
  const int usable = sched_getaffinity(0, sizeof(cpus), &cpus) == 0 ? CPU_COUNT(&cpus) : 1;
  // One processor stays with the caller, which takes the sound on.
  const unsigned workers = static_cast<unsigned>(std::min<int>(usable - 1, kMostWorkers));
  if (workers < 2) return nullptr;
  IStreamFile* file = Parser();
  // The source holds a bare pointer and moves the parser's file position, so the file must outlive
  // the decoder. A short read cuts bytes to what came, and a failed one leaves it empty.
  auto source = [file](uint64_t offset, size_t length, std::vector<BYTE>* bytes) {
    bytes->resize(length);
    file->Seek(static_cast<int64_t>(offset), 0);
    const LONG got = length > 0 ? file->Read(bytes->data(), static_cast<DWORD>(length)) : 0;
    bytes->resize(got > 0 ? static_cast<size_t>(got) : 0);
  };
  return std::make_unique<ParallelFrameDecoder>(frames_, source, kRangeFrames, workers);
}

// Brings decoder_ to a place in the sound by decoding from the start of the file and throwing away
// skip bytes of PCM. If the data ends before that, ReadPcm's E_FAIL ends the loop and is returned.
HRESULT Mp3StreamReader::RestartSequential(uint64_t skip) {
  EmptyBuffers();
  decoder_.Reset();
  Parser()->Seek(0, 0);
  BYTE scratch[kOutputBlock];
  while (skip > 0) {
    DWORD produced = 0;
    const HRESULT result = ReadPcm(scratch, static_cast<DWORD>(std::min<uint64_t>(skip, sizeof(scratch))), &produced);
    if (FAILED(result)) return result;
    skip -= produced;
  }
  return S_OK;
}

void Mp3StreamReader::ThrowIfDecoderFailed(HRESULT result) {
  // The end of the data ends the stream; a failing decoder is reported, its own status (which
  // the program has no text for) as the file's damage.
  if (FAILED(result) && result != E_FAIL) {
    throw CVsSSException(Mp3Decoder::IsError(static_cast<uint32_t>(result)) ? VS_E_INVALID_FILE_FORMAT : result);
  }
}

void Mp3StreamReader::Decode(BYTE* destination, DWORD count, DWORD* read) {
  *read = 0;
  // The choice is made once for each start at the beginning of the file, since frames_ lists the
  // frames from the first one on. After a seek to elsewhere fromStart_ is false and ReadPcm does
  // the work.
  if (fromStart_) {
    fromStart_ = false;
    parallel_ = MakeParallelDecoder();
  }
  // Once the parallel decoder has delivered its last sound, reads give zero bytes until a seek.
  // Going on to ReadPcm would decode from wherever the file was left.
  if (parallelEnded_) return;
  if (parallel_) {
    DWORD produced = 0;
    const ParallelFrameDecoder::Result result = parallel_->Read(destination, count, &produced);
    *read = produced;
    if (result != ParallelFrameDecoder::Result::kSequential) {
      if (result == ParallelFrameDecoder::Result::kEnd) {
        parallel_.reset();
        parallelEnded_ = true;
      }
      return;
    }
    // The rest now goes to ReadPcm. Delivered() has to be read before the reset, and parallel_ has
    // to go before RestartSequential moves the file that its source also seeks.
    const uint64_t skip = parallel_->Delivered();
    parallel_.reset();
    const HRESULT restarted = RestartSequential(skip);
    if (FAILED(restarted)) {
      parallelEnded_ = true;
      ThrowIfDecoderFailed(restarted);
      return;
    }
    // What the parallel decoder gave in this call is kept and ReadPcm fills the remainder: of 4096
    // bytes with 1024 produced, 3072 are left.
    destination += produced;
    count -= produced;
  }
  DWORD produced = 0;
  const HRESULT result = ReadPcm(destination, count, &produced);
  *read += produced;
  ThrowIfDecoderFailed(result);
}

// Takes over seekedToStart_ from CodedSeek and clears it, so only a seek to 0 ms lets the next
// Decode try the parallel decoder again.
void Mp3StreamReader::DecoderSeeked() {
  EmptyBuffers();
  decoder_.Reset();
  parallel_.reset();
  parallelEnded_ = false;
  fromStart_ = seekedToStart_;
  seekedToStart_ = false;
}

int Mp3StreamReader::ShownBitrate() const {
  std::lock_guard<std::mutex> hold(averages_);
  return info_.isVbr ? info_.averageBitrate : info_.bitrate;
}

// The length comes from the frames that CountDecodedFrames added up, not from the durationMs of
// the probed header.
HRESULT Mp3StreamReader::CodedDuration(StreamPosition* duration) {
  const StreamPosition source = Position(kUnitFrames, static_cast<int64_t>(decodedFrames_));
  return ConvertStreamPosition(duration, &source, GetOutputFormat());
}

// Turns the request into milliseconds and those into a byte offset. Zero, or a negative time, goes
// to the start of the file, a VBR file with a seek table asks the probe, and the others use the
// average rate.
void Mp3StreamReader::CodedSeek(const StreamPosition& request) {
  IStreamFile& file = *Parser();
  StreamPosition ms = Position(kUnitMilliseconds);
  ConvertStreamPosition(&ms, &request, GetOutputFormat());
  const int64_t milliseconds = std::max<int64_t>(ms.value, 0);
  const uint64_t size = file.GetSize();
  const DWORD rate = OutputWave() ? OutputWave()->SamplesPerSec() : 0;
  auto framesOf = [rate](double ms) { return static_cast<uint64_t>(ms * rate / 1000.0); };
  if (milliseconds == 0) {
    file.Seek(0, 0);
    SetPositionFrames(0);
    seekedToStart_ = true;
    return;
  }
  if (!(info_.isVbr && info_.hasSeekTable)) {
    if (bytesPerSecond_ <= 0 || !(info_.timeScale > 0)) throw CVsSSException(VLS_E_UNSUPPORTED_FORMAT);
    // With bytesPerSecond_ 16000 and timeScale 1000, 2500 ms lead to byte 40000. The position is
    // worked back from the offset really used, here 2500 ms or 110250 frames at 44100 Hz, so a
    // request past the end also reports the cut place.
    const uint64_t offset = std::min<uint64_t>(
        static_cast<uint64_t>(static_cast<double>(milliseconds) * bytesPerSecond_ / info_.timeScale), size);
    file.Seek(static_cast<int64_t>(offset), 0);
    SetPositionFrames(framesOf(std::trunc(offset / bytesPerSecond_ * info_.timeScale)));
    return;
  }
  uint64_t offset = probe_.SeekPointForTime(static_cast<uint32_t>(std::min<int64_t>(milliseconds, UINT32_MAX)));
  // An offset of 0 is taken as no answer, and the share of the duration is tried instead: 30000 ms
  // of 120000 ask for 25 percent.
  if (offset == 0 && info_.durationMs > 0) {
    offset = probe_.SeekPointForPercent(static_cast<float>(milliseconds * 100.0 / info_.durationMs));
  }
  // The probe's offsets count from the first frame, so firstFrame_ is added to step over leading
  // tags.
  offset = std::min<uint64_t>(offset + firstFrame_, size);
  file.Seek(static_cast<int64_t>(offset), 0);
  SetPositionFrames(framesOf(static_cast<double>(milliseconds)));
}

HRESULT Mp3StreamReader::SetPosition(IStreamPin* pin, StreamPosition* position) {
  const HRESULT result = StreamReaderBase::SetPosition(pin, position);
  // The caller learns where the reader went, in its own unit.
  if (SUCCEEDED(result) && position && position->unit != 0) GetPosition(pin, position);
  return result;
}

std::string Mp3StreamReader::ChannelModeText() const {
  using namespace mp3_text;
  // The mode is two bits of the frame header, from 0 for stereo to 3 for single channel, in the
  // order of the last four strings. With 12 strings, mode 1 takes entry 9, Joint Stereo.
  size_t count = 0;
  LocalizedString* const* texts = All(&count);
  // Strings 1806 to 1809 sit at the end of the table.
  return texts[count - 4 + (info_.channelMode & 3)]->Text();
}

std::string Mp3StreamReader::FormatNameText() {
  if (info_.isVbr) return Printed("VBR (av. %dkbps) %dHz %s", ShownBitrate() / 1000, info_.sampleRate, ChannelModeText().c_str());
  return Printed("%dkbps %dHz %s", ShownBitrate() / 1000, info_.sampleRate, ChannelModeText().c_str());
}

// Each line is a label, a tab and a value, ended by CR LF; the channel mode's line starts with the
// tab, which puts it under the format's value.
std::string Mp3StreamReader::FileInfoText() {
  size_t count = 0;
  LocalizedString* const* t = mp3_text::All(&count);
  const char* versionLabel = t[1]->Text();
  const char* yes = t[5]->Text();
  const char* no = t[6]->Text();
  std::string text;
  if (info_.isMp3Pro) {
    text = std::string(versionLabel) + "\tmp3PRO\r\n";
  } else {
    static const char* const kVersions[] = {"1", "2", "2.5"};
    const char* version = info_.version >= 0 && info_.version <= 2 ? kVersions[info_.version] : t[7]->Text();
    const char* pattern = fileKind_ == kRiffMp3   ? "%s\tMPEG-%s Layer-%d (RIFF MP3)\r\n"
                          : fileKind_ == kWaveMp3 ? "%s\tMPEG-%s Layer-%d (WAVE MP3)\r\n"
                                                  : "%s\tMPEG-%s Layer-%d\r\n";
    text = Printed(pattern, versionLabel, version, info_.layer);
  }
  const char* pattern = info_.isVbr ? "%s\tVBR (av. %dkbps) %dHz\r\n\t%s\r\n" : "%s\t%dkbps %dHz\r\n\t%s\r\n";
  text += Printed(pattern, t[2]->Text(), ShownBitrate() / 1000, info_.sampleRate, ChannelModeText().c_str());
  text += Printed("%s\t%s\r\n", t[3]->Text(), info_.copyright ? yes : no);
  text += Printed("%s\t%s\r\n", t[4]->Text(), info_.originalCopy ? yes : no);
  return text;
}

// Answers in a fixed order: the shared keys from the base, then what the parser's tags know, then
// the values held here. A key that the tags answer thus hides the reader's own number of that
// name.
HRESULT Mp3StreamReader::GetAttribute(const char* key, DWORD type, void* value, LONG* size) {
  if (!key) return E_FAIL;
  namespace keys = attribute_keys;
  const std::string name(key);
  // The texts and the file's values the base answers.
  for (const char* shared : {keys::kFileName, keys::kDuration, keys::kFileSize, keys::kFileInfo, keys::kFormatName}) {
    if (name == shared) return StreamReaderBase::GetAttribute(key, type, value, size);
  }
  if (StreamRef<IStreamAttributes> tags = QueryStream<IStreamAttributes>(Parser(), kInterfaceAttributes)) {
    const HRESULT asked = tags->GetAttribute(key, type, value, size);
    if (asked >= 0) return asked;
  }
  if (name == keys::kSourceType) {
    if (type != kAttributeInt64 || !value) return E_FAIL;
    const uint64_t id = kClassMp3ProReader.Value();
    std::memcpy(value, &id, sizeof(id));
    if (size) *size = sizeof(id);
    return S_OK;
  }
  if (name == keys::kShortFileTypeName) return StreamReaderBase::GetAttribute(keys::kFileTypeName, type, value, size);
  if (type != kAttributeInt) return E_FAIL;
  const std::pair<const char*, int> numbers[] = {
      {keys::kBitrate, ShownBitrate()},
      {keys::kSamplerate, info_.sampleRate},
      {keys::kBitPerSample, 16},
      {keys::kChannels, info_.channels},
      {keys::kTypeVBR, info_.isVbr},
      {keys::kMpegVersion, info_.version},
      {keys::kMpegLayer, info_.layer},
      {keys::kMpegChannelMode, info_.channelMode},
      {keys::kProtection, info_.protection},
      {keys::kMpegPrivate, info_.privateBit},
      {keys::kCopyright, info_.copyright},
      {keys::kMpegOriginal, info_.originalCopy},
      {kMp3FileFormat, fileKind_},
      {kMp3ProEnable, info_.isMp3Pro},
      {keys::kIsCompressedAudio, 1},
      {keys::kDataCutShort, cutShort_ ? 1 : 0},
  };
  for (const auto& [numberKey, number] : numbers) {
    if (name == numberKey) return PutIntValue(number, value, size);
  }
  return E_FAIL;
}

// Carries the open file's values into a new settings object. The object is handed over, with its
// reference, only when every value was accepted; on a failure *out stays as it was.
HRESULT Mp3StreamReader::CreateWriterSettings(IStreamObject** out) {
  if (!out) return -1;
  StreamRef<IStreamObject> settings = CreateStream<IStreamObject>(kClassMp3WriterSettings);
  if (!settings) return -1;
  StreamRef<IStreamAttributes> attributes = QueryStream<IStreamAttributes>(settings.Get(), kInterfaceAttributes);
  if (!attributes) return -1;
  // For mp3PRO half the sample rate is entered: 44100 becomes 22050.
  const std::pair<const char*, LONG> values[] = {
      {"mp3_Quality", quality_},
      {"mp3_VBR", info_.isVbr},
      {"mp3_Samplerate", info_.isMp3Pro ? info_.sampleRate / 2 : info_.sampleRate},
      {"mp3_Channels", info_.channels},
      {"mp3_Bitrate", info_.bitrate},
      {"mp3_Copyright", info_.copyright},
      {"mp3_Original", info_.originalCopy},
      {"mp3_PROEnable", info_.isMp3Pro},
      {"mp3_PROMode", info_.isMp3Pro},
      {"mp3_VBRPROMode", info_.isMp3Pro && info_.isVbr ? 1 : 0},
  };
  for (const auto& [key, number] : values) {
    if (FAILED(attributes->SetAttribute(key, kAttributeInt, &number, sizeof(number)))) return -1;
  }
  *out = settings.Detach();
  return S_OK;
}
