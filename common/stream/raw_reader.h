// The RAW reader's own interfaces: its "Raw File Option" dialog ("VNRAWRCL") and the layout taken
// from a RAW writer's settings container ("VNRAWRCG").
#pragma once

#include "common/stream/stream_object.h"

struct HWND__;

inline constexpr StreamId kInterfaceRawFormatDialog("VNRAWRCL");
inline constexpr StreamId kInterfaceRawWriterSettings("VNRAWRCG");

class IRawFormatDialog : public IStreamObject {
 public:
  // 1 after OK, 2 after Cancel.
  virtual LONG ShowFormatDialog(HWND__* parent) = 0;

 protected:
  ~IRawFormatDialog() = default;
};

class IRawWriterSettings : public IStreamObject {
 public:
  // Takes the layout of a RAW writer's settings container: 0; E_FAIL for another object or before
  // a file is attached; -1 when the container lacks a value.
  virtual HRESULT ApplyWriterSettings(IStreamObject* settings) = 0;

 protected:
  ~IRawWriterSettings() = default;
};
