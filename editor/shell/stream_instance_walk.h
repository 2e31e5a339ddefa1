// The stream instances an open document holds, as the keys of the instance store: its tracks'
// clips walked segment by segment, and the record of the document's own file.
#pragma once

#include <vector>

#include "engine/core/instance_interfaces.h"

class CQnMultiTrackDoc;
struct IMultiTrack;

// The document's path, its multitrack's bits per sample and rate; every other byte zero.
StreamInstanceKey DocumentKey(CQnMultiTrackDoc& document);
// Appends the key of every stream instance behind the tracks' material.
void CollectInstanceKeys(IMultiTrack* multiTrack, std::vector<StreamInstanceKey>& keys);
// The store keeps what the documents hold (their own files and every instance of their tracks,
// imported files' included, so that journal recovery still finds them) and drops the rest.
HRESULT RetainDocumentInstances(IStreamInstanceStore* store, const std::vector<CQnMultiTrackDoc*>& documents);
