/*
 * Maps type names to factory functions, so that a command can be built from the name found in its
 * journal record. RegisterEditCommands fills the map once through RegisterClass, which also stores
 * the accepted name in the class's static typeName. CreateEditCommand then looks the name up and
 * calls the factory. The map has no lock of its own, so registration must be finished before other
 * threads look names up.
 */
#include "editor/document/edit_command_registry.h"

#include <map>
#include <mutex>
#include <string>

#include "editor/document/clip_commands.h"
#include "editor/document/delete_drop_commands.h"
#include "editor/document/document_commands.h"
#include "editor/document/edit_command_group.h"
#include "editor/document/effect_file_commands.h"
#include "editor/document/envelope_commands.h"
#include "editor/document/file_commands.h"
#include "editor/document/marker_commands.h"
#include "editor/document/paste_command.h"
#include "editor/document/property_commands.h"
#include "editor/document/sample_commands.h"
#include "editor/document/track_commands.h"
#include "editor/document/track_structure_commands.h"

namespace {

// Ordered by name, byte by byte; the keys' storage is stable, so their text is handed out.
std::map<std::string, EditCommandFactory>& Registry() {
  // A local static is built on the first call, so the map exists for whichever caller comes first.
  static std::map<std::string, EditCommandFactory> registry;
  return registry;
}

template <typename T>
void RegisterClass(const char* name) {
  // If "cut" were already registered, this call would return null, typeName would become empty,
  // and the earlier factory would go on answering "cut".
  const char* stored = RegisterEditCommand(name, &CreateCommandOf<T>);
  T::typeName = stored ? stored : "";
}

}  // namespace

const char* RegisterEditCommand(const char* name, EditCommandFactory factory) {
  if (!name) return nullptr;
  // emplace leaves an existing entry as it is. A null factory is accepted here and is refused only
  // when CreateEditCommand finds it.
  auto [it, inserted] = Registry().emplace(name, factory);
  return inserted ? it->first.c_str() : nullptr;
}

HRESULT CreateEditCommand(const char* name, IEditCommand** out) {
  if (!name) return E_FAIL;
  const auto& registry = Registry();
  // The match is exact, letter case included: "InsertClip" does not find "insertclip".
  const auto it = registry.find(name);
  if (it == registry.end() || !it->second) return E_FAIL;
  return it->second(out);
}

void RegisterEditCommands() {
  static std::once_flag once;
  // A second thread arriving during the first call waits here, so the map is filled when either
  // returns.
  std::call_once(once, [] {
    // The reader looks commands up by these strings. Renaming one makes journals that hold the old
    // name fail with E_FAIL at that record, and a name must fit the 128 bytes the reader takes
    // from the header.
    RegisterClass<InsertClipCommand>("insertclip");
    RegisterClass<DeleteClipCommand>("deleteclip");
    RegisterClass<TrimClipCommand>("trimclip");
    RegisterClass<CreateClipCommand>("createclip");
    RegisterClass<MergeClipCommand>("mergeclip");
    RegisterClass<InsertTrackCommand>("inserttrack");
    RegisterClass<AppendTrackCommand>("appendtrack");
    RegisterClass<EditSampleCommand>("editsample");
    RegisterClass<CopyCommand>("copy");
    RegisterClass<CutCommand>("cut");
    RegisterClass<DeleteCommand>("delete");
    RegisterClass<DropCommand>("drop");
    RegisterClass<InsertEnvelopePointCommand>("insertenvelopepoint");
    RegisterClass<DeleteEnvelopePointCommand>("deleteenvelopepoint");
    RegisterClass<MoveEnvelopePointCommand>("moveenvelopepoint");
    RegisterClass<InsertEnvelopeRangeCommand>("insertenveloperange");
    RegisterClass<DeleteEnvelopeRangeCommand>("deleteenveloperange");
    RegisterClass<DeleteClearEnvelopeCommand>("deleteclearenvelope");
    RegisterClass<AddMarkCommand>("addmark");
    RegisterClass<AddMarksCommand>("addmarks");
    RegisterClass<DelMarkCommand>("delmark");
    RegisterClass<ModMarkCommand>("modmark");
    RegisterClass<AddLoopCommand>("addloop");
    RegisterClass<AddMarkInfoCommand>("addmarkinfo");
    RegisterClass<TrackPropertyCommand>("trackproperty");
    RegisterClass<ChangePropertyCommand>("changeproperty");
    RegisterClass<ChangeMasterVolumeCommand>("changemastervolume");
    RegisterClass<ChangeMixingParamCommand>("changemixingparam");
    RegisterClass<ChangeCutoffFreqParamCommand>("changecutofffreqparam");
    RegisterClass<OpenFileCommand>("openfile");
    RegisterClass<InsertFileCommand>("insertfile");
    RegisterClass<ImportFileCommand>("importfile");
    RegisterClass<RecordingCommand>("recording");
    RegisterClass<TransactionCommand>("transaction");
    RegisterClass<MergeFileCommand>("mergefile");
    RegisterClass<EffectFileCommand>("effectfile");
    RegisterClass<PasteCommand>("paste");
    RegisterClass<DeleteTrackCommand>("deletetrack");
    RegisterClass<RemoveTrackCommand>("removetrack");
    RegisterClass<CopyTrackCommand>("copytrack");
    RegisterClass<MoveTrackCommand>("movetrack");
    RegisterClass<OffsetTrackCommand>("offsettrack");
    RegisterClass<SplitTrackCommand>("splittrack");
    RegisterClass<ResampleCommand>("resample");
    RegisterClass<RefreshPeakCommand>("refreshpeak");
    RegisterClass<TrimCommand>("trim");
  });
}
