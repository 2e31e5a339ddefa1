// Handing a second start's files to the running instance.
//
// The running instance listens on a local socket of a fixed name in the user's runtime folder
// (prefixed by VS_NAMESPACE when set), mode 0600, and takes a command only from a peer of its own
// user. A command is the text the editor's open service understands, "[open(\"path\")]", sent as a
// 32-bit little-endian length and the text; the server answers one byte, 1 when it took it.
#pragma once

#include <sys/types.h>

#include <functional>
#include <memory>
#include <string>

#include "kernel/types.h"

namespace vs::shell {

// The service and topic the editor's open command is addressed to.
inline constexpr const char* kInstanceService = "VsSound";
inline constexpr const char* kInstanceTopic = "System";
// Longest command accepted; longer ones are refused unread.
inline constexpr std::size_t kMaxInstanceCommand = 64 * 1024;

// Socket path for `service`/`topic`; empty with the last error set when it does not fit a socket
// address or there is no runtime folder.
VS_PLATFORM_API std::string InstanceSocketPath(const char* service, const char* topic);

// Whether a peer with user id `peer` may hand commands to a server running as `self`.
VS_PLATFORM_API bool PeerAllowed(uid_t peer, uid_t self);

// "[open(\"path\")]" for `path`.
VS_PLATFORM_API std::string MakeOpenCommand(const std::string& path);
// The path of an open command; false when `command` is not one.
VS_PLATFORM_API bool ParseOpenCommand(const std::string& command, std::string& path);

class VS_PLATFORM_API InstanceServer {
 public:
  // Called on the server's own thread for each command taken.
  using CommandHandler = std::function<void(const std::string& command)>;

  // `ownUser` is the only user whose connections are taken (this process's by default).
  explicit InstanceServer(uid_t ownUser = static_cast<uid_t>(-1));
  ~InstanceServer();
  InstanceServer(const InstanceServer&) = delete;
  InstanceServer& operator=(const InstanceServer&) = delete;

  // Binds the socket and starts serving. Fails with ERROR_ALREADY_EXISTS when another instance
  // answers on the name; a stale socket left by an ended instance is replaced.
  bool Start(const char* service, const char* topic, CommandHandler handler);
  // Stops serving and removes the socket; Start may be called again.
  void Stop();
  const std::string& Path() const { return path_; }
  // Connections refused for their peer's user, for the record.
  int RefusedCount() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
  std::string path_;
  uid_t ownUser_;
};

// Sends `command` to the instance serving `service`/`topic`: true when it took it.
VS_PLATFORM_API bool SendInstanceCommand(const char* service, const char* topic, const std::string& command);

}  // namespace vs::shell

// Hands `path` to the running editor's open service; 1 when it took it, 0 when none was reached.
VS_API int SendFileToRunningInstance(const char* path);
