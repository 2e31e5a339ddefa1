/*
 * Holds an edited sound as segments in a map ordered by start position, so an edit rearranges
 * segments rather than rewriting their sources. Positions count from the start of the time line,
 * including the silent lead, while Length leaves the lead out. The editing methods build on
 * CopyRange: they copy what is to stay, clear the map and add the copies back at their new
 * positions. Load and Save keep the clip as nested chunks, its own record first and then one chunk
 * per segment.
 */
#include "engine/core/clip.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <limits>
#include <vector>

#include "common/chunk/chunk_file.h"
#include "common/stream/stream_id.h"
#include "engine/core/clip_peak_reader.h"
#include "engine/core/clip_reader.h"
#include "engine/core/clip_records.h"
#include "engine/core/clip_segment.h"
#include "engine/core/engine_guard.h"

using vs::com::ComPtr;

namespace {

constexpr StreamId kClipInfo("VNCLPINF");
constexpr StreamId kClipData("VNCLPDAT");
constexpr StreamId kSegmentInfo("VNCLLINF");
constexpr StreamId kSegmentHeader("VNCLLHDR");

// Segments longer than this can't be placed without the clip's end overflowing.
constexpr int64_t kMaxExtent = std::numeric_limits<int64_t>::max() / 4;

// Both ends count as inside, so ranges that only touch pass the test in IntersectLength and then
// come out as 0.
bool Within(int64_t x, int64_t lo, int64_t hi) { return lo <= x && x <= hi; }

}  // namespace

// Null for an IClip of another class; such clips are read through their interface instead.
CClip* AsClip(IClip* clip) { return dynamic_cast<CClip*>(clip); }

// The list holds its own references, so it stays valid when the clip's map changes afterwards. One
// of our clips is copied straight from its map, another one is walked with its enumerator.
HRESULT SegmentsOf(IClip* clip, std::vector<std::pair<int64_t, ComPtr<IClipSegment>>>* out) {
  out->clear();
  if (CClip* ours = AsClip(clip)) {
    out->assign(ours->Segments().begin(), ours->Segments().end());
    return S_OK;
  }
  ComPtr<IClipSegmentEnum> walk;
  const HRESULT result = clip->CreateSegmentEnum(walk.ReleaseAndGetAddressOf());
  if (result < 0) return result;
  ComPtr<IClipSegment> segment;
  int64_t key = 0;
  while (walk->Next(segment.ReleaseAndGetAddressOf(), &key) == S_OK) out->emplace_back(key, segment);
  return S_OK;
}

// Expects a0 <= a1, but the second range may run backwards. For 0 to 100 and 150 to 50, the second
// becomes 50 to 150 and the answer is 100 - 50 = 50.
int64_t IntersectLength(int64_t a0, int64_t a1, int64_t b0, int64_t b1) {
  if (!Within(b0, a0, a1) && !Within(b1, a0, a1) && !Within(a0, b0, b1) && !Within(a1, b0, b1)) return 0;
  if (b1 < b0) std::swap(b0, b1);
  return std::min(a1, b1) - std::max(a0, b0);
}

HRESULT CreateClip(const ClipFormat* format, IClip** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  return HandOut<IClip>(new (std::nothrow) CClip(format ? *format : ClipFormat()), out);
}

CClip::~CClip() { ClearSegments(); }

STDMETHODIMP CClip::NonDelegatingQueryInterface(REFIID riid, void** object) {
  if (!object) return E_POINTER;
  if (riid == IID_IClip) return ReturnInterface(static_cast<IClip*>(this), object);
  if (riid == IID_IClipItem) return ReturnInterface(static_cast<IClipItem*>(this), object);
  return CUnknownBase::NonDelegatingQueryInterface(riid, object);
}

// Passes on the format only; CopyRange adds the masks and the reader owner itself.
HRESULT CClip::NewClip(ComPtr<CClip>* out) const {
  auto* clip = new (std::nothrow) CClip(format_);
  if (!clip) return E_OUTOFMEMORY;
  *out = ComPtr<CClip>(clip);
  return S_OK;
}

