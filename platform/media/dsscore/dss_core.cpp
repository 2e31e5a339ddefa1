#include "media/dsscore/dss_core.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

#include "media/av_codec.h"
#include "media/dsscore/dss_file_check.h"

namespace {

struct InputClose {
  void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
struct PacketFree {
  void operator()(AVPacket* packet) const { av_packet_free(&packet); }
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
}

int OpenInput(Run& run) {
  CloseInput(run);
  av_log_set_level(AV_LOG_QUIET);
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
  while (!run.ended && run.decoded.size() < samples) {
    if (av_read_frame(run.input.get(), run.packet.get()) < 0) {
      run.ended = true;
      break;
    }
    if (run.packet->stream_index == run.stream) {
      // A damaged frame decodes to nothing; the run goes on with the next one.
      run.decoder->Decode(run.packet->data, static_cast<size_t>(run.packet->size), &run.decoded);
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
