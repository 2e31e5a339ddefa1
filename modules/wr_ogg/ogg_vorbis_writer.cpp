/*
 * Turns 16-bit PCM packets into an Ogg Vorbis file. OpenFile settles the input format with the
 * stream before it, sets up the encoder and the packets, and only then creates the file and writes
 * the header pages. WriteBlock hands the samples to libvorbis as floats, and WritePages moves each
 * finished packet through libogg into pages for the file. The codec structs are live only while
 * encoding_ is true, so StopEncoder can run from a failed start, CloseFile and the destructor
 * alike.
 */
#include "modules/wr_ogg/ogg_vorbis_writer.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <cstring>
#include <random>
#include <vorbis/vorbisenc.h>

#include "common/stream/host_info.h"
#include "common/wave/stream_position.h"
#include "modules/skeleton/module_state.h"
#include "modules/wr_ogg/ogg_settings_page.h"

namespace {

// Indexed by channel count minus 3, so the rows must stay in the order 3, 4, 5, 6; -1 fills unused
// places. In the last row output 1 takes input 2 (centre) and output 5 takes input 3 (LFE).
constexpr OggVorbisWriter::ChannelOrder kOrders[] = {
    {0x7, {0, 2, 1, -1, -1, -1}},
    {0x33, {0, 1, 2, 3, -1, -1}},
    {0x37, {0, 2, 1, 3, 4, -1}},
    {0x3F, {0, 2, 1, 4, 5, 3}},
};

// The serial numbers of the streams this process writes: independent of the process's own
// generator and of the second a start falls in.
uint32_t NextSerial() {
  // A std::mt19937 can't be shared between threads without a lock, and writers may start at the
  // same time.
  static std::mutex lock;
  static std::mt19937 generator{std::random_device{}()};
  std::lock_guard<std::mutex> hold(lock);
  return static_cast<uint32_t>(generator());
}

}  // namespace

// Null also for mono and stereo, which need no reordering, so callers handle those first. Six
// channels with mask 0x3F give the last row; with 0x60F they give null.
const OggVorbisWriter::ChannelOrder* OggVorbisWriter::OrderFor(WORD channels, DWORD mask) {
  if (channels < 3 || channels > 6) return nullptr;
  const ChannelOrder& order = kOrders[channels - 3];
  return order.mask == mask ? &order : nullptr;
}

bool OggVorbisWriter::TakesChannels(const WaveFormat& format) {
  if (format.Channels() <= 2) return true;
  return format.FormatTag() == kWaveFormatExtensible && OrderFor(format.Channels(), format.ChannelMask()) &&
         (ModuleState().hostFlags & VLS_HOST_READ_CHANNELS);
}

OggVorbisWriter::OggVorbisWriter() : StreamWriterBase(new OggSettingsPage()) {}

OggVorbisWriter::~OggVorbisWriter() { StopEncoder(); }

IStreamObject* OggVorbisWriter::FindInterface(const StreamId& id) {
  IStreamObject* found = StreamWriterBase::FindInterface(id);
  // The page's settings are made for the format the writer will get.
  if (id == kInterfaceSettingsPage && found) static_cast<OggSettingsPage*>(Page())->TakeSourceFormat();
  return found;
}

// Looks at the form only: six extensible channels with mask 0x60F pass here and are refused in
// OpenFile.
bool OggVorbisWriter::AcceptsInput(const WaveFormat& format) const {
  return format.Channels() <= 2 || format.FormatTag() == kWaveFormatExtensible;
}

HRESULT OggVorbisWriter::GetPosition(StreamPosition* position) {
  // From the frames, not summed per block, so that a long file's time does not drift.
  const DWORD rate = rate_;
  // The rate is 0 until a first start, hence the test before the division. Multiplying first keeps
  // the fraction: 66150 frames at 44100 Hz give 1500 ms.
  const int64_t ms = rate ? static_cast<int64_t>(frames_ * 1000 / rate) : 0;
  StreamPosition written;
  written.unit = kUnitMilliseconds;
  written.value = ms;
  return ConvertStreamPosition(position, &written, FormatBlock().Get());
}