HRESULT CClip::AddSilence(int64_t position, int64_t length) {
  auto* silence = new (std::nothrow) CSilenceSegment(format_, static_cast<IClip*>(this));
  if (!silence) return E_OUTOFMEMORY;
  ComPtr<IClipSegment> segment(static_cast<IClipSegment*>(silence));
  silence->SetSource(nullptr, 0, length);
  return AddSegment(segment.Get(), position);
}

// Measured from the end of the segment with the highest key. With a lead of 100 and the last
// segment at 1,100 with 400 frames, the length is 1,100 + 400 - 100 = 1,400.
HRESULT CClip::Length(int64_t* length) const {
  if (segments_.empty()) {
    *length = 0;
    return S_OK;
  }
  const auto& last = *segments_.rbegin();
  int64_t n = 0;
  const HRESULT result = last.second->GetLength(&n);
  if (result < 0) return result;
  *length = last.first + n - lead_;
  return S_OK;
}

STDMETHODIMP CClip::SetStreamInstance(IStreamInstance* instance, int64_t start, int64_t length) {
  if (!instance) return E_POINTER;
  return EngineGuard([&]() -> HRESULT {
    // The old segments go first, so the clip is left empty if the new source is refused.
    ClearSegments();
    auto* stream = new (std::nothrow) CStreamSegment(format_, static_cast<IClip*>(this));
    if (!stream) return E_OUTOFMEMORY;
    ComPtr<IClipSegment> segment(static_cast<IClipSegment*>(stream));
    HRESULT result = stream->SetSource(instance, start, length);
    if (result < 0) return result;
    return AddSegment(segment.Get(), 0);
  });
}

// Builds a new clip from sub-segments, leaving this one as it is. The lead is copied as ordinary
// silence if the range covers it, and the copy starts at position 0. `out` is set only when the
// whole copy succeeded.
STDMETHODIMP CClip::CopyRange(IClip** out, int64_t start, int64_t length) {
  if (!out) return E_POINTER;
  return EngineGuard([&]() -> HRESULT {
    // A negative length means up to the end of the time line. With a lead of 100 and a length of
    // 900, a start of 300 gives 900 + 100 - 300 = 700. A start past the end stays negative and
    // copies nothing.
    if (length < 0) {
      int64_t total = 0;
      HRESULT result = Length(&total);
      if (result < 0) return result;
      length = total + lead_ - start;
    }
    ComPtr<CClip> copy;
    HRESULT result = NewClip(&copy);
    if (result < 0) return result;
    copy->readerOwnerId_ = readerOwnerId_;
    copy->outputMask_ = outputMask_;
    copy->sourceMask_ = sourceMask_;
    if (length > 0) {
      // `p` is how much of the copy is filled, and so where the next part goes. For 400 frames
      // from 800 over segments 0 to 1,000 and 1,000 to 1,500, the first gives its last 200 at 0
      // and the second its first 200 at 200.
      int64_t p = 0;
      for (const auto& [key, segment] : segments_) {
        if (p >= length) break;
        int64_t n = 0;
        result = segment->GetLength(&n);
        if (result < 0) return result;
        if (start >= key + n) continue;
        const int64_t offset = std::max<int64_t>(start - key, 0);
        const int64_t end = std::min(offset + (length - p), n);
        if (end <= offset) continue;
        ComPtr<IClipSegment> part;
        // A sub-segment is a new object, so adding it to the copy doesn't change the owner of the
        // segment in this clip.
        result = segment->CreateSubSegment(part.ReleaseAndGetAddressOf(), offset, end - offset);
        if (result < 0) return result;
        result = copy->AddSegment(part.Get(), p);
        if (result < 0) return result;
        p += end - offset;
      }
      // A range that reaches past the last segment is filled up with silence, so the copy has the
      // length asked for.
      if (p < length) {
        result = copy->AddSilence(p, length - p);
        if (result < 0) return result;
      }
    }
    *out = static_cast<IClip*>(copy.Get());
    (*out)->AddRef();
    return S_OK;
  });
}

