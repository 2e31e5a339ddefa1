/*
 * Converts between a snapshot of document properties and the texts of the dialog fields, and
 * applies edits to the document as one undoable transaction. One table of fields drives both
 * directions: Show goes from stored value to shown value to text, and ReadBack goes from text to
 * shown value, checks the range and then stores. Open has to succeed first, because the other
 * steps reach the snapshot through the command it creates. ReadBack changes nothing but the
 * snapshot, Apply carries the snapshot into the document, and Close hands the transaction to the
 * undo history.
 */
#include "editor/view/property_fields.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "editor/document/edit_interfaces.h"
#include "editor/document/marker_commands.h"
#include "editor/kit/helpers.h"
#include "editor/kit/time_text.h"
#include "editor/document/dialog_ids.h"

using vs::com::ComPtr;

namespace {

std::string Trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  const size_t last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

// The whole text is one decimal number.
bool ReadNumber(const std::string& text, double* value) {
  // strtod skips leading blanks but stops at trailing ones, so without the trim "3.5 " would fail
  // the end test below just as "3.5x" does.
  const std::string t = Trimmed(text);
  if (t.empty()) return false;
  // strtod sets errno on a range error but does not clear it on success, so an old ERANGE would
  // reject a good number.
  errno = 0;
  char* end = nullptr;
  const double v = std::strtod(t.c_str(), &end);
  // strtod also accepts "inf" and "nan", which the isfinite test turns away.
  if (errno == ERANGE || !end || *end != '\0' || !std::isfinite(v)) return false;
  *value = v;
  return true;
}

ComPtr<IEditCommand> Held(IEditCommand* command) {
  ComPtr<IEditCommand> held;
  held.Attach(command);
  return held;
}

}  // namespace

// The table is built on the first call and then lives as long as the program. Its ranges are in
// shown units, not stored ones: 352 is 3.52 in the edit, while the cut-off's 80 to 120 are whole
// numbers.
const std::vector<PropertyField>& PropertyFields() {
  using K = PropertyValueKind;
  static const std::vector<PropertyField> fields = {
      {IDC_PROP_MASTER_VOLUME, IDC_PROP_MASTER_VOLUME_SPIN, -8000, 0, K::kGain, -1, false},
      {IDC_PROP_VOLUME, IDC_PROP_VOLUME_SPIN, -8000, 352, K::kGain, kParamVolume, false},
      {IDC_PROP_PAN, IDC_PROP_PAN_SPIN, -10000, 10000, K::kPan, kParamPan, false},
      {IDC_PROP_FRONT_REAR, IDC_PROP_FRONT_REAR_SPIN, -10000, 10000, K::kPan, kParamFrontRear, true},
      {IDC_PROP_CENTER, IDC_PROP_CENTER_SPIN, -8000, 0, K::kGain, kParamCenter, true},
      {IDC_PROP_LFE, IDC_PROP_LFE_SPIN, -8000, 602, K::kWideGain, kParamLfe, true},
      {IDC_PROP_CUTOFF, IDC_PROP_CUTOFF_SPIN, 80, 120, K::kWhole, -2, true},
  };
  return fields;
}

// The pointer leads into the static table, so it stays valid and must not be freed. It is null for
// an id that is not a value field.
const PropertyField* FindPropertyField(UINT edit) {
  for (const PropertyField& field : PropertyFields()) {
    if (field.edit == edit) return &field;
  }
  return nullptr;
}

std::string FormatHundredths(LONG hundredths) {
  char text[32] = {};
  // The width of 5 pads short numbers, so 5 becomes " 0.05" and needs the trim, while 352 becomes
  // "3.52" and -8000 becomes "-80.00".
  std::snprintf(text, sizeof(text), "%5.2f", hundredths / 100.0);
  return Trimmed(text);
}

bool ParseHundredths(const std::string& text, LONG* hundredths) {
  double value = 0;
  if (!ReadNumber(text, &value)) return false;
  const double scaled = std::round(value * 100.0);  // half away from zero
  // The limit lies below the largest 32-bit LONG, 2147483647, so the cast cannot overflow.
  if (std::fabs(scaled) > 2e9) return false;
  *hundredths = static_cast<LONG>(scaled);
  return true;
}

LONG ShownFromStored(const PropertyField& field, LONG stored) {
  switch (field.kind) {
    case PropertyValueKind::kGain:
    case PropertyValueKind::kWideGain: return GainToCentiDb(stored);
    default: return stored;
  }
}