// On failure info_ is already cleared and encoding_ stays false, so the caller has nothing to
// undo.
HRESULT OggVorbisWriter::StartEncoder(const OggWriterSettings& settings, const WaveFormat& format) {
  vorbis_info_init(&info_);
  const long channels = format.Channels();
  const long rate = static_cast<long>(format.SamplesPerSec());
  // A quality of 700 becomes 0.7 for libvorbis. In managed mode -1 means no limit, so an upper
  // limit of 0 or less and a lower one below 1 are both passed as -1.
  int result = settings.qualityMode
                   ? vorbis_encode_setup_vbr(&info_, channels, rate, settings.quality * 0.001f)
                   : vorbis_encode_setup_managed(&info_, channels, rate,
                                                 settings.maxBitrate > 0 ? settings.maxBitrate : -1, settings.bitrate,
                                                 settings.minBitrate >= 1 ? settings.minBitrate : -1);
  if (result == 0) result = vorbis_encode_setup_init(&info_);
  if (result != 0) {
    vorbis_info_clear(&info_);
    return E_FAIL;
  }
  vorbis_comment_init(&comment_);
  vorbis_comment_add_tag(&comment_, "ENCODER", "VsSSOggWriter");
  vorbis_analysis_init(&dsp_, &info_);
  vorbis_block_init(&dsp_, &block_);
  ogg_stream_init(&stream_, static_cast<int>(NextSerial()));
  encoding_ = true;
  return S_OK;
}

// Clears in the reverse order of StartEncoder, because the block refers to dsp_ and dsp_ to info_.
// A second call does nothing.
void OggVorbisWriter::StopEncoder() {
  if (!encoding_) return;
  ogg_stream_clear(&stream_);
  vorbis_block_clear(&block_);
  vorbis_dsp_clear(&dsp_);
  vorbis_comment_clear(&comment_);
  vorbis_info_clear(&info_);
  encoding_ = false;
}

// A failing Close is swallowed so that the removal still happens and OpenFile rethrows the write
// failure that led here.
void OggVorbisWriter::RemoveFile() {
  char name[1024] = {};
  File()->GetFileName(name, sizeof(name));
  try {
    if (File()->IsOpen()) File()->Close();
  } catch (const CVsSSException&) {
  }
  if (name[0]) std::remove(name);
}

// A short write counts as a failure. The exception ends the start in OpenFile, or leaves
// WriteBlock for its caller.
void OggVorbisWriter::WritePage(const ogg_page& page) {
  IStreamFile* file = File();
  if (file->Write(page.header, static_cast<DWORD>(page.header_len)) != page.header_len ||
      file->Write(page.body, static_cast<DWORD>(page.body_len)) != page.body_len) {
    throw CVsSSException(VLS_E_WRITE_FAILED);
  }
}

LONG OggVorbisWriter::OpenFile() {
  eosWritten_ = false;
  lastPageWritten_ = false;
  frames_ = 0;
  if (!File()) return E_FAIL;
  StreamRef<WriterSettingsContainer> container = Settings();
  if (!container) return E_FAIL;
  const OggWriterSettings& settings = *static_cast<OggWriterSettings*>(container.Get());
  try {
    if (!TakeConnectionFormat() || InputWave()->SamplesPerSec() == 0 || InputWave()->Channels() == 0) return E_FAIL;
    WaveFormat input = *InputWave();
    // The encoder takes 16-bit samples; the stream before the writer converts others, and mixes
    // stereo down when the settings say so.
    const bool downmix = input.Channels() == 2 && settings.downmix;
    if (input.GetValidBits() != 16 || input.BitsPerSample() != 16 || downmix) {
      WaveFormat wanted = input;
      if (!wanted.ChangeWithKind(0, 16, downmix ? 1 : 0)) return E_FAIL;
      const HRESULT requested = RequestFormat(wanted);
      if (FAILED(requested)) return requested;
      StreamFormat* block = FormatBlock().Get();
      // GetPosition converts with this block, so it must describe the format that now arrives.
      std::memcpy(block->format, wanted.Bytes(), WaveFormat::kSize);
      input = wanted;
    }
    // A remap left from an earlier start would otherwise be applied to this input as well.
    Remap().reset();
    WaveFormat remapped = input;
    if (input.Channels() > 2) {
      const ChannelOrder* order =
          input.FormatTag() == kWaveFormatExtensible ? OrderFor(input.Channels(), input.ChannelMask()) : nullptr;
      if (!order) return E_FAIL;
      // The table names the input channel of each output; the remap wants each input's output.
      int8_t targets[6] = {};
      // Inverts the row: sources {0, 2, 1, 4, 5, 3} become targets {0, 2, 1, 5, 3, 4}, so input 3
      // goes to output 5.
      for (int out = 0; out < input.Channels(); ++out) targets[order->sources[out]] = static_cast<int8_t>(out);
      Remap() = std::make_unique<ChannelRemap>();
      if (FAILED(Remap()->SetFromList(16, input.Channels(), targets))) return E_FAIL;
    }
    // The encoder accepts or refuses before anything touches the file.
    const HRESULT started = StartEncoder(settings, input);
    if (FAILED(started)) return started;
    rate_ = input.SamplesPerSec();
    HRESULT result = CreatePackets(input, Remap() ? &remapped : nullptr);
    if (FAILED(result)) {
      StopEncoder();
      return result;
    }
    // If Open itself throws, only the outer handler runs and RemoveFile is not called.
    File()->Open(kStreamFileCreate);
    try {
      ogg_packet header, comments, codebooks;
      vorbis_analysis_headerout(&dsp_, &comment_, &header, &comments, &codebooks);
      ogg_stream_packetin(&stream_, &header);
      ogg_stream_packetin(&stream_, &comments);
      ogg_stream_packetin(&stream_, &codebooks);
      ogg_page page;
      while (ogg_stream_flush(&stream_, &page) != 0) WritePage(page);
    } catch (const CVsSSException&) {
      RemoveFile();
      throw;
    }
  } catch (const CVsSSException& failure) {
    StopEncoder();
    ReleasePackets();
    return failure.Code();
  }
  MarkOpen();
  return S_OK;
}

