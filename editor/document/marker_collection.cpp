/*
 * Keeps one document's markers in a vector where id and position are tied: the record with id n,
 * live or deleted, sits at index n - 1. Add appends and numbers, Delete turns the sign of the id,
 * and Replace writes a whole record over its slot, which is how a deleted one comes back. Lookups
 * and searches hand out copies. Markers store track ids while callers pass track indexes,
 * converted through the attached document.
 */
#include "editor/document/marker_collection.h"

#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <string>

namespace {

// The ids are positions: |id| with the sign of a deleted record.
LONG Magnitude(LONG id) { return id < 0 ? (id == INT32_MIN ? INT32_MAX : -id) : id; }

}  // namespace

void MarkerCollection::AttachView(EditDocument* document, MultiTrackViewLink* view) {
  document_ = document;
  view_ = view;
}

LONG MarkerCollection::PositionOf(LONG id) const {
  // Ids 3 and -3 both give position 2, and 0 gives -1. INT32_MIN has no positive counterpart, so
  // Magnitude answers INT32_MAX, which fails the size test.
  const LONG magnitude = Magnitude(id);
  if (magnitude < 1 || magnitude > Size()) return -1;
  return magnitude - 1;
}

// The counters tell what was added since RemoveAll, not what is live: after three cues and one
// deletion, kind 1 still answers 3. Their sum equals the number of records, which Add relies on.
LONG MarkerCollection::GetCount(LONG kind) {
  switch (kind) {
    case 0: return labels_;
    case kMarkerCue: return cues_;
    case kMarkerSection: return sections_;
    case kMarkerLoop: return loopFlag_;
    default: return labels_ + cues_ + sections_ + loops_;
  }
}

LONG MarkerCollection::Add(MarkerRecord* record, LONG) {
  if (!record) return 0;
  const LONG kind = MarkerKind(*record);
  if (!IsMarkerKind(kind)) return 0;
  if (kind == kMarkerLoop && loopFlag_) return 0;
  // Taken before the counters rise: with two labels and one cue the new id is 4, and push_back
  // puts the record at index 3. Counting and appending must stay paired, or ids and positions
  // drift apart.
  record->id = GetCount(-1) + 1;
  switch (kind) {
    case 0: ++labels_; break;
    case kMarkerCue: ++cues_; break;
    case kMarkerSection: ++sections_; break;
    default:
      // The flag falls again on Delete, which makes room for a new loop; loops_ does not, because
      // the deleted loop keeps its slot.
      loopFlag_ = 1;
      ++loops_;
      break;
  }
  TerminateMarkerName(*record);
  records_.push_back(*record);
  return 1;
}

LONG MarkerCollection::Replace(const MarkerRecord* record, LONG, LONG) {
  if (!record || !IsMarkerKind(MarkerKind(*record))) return 0;
  const LONG position = PositionOf(record->id);
  if (position < 0) return 0;
  MarkerRecord& stored = records_[static_cast<size_t>(position)];
  stored = *record;
  TerminateMarkerName(stored);
  // A loop written back with a positive id takes the single loop place again; a negative id frees
  // it.
  if (MarkerKind(stored) == kMarkerLoop) loopFlag_ = stored.id > 0 ? 1 : 0;
  if (document_) document_->SetModifiedFlag(TRUE);
  return 1;
}

LONG MarkerCollection::Delete(LONG* id, LONG, LONG) {
  if (!id || PositionOf(*id) < 0) return 0;
  if (*id <= 0) return 1;
  MarkerRecord& stored = records_[static_cast<size_t>(*id - 1)];
  if (stored.id > 0) stored.id = -stored.id;
  if (MarkerKind(stored) == kMarkerLoop) loopFlag_ = 0;
  return 1;
}

LONG MarkerCollection::Delete(const MarkerRecord& record) {
  LONG id = record.id;
  return Delete(&id);
}

LONG MarkerCollection::GetById(LONG id, MarkerRecord* out) {
  const LONG position = PositionOf(id);
  if (position < 0) return 0;
  if (out) *out = records_[static_cast<size_t>(position)];
  return 1;
}

LONG MarkerCollection::GetHitMarker(MarkerRecord* out) { return GetById(hitMarkerId, out); }

LONG MarkerCollection::GetAt(LONG position, MarkerRecord* out) const {
  if (position < 0 || position >= Size()) return 0;
  if (out) *out = records_[static_cast<size_t>(position)];
  return 1;
}

LONG MarkerCollection::GetTypeById(LONG id) const {
  const LONG position = PositionOf(id);
  if (position < 0) return 0;
  const MarkerRecord& stored = records_[static_cast<size_t>(position)];
  // The sign has to match, so asking for 3 after marker 3 was deleted gives 0. A label's type is 0
  // as well.
  return stored.id == id ? stored.type : 0;
}