// The two gain kinds share one conversion on the way out and need separate ones here, because each
// has its own cap.
LONG StoredFromShown(const PropertyField& field, LONG shown) {
  switch (field.kind) {
    case PropertyValueKind::kGain: return CentiDbToGain(shown);
    case PropertyValueKind::kWideGain: return CentiDbToGainWide(shown);
    default: return shown;
  }
}

std::string FieldText(const PropertyField& field, LONG shown) {
  if (field.kind == PropertyValueKind::kWhole) return std::to_string(shown);
  return FormatHundredths(shown);
}

bool ParseFieldText(const PropertyField& field, const std::string& text, LONG* shown) {
  if (field.kind != PropertyValueKind::kWhole) return ParseHundredths(text, shown);
  double value = 0;
  // A fraction is refused rather than rounded: "100.5" fails, while "100.0" gives 100.
  if (!ReadNumber(text, &value) || value != std::trunc(value) || std::fabs(value) > 2e9) return false;
  *shown = static_cast<LONG>(value);
  return true;
}

UINT OffsetUnitFor(UINT documentUnit) {
  const UINT unit = TimeUnitOf(documentUnit);
  return unit == kTimeUnitMilliseconds || unit == kTimeUnitSamples ? unit : kTimeUnitSeconds;
}

// A rate of 0 gives an empty text instead of a division by zero. For 66150 samples at 44100 the
// length is 1.5 seconds: whole is 1, the fraction prints as "0.500", and the result is
// "00:00:01.500".
std::string FormatDocumentLength(int64_t samples, DWORD rate) {
  if (rate == 0) return {};
  const double seconds = static_cast<double>(samples) / rate;
  const int64_t whole = static_cast<int64_t>(seconds);
  char fraction[32] = {};
  std::snprintf(fraction, sizeof(fraction), "%.03f", seconds - static_cast<double>(whole));
  // "0.123" gives ".123"; a fraction that rounds up to "1.000" keeps its three digits.
  const char* digits = std::strchr(fraction, '.');
  char text[64] = {};
  std::snprintf(text, sizeof(text), "%02d:%02d:%02d%s", static_cast<int>(whole / 3600),
                static_cast<int>(whole / 60 % 60), static_cast<int>(whole % 60), digits ? digits : ".000");
  return text;
}

std::string FormatSampleRateText(DWORD rate) {
  char text[32] = {};
  if (rate >= 1000) {
    // The remainder is padded to three digits, so 22050 gives "22,050Hz" and not "22,50Hz".
    std::snprintf(text, sizeof(text), "%u,%03uHz", rate / 1000, rate % 1000);
  } else {
    std::snprintf(text, sizeof(text), "%uHz", rate);
  }
  return text;
}

std::string CutAttributeText(const std::string& attributes, const std::string& channelWord) {
  if (channelWord.empty()) return attributes;
  size_t at = attributes.find(channelWord);
  if (at == std::string::npos) return attributes;
  // Just one separator goes with the word: "PCM Stereo" cut at "Stereo" gives "PCM", but "PCM,
  // Stereo" keeps its comma. Whatever follows the word is dropped too.
  if (at > 0 && (attributes[at - 1] == ' ' || attributes[at - 1] == ',')) --at;
  return attributes.substr(0, at);
}

