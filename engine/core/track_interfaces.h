// Tracks, their sample sources and the multitrack that holds them: the song model that the mixers,
// the players and the editor share.
#pragma once

#include <cstdint>

#include "com/unknown.h"
#include "common/dsp/mix_params.h"
#include "engine/core/clip_interfaces.h"
#include "engine/core/envelope_interfaces.h"
#include "kernel/types.h"

// Defines the COM-style contracts through which a song is built, edited and played: calls return
// an HRESULT, with a few marked exceptions, and hand results back through pointer arguments. A
// multitrack creates and orders tracks, a track holds a clip and hands out sample sources, and a
// source delivers the audio block by block. Mix values are read separately through
// ITrackMixSource, by index and song position, so audio and gain reach a mixer by two paths.
// Changes travel from a notifier to its registered sinks as a code and a value. The closing macro
// lines tie each interface type to its identifier here.
inline constexpr IID IID_ITrack = {0x1862AD24, 0x6A68, 0x4E3F, {0x8E, 0x63, 0x97, 0xCE, 0xF7, 0x76, 0x38, 0x50}};
inline constexpr IID IID_ITrackMixSource = {0xE891BA80, 0x711E, 0x46C9, {0x80, 0x04, 0xF5, 0x5B, 0xE3, 0x1A, 0xA6, 0xAB}};
inline constexpr IID IID_ITrackSampleSource = {0x435B58CE, 0x2F50, 0x4B5A, {0x97, 0x37, 0xF2, 0xC1, 0x98, 0xA4, 0xFF, 0xF4}};
inline constexpr IID IID_IPositionControl = {0xA6B635B8, 0x70F6, 0x43E0, {0xAE, 0x50, 0x9A, 0xDF, 0x5C, 0x76, 0xE4, 0xF7}};
inline constexpr IID IID_IMultiTrack = {0x3A59B4DC, 0xD3D5, 0x44E2, {0xB6, 0xEB, 0x39, 0x00, 0x2B, 0x23, 0x8A, 0x9C}};
inline constexpr IID IID_IMultiTrackSelection = {0x126C8B62, 0x110B, 0x4F87, {0xA6, 0xDD, 0xE8, 0xC9, 0xB7, 0x35, 0xAF, 0x83}};
inline constexpr IID IID_IChangeNotifier = {0x896A99F7, 0xBA1D, 0x4937, {0xAE, 0x7C, 0xE6, 0xCC, 0x19, 0xAF, 0x52, 0x4F}};
inline constexpr IID IID_IChangeSink = {0x1BB0BBB2, 0x58ED, 0x4EDE, {0x81, 0x32, 0x9F, 0xFE, 0x94, 0xE6, 0xE9, 0x56}};
inline constexpr IID IID_IEnumTrack = {0x0968BA5D, 0xDA24, 0x4627, {0x9D, 0x03, 0xE8, 0x47, 0x52, 0xD9, 0x4F, 0xE6}};

// Track flag bits.
inline constexpr LONG kTrackSelected = 1;
// Each flag is its own bit, so flags combine with OR: a selected and muted track holds 1 | 2 = 3.
// A further flag would need the next free power of two, 256.
inline constexpr LONG kTrackMute = 2;
inline constexpr LONG kTrackSolo = 4;
inline constexpr LONG kTrackLoop = 8;
inline constexpr LONG kTrackRecordEnabled = 16;
inline constexpr LONG kTrackEditorBit = 32;
inline constexpr LONG kTrackReadAutomation = 64;
inline constexpr LONG kTrackWriteAutomation = 128;

// Envelope indexes of a track's mix values.
inline constexpr LONG kParamVolume = 0;
// The indexes run without gaps from 0 because CTrack uses them directly as positions in its
// envelope array.
inline constexpr LONG kParamPan = 1;
inline constexpr LONG kParamFrontRear = 2;
inline constexpr LONG kParamCenter = 3;
inline constexpr LONG kParamLfe = 4;
// One past the last index, and the size of CTrack's envelope array. A sixth mix value would take
// index 5 and raise this to 6; valid indexes are those below it.
inline constexpr LONG kParamCount = 5;

