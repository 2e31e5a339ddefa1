// The command object model, the registry and command groups.
#include <gtest/gtest.h>

#include <cstring>

#include "editor/document/clip_commands.h"
#include "editor/document/edit_command_group.h"
#include "editor/document/edit_command_registry.h"
#include "editor/document/testing/test_document.h"

using namespace vs::editortest;

namespace {

// The probes write their calls to one static log shared by all tests, so it is cleared before each
// of them.
class CommandModel : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterTestCommands();
    ProbeCommand::Log().clear();
  }
};

TEST_F(CommandModel, UnregisteredNameFailsAndLeavesTheOutPointer) {
  // A recognizable value that is never dereferenced; a raw pointer is used because a ComPtr would
  // try to release it.
  IEditCommand* sentinel = reinterpret_cast<IEditCommand*>(0x1234);
  IEditCommand* out = sentinel;
  EXPECT_EQ(CreateEditCommand("nosuchcommand", &out), E_FAIL);
  EXPECT_EQ(out, sentinel);
  EXPECT_EQ(CreateEditCommand("InsertClip", &out), E_FAIL) << "names compare exactly";
  EXPECT_EQ(out, sentinel);
}

TEST_F(CommandModel, SecondRegistrationKeepsTheFirst) {
  // Registration returns the name when it is accepted and null when the name is taken. Creating
  // the command afterwards shows that the first factory is still the one in use.
  EXPECT_EQ(RegisterEditCommand("insertclip", &CreateCommandOf<ProbeCommand>), nullptr);
  ComPtr<IEditCommand> command;
  ASSERT_EQ(CreateEditCommand("insertclip", command.ReleaseAndGetAddressOf()), S_OK);
  char type[128] = {};
  command->GetTypeName(type, sizeof(type));
  EXPECT_STREQ(type, "insertclip");
  // A null factory is accepted at registration and only fails when a command is created.
  EXPECT_STREQ(RegisterEditCommand("freshname", nullptr), "freshname");
  EXPECT_EQ(CreateEditCommand("freshname", command.ReleaseAndGetAddressOf()), E_FAIL) << "a null factory";
}

TEST_F(CommandModel, EveryClassOfTheDocumentIsCreatedByName) {
  for (const char* name : {"insertclip", "deleteclip", "trimclip", "createclip", "mergeclip", "inserttrack", "appendtrack"}) {
    ComPtr<IEditCommand> command;
    ASSERT_EQ(CreateEditCommand(name, command.ReleaseAndGetAddressOf()), S_OK) << name;
    char type[128] = {};
    char caption[128] = {};
    EXPECT_EQ(command->GetTypeName(type, sizeof(type)), S_OK);
    // The type name a command reports must equal the name it was created by.
    EXPECT_STREQ(type, name);
    EXPECT_EQ(command->GetName(caption, sizeof(caption)), S_OK);
    EXPECT_STREQ(caption, "") << "created by name: no caption";
  }
}

TEST_F(CommandModel, NameCopiesNoTerminatorAndCaptionsAreCut) {
  ComPtr<IEditCommand> command;
  command.Attach(new ProbeCommand(1, "Move Track"));
  char buffer[8];
  // The filler makes the byte after the copied ones visible: with a size of 4, "Move" fills all
  // four bytes and the x behind it must survive, so callers have to supply the terminator
  // themselves.
  std::memset(buffer, 'x', sizeof(buffer));
  EXPECT_EQ(command->GetName(buffer, 4), S_OK);
  EXPECT_EQ(std::string(buffer, 5), "Movex");
  EXPECT_EQ(command->GetName(nullptr, 4), E_POINTER);
  EXPECT_EQ(command->SetName(nullptr), E_POINTER);
  // 126 ASCII bytes then a two-byte character: the character does not fit within 127 bytes.
  const std::string longName = std::string(126, 'a') + "\xC3\xA9" + "tail";
  EXPECT_EQ(command->SetName(longName.c_str()), S_OK);
  char caption[200] = {};
  command->GetName(caption, sizeof(caption));
  // 126 + 2 bytes would be 128, so the cut falls before the two-byte character instead of
  // splitting it.
  EXPECT_EQ(std::string(caption), std::string(126, 'a'));
}