// Keeps what lies before `cut` where it is and moves what lies after `cut + removed` to `restAt`,
// dropping the part between.
HRESULT CClip::Resplice(int64_t cut, int64_t removed, int64_t restAt) {
  // Both sides are copied before the map is cleared, so a failed copy leaves the clip unchanged. A
  // cut past the end gives a left side padded with silence up to the cut, and a right side with no
  // segments.
  ComPtr<IClip> left, right;
  HRESULT result = CopyRange(left.ReleaseAndGetAddressOf(), 0, cut);
  if (result < 0) return result;
  result = CopyRange(right.ReleaseAndGetAddressOf(), cut + removed, -1);
  if (result < 0) return result;
  ClearSegments();
  result = AddClipSegments(left.Get(), 0);
  if (result < 0) return result;
  return AddClipSegments(right.Get(), restAt);
}

STDMETHODIMP CClip::DeleteRange(int64_t start, int64_t length) {
  return EngineGuard([&]() -> HRESULT {
    int64_t total = 0;
    HRESULT result = Length(&total);
    if (result < 0) return result;
    if (total <= 0) return S_FALSE;
    // As in CopyRange, a negative length reaches to the end of the time line.
    if (length < 0) length = lead_ - start + total;
    result = Resplice(start, length, start);
    if (result < 0) return result;
    // The lead loses only what was deleted from it: with a lead of 100, deleting 50 to 250 takes
    // away 50 and leaves 50.
    lead_ -= IntersectLength(0, lead_, start, start + length);
    result = Length(&total);
    if (result < 0) return result;
    // With no sound left behind the lead, its silence is dropped too and the clip is truly empty.
    if (total <= 0) {
      ClearSegments();
      lead_ = 0;
    }
    return S_OK;
  });
}

// Puts the source at `position`, dropping `replaceLength` frames there, and moves the rest behind
// it. The source's own segments are added, not copies, so both clips share them and this clip
// becomes their owner.
STDMETHODIMP CClip::InsertClip(IClip* source, int64_t position, int64_t replaceLength) {
  if (!source) return E_POINTER;
  return EngineGuard([&]() -> HRESULT {
    // The source's whole time line, its own lead included, is what its segments occupy.
    int64_t sourceLength = 0, sourceLead = 0;
    HRESULT result = source->GetLength(&sourceLength);
    if (result < 0) return result;
    result = source->GetLead(&sourceLead);
    if (result < 0) return result;
    if (!segments_.empty()) {
      // Inserting 200 frames at 500 and replacing 50 moves what was at 550 to 700.
      result = Resplice(position, replaceLength, position + sourceLength + sourceLead);
      if (result < 0) return result;
      // An insertion within the lead ends the lead there, as the inserted sound now comes first.
      if (position < lead_) lead_ = position;
    } else {
      ClipFormat sourceFormat;
      result = source->GetFormat(&sourceFormat);
      if (result < 0) return result;
      // An empty clip takes over only the channel count; its own depth and rate stay.
      format_.channels = sourceFormat.channels;
      if (position > 0) {
        // The gap before the sound becomes the lead and needs a real silent segment, as the time
        // line is made of segments. At position 0 the old lead_ is left alone.
        result = AddSilence(0, position);
        if (result < 0) return result;
        lead_ = position;
      }
    }
    return AddClipSegments(source, position);
  });
}

// Keeps the sound within the range at its old position, and the space before it becomes the lead.
// With a lead of 100 and a length of 900, trimming to 300 with length 200 gives a lead of 300 and
// a length of 200.
STDMETHODIMP CClip::TrimToRange(int64_t start, int64_t length) {
  return EngineGuard([&]() -> HRESULT {
    int64_t total = 0;
    HRESULT result = Length(&total);
    if (result < 0) return result;
    const int64_t c0 = lead_, c1 = lead_ + total;
    int64_t b0 = start, b1 = start + length;
    // The lead doesn't count as sound: a range wholly inside it keeps nothing and the clip stays
    // as it is. A negative length selects backwards from `start`.
    const int64_t kept = IntersectLength(c0, c1, b0, b1);
    if (kept == 0) return S_FALSE;
    if (b1 < b0) std::swap(b0, b1);
    const int64_t keepStart = std::max(c0, b0);
    ComPtr<IClip> copy;
    result = CopyRange(copy.ReleaseAndGetAddressOf(), keepStart, kept);
    if (result < 0) return result;
    ClearSegments();
    // InsertClip sets the lead of an empty clip only for a position above 0, so the old one must
    // be cleared first.
    lead_ = 0;
    return InsertClip(copy.Get(), keepStart, 0);
  });
}

