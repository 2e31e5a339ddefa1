// What a WM_DEVICECHANGE tells the CD dialogs: the drive letters whose disc arrived or left.
#pragma once

#include "kernel/types.h"

// The unit mask of a DBT_DEVICEARRIVAL or DBT_DEVICEREMOVECOMPLETE whose record is a volume
// record with exactly DBTF_MEDIA; 0 for any other event or record. The record's own size is
// checked before a field past its header is read.
DWORD MediaChangeUnits(WPARAM event, LPARAM record);

// Whether the unit mask holds the drive letter.
bool UnitsHoldLetter(DWORD units, char letter);
