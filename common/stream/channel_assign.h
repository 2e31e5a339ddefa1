// The channel-assign settings objects "V CAIS  " (which file channel feeds which speaker when a file
// is read) and "V CAOS  " (which speaker goes to which file channel when one is written).
#pragma once

#include "common/stream/channel_table.h"
#include "common/stream/stream_object.h"

struct HWND__;

inline constexpr StreamId kClassChannelAssignInput("V CAIS  ");
inline constexpr StreamId kClassChannelAssignOutput("V CAOS  ");

class IChannelAssignSetting : public IStreamObject {
 public:
  // Copies both tables in (each half with its own count, at most 32); E_INVALIDARG for a null
  // table or a count above 32.
  virtual HRESULT SetTables(const ChannelTable* a, const ChannelTable* b) = 0;
  virtual HRESULT GetTables(ChannelTable* a, ChannelTable* b) = 0;
  // 0 when the user left the "Speaker Assign" dialog with OK, 1 otherwise.
  virtual LONG ShowDialog(HWND__* owner) = 0;
  // 0 fills the open dialog from the edited table, 1 stores its choice into it: 0, or 0x83EA0072
  // when the rows assign another number of channels than the table has.
  virtual LONG Exchange(LONG save) = 0;

 protected:
  ~IChannelAssignSetting() = default;
};