// Sample source kinds: 1 plays the song (follows its loop mode and range); any other is a range source.
inline constexpr LONG kPlaybackSourceKind = 1;

// Multitrack change codes.
inline constexpr LONG kChangeSelectionRange = 1;
// The codes are plain numbers, not bits: 3 would be a new code, not both changes at once.
inline constexpr LONG kChangeSelectedTracks = 2;


// Kept for the editor; the second value is its link group id.
struct TrackProperties {
  LONG values[4] = {0, 0, 0, 0};
};

// {start, end}, start ≤ end after Normalize.
struct SampleRange {
  int64_t start = 0;
  int64_t end = 0;
  // The end is not part of the range: {100, 150} covers 50 samples and {100, 100} covers none. On
  // a reversed range the result is negative, {150, 100} giving -50, so call Normalize first when
  // the order is unknown.
  int64_t Length() const { return end - start; }
  // Swaps the two ends instead of rejecting a reversed range, so {150, 100} becomes {100, 150}. An
  // ordered or empty range is left as it is, and a second call changes nothing.
  void Normalize() {
    if (end < start) {
      const int64_t t = start;
      start = end;
      end = t;
    }
  }
  // Compares the ends as stored, so {150, 100} and {100, 150} differ until both have been
  // normalized.
  friend bool operator==(const SampleRange&, const SampleRange&) = default;
};

// ITrack's signatures name this interface and the next before either is defined; a declaration is
// enough because they appear there only as pointers.
struct IMultiTrack;
struct ITrackSampleSource;

