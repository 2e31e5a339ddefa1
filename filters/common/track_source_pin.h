// The output pin core of the two multitrack sources: the track entries, the formats, the buffer
// negotiation, the time stamps and the restart after a seek. A source builds its track list and
// starts and fills play; everything they share lives here.
#pragma once

#include <vector>

#include "com/com_ptr.h"
#include "common/wave/wave_format.h"
#include "engine/core/track_interfaces.h"
#include "engine/mixing/mixing_buffer.h"
#include "filters/common/seeking_source_pin.h"

// One listed track, its reader and its work buffers.
struct TrackEntry {
  LONG trackId = 0;
  vs::com::ComPtr<ITrack> track;
  vs::com::ComPtr<ITrackSampleSource> reader;
  bool started = false;
  // The track's samples: the multitrack's rate and depth (32 bits: float) with its own channels.
  WaveFormat format;
  std::vector<BYTE> readBuffer;
  std::vector<BYTE> mixBlock;
  std::vector<BYTE> lastFrame;
};

// The silence byte of a sample depth: 0x80 for unsigned 8-bit, else 0.
inline BYTE SilenceByte(WORD bits) { return bits == 8 ? 0x80 : 0; }

class CTrackSourcePin : public CSeekingSourcePin {
 public:
  // Creates the pin's mixing buffer; its failure is the construction's result.
  CTrackSourcePin(const char* objectName, HRESULT* result, CSource* filter, LPCWSTR pinName);
  ~CTrackSourcePin() override;

  // Builds the track list; offers the output format once one was built.
  HRESULT GetMediaType(CMediaType* mt) override;
  using CSourceStream::GetMediaType;

  // Takes effect at the next allocator negotiation.
  void SetBufferLength(LONG milliseconds);

  const WaveFormat& OutputFormat() const { return outputFormat_; }

 protected:
  // Under lock_. A non-negative code other than S_OK refuses the build and keeps the last one.
  virtual HRESULT BuildTrackList() = 0;
  // On the worker thread, without lock_; raise CVsSSException.
  virtual void StartPlay() = 0;
  // Under lock_; S_FALSE ends the stream. Raise CVsSSException.
  virtual HRESULT Fill(IMediaSample* sample) = 0;

  // The start of play; a failed start makes every fill fail with its code.
  HRESULT OnThreadStartPlay() final;
  // The fill; at the end of the stream the readers are let go.
  HRESULT FillBuffer(IMediaSample* sample) final;

  // The delivery buffer: `count` buffers of bufferLengthMs (else one second) of the output,
  // aligned to a frame when `alignToFrame`. `workFrames` receives the frames a fill may need.
  HRESULT NegotiateBuffers(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request, LONG count, bool alignToFrame,
                           bool singleBuffer, DWORD* workFrames);
  // The frames the delivery buffer holds at most, at least one second: the mixing capacity.
  DWORD MixCapacityFrames() const;

  // Empties the list, releasing readers, tracks and work buffers.
  void ClearTracks();
  // Appends an entry for `track` in the multitrack's rate and depth; raises CVsSSException.
  TrackEntry& AppendTrack(IMultiTrack* multitrack, DWORD index, DWORD rate, WORD bits);
  // The duration of `length` frames for the seeking base, and the mix format of the counted
  // channel counts.
  void SetDurationAndMixFormat(int64_t length, DWORD rate, WORD bits, const std::vector<WORD>& counted);
  // The delivered format: float or PCM of `bits`, extensible beyond two channels.
  void SetOutputFormat(bool useFloat, DWORD rate, WORD bits, WORD channels);

  // Stops and releases every started reader: the stream ended.
  void ReleaseReaders();
  // The sample's data filled with the output's silence, and the frames it holds; raises
  // CVsSSException.
  BYTE* SilentSample(IMediaSample* sample, DWORD* capacity);
  // Mixes `frames` of the tracks' blocks into the sample and stamps it.
  HRESULT MixAndStamp(IMediaSample* sample, BYTE* data, DWORD frames);

  HRESULT OnThreadCreate() override { return S_OK; }
  HRESULT OnThreadDestroy() override { return S_OK; }

  WaveFormat mixFormat_;
  WaveFormat outputFormat_;
  std::vector<TrackEntry> tracks_;
  LONG mixChannels_ = 0;
  vs::com::ComPtr<IMixingBuffer> mixingBuffer_;
  WORD mixChannelCount_ = 0;
  bool bufferLengthSet_ = false;
  LONG bufferLengthMs_ = 1000;
  // What the last start of play returned: a fill after a failed start fails with it.
  HRESULT startResult_ = S_OK;
};
