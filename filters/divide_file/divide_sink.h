// DivideSink: the divide-file filter's one chain at a time. Each file is written under a
// temporary name in the target folder by a chain from the buffer source to the output type's
// writer, and moved to its numbered name once it is complete.
#pragma once

#include <string>

#include "common/stream/stream_attributes.h"
#include "common/stream/stream_profile.h"
#include "filters/stream_chain/writer_chain.h"

class CDivideFileFilter;

class DivideSink {
 public:
  explicit DivideSink(CDivideFileFilter& filter) : filter_(filter) {}
  DivideSink(const DivideSink&) = delete;
  DivideSink& operator=(const DivideSink&) = delete;

  // Opens the current file: its temporary name, the chain (kept when one exists), the format and
  // the writer's settings. `first` prepares the channel handling anew.
  HRESULT Open(bool first);
  // Stops and releases the chain; the file is moved to its name when `keep`, else deleted.
  HRESULT Close(IStreamWorker* worker, bool keep);
  HRESULT Write(const BYTE* data, DWORD count);
  HRESULT Start(IStreamWorker* worker);
  // No more data: the chain drains and its worker reports the end.
  HRESULT EndOfInput();

  IWriterSettingsPage* Settings() { return chain_.Settings(); }
  // The window's values into the settings and the profile.
  HRESULT SaveSettings();
  LONG SettingsState() const { return settingsState_; }
  const std::string& TargetName() const { return targetName_; }

 private:
  HRESULT MakeTempName();
  HRESULT PrepareChannels();
  HRESULT ApplyOverride();
  HRESULT LoadSettings();
  // The profile "DivideFile" under the program's key.
  HRESULT OpenProfile(vs::Held<IStreamProfile>* profile);
  // The settings page's container as attributes and as the settings that persist themselves.
  HRESULT Container(vs::Held<IStreamAttributes>* attributes, vs::Held<IWriterSettings>* settings);

  CDivideFileFilter& filter_;
  WriterChain chain_;
  std::string targetName_;
  std::string tempName_;
  LONG settingsState_ = 0;
};