TEST_F(CommandModel, QueryAnswersOnlyItsInterfaces) {
  ComPtr<IEditCommand> command;
  command.Attach(new ProbeCommand(1));
  // Preset to a non-null value to show that a failed query clears the pointer, whereas
  // CreateEditCommand leaves it as it was.
  void* out = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(command->QueryInterface(IID_IEditCommandList, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(command->QueryInterface(IID_IEditCommand, nullptr), E_POINTER);
  ComPtr<IEditCommandPersist> persist;
  EXPECT_EQ(command.As(&persist), S_OK);
  DWORD size = 0;
  EXPECT_EQ(persist->GetRecordSize(nullptr), E_POINTER);
  EXPECT_EQ(persist->GetRecordSize(&size), S_OK);
  EXPECT_EQ(size, 264u);
  EXPECT_EQ(persist->Load(nullptr), E_POINTER);
  EXPECT_EQ(persist->Save(nullptr), E_POINTER);
  ComPtr<IEditCommand> group;
  group.Attach(new TestGroup("g"));
  ComPtr<IEditCommandList> list;
  ComPtr<IEditCommandTarget> target;
  EXPECT_EQ(group.As(&list), S_OK);
  EXPECT_EQ(group.As(&target), S_OK);
  // A group answers for the target interface, yet the call itself may be unimplemented, so callers
  // must check this result too.
  EXPECT_EQ(target->GetTarget(IID_IUnknown, &out), E_NOTIMPL);
}

// Three probes in a group; `fail` names the step that fails and on which child.
struct RollbackCase {
  const char* name;
  int failingChild;  // 1-based
  char step;         // 'E', 'R' or 'U'
  // The expected log: a letter for the step and the child's id, so U2 is Undo on the second probe.
  std::vector<std::string> calls;
};

// Execute and Redo run forward, and on a failure they undo the failing child too, then the earlier
// ones in reverse: E1, E2, U2, U1. Undo runs backward and is not symmetric: when the second child
// fails, only those already undone are redone, giving U3, U2, R3 with no R2. If the last child
// fails, nothing has been undone yet and U3 stands alone.
TEST_F(CommandModel, GroupRollbackOrders) {
  const RollbackCase cases[] = {
      {"execute fails on the second", 2, 'E', {"E1", "E2", "U2", "U1"}},
      {"redo fails on the second", 2, 'R', {"R1", "R2", "U2", "U1"}},
      {"undo fails on the second", 2, 'U', {"U3", "U2", "R3"}},
      {"undo fails on the last", 3, 'U', {"U3"}},
      {"execute fails on the first", 1, 'E', {"E1", "U1"}},
  };
  for (const RollbackCase& c : cases) {
    ComPtr<IEditCommand> group;
    group.Attach(new TestGroup());
    ComPtr<IEditCommandList> list;
    group.As(&list);
    for (LONG id = 1; id <= 3; ++id) {
      auto* probe = new ProbeCommand(id);
      if (id == c.failingChild) {
        // Bound to the one result field the case is about; the probe's other two steps keep
        // succeeding.
        HRESULT& failure = c.step == 'E' ? probe->failExecute : c.step == 'R' ? probe->failRedo : probe->failUndo;
        // Each child gets its own failing code, 0x80040002 for the second, so the check below can
        // tell that the group passes on that child's error unchanged.
        failure = static_cast<HRESULT>(0x80040000 + id);
      }
      list->Add(probe);
      // The list holds its own reference, so the one from new is given up here and the group keeps
      // the probe alive.
      probe->Release();
    }
    ProbeCommand::Log().clear();
    // Redo and Undo are called on a group that was never executed; it keeps no such state and
    // simply runs its children.
    const HRESULT result = c.step == 'E' ? group->Execute() : c.step == 'R' ? group->Redo() : group->Undo();
    EXPECT_EQ(result, static_cast<HRESULT>(0x80040000 + c.failingChild)) << c.name;
    EXPECT_EQ(ProbeCommand::Log(), c.calls) << c.name;
    LONG count = 0;
    list->GetCount(&count);
    EXPECT_EQ(count, 3) << c.name << ": a failure leaves the list alone";
  }
  ComPtr<IEditCommand> empty;
  empty.Attach(new TestGroup());
  EXPECT_EQ(empty->Execute(), S_OK);
}

TEST_F(CommandModel, GroupListOperations) {
  ComPtr<IEditCommand> group;
  group.Attach(new TestGroup());
  ComPtr<IEditCommandList> list;
  group.As(&list);
  ComPtr<IEditCommand> a, b;
  a.Attach(new ProbeCommand(1));
  b.Attach(new ProbeCommand(2));
  EXPECT_EQ(list->Add(nullptr), E_POINTER);
  list->Add(a.Get());
  // The same command may be listed twice; the list is now a, a, b.
  list->Add(a.Get());
  list->Add(b.Get());
  LONG count = 0;
  list->GetCount(&count);
  EXPECT_EQ(count, 3);
  // Valid indexes are 0 to 2 here, so 3 is the first one out of range.
  EXPECT_EQ(list->RemoveAt(3), E_INVALIDARG);
  ComPtr<IEditCommand> stranger;
  stranger.Attach(new ProbeCommand(9));
  // Removing a command that is not in the list succeeds and changes nothing.
  EXPECT_EQ(list->Remove(stranger.Get()), S_OK);
  list->GetCount(&count);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(list->Remove(a.Get()), S_OK);  // the first of the two
  ComPtr<IEditCommand> at;
  ASSERT_EQ(list->GetAt(0, at.ReleaseAndGetAddressOf()), S_OK);
  // One a is still in front of b; had both been removed, b would be at index 0.
  EXPECT_EQ(at.Get(), a.Get());
  // Two entries are left, so index 2 is past the end. GetAt reports that as E_FAIL, where RemoveAt
  // gives E_INVALIDARG.
  EXPECT_EQ(list->GetAt(2, at.ReleaseAndGetAddressOf()), E_FAIL);
  EXPECT_EQ(list->GetAt(0, nullptr), E_POINTER);
  EXPECT_EQ(list->GetCount(nullptr), E_POINTER);
  list->Clear();
  list->GetCount(&count);
  EXPECT_EQ(count, 0);
}

TEST_F(CommandModel, GroupRecordSizeCountsEveryChunk) {
  ComPtr<IEditCommand> group;
  group.Attach(new TestGroup());
  ComPtr<IEditCommandList> list;
  group.As(&list);
  ComPtr<IEditCommand> del, ins;
  // Both commands are built without a document, since asking for a record's size does not need
  // one.
  del.Attach(new DeleteClipCommand("d", nullptr, 0, 0, 10));
  ins.Attach(new InsertClipCommand("i", nullptr, 0, 0, 10, nullptr));
  list->Add(del.Get());
  list->Add(ins.Get());
  ComPtr<IEditCommandPersist> persist;
  group.As(&persist);
  DWORD size = 0;
  EXPECT_EQ(persist->GetRecordSize(&size), S_OK);
  // The total covers the group's own data as well as both children's records, so a change to any
  // of these layouts changes this number.
  EXPECT_EQ(size, 1146u);
}

}  // namespace
