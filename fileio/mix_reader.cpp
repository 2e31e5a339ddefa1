/*
 * Pulls the samples of each track from its own source and has the engine's mixing buffer combine
 * them into one block. Prepare must succeed first, since it sets up the feeds, the mixing buffer,
 * the format and the length that the rest relies on. Mix keeps no position of its own: each call
 * reads on from where the track sources stand, so the blocks come out in order.
 */
#include "fileio/mix_reader.h"

#include <algorithm>

#include "common/stream/stream_exception.h"
#include "engine/core/engine_exports.h"

namespace fileio {

namespace {

constexpr LONG kTrackReaderKind = 2;

// Raises a failure as the save job catches it.
void Must(HRESULT result) {
  if (FAILED(result)) throw CVsSSException(result);
}

// The mix the buffer hands out: the engine's container at the multitrack's rate.
WaveFormat MixFormat(DWORD rate, WORD bits, WORD channels) {
  WaveFormat format;
  if (channels > 2) {
    // More channels than a plain format names: the speakers of the mix go with it.
    if (bits == 32) {
      format.SetExtensibleFloat(rate, 32, channels, 32, DefaultMask(channels));
    } else {
      format.SetExtensiblePcm(rate, bits, channels, bits, DefaultMask(channels));
    }
  } else if (bits == 32) {
    format.SetFloat32(rate, channels);
  } else {
    format.SetPcm(rate, bits, channels);
  }
  return format;
}

}  // namespace

// Speaker bits as WAVEFORMATEXTENSIBLE defines them: 0x4 is front center, 0x3 front left and
// right, 0x3F the six speakers of 5.1.
DWORD DefaultMask(WORD channels) {
  switch (channels) {
    case 1: return 0x4;
    case 2: return 0x3;
    case 6: return 0x3F;
    default: return 0;
  }
}

// Raises E_UNEXPECTED for a multitrack without tracks or rate. Routed side by side, a stereo and a
// mono track give 3 output channels.
void MixReader::Prepare(IMultiTrack* multitrack, LONG mixedChannels) {
  DWORD rate = 0;
  WORD bits = 0;
  LONG count = 0;
  Must(multitrack->GetSampleRate(&rate));
  Must(multitrack->GetBitsPerSample(&bits));
  Must(multitrack->GetTrackCount(&count));
  if (count <= 0 || rate == 0) throw CVsSSException(E_UNEXPECTED);
  feeds_.clear();
  feeds_.resize(static_cast<size_t>(count));
  WORD routed = 0;
  for (LONG i = 0; i < count; ++i) {
    TrackFeed& feed = feeds_[static_cast<size_t>(i)];
    Must(multitrack->GetTrack(static_cast<DWORD>(i), reinterpret_cast<ITrack**>(feed.track.Out())));
    Must(feed.track->GetChannels(&feed.channels));
    Must(feed.track->GetTrackId(&feed.id));
    Must(feed.track->GetSampleSource(reinterpret_cast<ITrackSampleSource**>(feed.source.Out()), kTrackReaderKind));
    if (!feed.source) throw CVsSSException(E_POINTER);
    int64_t all = 0, end = -1;
    // A loop left on the source would repeat in the output, so it is reset before the source goes
    // back to its start.
    Must(feed.source->SetLoopRange(&all, &end));
    Must(feed.source->SetLoopFlag(0));
    Must(feed.source->Rewind());
    // Sized for the largest block Mix may be asked for: 8192 stereo frames of 16 bits take 8192 *
    // 2 * 2 = 32768 bytes.
    feed.block.assign(static_cast<size_t>(kBlockFrames) * feed.channels * (bits / 8u), 0);
    routed = static_cast<WORD>(routed + feed.channels);
  }
  const bool mixdown = mixedChannels > 0;
  const WORD channels = mixdown ? static_cast<WORD>(mixedChannels) : routed;
  Must(multitrack->GetLength(&length_, 0));
  LONG automation = 0;
  multitrack->GetReadAutomation(&automation);
  Must(VnCreateMixingBuffer(reinterpret_cast<IMixingBuffer**>(mixing_.Out())));
  Must(mixing_->Prepare(multitrack, channels, bits, kBlockFrames, mixdown, automation, 0, mixdown, kTrackReaderKind));
  format_ = MixFormat(rate, bits, channels);
}

void MixReader::Mix(void* out, LONG frames) {
  const WORD sampleBytes = format_.BitsPerSample() / 8;
  for (TrackFeed& feed : feeds_) {
    // Whatever a short read leaves unfilled must be silence, not the previous block. Unsigned
    // 8-bit samples are silent at 0x80, the wider ones at 0.
    std::fill(feed.block.begin(), feed.block.end(), static_cast<BYTE>(sampleBytes == 1 ? 0x80 : 0));
    DWORD got = 0;
    Must(feed.source->Read(feed.block.data(), static_cast<DWORD>(frames) * feed.channels * sampleBytes, &got));
    const HRESULT set = mixing_->SetSourceBuffer(feed.id, feed.block.data());
    // A track the mixing buffer does not know is no reason to fail the whole mix.
    if (set != kMixingBufferUnknownTrack) Must(set);
  }
  Must(mixing_->MixTracks(out, frames));
}

}  // namespace fileio
