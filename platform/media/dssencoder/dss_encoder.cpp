/*
 * Finds the encoder belonging to a context address, creates or restarts it when needed, and codes
 * one frame with it. The two modes keep separate maps under one mutex, held through the coding
 * too, so calls run one at a time.
 */
#include "media/dssencoder/dss_encoder.h"

#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "media/av_codec.h"
#include "media/dssencoder/dss_sp_encoder.h"

namespace {

constexpr int kLongPlaySamples = 240;
constexpr size_t kLongPlayFrame = 24;
constexpr int kRunningContext = 1;

struct Encoders {
  std::mutex lock;
  std::map<const int*, std::unique_ptr<vs::media::AvEncoder>> byContext;
  std::map<const int*, std::unique_ptr<vs::media::DssSpEncoder>> standardByContext;
};

Encoders& All() {
  static Encoders encoders;
  return encoders;
}

}  // namespace

int DSS_StdEncoder(const short* pcm, unsigned char* frame, int* context) {
  if (!pcm || !frame || !context) return -1;
  Encoders& all = All();
  std::lock_guard<std::mutex> hold(all.lock);
  // A new address gets an empty entry here, so its first call creates an encoder whatever the word
  // holds.
  std::unique_ptr<vs::media::DssSpEncoder>& encoder = all.standardByContext[context];
  if (!encoder) {
    encoder = std::make_unique<vs::media::DssSpEncoder>();
  } else if (*context == kDssNewFileContext) {
    encoder->Reset();
  }
  *context = kRunningContext;
  encoder->Encode(pcm, frame);
  return 0;
}

int DSS_LngEncoder(const short* pcm, unsigned char* frame, int* context) {
  if (!pcm || !frame || !context) return -1;
  Encoders& all = All();
  std::lock_guard<std::mutex> hold(all.lock);
  std::unique_ptr<vs::media::AvEncoder>& encoder = all.byContext[context];
  // A new file replaces the encoder; if opening fails, the entry stays empty and the next call
  // tries again.
  if (!encoder || *context == kDssNewFileContext) {
    vs::media::AvSettings settings;
    settings.codec = "g723_1";
    settings.rate = 8000;
    settings.channels = 1;
    settings.bitRate = 6300;
    encoder = vs::media::AvEncoder::Open(settings);
    if (!encoder) return -1;
    *context = kRunningContext;
  }
  std::vector<BYTE> coded;
  // 240 samples last 30 ms, which at 6300 bit/s is 189 bits, or 24 whole bytes.
  if (!encoder->Encode(pcm, kLongPlaySamples, &coded) || coded.size() != kLongPlayFrame) return -1;
  std::memcpy(frame, coded.data(), kLongPlayFrame);
  return 0;
}
