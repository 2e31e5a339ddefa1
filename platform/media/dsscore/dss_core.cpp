#include "media/dsscore/dss_core.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "media/ffmpeg.h"

#include "media/av_codec.h"
#include "media/dsscore/dss_file_check.h"

namespace {

using vs::media::av::InputClose;
using vs::media::av::PacketFree;

// libavcodec's standard-play decoder gives 11 samples for every 12 of the file's rate (it resamples
// its 12000 Hz synthesis itself); the library hands out the file's rate, so this brings them back,
// continuously across packets: output n lies at input time n * 11 / 12, interpolated by a windowed
// sinc over 16 neighbours.
class ElevenToTwelve {
 public:
  ElevenToTwelve() {
    for (int phase = 0; phase < kPhases; ++phase) {
      const double offset = static_cast<double>(phase * kIn % kPhases) / kPhases;
      double sum = 0;
      for (int tap = 0; tap < kTaps; ++tap) {
        const double x = tap - (kTaps / 2 - 1) - offset;  // distance of input tap from the output time
        const double sinc = x == 0 ? 1.0 : std::sin(M_PI * 0.95 * x) / (M_PI * 0.95 * x);
        const double window = 0.5 + 0.5 * std::cos(M_PI * x / (kTaps / 2 + 1));
        kernel_[phase][tap] = 0.95 * sinc * window;
        sum += kernel_[phase][tap];
      }
      for (double& k : kernel_[phase]) k /= sum;
    }
    Reset();
  }
  void Reset() {
    input_.assign(kTaps / 2 - 1, 0);  // the start is silence before the first sample
    consumed_ = 0;
    produced_ = 0;
    taken_ = 0;
  }
  // Takes decoded samples and appends every output sample they complete.
  void Push(const int16_t* samples, size_t count, std::vector<int16_t>* out) {
    input_.insert(input_.end(), samples, samples + count);
    taken_ += count;
    Drain(out);
  }
  // At the end: the outputs up to the last input's time, with silence after it.
  void Finish(std::vector<int16_t>* out) {
    const uint64_t total = (taken_ * kOut + kIn - 1) / kIn;
    input_.insert(input_.end(), kTaps / 2 + 1, 0);
    Drain(out, total);
  }

