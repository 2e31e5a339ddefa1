/*
 * Builds the list of stream instances the open documents still need and gives it to the store.
 * RetainDocumentInstances adds each document's own key, then walks its tracks, their segments and
 * the instances behind them. A track or segment that can't be read is skipped and the walk goes
 * on.
 */
#include "editor/shell/stream_instance_walk.h"

#include <cstring>

#include "com/com_ptr.h"
#include "editor/document/qn_multitrack_doc.h"
#include "engine/core/clip_interfaces.h"
#include "engine/core/track_interfaces.h"

using vs::com::ComPtr;

StreamInstanceKey DocumentKey(CQnMultiTrackDoc& document) {
  StreamInstanceKey key{};
  // The key starts zeroed and the last byte is never written, so the path is terminated even when
  // it has to be cut.
  std::strncpy(key.path, document.GetPathName().GetString(), sizeof(key.path) - 1);
  if (IMultiTrack* multiTrack = document.GetMultiTrack()) {
    multiTrack->GetBitsPerSample(&key.bitsPerSample);
    multiTrack->GetSampleRate(&key.sampleRate);
  }
  return key;
}

// Keys are appended without removing duplicates: two segments on one instance give two equal keys.
void CollectInstanceKeys(IMultiTrack* multiTrack, std::vector<StreamInstanceKey>& keys) {
  if (!multiTrack) return;
  LONG count = 0;
  if (multiTrack->GetTrackCount(&count) < 0) return;
  for (LONG index = 0; index < count; ++index) {
    ComPtr<ITrack> track;
    int64_t length = 0;
    if (multiTrack->GetTrack(static_cast<DWORD>(index), track.ReleaseAndGetAddressOf()) < 0 || !track ||
        track->GetLength(&length) < 0 || length <= 0)
      continue;
    // A copy of the whole track shares its segments' instances without touching the track.
    ComPtr<IClip> copy;
    ComPtr<IClipSegmentEnum> segments;
    if (track->CopyRange(copy.ReleaseAndGetAddressOf(), 0, length) < 0 || !copy ||
        copy->CreateSegmentEnum(segments.ReleaseAndGetAddressOf()) < 0 || !segments)
      continue;
    ComPtr<IClipSegment> segment;
    int64_t at = 0;
    // Tests for S_OK and not just success, because a COM enumerator ends with S_FALSE, which is a
    // success code.
    while (segments->Next(segment.ReleaseAndGetAddressOf(), &at) == S_OK) {
      ComPtr<IStreamInstance> instance;
      StreamInstanceKey key{};
      if (segment && segment->GetStreamInstance(instance.ReleaseAndGetAddressOf()) >= 0 && instance &&
          instance->GetKey(&key) >= 0)
        keys.push_back(key);
    }
  }
}

// Pass all the open documents at once: the instances of one left out aren't in the list and can be
// dropped. An empty list asks the store to keep nothing.
HRESULT RetainDocumentInstances(IStreamInstanceStore* store, const std::vector<CQnMultiTrackDoc*>& documents) {
  if (!store) return E_POINTER;
  std::vector<StreamInstanceKey> keys;
  for (CQnMultiTrackDoc* document : documents) {
    keys.push_back(DocumentKey(*document));
    CollectInstanceKeys(document->GetMultiTrack(), keys);
  }
  return store->Retain(keys.empty() ? nullptr : keys.data(), static_cast<DWORD>(keys.size()));
}
