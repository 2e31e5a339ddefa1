// The headless half of the Properties dialogs: the table of value fields with their ranges in
// hundredths, the conversions between the snapshot's values and the field texts, and the session
// that owns the "changeproperty" command inside its "Properties" transaction, reads the fields back
// into the snapshot, moves the markers of tracks whose offset changes and applies.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "com/com_ptr.h"
#include "editor/document/document_commands.h"
#include "editor/document/property_commands.h"

// Dialog templates: every track with Apply, or one track from its header.
inline constexpr UINT kPropertiesDialogAll = 137;
inline constexpr UINT kPropertiesDialogTrack = 167;

enum class PropertyValueKind {
  kGain,      // decibels, back through the gain conversion capped at +3.5 dB
  kWideGain,  // decibels, capped at +6.02 dB (LFE)
  kPan,       // percent
  kWhole,     // a whole number (the cut-off frequency)
};

struct PropertyField {
  UINT edit;
  UINT spin;
  LONG low;  // in hundredths, or whole for kWhole
  LONG high;
  PropertyValueKind kind;
  LONG mixIndex;  // the track's mix value, -1 the master volume, -2 the cut-off
  bool surroundOnly;
};

// The value fields; the master volume's row comes first.
const std::vector<PropertyField>& PropertyFields();
const PropertyField* FindPropertyField(UINT edit);

// "%5.2f" of hundredths with the blanks trimmed.
std::string FormatHundredths(LONG hundredths);
// A typed decimal number × 100, rounded half away from zero; false when the text is no number.
bool ParseHundredths(const std::string& text, LONG* hundredths);
// A field's value as shown (hundredths of a dB or percent, or whole) from the snapshot's stored
// value, and back.
LONG ShownFromStored(const PropertyField& field, LONG stored);
LONG StoredFromShown(const PropertyField& field, LONG shown);
std::string FieldText(const PropertyField& field, LONG shown);
// The typed text as the field's shown value; false when it is no number.
bool ParseFieldText(const PropertyField& field, const std::string& text, LONG* shown);

// The offset units of the unit combo: seconds, milliseconds and samples. The document's unit maps
// to one of them; every unit but milliseconds and samples becomes seconds.
UINT OffsetUnitFor(UINT documentUnit);
// Offsets are limited to what fits 32 bits of samples.
inline constexpr int64_t kMaxTrackOffset = 0xFFFFFFFFll;

// "%02d:%02d:%02d" and the three decimals of the rest of a second.
std::string FormatDocumentLength(int64_t samples, DWORD rate);
// "44,100Hz", "8000Hz" below a thousand... and "%dBit".
std::string FormatSampleRateText(DWORD rate);
// The attribute text cut before its channel word, with the blank or comma just before it.
std::string CutAttributeText(const std::string& attributes, const std::string& channelWord);
// The file name part and the drive and folder part of a path.
std::string PathFileName(const std::string& path);
std::string PathFolder(const std::string& path);

// What the session reads the fields from and writes them to: the dialog's items, or a table.
class PropertyFieldTexts {
 public:
  virtual std::string Text(UINT id) = 0;
  virtual void SetText(UINT id, const std::string& text) = 0;
  virtual int Check(UINT id) = 0;
  virtual void SetCheck(UINT id, int on) = 0;

 protected:
  ~PropertyFieldTexts() = default;
};

class PropertiesSession {
 public:
  PropertiesSession(EditDocument* document, UINT dialog) : document_(document), dialog_(dialog) {}
  PropertiesSession(const PropertiesSession&) = delete;
  PropertiesSession& operator=(const PropertiesSession&) = delete;
  // Pushes the transaction when something was applied.
  ~PropertiesSession() { Close(); }

  // Creates the command with its snapshot and the transaction; a failure ends the dialog.
  HRESULT Open(const char* caption);
  ChangePropertyCommand::State& Snapshot() { return command_->NewState(); }
  LONG TrackCount() { return static_cast<LONG>(Snapshot().tracks.size()); }
  UINT Dialog() const { return dialog_; }

  // The fields of `track` from the snapshot, the offset in `offsetUnit`.
  void Show(PropertyFieldTexts& texts, LONG track, UINT offsetUnit);
  // Reads the fields of `track` back into the snapshot; true when something changed. An
  // out-of-range or unreadable field is remembered (the last found wins) and keeps its value.
  // `withVideo`: the video path edit is in use.
  bool ReadBack(PropertyFieldTexts& texts, LONG track, UINT offsetUnit, bool withVideo);
  UINT InvalidField() const { return invalidField_; }
  void ClearInvalidField() { invalidField_ = 0; }
  bool Changed() const { return changed_; }

  // Moves the markers of the tracks whose offset differs from the engine's (dialog 167: only
  // `track`) and executes the change. Dialog 137 executes each marker move and then the command,
  // undoing the moves when the command fails; dialog 167 executes the transaction.
  HRESULT Apply(LONG track);
  bool Applied() const { return applied_; }
  LONG ChangeFlag() const { return command_ ? command_->Changed() : 0; }
  // Pushes the transaction onto the history when something was applied; once.
  void Close();

 private:
  HRESULT MarkerMoves(LONG track, std::vector<vs::com::ComPtr<IEditCommand>>& moves);

  EditDocument* document_;
  UINT dialog_;
  vs::com::ComPtr<ChangePropertyCommand> command_;
  vs::com::ComPtr<TransactionCommand> transaction_;
  std::string caption_;
  UINT invalidField_ = 0;
  bool changed_ = false;
  bool applied_ = false;
  bool closed_ = false;
};
