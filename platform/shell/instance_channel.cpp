/*
 * Carries one command at a time from a second process to the one already running, over a Unix
 * domain socket. InstanceServer::Start binds the socket, publishes its path in a named section and
 * starts a thread that runs Serve, which passes each connection to Take. SendInstanceCommand tries
 * the computed path first and the published one second, then writes a length and the text and
 * waits for one byte. Both ends compare the peer's user id before any command data moves. Stop
 * wakes the thread through a pipe and joins it before the shared State is destroyed.
 */
#include "shell/instance_channel.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "kernel/errors.h"
#include "kernel/filemapping.h"
#include "kernel/handles.h"
#include "kernel/byte_reader.h"
#include "shell/runtime_folder.h"

namespace vs::shell {

namespace {

// A slow or silent peer may not hold the server: each read or write waits this long at most.
constexpr int kIoTimeoutMs = 2000;

// Sole owner of a descriptor: copying is disabled so that it is closed once. Zero is a valid
// descriptor, so only negative values mean none.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() { Reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int Get() const { return fd_; }
  void Reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

// Escapes everything but letters, digits, '_' and '-', so "a.b" becomes "a%2eb". Since dots and
// slashes in the input are escaped, a joining '.' stays unambiguous and a part can't add a folder
// level. `text` must not be null; callers substitute "".
void AppendEscaped(std::string& out, const char* text) {
  static const char kHex[] = "0123456789abcdef";
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
    if ((*p >= 'A' && *p <= 'Z') || (*p >= 'a' && *p <= 'z') || (*p >= '0' && *p <= '9') || *p == '_' ||
        *p == '-') {
      out += static_cast<char>(*p);
    } else {
      out += '%';
      out += kHex[*p >> 4];
      out += kHex[*p & 15];
    }
  }
}

bool FillAddress(const std::string& path, sockaddr_un& address) {
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  // The size must stay below the array's so that a zero from the memset remains as terminator.
  if (path.empty() || path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.data(), path.size());
  return true;
}

// Waits for `events` on `fd`; false on timeout or error.
bool WaitFor(int fd, short events) {
  pollfd p{fd, events, 0};
  int r;
  // An interrupted poll starts again with the full timeout.
  do r = ::poll(&p, 1, kIoTimeoutMs);
  while (r < 0 && errno == EINTR);
  return r > 0 && (p.revents & events);
}

// Loops because a stream socket may deliver fewer bytes than asked for. The timeout applies to
// each wait, not to the whole transfer, and a peer that closes early makes this fail.
bool ReadAll(int fd, void* data, std::size_t size) {
  auto* bytes = static_cast<unsigned char*>(data);
  while (size > 0) {
    if (!WaitFor(fd, POLLIN)) return false;
    ssize_t n = ::recv(fd, bytes, size, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool WriteAll(int fd, const void* data, std::size_t size) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  while (size > 0) {
    if (!WaitFor(fd, POLLOUT)) return false;
    // MSG_NOSIGNAL turns a vanished peer into an error return; otherwise SIGPIPE could end the
    // process.
    ssize_t n = ::send(fd, bytes, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// The kernel supplies these credentials for the connected socket, so the user id doesn't depend on
// anything the peer sends.
bool PeerUser(int fd, uid_t& uid) {
  ucred credentials{};
  socklen_t length = sizeof credentials;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 || length != sizeof credentials)
    return false;
  uid = credentials.uid;
  return true;
}

// Connects to `path`; -1 with errno set when nothing listens there.
int ConnectTo(const std::string& path) {
  sockaddr_un address;
  if (!FillAddress(path, address)) {
    errno = ENAMETOOLONG;
    return -1;
  }
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  int r;
  do r = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  while (r < 0 && errno == EINTR);
  if (r != 0) {
    // close may change errno, and callers turn the connect error into the last error.
    int saved = errno;
    ::close(fd);
    errno = saved;
    return -1;
  }
  return fd;
}

// The running instance names its socket in a per-user named section too, so that a second start
// whose runtime folder differs (another session's environment, a shell without XDG_RUNTIME_DIR)
// still finds it. The section holds the path, zero-terminated.
constexpr DWORD kPublishedPathSize = 4096;

std::string PublishedPathName(const char* service, const char* topic) {
  std::string name;
  AppendEscaped(name, service ? service : "");
  name += '.';
  AppendEscaped(name, topic ? topic : "");
  return name + ".Channel";
}

// The socket path the running instance published; empty when none runs.
std::string PublishedSocketPath(const char* service, const char* topic) {
  HANDLE map = OpenFileMappingA(FILE_MAP_READ, FALSE, PublishedPathName(service, topic).c_str());
  if (!map) return {};
  std::string path;
  if (const auto* view = static_cast<const char*>(MapViewOfFile(map, FILE_MAP_READ, 0, 0, kPublishedPathSize))) {
    // The length is bounded by the view, so a section without a terminating zero is not read past
    // its end.
    path.assign(view, strnlen(view, kPublishedPathSize));
    UnmapViewOfFile(view);
  }
  CloseHandle(map);
  return path;
}

// The returned handle has to stay open while the server runs; State holds it and closes it in its
// destructor. Null means nothing was published.
HANDLE PublishSocketPath(const char* service, const char* topic, const std::string& path) {
  HANDLE map = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kPublishedPathSize,
                                  PublishedPathName(service, topic).c_str());
  if (!map) return nullptr;
  if (auto* view = static_cast<char*>(MapViewOfFile(map, FILE_MAP_WRITE, 0, 0, kPublishedPathSize))) {
    std::memset(view, 0, kPublishedPathSize);
    // At most 4095 bytes are copied, so the zeroed last byte always terminates the path.
    std::memcpy(view, path.data(), std::min<std::size_t>(path.size(), kPublishedPathSize - 1));
    UnmapViewOfFile(view);
  }
  return map;
}

}  // namespace

// With VS_NAMESPACE "t1", service "A" and topic "B" the file name is "t1.A.B.sock". Client and
// server both call this, so any change to the naming must hold for both.
std::string InstanceSocketPath(const char* service, const char* topic) {
  std::string folder = UserRuntimeFolder();
  if (folder.empty()) return {};
  std::string name;
  if (const char* ns = std::getenv("VS_NAMESPACE"); ns && *ns) {
    AppendEscaped(name, ns);
    name += '.';
  }
  AppendEscaped(name, service ? service : "");
  name += '.';
  AppendEscaped(name, topic ? topic : "");
  std::string path = folder + "/" + name + ".sock";
  // Applies the same limit as FillAddress, which is why Start can ignore that function's result.
  if (path.size() >= sizeof(sockaddr_un{}.sun_path)) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return {};
  }
  return path;
}

// Strict equality, with no exception for root: user 0 is refused by a server running as user 1000.
bool PeerAllowed(uid_t peer, uid_t self) { return peer == self; }

std::string MakeOpenCommand(const std::string& path) { return "[open(\"" + path + "\")]"; }

// The size test comes first so that head and tail can't overlap. They take 7 and 3 characters, so
// the 11 characters of [open("a")] leave the one-character path a. Quotes inside the path are
// kept, as MakeOpenCommand doesn't escape them. An empty path yields false.
bool ParseOpenCommand(const std::string& command, std::string& path) {
  static const std::string kHead = "[open(\"";
  static const std::string kTail = "\")]";
  if (command.size() < kHead.size() + kTail.size() || command.compare(0, kHead.size(), kHead) != 0 ||
      command.compare(command.size() - kTail.size(), kTail.size(), kTail) != 0)
    return false;
  path = command.substr(kHead.size(), command.size() - kHead.size() - kTail.size());
  return !path.empty();
}

// Everything the serving thread touches. It lives on the heap so its address stays fixed when
// Start moves the owning pointer, and the thread must be joined before it is destroyed.
struct InstanceServer::State {
  Fd listener;
  Fd wakeRead;
  Fd wakeWrite;
  std::thread thread;
  std::atomic<int> refused{0};
  CommandHandler handler;
  uid_t ownUser = 0;
  HANDLE published = nullptr;

  ~State() {
    if (published) CloseHandle(published);
  }

  // Handles connections one after another, so a slow handler delays both later clients and Stop.
  void Serve() {
    for (;;) {
      pollfd fds[2] = {{listener.Get(), POLLIN, 0}, {wakeRead.Get(), POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      // Checked before the listener so that a stop request wins over waiting connections. The wake
      // byte needs no reading, since the loop ends here.
      if (fds[1].revents) return;
      if (!(fds[0].revents & POLLIN)) continue;
      Fd connection(::accept4(listener.Get(), nullptr, nullptr, SOCK_CLOEXEC));
      if (connection.Get() < 0) continue;
      Take(connection.Get());
    }
  }

  void Take(int fd) {
    uid_t peer = 0;
    // The user check comes before the first read, so a foreign peer's bytes are never looked at.
    if (!PeerUser(fd, peer) || !PeerAllowed(peer, ownUser)) {
      refused.fetch_add(1);
      return;  // closed unanswered: the client sees no acknowledgement
    }
    unsigned char header[4];
    if (!ReadAll(fd, header, 4)) return;
    const std::uint32_t length = kernel::ByteReader(header).U32At(0);
    // The length is bounded before the string is allocated, so a peer can't make the server
    // reserve more than 64 KB.
    if (length == 0 || length > kMaxInstanceCommand) return;
    std::string command(length, '\0');
    if (!ReadAll(fd, command.data(), length)) return;
    // The command may carry its terminating zero, as the open service's callers send it.
    while (!command.empty() && command.back() == '\0') command.pop_back();
    // The acknowledgement follows the handler, so a client's success means the handler has
    // returned. The client waits kIoTimeoutMs for that byte; a longer handler makes it report
    // failure although the command was taken. The handler must not call Stop, which would join its
    // own thread.
    if (handler) handler(command);
    const unsigned char ack = 1;
    WriteAll(fd, &ack, 1);
  }
};

// An argument of -1 stands for the effective user of this process.
InstanceServer::InstanceServer(uid_t ownUser)
    : ownUser_(ownUser == static_cast<uid_t>(-1) ? ::geteuid() : ownUser) {}

InstanceServer::~InstanceServer() { Stop(); }

// The count belongs to the State, so it returns to zero after Stop or a new Start.
int InstanceServer::RefusedCount() const { return state_ ? state_->refused.load() : 0; }

// Builds a local State and installs it only once everything has succeeded. On an early return its
// destructors close what was opened, and the server stays stopped.
bool InstanceServer::Start(const char* service, const char* topic, CommandHandler handler) {
  Stop();
  std::string path = InstanceSocketPath(service, topic);
  if (path.empty()) return false;
  sockaddr_un address;
  FillAddress(path, address);

  auto state = std::make_unique<State>();
  state->ownUser = ownUser_;
  state->handler = std::move(handler);
  state->listener.Reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (state->listener.Get() < 0) {
    vs::kernel::SetLastErrorFromErrno();
    return false;
  }
  // Created 0600 from the start: no window in which another user could connect.
  mode_t old = ::umask(0177);
  // bind creates the socket file with 0777 & ~0177 = 0600. The umask is process-wide, so both ways
  // out of this section restore it.
  int r = ::bind(state->listener.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address);
  if (r != 0 && errno == EADDRINUSE) {
    // A successful connect is what tells a live instance from a leftover file, as bind reports
    // both as in use.
    int probe = ConnectTo(path);
    if (probe >= 0) {
      ::close(probe);
      ::umask(old);
      SetLastError(ERROR_ALREADY_EXISTS);
      return false;
    }
    // Nobody answers: a socket of ours left by an instance that ended. Anything else stays.
    struct stat st {};
    // lstat doesn't follow a symbolic link, so a link at this path is not taken for a socket and
    // stays in place.
    if (::lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_uid == ::geteuid()) {
      ::unlink(path.c_str());
      r = ::bind(state->listener.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address);
    } else {
      // The probe and lstat may have changed errno; the caller should see the original bind
      // failure.
      errno = EADDRINUSE;
    }
  }
  int bindErrno = errno;
  ::umask(old);
  if (r != 0) {
    vs::kernel::SetLastErrorFromErrno(bindErrno);
    return false;
  }
  ::chmod(path.c_str(), 0600);
  int pipeFds[2];
  if (::listen(state->listener.Get(), 16) != 0 || ::pipe2(pipeFds, O_CLOEXEC) != 0) {
    vs::kernel::SetLastErrorFromErrno();
    ::unlink(path.c_str());
    return false;
  }
  // Published only after listen succeeded, so a reader finds a socket that accepts connections. A
  // failure here is tolerated: clients with the same runtime folder still compute the path.
  state->published = PublishSocketPath(service, topic, path);
  state->wakeRead.Reset(pipeFds[0]);
  state->wakeWrite.Reset(pipeFds[1]);
  State* raw = state.get();
  // The thread starts after the fields Serve uses are filled in, because they are set without a
  // lock.
  state->thread = std::thread([raw] { raw->Serve(); });
  state_ = std::move(state);
  path_ = path;
  return true;
}

// The order matters: wake, join, remove the file, then destroy the State. Without a running server
// it does nothing, so the destructor and Start can call it freely.
void InstanceServer::Stop() {
  if (!state_) return;
  const char wake = 1;
  (void)!::write(state_->wakeWrite.Get(), &wake, 1);
  // Waits for a command in progress; once this returns, the handler is not called again.
  if (state_->thread.joinable()) state_->thread.join();
  // Only our own socket goes: a later instance may have taken the name meanwhile.
  struct stat st {};
  if (::lstat(path_.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_uid == ::geteuid())
    ::unlink(path_.c_str());
  state_.reset();
  path_.clear();
}

bool SendInstanceCommand(const char* service, const char* topic, const std::string& command) {
  // One byte is reserved for the terminating zero, so the longest text is 65535 bytes.
  if (command.empty() || command.size() + 1 > kMaxInstanceCommand) return false;
  const std::string path = InstanceSocketPath(service, topic);
  Fd fd(path.empty() ? -1 : ConnectTo(path));
  if (fd.Get() < 0) {
    const std::string published = PublishedSocketPath(service, topic);
    if (!published.empty() && published != path) fd.Reset(ConnectTo(published));
  }
  if (fd.Get() < 0) {
    vs::kernel::SetLastErrorFromErrno();
    return false;
  }
  // A file goes only to an editor of our own user.
  uid_t peer = 0;
  if (!PeerUser(fd.Get(), peer) || !PeerAllowed(peer, ::geteuid())) {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  // The zero is counted and sent: [open("a")] goes out as length 12 and 12 bytes. Take strips it
  // again.
  std::uint32_t length = static_cast<std::uint32_t>(command.size() + 1);
  unsigned char header[4];
  kernel::ByteWriter(header).U32At(0, length);
  unsigned char ack = 0;
  return WriteAll(fd.Get(), header, 4) && WriteAll(fd.Get(), command.c_str(), length) &&
         ReadAll(fd.Get(), &ack, 1) && ack == 1;
}

}  // namespace vs::shell

// The path is sent as given; nothing here makes a relative one absolute.
int SendFileToRunningInstance(const char* path) {
  if (!path || !*path) return 0;
  return vs::shell::SendInstanceCommand(vs::shell::kInstanceService, vs::shell::kInstanceTopic,
                                        vs::shell::MakeOpenCommand(path))
             ? 1
             : 0;
}
