// The track labels, cue points, sections and the single loop of one document. A record's id is its
// 1-based position; records are never removed one by one but marked deleted (negative id), so that
// undo brings them back in place and ids are not reused until RemoveAll.
#pragma once

#include <cstdint>
#include <vector>

#include "editor/document/edit_host.h"
#include "editor/document/marker_kinds.h"

class MultiTrackViewLink;

class MarkerCollection final : public EditMarkers {
 public:
  MarkerCollection() = default;
  MarkerCollection(const MarkerCollection&) = delete;
  MarkerCollection& operator=(const MarkerCollection&) = delete;
  virtual ~MarkerCollection() = default;

  // The document converts track ids and takes the modified flag; the view (may be null) draws.
  void AttachView(EditDocument* document, MultiTrackViewLink* view);
  MultiTrackViewLink* View() const { return view_; }

  // 0 labels, 1 cues, 2 sections added; 4 the loop flag; any other value all four counters.
  LONG GetCount(LONG kind) override;
  // Writes the new id into the record. 0, with nothing changed, for a second live loop or a type
  // of no kind.
  LONG Add(MarkerRecord* record, LONG flag = 0) override;
  // Overwrites the record at |id| - 1 (sign included); marks the document modified. 0 for an id
  // outside the collection or a type of no kind.
  LONG Replace(const MarkerRecord* record, LONG = 0, LONG = 0) override;
  // Marks the record of a positive id deleted; 1 also when nothing changed, 0 for an id outside.
  LONG Delete(LONG* id, LONG = 0, LONG = 0) override;
  LONG Delete(const MarkerRecord& record);
  // The record of the same absolute id, live or deleted, with its own sign (out may be null).
  LONG GetById(LONG id, MarkerRecord* out) override;
  LONG GetHitMarker(MarkerRecord* out);
  LONG GetAt(LONG position, MarkerRecord* out) const;
  // The type of the record whose id equals `id` exactly; 0 when none.
  LONG GetTypeById(LONG id) const;
  // Live, not excluded records of the track index (-1 all-tracks markers) that reach into [s, e];
  // e < 0 means no upper bound. FindInside also wants them to end by e.
  LONG FindOverlapping(LONG track, std::vector<MarkerRecord>* out, int64_t s, int64_t e, LONG filter) override;
  LONG FindInside(LONG track, std::vector<MarkerRecord>* out, int64_t s, int64_t e, LONG filter);
  // Id of the nearest marker in the direction (<0 back, 0 either, >0 ahead); -1 when none.
  LONG FindNearest(LONG track, int64_t position, LONG direction, LONG filter, LONG selectedOnly);
  LONG GetTrackLabel(LONG track, MarkerRecord* out) override;
  LONG Set(MarkerRecord* record, LONG flag = 0) override;
  void RemoveAll();
  // The live cue points, sections and loop without the excluded ones.
  void GetAll(std::vector<MarkerRecord>* out) const;
  LONG TrackIdToIndex(LONG id) override;
  LONG TrackIndexToId(LONG index) override;

  EditDocument* GetDocument() override { return document_; }
  LONG IsAttachedToView() override { return view_ ? 1 : 0; }
  // The current marker is the active one.
  void SetCurrentMarkerId(LONG id) override { activeMarkerId = id; }

  LONG Size() const { return static_cast<LONG>(records_.size()); }
  LONG LoopCounter() const { return loops_; }

  // What the marker drawing and dragging last took up.
  LONG hitMarkerId = 0;
  LONG hitEdge = 0;  // 0 none, 4 start edge, 5 end edge
  LONG activeMarkerId = 0;

 private:
  LONG Find(LONG track, std::vector<MarkerRecord>* out, int64_t s, int64_t e, LONG filter, bool inside);
  // Position of |id| - 1, or -1 outside the collection.
  LONG PositionOf(LONG id) const;

  std::vector<MarkerRecord> records_;
  LONG labels_ = 0, cues_ = 0, sections_ = 0, loops_ = 0;
  LONG loopFlag_ = 0;
  EditDocument* document_ = nullptr;
  MultiTrackViewLink* view_ = nullptr;
};
