// At most one editor on a machine: the machine-wide mutex with the record of the user running it,
// the session mutex, the hand-over of a second start's file to the running editor, and the values
// published for companion programs.
#pragma once

#include <functional>
#include <string>

#include "kernel/types.h"

inline constexpr const char* kSessionMutexName = "VelnorSound.MutexBlock";
inline constexpr const char* kMachineMutexName = "Global\\VelnorSound.MutexBlockGlobal";
inline constexpr const char* kFrameClassName = "VelnorSound FrameWnd";
inline constexpr const char* kPublishedKey = "Software\\Velnor\\Common\\VelnorSound";
inline constexpr DWORD kPublishedMajor = 500;
inline constexpr DWORD kPublishedMinor = 4;
// A second start without a file asks the running editor to come to the front.
inline constexpr const char* kActivateCommand = "[activate()]";

enum class GuardOutcome {
  Run,          // this process is the editor (also when the running one took no file it was handed)
  OtherUser,    // another user's session runs it: the message was shown
  HandedOver,   // this session runs it: the file or the activation was handed over (or, without a
                // file, the running editor took nothing)
  Failed,       // an object couldn't be made, or the DirectX check refused
};

class InstanceGuard {
 public:
  InstanceGuard() = default;
  ~InstanceGuard() { Close(); }
  InstanceGuard(const InstanceGuard&) = delete;
  InstanceGuard& operator=(const InstanceGuard&) = delete;

  // Steps 1 to 5: the machine-wide mutex, `directXOk`, the session mutex, then the other-user and
  // same-session cases. `fileToHand` is the second start's file (empty for none); `showError`
  // shows the other-user message.
  GuardOutcome Acquire(const std::function<bool()>& directXOk, const std::string& fileToHand,
                       const std::function<void(const std::string& text)>& showError);
  // Step 6: the shared memory naming this process's user; false when it can't be made.
  bool PublishUser();
  void Close();
  bool SessionMutexCreated() const { return session_ != nullptr; }
  bool MachineMutexCreated() const { return machine_ != nullptr; }

 private:
  HANDLE machine_ = nullptr;
  HANDLE session_ = nullptr;
  HANDLE sharedMemory_ = nullptr;
};

// The text of string 20457 with the name, or 20458 when the record gives none.
std::string OtherUserMessage(const std::string& userName);
// Writes Path, Major, Minor, ClassName and Mutex; 0 or the error of creating the key.
LONG PublishInstanceInfo(const char* programPath);