void OggVorbisWriter::WritePages() {
  while (vorbis_analysis_blockout(&dsp_, &block_) == 1) {
    // The packet argument is null because the bitrate manager collects the result, and the loop
    // below fetches it from there.
    vorbis_analysis(&block_, nullptr);
    vorbis_bitrate_addblock(&block_);
    ogg_packet packet;
    while (vorbis_bitrate_flushpacket(&dsp_, &packet) == 1) {
      ogg_stream_packetin(&stream_, &packet);
      ogg_page page;
      // Pageout gives a page only once enough data has gathered; the rest waits in stream_ for
      // later packets or the end.
      while (!lastPageWritten_ && ogg_stream_pageout(&stream_, &page) != 0) {
        WritePage(page);
        if (ogg_page_eos(&page)) lastPageWritten_ = true;
      }
    }
  }
}

LONG OggVorbisWriter::WriteBlock() {
  IAudioPacket* packet = nullptr;
  DWORD bytes = 0;
  DWORD frames = 0;
  ReadBlock(&packet, &bytes, &frames);
  // The first empty end packet closes the Vorbis stream below; the next end packet comes here and
  // finishes the run.
  if (packet->IsEndOfStream() && eosWritten_) return FinishBlock(packet);
  if (!encoding_) return 0;
  if (frames > 0) {
    const WaveFormat* format = packet->GetFormat() ? packet->GetFormat()->Wave() : nullptr;
    const int channels = format ? format->Channels() : 0;
    if (channels <= 0) throw CVsSSException(E_FAIL);
    const int16_t* samples = static_cast<const int16_t*>(packet->GetData());
    for (DWORD done = 0; done < frames;) {
      // A block of 2500 frames goes in as 1024, 1024 and 452.
      const DWORD count = std::min(kEncodeFrames, frames - done);
      float** buffers = vorbis_analysis_buffer(&dsp_, static_cast<int>(kEncodeFrames));
      for (DWORD f = 0; f < count; ++f) {
        const int16_t* frame = samples + static_cast<size_t>(done + f) * channels;
        // Interleaved samples become one float array per channel, with -32768 mapped to -1.0.
        for (int c = 0; c < channels; ++c) buffers[c][f] = frame[c] * (1.0f / 32768.0f);
      }
      vorbis_analysis_wrote(&dsp_, static_cast<int>(count));
      done += count;
      WritePages();
    }
    frames_ += frames;
  } else if (packet->IsEndOfStream()) {
    // A count of zero tells libvorbis that the input has ended, so that the last packet is marked
    // as the end of the stream.
    vorbis_analysis_wrote(&dsp_, 0);
    eosWritten_ = true;
    WritePages();
  }
  return 0;
}

LONG OggVorbisWriter::CloseFile() {
  StopEncoder();
  eosWritten_ = false;
  return StreamWriterBase::CloseFile();
}