STDMETHODIMP CClip::CreateReader(ISampleReader** out, LONG readOption) {
  if (!out) return E_POINTER;
  return CClipReader::Create(static_cast<IClip*>(this), readOption, out);
}

STDMETHODIMP CClip::CreatePeakReader(IPeakReader** out, DWORD blockSize, LONG fastScan) {
  if (!out) return E_POINTER;
  return CClipPeakReader::Create(static_cast<IClip*>(this), blockSize, fastScan, out);
}

STDMETHODIMP CClip::GetReaderOwnerId(DWORD* id) {
  if (!id) return E_POINTER;
  *id = readerOwnerId_;
  return S_OK;
}

STDMETHODIMP CClip::SetReaderOwnerId(DWORD id) {
  readerOwnerId_ = id;
  return S_OK;
}

STDMETHODIMP CClip::GetLength(int64_t* length) {
  if (!length) return E_POINTER;
  return Length(length);
}

STDMETHODIMP CClip::GetFormat(ClipFormat* format) {
  if (!format) return E_POINTER;
  *format = format_;
  return S_OK;
}

STDMETHODIMP CClip::SetFormat(const ClipFormat* format) {
  if (!format) return E_POINTER;
  // A depth its segments can't read is refused before any of them changes.
  if (!SegmentReadsBits(format->bitsPerSample)) return E_INVALIDARG;
  // The clip's own format follows only after every segment has taken the new one.
  for (auto& entry : segments_) {
    const HRESULT result = entry.second->SetFormat(format);
    if (result < 0) return result;
  }
  format_ = *format;
  return S_OK;
}

STDMETHODIMP CClip::CreateSegmentEnum(IClipSegmentEnum** out) {
  if (!out) return E_POINTER;
  return HandOut<IClipSegmentEnum>(new (std::nothrow) CClipSegmentEnum(this), out);
}

// Either pointer may be null if the caller wants just one mask.
STDMETHODIMP CClip::GetChannelMasks(LONG* outputMask, LONG* sourceMask) {
  if (outputMask) *outputMask = outputMask_;
  if (sourceMask) *sourceMask = sourceMask_;
  return S_OK;
}

STDMETHODIMP CClip::SetChannelMasks(LONG outputMask, LONG sourceMask) {
  for (auto& entry : segments_) {
    const HRESULT result = entry.second->SetChannelMasks(outputMask, sourceMask);
    if (result < 0) return result;
  }
  outputMask_ = outputMask;
  sourceMask_ = sourceMask;
  return S_OK;
}

STDMETHODIMP CClip::GetLead(int64_t* lead) {
  if (!lead) return E_POINTER;
  *lead = lead_;
  return S_OK;
}

// Moves the sound so that it starts at the new lead, without changing its length. Going from a
// lead of 100 to 250 with 900 frames of sound, the sound is added at 250, silence fills 0 to 250
// and the length stays 250 + 900 - 250 = 900.
STDMETHODIMP CClip::SetLead(int64_t lead) {
  return EngineGuard([&]() -> HRESULT {
    if (!segments_.empty()) {
      ComPtr<IClip> copy;
      // Copied from the old lead on, so the old silence is left behind when the map is cleared.
      HRESULT result = CopyRange(copy.ReleaseAndGetAddressOf(), lead_, -1);
      if (result < 0) return result;
      ClearSegments();
      int64_t n = 0;
      result = copy->GetLength(&n);
      if (result < 0) return result;
      if (n != 0) {
        result = AddClipSegments(copy.Get(), lead);
        if (result < 0) return result;
      }
    }
    // A lead of 0 must add no silence: it would take key 0 and replace the sound that starts
    // there.
    if (lead > 0) {
      const HRESULT result = AddSilence(0, lead);
      if (result < 0) return result;
    }
    lead_ = lead;
    return S_OK;
  });
}

// The position includes the lead; the segment is asked for it relative to its own start. A
// position that no segment covers gives E_INVALIDARG.
STDMETHODIMP CClip::GetSample(LONG channel, int64_t position, LONG* value) {
  return EngineGuard([&]() -> HRESULT {
    ComPtr<IClipSegment> segment;
    int64_t key = 0;
    const HRESULT result = FindSegmentAt(position, segment.ReleaseAndGetAddressOf(), &key);
    if (result < 0) return result;
    return segment->GetSample(channel, position - key, value);
  });
}