// The order of the methods is the binary contract: IUnknown takes table slots 0 to 2 and SetClip
// is slot 3. Inserting, removing or reordering a method shifts the ones after it and breaks
// callers built against the old layout under the same IID.
struct ITrack : IUnknown {
  STDMETHOD(SetClip)(IClip* clip, IClip** previous) PURE;
  STDMETHOD(DetachClip)(IClip** out) PURE;
  STDMETHOD(Clone)(ITrack** out) PURE;
  // Track edits take a start and a length, whereas loop and selection ranges take a start and an
  // end. The range {100, 150} is therefore passed here as 100 and 50.
  STDMETHOD(CopyRange)(IClip** out, int64_t start, int64_t length) PURE;
  STDMETHOD(DeleteRange)(int64_t start, int64_t length) PURE;
  STDMETHOD(CopyRange2)(IClip** out, int64_t start, int64_t length) PURE;
  STDMETHOD(InsertClip)(IClip* source, int64_t position, int64_t replaceLength) PURE;
  STDMETHOD(InsertStreamInstance)(IStreamInstance* instance, int64_t position, int64_t replaceLength) PURE;
  STDMETHOD(MixStreamInstance)(IStreamInstance* instance, int64_t position, int64_t length) PURE;
  STDMETHOD(TrimToRange)(int64_t start, int64_t length) PURE;
  STDMETHOD(SetFormat)(WORD bitsPerSample, DWORD sampleRate) PURE;
  // One source per kind, shared by every consumer of that kind.
  STDMETHOD(GetSampleSource)(ITrackSampleSource** out, LONG kind) PURE;
  STDMETHOD(CreatePeakReader)(IPeakReader** out, DWORD blockSize, LONG fastScan) PURE;
  STDMETHOD(GetChannels)(WORD* channels) PURE;
  STDMETHOD(SetChannels)(WORD channels) PURE;
  STDMETHOD(GetLength)(int64_t* length) PURE;
  STDMETHOD(GetInsertChannelMask)(LONG* mask) PURE;
  STDMETHOD(SetInsertChannelMask)(LONG mask) PURE;
  STDMETHOD(GetOutputMask)(LONG* mask) PURE;
  STDMETHOD(SetOutputMask)(LONG mask) PURE;
  // Not a result code: 1 when the track is left out of a mix.
  STDMETHOD_(LONG, IsExcluded)() PURE;
  // The flag comes back in `value`, not in the result code. S_OK is 0 and only says that the call
  // worked, so testing the return value says nothing about the flag.
  STDMETHOD(GetFlag)(LONG mask, LONG* value) PURE;
  STDMETHOD(SetFlag)(LONG mask, LONG on) PURE;
  STDMETHOD(GetFlag32)(LONG* value) PURE;
  STDMETHOD(SetFlag32)(LONG value) PURE;
  STDMETHOD(GetSilenced)(LONG* value) PURE;
  STDMETHOD(SetSilenced)(LONG value) PURE;
  STDMETHOD(GetRecordEnabled)(LONG* value) PURE;
  STDMETHOD(SetRecordEnabled)(LONG value) PURE;
  STDMETHOD(GetStart)(int64_t* start) PURE;
  STDMETHOD(SetStart)(int64_t start) PURE;
  STDMETHOD(GetSample)(LONG channel, int64_t position, LONG* value) PURE;
  STDMETHOD(SetSample)(LONG channel, int64_t position, LONG value) PURE;
  STDMETHOD(GetProperties)(TrackProperties* properties) PURE;
  STDMETHOD(SetProperties)(const TrackProperties* properties) PURE;
  STDMETHOD(GetInputChannel)(LONG* channel) PURE;
  STDMETHOD(SetInputChannel)(LONG channel) PURE;
  // No count is passed, so the caller's array must be as large as the implementation expects;
  // CTrack keeps six levels.
  STDMETHOD(ReadPeakLevels)(LONG* levels) PURE;
  // Takes floats where ReadPeakLevels gives LONGs, so the two buffers are not interchangeable.
  // Here too the array length is an unwritten agreement.
  STDMETHOD(UpdatePeakLevels)(const float* levels, LONG onlyWhenRecordEnabled) PURE;
  STDMETHOD(GetTrackId)(LONG* id) PURE;
  STDMETHOD(GetOwner)(IMultiTrack** owner) PURE;
  STDMETHOD(SetOwner)(IMultiTrack* owner) PURE;
  STDMETHOD(GetExtraFloat)(float* value) PURE;
  STDMETHOD(SetExtraFloat)(float value) PURE;
  STDMETHOD(GetVolume)(float* value) PURE;
  STDMETHOD(SetVolume)(float value) PURE;
  STDMETHOD(GetPan)(float* value) PURE;
  STDMETHOD(SetPan)(float value) PURE;
  STDMETHOD(GetFrontRear)(float* value) PURE;
  STDMETHOD(SetFrontRear)(float value) PURE;
  STDMETHOD(GetCenter)(float* value) PURE;
  STDMETHOD(SetCenter)(float value) PURE;
  STDMETHOD(GetLfe)(float* value) PURE;
  STDMETHOD(SetLfe)(float value) PURE;
  STDMETHOD(GetLfeCutoff)(LONG* hertz) PURE;
  // Unsigned here but signed in GetLfeCutoff, so a value above 2147483647 has no matching positive
  // reading on the way back.
  STDMETHOD(SetLfeCutoff)(DWORD hertz) PURE;
  // Not a result code: the filter value itself.
  STDMETHOD_(LONG, GetLfeFilter)() PURE;
  STDMETHOD(SetLfeFilter)(LONG value) PURE;
};

// The same object can be addressed both ways: in CTrack, GetVolume on ITrack and
// GetParam(kParamVolume) here read one and the same value. A change through either interface shows
// in the other.
struct ITrackMixSource : IUnknown {
  STDMETHOD(GetParam)(LONG index, float* value) PURE;
  STDMETHOD(SetParam)(LONG index, float value) PURE;
  STDMETHOD(GetEnvelope)(LONG index, IEnvelope** out) PURE;
  STDMETHOD(SetEnvelope)(LONG index, IEnvelope* envelope) PURE;
  // Positions on the song time line.
  STDMETHOD(GetParamAt)(LONG index, int64_t position, float* value) PURE;
  // A song position is not an offset into the clip: on a track that starts at 1000, clip sample
  // 500 lies at 1500.
  STDMETHOD(SetParamAt)(LONG index, int64_t position, float value) PURE;
  STDMETHOD(GetMixParams)(int64_t position, MixParams* params, LONG useStatic) PURE;
  STDMETHOD(GetMixParamsAuto)(int64_t position, MixParams* params) PURE;
};

