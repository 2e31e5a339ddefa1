// Clip sample readers: one reader per segment, lined up by the segments' ranges and read one after
// another. Each segment reader copies what it needs of its segment, so an edit of the clip after a
// reader was made can't pull data from under it.
#pragma once

#include <memory>
#include <vector>

#include "com/com_ptr.h"
#include "engine/core/clip_interfaces.h"
#include "engine/core/instance_interfaces.h"
#include "engine/core/pcm_channel_converter.h"
#include "engine/core/peak_summary.h"
#include "engine/core/unknown_base.h"
#include "engine/core/track_interfaces.h"

class CClipSegment;

// A coarse peak reader that can fold its next block records into per-channel minima and maxima
// without handing them out, or pass over them, and so skip the reads a scan would make.
inline constexpr IID IID_IPeakSummaryReader = {0x2B7D90E4, 0x6A15, 0x4C3E, {0x8F, 0x52, 0xD9, 0x13, 0x7A, 0xC4, 0x06, 0xBE}};
struct IPeakSummaryReader : IUnknown {
  // Folds the next `blocks` blocks of `channels` records into lo/hi (both null: passes over them)
  // and moves on as a Read of as many bytes would. `fromData` gets the blocks that held data (the
  // rest read as zero records), `entries` the entries folded. E_NOTIMPL when the reader can't.
  virtual HRESULT FoldBlocks(int64_t blocks, DWORD channels, LONG* lo, LONG* hi, int64_t* fromData,
                             int64_t* entries) = 0;
};
VS_INTERFACE_IID(IPeakSummaryReader, IID_IPeakSummaryReader);

// The entries of a clip's readers and the one being read. Every entry delivers exactly its own
// byte count: a segment reader that comes up short is padded, so the next segment never moves.
class SegmentCursor {
 public:
  struct Entry {
    SampleRange range;
    vs::com::ComPtr<ISampleReader> reader;
    int64_t totalBytes = 0;
    int64_t doneBytes = 0;
    vs::com::ComPtr<IPeakSummaryReader> folder;  // null when the reader can't fold
    vs::com::ComPtr<IInPlaceReader> inPlace;     // null when its bytes are always copied
  };

  // An entry whose start equals an existing one's is not added.
  void Add(const SampleRange& range, vs::com::ComPtr<ISampleReader> reader, int64_t totalBytes);
  // Selects the first entry with start ≤ p ≤ end (none: every read gives 0 bytes). `doneBytes`
  // is where p lies inside the entry.
  HRESULT Seek(int64_t position, int64_t (*bytesBefore)(const Entry&, int64_t, DWORD), DWORD unit);
  // At most `count` bytes; short segments are padded with `fill`.
  HRESULT Read(BYTE* buffer, DWORD count, BYTE fill, DWORD* read);
  // What the current entry still delivers (0 with none).
  int64_t EntryBytesLeft() const {
    return current_ < entries_.size() ? entries_[current_].totalBytes - entries_[current_].doneBytes : 0;
  }
  // The next `count` bytes, all within the current entry, where its reader holds them (S_OK),
  // moving on as Read would; S_FALSE, with nothing moved, when they must be read.
  HRESULT ReadInPlace(DWORD count, const BYTE** bytes);
  // What Read of `blocks` × channels × 8 bytes of peak records would deliver, folded into lo/hi
  // per channel (both null: passed over); `done` gets the blocks delivered, `entries` the entries
  // looked at. Readers that can't fold are read and scanned.
  HRESULT FoldBlocks(int64_t blocks, DWORD channels, LONG* lo, LONG* hi, int64_t* done, int64_t* entries);
  void Close() { current_ = entries_.size(); }
  const std::vector<Entry>& Entries() const { return entries_; }
  bool HasCurrent() const { return current_ < entries_.size(); }

 private:
  // Moves to the next entry, read from its start.
  HRESULT NextEntry();

  std::vector<Entry> entries_;
  size_t current_ = 0;
  std::vector<BYTE> scratch_;
};

class CClipReader final : public CUnknownBase, public ISampleReader {
 public:
  static HRESULT Create(IClip* clip, LONG readOption, ISampleReader** out);

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** object) override;
  STDMETHODIMP Read(void* buffer, DWORD count, DWORD* read) override;
  STDMETHODIMP Seek(int64_t position) override;

 private:
  CClipReader() = default;
  vs::com::ComPtr<IClip> clip_;
  ClipFormat format_;
  SegmentCursor cursor_;
};

