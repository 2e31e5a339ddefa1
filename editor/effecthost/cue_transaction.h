// The "Cue" transaction that the interval and silence results put into the document: the removal
// of the existing markers when asked, the new cue points, and its recording as one undo step.
#pragma once

#include "kernel/types.h"

class CQnMultiTrackDoc;
class TransactionCommand;

// A "delmark" for every live marker that is not a track label, each marker once.
HRESULT AddCueRemovals(CQnMultiTrackDoc* document, TransactionCommand* transaction);
// Executes the transaction; `record` pushes it for undo (without executing it again) and marks the
// document modified; `select` collapses a time selection to its end and refreshes the view and the
// marker list.
HRESULT FinishCueTransaction(CQnMultiTrackDoc* document, TransactionCommand* transaction, BOOL select, BOOL record);