// Changes one sample without touching the source: a one-frame segment replaces the frame at that
// position. Setting frame 500 of a segment 0 to 1,000 leaves 0 to 500, the new frame, and 501 to
// 1,000. Within the lead it also shortens the lead, through InsertClip.
STDMETHODIMP CClip::SetSample(LONG channel, int64_t position, LONG value) {
  return EngineGuard([&]() -> HRESULT {
    if (channel < 0 || channel >= format_.channels) return E_INVALIDARG;
    ComPtr<IClipSegment> found;
    int64_t key = 0;
    HRESULT result = FindSegmentAt(position, found.ReleaseAndGetAddressOf(), &key);
    if (result < 0) return result;
    auto* sample = new CSampleSegment(format_, nullptr);
    ComPtr<IClipSegment> segment(static_cast<IClipSegment*>(sample));
    // The other channels keep their exact bytes, so float clips lose nothing.
    std::vector<BYTE> frame(FrameBytes(format_));
    CClipSegment* base = AsSegment(found.Get());
    ClipFormat foundFormat;
    found->GetFormat(&foundFormat);
    // Raw bytes can be taken over only from a segment in the clip's own format; otherwise each
    // channel goes through its sample value.
    if (base && foundFormat == format_ && base->ReadRawFrame(position - key, frame.data())) {
      sample->SetFrameBytes(frame.data(), static_cast<DWORD>(frame.size()));
    } else {
      for (LONG c = 0; c < format_.channels; ++c) {
        LONG v = 0;
        if (found->GetSample(c, position - key, &v) >= 0) sample->SetSample(c, 0, v);
      }
    }
    // Comes after the frame copy, which would overwrite the new value.
    result = sample->SetSample(channel, 0, value);
    if (result < 0) return result;
    ComPtr<CClip> single;
    result = NewClip(&single);
    if (result < 0) return result;
    result = single->AddSegment(segment.Get(), 0);
    if (result < 0) return result;
    return InsertClip(static_cast<IClip*>(single.Get()), position, 1);
  });
}

STDMETHODIMP CClip::ChangeRate(DWORD bitsPerSample, DWORD sampleRate) {
  // Only the low 16 bits are checked, as those are what the clip's format stores.
  if (!SegmentReadsBits(bitsPerSample & 0xFFFF)) return E_INVALIDARG;
  return EngineGuard([&]() -> HRESULT {
    const DWORD oldRate = format_.sampleRate;
    ClipFormat next = format_;
    next.bitsPerSample = static_cast<WORD>(bitsPerSample);
    next.sampleRate = sampleRate;
    // Both ends of every segment are rescaled as positions on the clip's time line, so segments
    // keep meeting and none is lost; the segments are copies, so clips that share them keep theirs.
    SegmentMap rescaled;
    for (const auto& [key, segment] : segments_) {
      int64_t n = 0;
      HRESULT result = segment->GetLength(&n);
      if (result < 0) return result;
      const int64_t start = RescaleFrames(key, oldRate, sampleRate);
      const int64_t end = RescaleFrames(key + n, oldRate, sampleRate);
      ComPtr<IClipSegment> copy;
      // 0 and -1 ask for the whole segment.
      result = segment->CreateSubSegment(copy.ReleaseAndGetAddressOf(), 0, -1);
      if (result < 0) return result;
      result = copy->ChangeRate(bitsPerSample, sampleRate);
      if (result < 0) return result;
      // Replaces the length the segment worked out for itself. Rounding that length apart from the
      // positions could leave a gap or an overlap of a frame between neighbours.
      if (CClipSegment* base = AsSegment(copy.Get())) base->SetLengthDirect(end - start);
      copy->SetOwner(static_cast<IClip*>(this));
      auto at = rescaled.find(start);
      if (at == rescaled.end()) {
        rescaled.emplace(start, copy);
      } else {
        // Only a segment that shrank to nothing gives way.
        int64_t existing = 0;
        at->second->GetLength(&existing);
        if (existing == 0) at->second = copy;
      }
    }
    // The clip changes only from here on, so a failure in the loop leaves it as it was.
    segments_.swap(rescaled);
    lead_ = RescaleFrames(lead_, oldRate, sampleRate);
    return SetFormat(&next);
  });
}

