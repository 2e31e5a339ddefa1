// The channel-table object of the AIFF reader and writer classes, reached through their
// QueryInterface with "VNDEFPRM": one 72-byte table per channel count, kept in the class's profile.
#pragma once

#include "common/stream/stream_object.h"

class IDefaultParams : public IStreamObject {
 public:
  // Keys "AIFF_ChannelTbl_2" .. "AIFF_ChannelTbl_6", type 3 (binary), 72 bytes.
  virtual HRESULT SetAttribute(const char* key, DWORD type, const void* data, DWORD size) = 0;
  virtual HRESULT GetAttribute(const char* key, DWORD type, void* destination, DWORD* size) = 0;
  virtual HRESULT Reload() = 0;
  virtual HRESULT Save() = 0;
  virtual HRESULT IsModified() = 0;

 protected:
  ~IDefaultParams() = default;
};

inline constexpr StreamId kDefaultParamsId("VNDEFPRM");