 private:
  static constexpr int kIn = 11, kOut = 12, kPhases = 12, kTaps = 16;
  void Drain(std::vector<int16_t>* out, uint64_t limit = UINT64_MAX) {
    while (produced_ < limit) {
      const uint64_t whole = produced_ * kIn / kOut;  // the input sample at or before the output time
      const size_t first = static_cast<size_t>(whole - consumed_);
      if (first + kTaps > input_.size()) break;
      const double* k = kernel_[produced_ % kPhases];
      double sum = 0;
      for (int tap = 0; tap < kTaps; ++tap) sum += k[tap] * input_[first + tap];
      out->push_back(static_cast<int16_t>(std::lround(std::clamp(sum, -32768.0, 32767.0))));
      ++produced_;
    }
    // Keep only what the next outputs still reach.
    const uint64_t next = produced_ * kIn / kOut;
    if (next > consumed_ + 4096) {
      const size_t drop = static_cast<size_t>(next - consumed_);
      input_.erase(input_.begin(), input_.begin() + static_cast<std::ptrdiff_t>(drop));
      consumed_ += drop;
    }
  }
  double kernel_[kPhases][kTaps];
  std::vector<double> input_;
  uint64_t consumed_ = 0;  // input samples dropped from the front of `input_`
  uint64_t produced_ = 0;
  uint64_t taken_ = 0;
};

// The one decoding run of the library.
struct Run {
  bool initialised = false;
  std::string path;
  vs::media::DssFileFacts facts;
  std::unique_ptr<AVFormatContext, InputClose> input;
  std::unique_ptr<AVPacket, PacketFree> packet;
  std::unique_ptr<vs::media::AvDecoder> decoder;
  int stream = -1;
  std::vector<int16_t> decoded;  // samples decoded and not yet handed out
  size_t handed = 0;             // of `decoded`, already handed out
  std::vector<int16_t> block;    // the block the caller holds
  bool ended = false;
  ElevenToTwelve toFileRate;     // standard play only
  std::vector<int16_t> frame;    // one packet's decoded samples
};

Run& TheRun() {
  static Run run;
  return run;
}

void CloseInput(Run& run) {
  run.decoder.reset();
  run.packet.reset();
  run.input.reset();
  run.stream = -1;
  run.decoded.clear();
  run.handed = 0;
  run.ended = false;
  run.toFileRate.Reset();
}

int OpenInput(Run& run) {
  CloseInput(run);
  vs::media::av::QuietLog();
  AVFormatContext* opened = nullptr;
  if (avformat_open_input(&opened, run.path.c_str(), av_find_input_format("dss"), nullptr) < 0) return -1;
  run.input.reset(opened);
  if (avformat_find_stream_info(opened, nullptr) < 0) return -1;
  run.stream = av_find_best_stream(opened, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  if (run.stream < 0) return -1;
  const AVCodecParameters* parameters = opened->streams[run.stream]->codecpar;
  const AVCodecID expected = run.facts.mode == 2 ? AV_CODEC_ID_G723_1 : AV_CODEC_ID_DSS_SP;
  if (parameters->codec_id != expected) return -1;
  vs::media::AvSettings settings;
  settings.codec = avcodec_get_name(parameters->codec_id);
  settings.rate = run.facts.Rate();
  settings.channels = 1;
  run.decoder = vs::media::AvDecoder::Open(settings);
  run.packet.reset(av_packet_alloc());
  return run.decoder && run.packet ? 0 : -1;
}

// Decodes packets until `samples` are waiting or the file ends.
void Fill(Run& run, size_t samples) {
  if (run.handed > 0) {
    run.decoded.erase(run.decoded.begin(), run.decoded.begin() + static_cast<std::ptrdiff_t>(run.handed));
    run.handed = 0;
  }
  const bool standardPlay = run.facts.mode != 2;
  while (!run.ended && run.decoded.size() < samples) {
    if (av_read_frame(run.input.get(), run.packet.get()) < 0) {
      run.ended = true;
      if (standardPlay) run.toFileRate.Finish(&run.decoded);
      break;
    }
    if (run.packet->stream_index == run.stream) {
      // A damaged frame decodes to nothing; the run goes on with the next one.
      std::vector<int16_t>& into = standardPlay ? run.frame : run.decoded;
      if (standardPlay) run.frame.clear();
      run.decoder->Decode(run.packet->data, static_cast<size_t>(run.packet->size), &into);
      if (standardPlay) run.toFileRate.Push(run.frame.data(), run.frame.size(), &run.decoded);
    }
    av_packet_unref(run.packet.get());
  }
}

}  // namespace

int DSSInitDecoder(int, int* context) {
  Run& run = TheRun();
  CloseInput(run);
  run.path.clear();
  run.initialised = true;
  if (context) *context = 1;
  return 0;
}

int DSSActiveFolder(const char* path, int) {
  return TheRun().initialised && path && *path ? 0 : -1;
}

int DSSActiveFile3(const char* path, DssFileInfo* info) {
  Run& run = TheRun();
  if (!run.initialised || !path || !info) return -1;
  vs::media::DssFileFacts facts;
  if (!vs::media::CheckDssFile(path, &facts)) return -2;
  run.path = path;
  run.facts = facts;
  if (OpenInput(run) != 0) {
    CloseInput(run);
    run.path.clear();
    return -3;
  }
  std::memset(info, 0, sizeof(*info));
  info->mode = static_cast<uint8_t>(facts.mode);
  info->channels = 1;
  info->sampleRate = facts.Rate();
  info->lengthMs = static_cast<int32_t>(std::min<uint64_t>(facts.frames * facts.FrameMs(), 0x7FFFFFFF));
  return 0;
}

int DSSGetHeaderInfo(const char* path, void* header28) {
  if (!path || !header28) return -1;
  vs::media::DssFileFacts facts;
  if (!vs::media::CheckDssFile(path, &facts)) return -2;
  std::memset(header28, 0, 28);
  std::memcpy(header28, &facts.jobNumber, 4);
  return 0;
}

int DSSStartDecoding(int) {
  Run& run = TheRun();
  if (!run.initialised || run.path.empty()) return -1;
  return OpenInput(run);
}

int DSSGetPCMData(void** data, int* aux, unsigned* bytes) {
  Run& run = TheRun();
  if (!data || !bytes) return -1;
  *data = nullptr;
  *bytes = 0;
  if (aux) *aux = 0;
  if (!run.input) return -1;
  const size_t samples = static_cast<size_t>(run.facts.Rate()) * kDssMaxBlockMs / 1000;
  Fill(run, samples);
  const size_t count = std::min(samples, run.decoded.size());
  run.block.assign(run.decoded.begin(), run.decoded.begin() + static_cast<std::ptrdiff_t>(count));
  run.handed = count;
  *data = run.block.data();
  *bytes = static_cast<unsigned>(count * sizeof(int16_t));
  return 0;
}

int DSSCloseDecoder() {
  Run& run = TheRun();
  CloseInput(run);
  run.path.clear();
  run.block.clear();
  run.initialised = false;
  return 0;
}
