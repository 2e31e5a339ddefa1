/*
 * Builds a child's environment, starts the child and turns its end into one number. The result of
 * ChildEnvironment goes to Spawn, whose first argument must be the program's path, and the pid
 * goes to Wait, which reaps the child, so a pid is waited for once. The folders named under the
 * root are not created here.
 */
#include "editor/document/tests/child_process.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <map>

extern char** environ;

namespace vs::editortest {

// The child's own registry, temporary folder, namespace and test folder.
std::vector<std::string> ChildEnvironment(const std::string& root) {
  std::vector<std::string> env;
  // The namespace joins this process's pid, not the child's, with what follows the root's last
  // hyphen: pid 4321 and root /tmp/vs-ab12 give crash4321ab12.
  const std::map<std::string, std::string> own = {{"VS_TEST_ROOT", root},
                                                   {"TMPDIR", root + "/tmp"},
                                                   {"VS_REGISTRY_DIR", root + "/registry"},
                                                   {"XDG_CONFIG_HOME", root + "/config"},
                                                   {"VS_NAMESPACE", "crash" + std::to_string(getpid()) + root.substr(root.rfind('-') + 1)}};
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    // Inherited values of these names are dropped, since a duplicate would leave open which one
    // the child reads.
    if (!own.count(entry.substr(0, entry.find('=')))) env.push_back(entry);
  }
  for (const auto& [key, value] : own) env.push_back(key + "=" + value);
  return env;
}

pid_t Spawn(const std::vector<std::string>& args, const std::vector<std::string>& env, int stdoutFd) {
  // Both arrays borrow the strings' buffers, so args and env must stay unchanged until posix_spawn
  // returns.
  std::vector<char*> argv, envp;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (stdoutFd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, stdoutFd, 1);
    posix_spawn_file_actions_adddup2(&actions, stdoutFd, 2);
  }
  pid_t pid = -1;
  // posix_spawn returns its error and leaves pid unspecified on failure, hence the reset.
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

int Wait(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  // A child killed by SIGKILL, signal 9, gives 137.
  return WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
}

}  // namespace vs::editortest