LONG MarkerCollection::Find(LONG track, std::vector<MarkerRecord>* out, int64_t s, int64_t e, LONG filter,
                            bool inside) {
  if (!out) return 0;
  out->clear();
  const LONG trackId = track < 0 ? -1 : TrackIndexToId(track);
  for (const MarkerRecord& record : records_) {
    if (record.id < 0 || (record.type & kMarkerExcluded)) continue;
    if (filter != -1 && record.type != filter) continue;
    // An exact match: a search on one track leaves out the all-tracks markers, which need a search
    // with track -1.
    if (record.track != trackId) continue;
    if (record.end < s) continue;
    // A negative end (its high word negative) sets no upper bound on the start; FindInside wants
    // the end within it, which a negative end never allows.
    if (e >= 0 && record.start > e) continue;
    // A section that ends right where the range begins is left out, while a cue at that point
    // counts: for s = 100, 50..100 is dropped and 100..100 kept.
    if (record.start != record.end && record.end <= s) continue;
    if (inside && record.end > e) continue;
    out->push_back(record);
  }
  return static_cast<LONG>(out->size());
}

LONG MarkerCollection::FindOverlapping(LONG track, std::vector<MarkerRecord>* out, int64_t s, int64_t e,
                                       LONG filter) {
  return Find(track, out, s, e, filter, false);
}

LONG MarkerCollection::FindInside(LONG track, std::vector<MarkerRecord>* out, int64_t s, int64_t e, LONG filter) {
  return Find(track, out, s, e, filter, true);
}

LONG MarkerCollection::FindNearest(LONG track, int64_t position, LONG direction, LONG filter, LONG selectedOnly) {
  const LONG count = GetCount(-1);
  if (count == 0) return -1;
  const LONG trackId = track < 0 ? -1 : TrackIndexToId(track);
  EditSelection* selection = document_ ? document_->GetSelection() : nullptr;
  LONG best = -1;
  int64_t bestDistance = 0;
  for (LONG i = 0; i < count && i < Size(); ++i) {
    const MarkerRecord& record = records_[static_cast<size_t>(i)];
    if (filter != -1 && record.type != filter) continue;
    if (record.type == 0 || record.id < 0) continue;
    if (track >= 0) {
      // Unlike in Find, an all-tracks marker counts for whichever track is asked about.
      if (record.track != -1 && record.track != trackId) continue;
    } else if ((selectedOnly & 0xFF) && record.track != -1) {
      const LONG index = TrackIdToIndex(record.track);
      if (!selection || index < 0 || !selection->IsTrackSelected(index)) continue;
    }
    const int64_t a = record.start - position;
    const int64_t b = record.end - position;
    int64_t distance;
    // Ahead, the start is tried before the end; back, the end before the start, so the closer edge
    // on that side is found. From 100, a section 80..150 is 50 away ahead and 20 away back. An
    // edge exactly at the position does not count, so repeated steps move on.
    if (direction > 0) {
      if (a > 0) distance = a;
      else if (b > 0) distance = b;
      else continue;
    } else if (direction < 0) {
      if (b < 0) distance = -b;
      else if (a < 0) distance = -a;
      else continue;
    } else {
      distance = std::min(std::llabs(a), std::llabs(b));
    }
    if (best < 0 || distance < bestDistance) {
      best = record.id;
      bestDistance = distance;
    }
  }
  return best;
}

LONG MarkerCollection::GetTrackLabel(LONG track, MarkerRecord* out) {
  const LONG trackId = TrackIndexToId(track);
  for (const MarkerRecord& record : records_) {
    if (record.id > 0 && record.type == 0 && record.track == trackId) {
      if (out) *out = record;
      return 1;
    }
  }
  // No live label: the caller gets a proposed one with a default name, and nothing is stored.
  // After two labels the fallback format gives Track3.
  if (out) {
    *out = MarkerRecord{};
    out->track = trackId;
    EditHost* host = document_ ? document_->GetHost() : nullptr;
    std::string format = host ? host->LoadText(kStringTrackLabel) : std::string();
    if (format.find("%d") == std::string::npos) format = "Track%d";
    char name[kMarkerNameBytes] = {};
    std::snprintf(name, sizeof(name), format.c_str(), labels_ + 1);
    SetMarkerName(*out, name);
  }
  return 0;
}

LONG MarkerCollection::Set(MarkerRecord* record, LONG flag) {
  if (!record) return 0;
  // A deleted record is found here too, so its slot is overwritten. An id outside the collection
  // is not kept: 7 in a collection of three becomes 4 in Add.
  if (record->id != 0 && GetById(record->id, nullptr)) return Replace(record);
  return Add(record, flag);
}

void MarkerCollection::RemoveAll() {
  records_.clear();
  records_.shrink_to_fit();
  // Numbering starts again at 1, so an id kept from before may name a different marker afterwards.
  labels_ = cues_ = sections_ = loops_ = 0;
  loopFlag_ = 0;
  hitMarkerId = 0;
  activeMarkerId = 0;
}

void MarkerCollection::GetAll(std::vector<MarkerRecord>* out) const {
  if (!out) return;
  out->clear();
  for (const MarkerRecord& record : records_) {
    if (record.id > 0 && !(record.type & kMarkerExcluded) && MarkerKind(record) != 0) out->push_back(record);
  }
}

LONG MarkerCollection::TrackIdToIndex(LONG id) {
  if (!document_) return -1;
  if (id == -1) return -1;
  return document_->TrackIndexOfId(id);
}

LONG MarkerCollection::TrackIndexToId(LONG index) {
  if (!document_) return -1;
  if (index == -1) return -1;
  return document_->TrackIdOfIndex(index);
}
