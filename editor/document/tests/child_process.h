// Child processes of the crash tests: each with its own registry, temporary folder, namespace and
// test folder under a root, started by path and waited for by pid.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace vs::editortest {

std::vector<std::string> ChildEnvironment(const std::string& root);
// The child's pid, -1 when it could not start; its output goes to `stdoutFd` when given.
pid_t Spawn(const std::vector<std::string>& args, const std::vector<std::string>& env, int stdoutFd = -1);
// The exit status, 128 + the signal for a killed child, -1 when unknown.
int Wait(pid_t pid);

}  // namespace vs::editortest
