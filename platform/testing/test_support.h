// Support for the tests: each test process runs in a private folder with its own registry folder,
// temporary folder, configuration folder and object namespace, set up before any test runs and
// inherited by the child processes a test starts.
#pragma once

#include <string>
#include <vector>

namespace vs::testing {

// The private folder of this test process (and of the children it starts).
const std::string& TestRoot();
// A path inside the private folder; parent folders are not created.
std::string TestPath(const std::string& name);
// Folder of the test programs and test-only libraries (build/tests).
std::string TestBinaryDir();
// The program folder of the build (build/bin).
std::string ProgramDir();
// Absolute path of a test-only library or program: TestBinaryDir() + "/" + name.
std::string TestBinary(const std::string& name);

// Starts `argv[0]` (an absolute path) with `argv`, waits, returns its exit code, or 128+signal.
int RunChild(const std::vector<std::string>& argv);
// Runs this test program's cases matching `filter` in a child on a display of its own (Xvfb, the
// xcb platform, VS_XCB_CHILD=1 set). Returns the child's exit status (128+signal when it died),
// -1 only when Xvfb is missing or does not start.
int RunOnXvfb(const std::string& filter);
// Starts a child without waiting; returns its pid.
int StartChild(const std::vector<std::string>& argv);
// Waits for a child started with StartChild; returns its exit code, or 128+signal.
int WaitChild(int pid);

// Writes `text` to a file, creating or truncating it.
void WriteFile(const std::string& path, const std::string& text);
std::string ReadFile(const std::string& path);

}  // namespace vs::testing