struct IPositionControl : IUnknown {
  STDMETHOD(GetPosition)(int64_t* position) PURE;
  STDMETHOD(SetPosition)(const int64_t* position) PURE;
};

// Read takes no position, so the place reached is state of the source itself. Since consumers of
// one kind share the source, a Read or Rewind by one of them also moves the place for the others.
struct ITrackSampleSource : IUnknown {
  STDMETHOD(Rewind)() PURE;
  // Blocks in the track's format; `delivered` may be null.
  STDMETHOD(Read)(void* buffer, DWORD bytes, DWORD* delivered) PURE;
  // Holds a slot in the method table. Removing it would move GetLoopRange and the methods after it
  // up by one.
  STDMETHOD(Reserved)() PURE;
  STDMETHOD(GetLoopRange)(int64_t* start, int64_t* end) PURE;
  STDMETHOD(SetLoopRange)(const int64_t* start, const int64_t* end) PURE;
  STDMETHOD(GetLoopFlag)(LONG* flag) PURE;
  STDMETHOD(SetLoopFlag)(LONG flag) PURE;
};

// Loop while Next returns exactly S_OK. S_FALSE also counts as success, so a loop on SUCCEEDED
// would not stop at the end.
struct IEnumTrack : IUnknown {
  // S_FALSE at the end.
  STDMETHOD(Next)(ITrack** out) PURE;
  // Only tracks whose GetFlag(filter) is set; 0 gives every track.
  STDMETHOD(Reset)(LONG filter) PURE;
};

// Tracks can be named by index or by id. An index is only a place in the order: once track 0 is
// removed, the track at index 2 is found at 1. Code that must find the same track again after such
// an edit should keep the id and use FindTrackById or IndexOfTrackById.
struct IMultiTrack : IUnknown {
  STDMETHOD(SetFormat)(WORD bitsPerSample, DWORD sampleRate) PURE;
  STDMETHOD(ApplyFormat)(WORD bitsPerSample, DWORD sampleRate) PURE;
  STDMETHOD(Clone)(IMultiTrack** out) PURE;
  STDMETHOD(AddTrack)(ITrack* track) PURE;
  // `index` -1 appends.
  STDMETHOD(CreateTrack)(const char* name, WORD channels, ITrack** out, LONG index) PURE;
  // The index is unsigned, so the -1 that CreateTrack takes for appending would arrive here as
  // 4294967295.
  STDMETHOD(InsertTrack)(ITrack* track, DWORD index) PURE;
  STDMETHOD(MoveTrack)(DWORD from, DWORD to) PURE;
  STDMETHOD(RemoveTrack)(DWORD index) PURE;
  STDMETHOD(RemoveTrackByPointer)(ITrack* track) PURE;
  STDMETHOD(CreateTrackEnum)(IEnumTrack** out) PURE;
  STDMETHOD(GetTrack)(DWORD index, ITrack** out) PURE;
  // The count is signed while GetTrack takes an unsigned index; valid indexes run from 0 to count
  // - 1.
  STDMETHOD(GetTrackCount)(LONG* count) PURE;
  STDMETHOD(GetBitsPerSample)(WORD* bits) PURE;
  // The largest track end among the tracks that pass `filter` (see IEnumTrack::Reset).
  STDMETHOD(GetLength)(int64_t* length, LONG filter) PURE;
  STDMETHOD(GetSampleRate)(DWORD* rate) PURE;
  STDMETHOD(GetOutputChannels)(WORD* channels) PURE;
  STDMETHOD(SetOutputChannels)(WORD channels) PURE;
  STDMETHOD(GetRecordingChannels)(WORD* channels) PURE;
  STDMETHOD(SetRecordingChannels)(WORD channels) PURE;
  STDMETHOD(GetLoopMode)(LONG* mode) PURE;
  STDMETHOD(SetLoopMode)(LONG mode) PURE;
  STDMETHOD(GetLoopRange)(int64_t* start, int64_t* end) PURE;
  STDMETHOD(SetLoopRange)(const int64_t* start, const int64_t* end) PURE;
  STDMETHOD(GetMasterVolume)(float* volume) PURE;
  STDMETHOD(SetMasterVolume)(float volume) PURE;
  STDMETHOD(GetReadAutomation)(LONG* value) PURE;
  STDMETHOD(SetReadAutomation)(LONG value) PURE;
  STDMETHOD(GetWriteAutomation)(LONG* value) PURE;
  STDMETHOD(SetWriteAutomation)(LONG value) PURE;
  STDMETHOD(FindTrackById)(LONG id, ITrack** out) PURE;
  STDMETHOD(GetTrackIdAt)(DWORD index, LONG* id) PURE;
  STDMETHOD(IndexOfTrack)(ITrack* track, LONG* index) PURE;
  STDMETHOD(IndexOfTrackById)(LONG id, LONG* index) PURE;
  // This and the next method are the 34th and 35th of the interface, counting SetFormat as the
  // first, and their names carry those numbers. They keep their table slots, so a method added
  // above them would break both the layout and the numbering.
  STDMETHOD(Reserved34)(LONG value) PURE;
  STDMETHOD(Reserved35)(LONG value) PURE;
};