// Adds the source's segments themselves, each key moved by `offset`, and makes this clip their
// owner. A failure partway leaves those already added.
HRESULT CClip::AddClipSegments(IClip* source, int64_t offset) {
  if (!source) return E_POINTER;
  return EngineGuard([&]() -> HRESULT {
    std::vector<std::pair<int64_t, ComPtr<IClipSegment>>> list;
    HRESULT result = SegmentsOf(source, &list);
    if (result < 0) return result;
    for (const auto& [key, segment] : list) {
      result = AddSegment(segment.Get(), key + offset);
      if (result < 0) return result;
    }
    return S_OK;
  });
}

// A segment already starting at this position is replaced. Overlaps with other segments aren't
// checked, so callers have to clear or move what is in the way first.
HRESULT CClip::AddSegment(IClipSegment* segment, int64_t position) {
  if (!segment) return E_POINTER;
  return EngineGuard([&] {
    segments_[position] = ComPtr<IClipSegment>(segment);
    return segment->SetOwner(static_cast<IClip*>(this));
  });
}

// The caller gets its own reference in `out`. `key` is also written for segments that turn out not
// to cover the position, so it has a meaning only on success.
HRESULT CClip::FindSegmentAt(int64_t position, IClipSegment** out, int64_t* key) {
  // Keys are ordered: only the last segment starting at or before the position can cover it,
  // unless segments overlap, when the first in key order that covers it wins.
  for (const auto& [k, segment] : segments_) {
    if (k > position) break;
    if (key) *key = k;
    int64_t n = 0;
    const HRESULT result = segment->GetLength(&n);
    if (result < 0) return result;
    if (position < k + n) {
      if (!out) return E_POINTER;
      *out = segment.Get();
      segment->AddRef();
      return S_OK;
    }
  }
  return E_INVALIDARG;
}

void CClip::ClearSegments() { segments_.clear(); }

// ---- chunk records ----

namespace {

StreamId CurrentId(IChunkFile* file) {
  const ChunkInfo* info = file->GetCurrentChunk();
  return info ? StreamId(info->idLow, info->idHigh) : StreamId();
}

}  // namespace

// Expects the file to be inside a segment's chunk, which Load leaves again afterwards. The header
// gives type and position, and then the new segment loads its own data. It is made with format_,
// so the clip's record has to come before the segments, as Save writes it.
HRESULT CClip::LoadSegment(IChunkFile* file) {
  if (file->DescendById(kSegmentHeader.lo, kSegmentHeader.hi, kChunkFind) != 0) return E_FAIL;
  BYTE header[kSegmentHeaderSize];
  const bool complete = file->Read(header, kSegmentHeaderSize) == static_cast<LONG>(kSegmentHeaderSize);
  HRESULT result = AscendAfter(file, complete ? S_OK : E_FAIL);
  if (result < 0) return result;
  SegmentHeader read;
  read.Read(header);
  const LONG type = read.type;
  const int64_t key = read.key;
  ComPtr<IClipSegment> segment;
  if (CreateSegmentOfType(type, format_, static_cast<IClip*>(this), segment.ReleaseAndGetAddressOf()) < 0) {
    return S_OK;  // a type this engine doesn't know is skipped
  }
  ComPtr<IClipItem> item;
  result = segment->QueryInterface(IID_IClipItem, item.ReleaseAndGetVoidAddressOf());
  if (result < 0) return result;
  result = item->Load(file);
  if (result < 0) return result;
  int64_t length = 0;
  segment->GetLength(&length);
  // With both at a quarter of the int64_t range at most, their sum can't overflow. A negative key
  // would lie before the time line.
  if (key < 0 || key > kMaxExtent || length > kMaxExtent) return E_FAIL;
  return AddSegment(segment.Get(), key);
}