// Reads a range of an instance's data file, mapping channels when the segment's masks are set.
// `peakBlock` 0 reads samples; 1024 and more reads the instance's peak records. Peak readers (any
// block size) open the instance through its peak tables, so the waveform display never shares a
// file position with a reader that plays.
class CStreamSampleReader final : public CUnknownBase,
                                  public ISampleReader,
                                  public IPeakSummaryReader,
                                  public IInPlaceReader {
 public:
  static HRESULT Create(CClipSegment* segment, IStreamInstance* instance, LONG readOption, DWORD peakBlock,
                        ISampleReader** out, bool forPeaks = false);
  ~CStreamSampleReader() override;

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** object) override;
  STDMETHODIMP Read(void* buffer, DWORD count, DWORD* read) override;
  STDMETHODIMP Seek(int64_t position) override;
  // From the instance's summary of its peak file, for peak records read without a channel map.
  HRESULT FoldBlocks(int64_t blocks, DWORD channels, LONG* lo, LONG* hi, int64_t* fromData, int64_t* entries) override;
  // The instance reader's bytes in place, when no channel map converts them.
  STDMETHODIMP ReadInPlace(DWORD count, const BYTE** bytes) override;

 private:
  CStreamSampleReader() = default;
  vs::com::ComPtr<IStreamInstanceReader> reader_;
  vs::com::ComPtr<IInPlaceReader> inPlace_;
  vs::com::ComPtr<IStreamInstance> instance_;
  // The reader's byte range in the instance's file and its place in it; a fold only moves the
  // place, and the next Read seeks there first.
  int64_t keyStart_ = 0;
  int64_t keyLength_ = 0;
  int64_t place_ = 0;
  bool seekPending_ = false;
  std::shared_ptr<const PeakSummary> summary_;
  bool summaryTried_ = false;
  vs::com::ComPtr<IPcmConverter> converter_;
  ClipFormat instanceFormat_;
  ClipFormat segmentFormat_;
  DWORD peakBlock_ = 0;
  bool open_ = false;
  std::vector<BYTE> scratch_;
};

// Silence of a length; as a peak reader of 1024 frames and more it gives zero peak records.
class CSilenceReader final : public CUnknownBase, public ISampleReader, public IPeakSummaryReader {
 public:
  CSilenceReader(const ClipFormat& format, int64_t length, DWORD peakBlock)
      : format_(format), length_(length), peakBlock_(peakBlock) {}

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** object) override;
  STDMETHODIMP Read(void* buffer, DWORD count, DWORD* read) override;
  STDMETHODIMP Seek(int64_t position) override;
  // Zero records, which the cursor pads in.
  HRESULT FoldBlocks(int64_t, DWORD, LONG*, LONG*, int64_t* fromData, int64_t* entries) override {
    *fromData = *entries = 0;
    return peakBlock_ ? S_OK : E_NOTIMPL;
  }

 private:
  ClipFormat format_;
  int64_t length_;
  DWORD peakBlock_;
  int64_t position_ = 0;
};

// A sample segment's one frame, repeated over its length; as a coarse peak reader it gives nothing.
class CFrameReader final : public CUnknownBase, public ISampleReader, public IPeakSummaryReader {
 public:
  CFrameReader(const std::vector<BYTE>& frame, int64_t length, DWORD peakBlock)
      : frame_(frame), length_(length), peakBlock_(peakBlock) {}

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** object) override;
  STDMETHODIMP Read(void* buffer, DWORD count, DWORD* read) override;
  STDMETHODIMP Seek(int64_t position) override;
  // Nothing, which the cursor pads with zero records.
  HRESULT FoldBlocks(int64_t, DWORD, LONG*, LONG*, int64_t* fromData, int64_t* entries) override {
    *fromData = *entries = 0;
    return peakBlock_ ? S_OK : E_NOTIMPL;
  }

 private:
  std::vector<BYTE> frame_;
  int64_t length_;
  DWORD peakBlock_;
  int64_t position_ = 0;
};

inline BYTE SilenceByte(WORD bits) { return bits == 8 ? 0x80 : 0x00; }