// Covers two kinds of selection: which tracks are chosen, by index, and a span of time given as
// start and end.
struct IMultiTrackSelection : IUnknown {
  // index < 0: 1 when every track is selected.
  STDMETHOD(IsSelected)(LONG index, LONG* selected) PURE;
  STDMETHOD(SelectAll)(LONG value) PURE;
  STDMETHOD(SetSelected)(LONG index, LONG value) PURE;
  STDMETHOD(GetSelection)(int64_t* start, int64_t* end) PURE;
  STDMETHOD(SetSelection)(int64_t start, int64_t end) PURE;
  STDMETHOD(GetSelectionLength)(int64_t* length) PURE;
  STDMETHOD(GetSelectedCount)(LONG* count) PURE;
};

// The sink and the notifier refer to each other, so one of them has to be declared before it is
// defined.
struct IChangeNotifier;

struct IChangeSink : IUnknown {
  // The first argument tells which object changed, so one sink can be registered with several
  // notifiers and still tell them apart.
  STDMETHOD(OnChange)(IChangeNotifier* notifier, LONG code, LONG value) PURE;
};

struct IChangeNotifier : IUnknown {
  STDMETHOD(AddSink)(IChangeSink* sink) PURE;
  // AddSink returns no token, so the pointer is the registration's only identity: pass the same
  // one that was added.
  STDMETHOD(RemoveSink)(IChangeSink* sink) PURE;
  STDMETHOD(Notify)(LONG code, LONG value) PURE;
};

// The type and the identifier on each line must belong together. A mismatched pair could still
// compile, yet a query by type would then ask for the wrong interface. A new interface needs its
// IID constant above and a line here.
VS_INTERFACE_IID(ITrack, IID_ITrack);
VS_INTERFACE_IID(ITrackMixSource, IID_ITrackMixSource);
VS_INTERFACE_IID(ITrackSampleSource, IID_ITrackSampleSource);
VS_INTERFACE_IID(IPositionControl, IID_IPositionControl);
VS_INTERFACE_IID(IMultiTrack, IID_IMultiTrack);
VS_INTERFACE_IID(IMultiTrackSelection, IID_IMultiTrackSelection);
VS_INTERFACE_IID(IChangeNotifier, IID_IChangeNotifier);
VS_INTERFACE_IID(IChangeSink, IID_IChangeSink);
VS_INTERFACE_IID(IEnumTrack, IID_IEnumTrack);

// A new empty multitrack: 16 bits, 44100 Hz, stereo output.
HRESULT CreateMultiTrack(IMultiTrack** out);
// A new track of `format` named `name` (null: "Track-NN" by its id).
HRESULT CreateTrack(const char* name, const ClipFormat& format, ITrack** out);
