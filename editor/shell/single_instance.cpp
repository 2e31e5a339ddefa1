/*
 * Decides at start-up whether this process becomes the editor. Acquire creates a machine-wide and
 * a session mutex and compares which of the names existed already: both mean a second start in
 * this session, the machine-wide one alone means another user. PublishUser comes after a Run
 * result and writes the record that RecordedUser reads in another user's start. The handles stay
 * open for the life of the guard, because Windows drops a named object when its last handle
 * closes. PublishInstanceInfo is independent of all this and writes registry values.
 */
#include "editor/shell/single_instance.h"

#include <cstdio>
#include <cstring>

#include "editor/kit/debug_line.h"
#include "editor/kit/resource.h"
#include "editor/kit/resource_text.h"
#include "kernel/errors.h"
#include "kernel/filemapping.h"
#include "kernel/handles.h"
#include "kernel/registry.h"
#include "kernel/sync.h"
#include "kernel/user_info.h"
#include "shell/instance_channel.h"
#include "shell/instance_record.h"

namespace {

// Clearing the handle lets Close run repeatedly, as it does when Acquire fails and the destructor
// follows.
void CloseOne(HANDLE& handle) {
  if (handle) CloseHandle(handle);
  handle = nullptr;
}

// Returns an empty name when there is no record or it can't be mapped. The name is copied into a
// string before the view goes away.
std::string RecordedUser() {
  HANDLE mapping = OpenFileMappingA(FILE_MAP_READ, FALSE, vs::shell::kInstanceRecordName);
  if (!mapping) return {};
  std::string name;
  if (const void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, vs::shell::kInstanceRecordSize)) {
    name = vs::shell::ReadInstanceRecord(view, vs::shell::kInstanceRecordSize);
    UnmapViewOfFile(view);
  }
  CloseHandle(mapping);
  return name;
}

}  // namespace

std::string OtherUserMessage(const std::string& userName) {
  ResourceText text;
  if (userName.empty()) return text.Load(IDS_IN_USE_BY_OTHER);
  const std::string format = text.Load(IDS_IN_USE_BY);
  std::string message;
  const size_t at = format.find("%s");
  if (at == std::string::npos) return format;
  // The name is spliced in and not passed through a printf call, so a percent sign in it has no
  // effect. "Used by %s now" with "Ann" gives "Used by Ann now".
  return format.substr(0, at) + userName + format.substr(at + 2);
}

GuardOutcome InstanceGuard::Acquire(const std::function<bool()>& directXOk, const std::string& fileToHand,
                                    const std::function<void(const std::string&)>& showError) {
  // Handles left from an earlier call would make both names look taken by another process.
  Close();
  // 1. The machine-wide mutex; its creation error tells whether another session holds it.
  SetLastError(0);
  // The mutex is never owned or waited for; its existence is the whole signal.
  machine_ = CreateMutexA(nullptr, FALSE, kMachineMutexName);
  // Another user's mutex can refuse access and yield no handle, so a null handle counts as
  // existing too.
  const bool machineExisted = !machine_ || GetLastError() == ERROR_ALREADY_EXISTS;
  // 2.
  if (directXOk && !directXOk()) {
    Close();
    return GuardOutcome::Failed;
  }
  // 3.
  SetLastError(0);
  session_ = CreateMutexA(nullptr, FALSE, kSessionMutexName);
  if (!session_) {
    Close();
    return GuardOutcome::Failed;
  }
  // Must be read straight after the creation, before another call replaces the last error.
  const bool sessionExisted = GetLastError() == ERROR_ALREADY_EXISTS;
  // 4. Another user's session.
  if (machineExisted && !sessionExisted) {
    const std::string name = RecordedUser();
    // The handles go before the message is shown, so a message box left standing doesn't keep the
    // machine-wide name in use.
    Close();
    const std::string message = OtherUserMessage(name);
    ShellDebug("single instance: %s", message.c_str());
    if (showError) showError(message);
    return GuardOutcome::OtherUser;
  }
  // 5. This session: hand the file, or the wish to come to the front, to the running editor.
  if (sessionExisted) {
    const std::string command = fileToHand.empty() ? std::string(kActivateCommand) : vs::shell::MakeOpenCommand(fileToHand);
    if (vs::shell::SendInstanceCommand(vs::shell::kInstanceService, vs::shell::kInstanceTopic, command)) {
      Close();
      return GuardOutcome::HandedOver;
    }
    // A file is never dropped: when the running editor takes none, this start opens it itself.
    if (!fileToHand.empty()) {
      ShellDebug("single instance: the running editor took no command; this start opens its file itself");
      // The mutexes stay open, as for any process that goes on as an editor.
      return GuardOutcome::Run;
    }
    Close();
    ShellDebug("single instance: the running editor took no command");
    return GuardOutcome::HandedOver;
  }
  return GuardOutcome::Run;
}

bool InstanceGuard::PublishUser() {
  // machine_ can be null even after Run: the mutex was refused and the running editor took no
  // file. Nothing is published then, and that isn't an error.
  if (!machine_) return true;
  // The record is backed by the paging file, not a disk file, and lives as long as a handle to it
  // is open.
  sharedMemory_ = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                     static_cast<DWORD>(vs::shell::kInstanceRecordSize), vs::shell::kInstanceRecordName);
  // The machine-wide mutex was new, so no editor runs: a record that is still there was left by
  // another user's editor that died, and this user may not replace it. The editor runs all the
  // same; another user's second start then names no user.
  if (!sharedMemory_ && GetLastError() == ERROR_ACCESS_DENIED) {
    ShellDebug("single instance: a record left by an ended editor of another user stays; no user is published");
    return true;
  }
  if (!sharedMemory_) return false;
  void* view = MapViewOfFile(sharedMemory_, FILE_MAP_WRITE, 0, 0, vs::shell::kInstanceRecordSize);
  if (!view) {
    CloseOne(sharedMemory_);
    return false;
  }
  // Room for the 256 characters a Windows user name may have, and the NUL. If the name can't be
  // read, an empty one is published and the other user's message then names nobody.
  char user[257] = {};
  DWORD size = sizeof(user);
  if (!GetUserNameA(user, &size)) user[0] = '\0';
  vs::shell::WriteInstanceRecord(view, vs::shell::kInstanceRecordSize, user);
  // Only the view goes; sharedMemory_ keeps the record alive for other processes.
  UnmapViewOfFile(view);
  return true;
}

void InstanceGuard::Close() {
  CloseOne(sharedMemory_);
  CloseOne(machine_);
  CloseOne(session_);
}

LONG PublishInstanceInfo(const char* programPath) {
  HKEY key = nullptr;
  LSTATUS status = RegCreateKeyExA(HKEY_CURRENT_USER, kPublishedKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
  if (status != ERROR_SUCCESS) return status;
  auto text = [&](const char* name, const std::string& value) {
    // The size of a REG_SZ value includes its NUL, so a path of 20 characters is written as 21
    // bytes.
    RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()), static_cast<DWORD>(value.size() + 1));
  };
  auto number = [&](const char* name, DWORD value) {
    RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
  };
  text("Path", programPath ? programPath : "");
  number("Major", kPublishedMajor);
  number("Minor", kPublishedMinor);
  text("ClassName", kFrameClassName);
  // Both names share one value, session mutex first, separated by a comma.
  text("Mutex", std::string(kSessionMutexName) + "," + kMachineMutexName);
  RegCloseKey(key);
  return ERROR_SUCCESS;
}