std::string PathFileName(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The last slash stays with the folder, so PathFolder and PathFileName joined give the path again.
// A path without a slash has an empty folder.
std::string PathFolder(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// ---- the session ----

HRESULT PropertiesSession::Open(const char* caption) {
  if (!document_ || !document_->GetMultiTrack()) return E_POINTER;
  caption_ = caption ? caption : "";
  auto* command = new (std::nothrow) ChangePropertyCommand(caption_.c_str(), document_);
  auto* transaction = new (std::nothrow) TransactionCommand(caption_.c_str());
  // Each object is attached before the joint test below, so that when one allocation fails the
  // other still has an owner.
  if (command) command_.Attach(command);
  if (transaction) transaction_.Attach(transaction);
  if (!command_ || !transaction_) return E_OUTOFMEMORY;
  // MarkerMoves uses the same index for the snapshot's tracks and the document's, so their counts
  // must agree.
  if (static_cast<LONG>(command_->NewState().tracks.size()) != document_->GetTrackCount()) return E_FAIL;
  return transaction_->Add(command_.Get());
}

// Values come from the snapshot, not the document, so edits that were read back but not yet
// applied show up again when the user returns to a track.
void PropertiesSession::Show(PropertyFieldTexts& texts, LONG track, UINT offsetUnit) {
  ChangePropertyCommand::State& state = Snapshot();
  if (track < 0 || track >= TrackCount()) return;
  const TrackPropertyEntry& entry = state.tracks[static_cast<size_t>(track)].entry;
  for (const PropertyField& field : PropertyFields()) {
    if (field.mixIndex == -1 && dialog_ != kPropertiesDialogAll) continue;
    const LONG stored = field.mixIndex == -1   ? state.masterVolume
                        : field.mixIndex == -2 ? entry.cutoffFrequency
                                               : entry.mix[field.mixIndex];
    texts.SetText(field.edit, FieldText(field, ShownFromStored(field, stored)));
  }
  // The name may fill its whole array without a terminator, hence the bounded length.
  texts.SetText(IDC_PROP_LABEL, std::string(entry.label.name, strnlen(entry.label.name, sizeof(entry.label.name))));
  std::string offset;
  FormatTimeValue(offset, document_->GetSampleRate(), offsetUnit, 0, entry.startPosition);
  texts.SetText(IDC_PROP_OFFSET, offset);
  texts.SetCheck(IDC_PROP_LFE_ON, entry.cutoffSwitch ? 1 : 0);
  if (dialog_ == kPropertiesDialogAll) {
    texts.SetText(IDC_PROP_VIDEO, state.videoPath);
    texts.SetCheck(IDC_PROP_MUTE, entry.muted ? 1 : 0);
  }
}

bool PropertiesSession::ReadBack(PropertyFieldTexts& texts, LONG track, UINT offsetUnit, bool withVideo) {
  ChangePropertyCommand::State& state = Snapshot();
  if (track < 0 || track >= TrackCount()) return false;
  TrackPropertyEntry& entry = state.tracks[static_cast<size_t>(track)].entry;
  invalidField_ = 0;
  bool changed = false;
  for (const PropertyField& field : PropertyFields()) {
    if (field.mixIndex == -1 && dialog_ != kPropertiesDialogAll) continue;
    // A reference into the snapshot, so the assignment to stored further down is what saves the
    // value.
    LONG& stored = field.mixIndex == -1   ? state.masterVolume
                   : field.mixIndex == -2 ? entry.cutoffFrequency
                                          : entry.mix[field.mixIndex];
    LONG shown = 0;
    const bool readable = ParseFieldText(field, texts.Text(field.edit), &shown);
    if (!readable || shown < field.low || shown > field.high) {
      invalidField_ = field.edit;
      // A bad field does not stop the loop; the remaining fields are still read and stored.
      continue;
    }
    // The comparison is made in shown units. A gain that would not survive the conversion to
    // hundredths and back exactly therefore stays untouched as long as its text still says the
    // same.
    if (shown != ShownFromStored(field, stored)) {
      stored = StoredFromShown(field, shown);
      changed = true;
    }
    // Dialog 167 leaves its volume and pan texts as typed.
    const bool rewrite = dialog_ == kPropertiesDialogAll || field.surroundOnly;
    if (rewrite) texts.SetText(field.edit, FieldText(field, shown));
  }

  std::string label = texts.Text(IDC_PROP_LABEL);
  // The copy below relies on this limit, which must stay under the size of the name array so that
  // a terminator remains.
  if (label.size() > 255) label.resize(255);
  char name[sizeof(entry.label.name)] = {};
  std::memcpy(name, label.data(), label.size());
  // What follows the terminator is no part of the label.
  if (std::strncmp(name, entry.label.name, sizeof(name)) != 0) {
    std::memcpy(entry.label.name, name, sizeof(name));
    changed = true;
  }

  const DWORD rate = document_->GetSampleRate();
  std::string shownOffset;
  FormatTimeValue(shownOffset, rate, offsetUnit, 0, entry.startPosition);
  const std::string typedOffset = Trimmed(texts.Text(IDC_PROP_OFFSET));
  // An untouched text is not parsed at all, so a start position that the chosen unit can only show
  // rounded keeps its exact sample.
  if (typedOffset != shownOffset) {
    double number = 0;
    // ReadNumber screens the text before it is parsed by unit; text that is no number, or a
    // negative one, becomes -1 and is reported as invalid below.
    const int64_t offset = ReadNumber(typedOffset, &number) && number >= 0
                               ? ParseTimeByUnit(typedOffset.c_str(), rate, offsetUnit, 0, entry.startPosition)
                               : -1;
    if (offset < 0 || offset > kMaxTrackOffset) {
      invalidField_ = IDC_PROP_OFFSET;
    } else if (offset != entry.startPosition) {
      entry.startPosition = offset;
      changed = true;
    }
  }

  const LONG lfe = texts.Check(IDC_PROP_LFE_ON) ? 1 : 0;
  if (lfe != entry.cutoffSwitch) {
    entry.cutoffSwitch = lfe;
    changed = true;
  }
  if (dialog_ == kPropertiesDialogAll) {
    if (withVideo) {
      const std::string video = Trimmed(texts.Text(IDC_PROP_VIDEO));
      if (video != state.videoPath) {
        state.videoPath = video;
        changed = true;
      }
    }
    const LONG muted = texts.Check(IDC_PROP_MUTE) ? 1 : 0;
    if (muted != entry.muted) {
      entry.muted = muted;
      changed = true;
    }
  }
  // The member gathers changes over all calls, while the return value speaks for this call alone.
  if (changed) changed_ = true;
  return changed;
}

// Builds the marker commands without executing them. It has to run before the change is executed,
// while the document still has the old offsets to compare with. A negative track means all tracks.
HRESULT PropertiesSession::MarkerMoves(LONG track, std::vector<ComPtr<IEditCommand>>& moves) {
  EditMarkers* markers = document_->GetMarkers();
  ChangePropertyCommand::State& state = Snapshot();
  if (!markers) return S_OK;
  for (LONG t = 0; t < TrackCount(); ++t) {
    if (track >= 0 && t != track) continue;
    const int64_t difference = state.tracks[static_cast<size_t>(t)].entry.startPosition - document_->GetTrackExtent(t, -1);
    if (difference == 0) continue;
    std::vector<MarkerRecord> found;
    markers->FindOverlapping(t, &found, 0, -1, -1);
    for (const MarkerRecord& marker : found) {
      if ((marker.type & 0xFF) == kMarkerLabel) continue;
      IEditCommand* command = nullptr;
      // A marker pushed before sample 0 is deleted instead of moved. With a track going from 400
      // to 100 the difference is -300: a marker at 200 would land at -100 and goes, one at 350
      // moves to 50.
      if (marker.start + difference < 0) {
        command = new (std::nothrow) DelMarkCommand(caption_.c_str(), markers, marker.id);
      } else {
        MarkerRecord moved = marker;
        moved.start += difference;
        moved.end += difference;
        command = new (std::nothrow) ModMarkCommand(caption_.c_str(), markers, moved);
      }
      if (!command) return E_OUTOFMEMORY;
      moves.push_back(Held(command));
    }
  }
  return S_OK;
}

HRESULT PropertiesSession::Apply(LONG track) {
  if (!command_ || !transaction_) return E_POINTER;
  std::vector<ComPtr<IEditCommand>> moves;
  HRESULT result = MarkerMoves(dialog_ == kPropertiesDialogTrack ? track : -1, moves);
  if (result < 0) return result;

  if (dialog_ == kPropertiesDialogTrack) {
    // Open already put the property command into the transaction, so executing it covers the
    // change and its marker moves together.
    for (auto& move : moves) transaction_->Add(move.Get());
    result = transaction_->Execute();
    if (result < 0) {
      // The moves are made again from the snapshot on the next try.
      for (auto& move : moves) transaction_->Remove(move.Get());
      return result;
    }
    applied_ = true;
    return S_OK;
  }

  // Each Apply's moves go with its change: when the change fails they are undone and stay out.
  size_t done = 0;
  for (; done < moves.size(); ++done) {
    // On a failure done is the number of moves that succeeded. If the third move fails it is 2,
    // and the rollback undoes the second and then the first.
    if ((result = moves[done]->Execute()) < 0) break;
  }
  if (result >= 0) result = command_->Execute();
  if (result < 0) {
    while (done > 0) moves[--done]->Undo();
    return result;
  }
  // These moves have already been executed; they join the transaction so that undoing it later
  // takes them back as well.
  for (auto& move : moves) transaction_->Add(move.Get());
  applied_ = true;
  return S_OK;
}

void PropertiesSession::Close() {
  if (closed_) return;
  // Set before anything else, so the destructor's call after an explicit Close pushes nothing a
  // second time.
  closed_ = true;
  if (!applied_ || !transaction_) return;
  if (IEditHistory* history = document_->GetHistory()) {
    // The document counts as modified only when the history accepted the transaction.
    if (history->Push(transaction_.Get(), 1) >= 0) document_->SetModifiedFlag(TRUE);
  }
}