STDMETHODIMP CClip::Load(IChunkFile* file) {
  if (!file) return E_POINTER;
  return EngineGuard([&]() -> HRESULT {
    if (file->DescendById(kClipInfo.lo, kClipInfo.hi, kChunkFind) != 0) return E_FAIL;
    if (!(CurrentId(file) == kClipInfo)) return AscendAfter(file, E_INVALIDARG);
    HRESULT result = S_OK;
    // Zeros enter the next chunk whatever its id. Ids not handled below are simply left again, so
    // additional chunks don't stop the loading.
    while (result >= 0 && file->DescendById(0, 0, 0) == 0) {
      const StreamId id = CurrentId(file);
      if (id == kClipData) {
        BYTE record[kClipRecordSize];
        ClipRecord parsed;
        if (file->Read(record, kClipRecordSize) != static_cast<LONG>(kClipRecordSize) || !ParseClipRecord(record, parsed)) {
          result = E_FAIL;
        } else {
          format_ = parsed.format;
          lead_ = parsed.lead;
          outputMask_ = parsed.outputMask;
          sourceMask_ = parsed.sourceMask;
        }
      } else if (id == kSegmentInfo) {
        result = LoadSegment(file);
      }
      // Each chunk entered is left again, also after a failure, so the file is back at the parent
      // chunk for the next step.
      result = AscendAfter(file, result);
    }
    return AscendAfter(file, result);
  });
}

// Nests the chunks as Load expects them: the clip's chunk holds the clip record and then, in key
// order, a chunk per segment with a header followed by what the segment saves itself.
STDMETHODIMP CClip::Save(IChunkFile* file) {
  if (!file) return E_POINTER;
  return EngineGuard([&]() -> HRESULT {
    HRESULT result = CreateChunk(file, kClipInfo);
    if (result < 0) return result;
    result = CreateChunk(file, kClipData);
    if (result >= 0) {
      BYTE record[kClipRecordSize];
      WriteClipRecord({format_, lead_, outputMask_, sourceMask_}, record);
      result = AscendAfter(file, file->Write(record, kClipRecordSize) == static_cast<LONG>(kClipRecordSize) ? S_OK : E_FAIL);
    }
    for (auto it = segments_.begin(); result >= 0 && it != segments_.end(); ++it) {
      result = CreateChunk(file, kSegmentInfo);
      // This chunk was not created, so there is none to leave; the clip's own chunk is still left
      // below.
      if (result < 0) break;
      LONG type = -1;
      it->second->GetType(&type);
      BYTE header[kSegmentHeaderSize];
      SegmentHeader{type, it->first}.Write(header);
      result = CreateChunk(file, kSegmentHeader);
      if (result >= 0) {
        result = AscendAfter(file, file->Write(header, kSegmentHeaderSize) == static_cast<LONG>(kSegmentHeaderSize) ? S_OK : E_FAIL);
      }
      if (result >= 0) {
        // The segment writes its data through IClipItem, while type and position go in the header
        // because Load needs the type to make the object first.
        ComPtr<IClipItem> item;
        result = it->second->QueryInterface(IID_IClipItem, item.ReleaseAndGetVoidAddressOf());
        if (result >= 0) result = item->Save(file);
      }
      result = AscendAfter(file, result);
    }
    return AscendAfter(file, result);
  });
}

// ---- enumerator ----

STDMETHODIMP CClipSegmentEnum::NonDelegatingQueryInterface(REFIID riid, void** object) {
  if (!object) return E_POINTER;
  if (riid == IID_IClipSegmentEnum) return ReturnInterface(static_cast<IClipSegmentEnum*>(this), object);
  return CUnknownBase::NonDelegatingQueryInterface(riid, object);
}

STDMETHODIMP CClipSegmentEnum::Next(IClipSegment** out, int64_t* key) {
  if (index_ >= segments_->size()) return S_FALSE;
  // An index is kept rather than an iterator, so each call walks from the beginning of the map and
  // a changed map can't leave a dangling iterator.
  auto it = std::next(segments_->begin(), index_);
  ++index_;
  if (!out) return E_POINTER;
  *out = it->second.Get();
  (*out)->AddRef();
  if (key) *key = it->first;
  return S_OK;
}

// Goes to the first segment that starts at or after the position, not to the one covering it. With
// segments at 0, 1,000 and 2,000, seeking 1,500 makes Next give the one at 2,000; past the last
// start, Next answers S_FALSE.
STDMETHODIMP CClipSegmentEnum::Seek(int64_t position) {
  index_ = static_cast<DWORD>(std::distance(segments_->begin(), segments_->lower_bound(position)));
  return S_OK;
}
