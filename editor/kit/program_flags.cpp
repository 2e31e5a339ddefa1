/*
 * Keeps two program-wide booleans in file-local variables; busy is not counted, so guards must not
 * be nested.
 */
#include "editor/kit/program_flags.h"

namespace {

bool g_busy = false;
bool g_asio = false;

}  // namespace

BusyGuard::BusyGuard() { g_busy = true; }
BusyGuard::~BusyGuard() { g_busy = false; }
bool BusyGuard::Busy() { return g_busy; }
void BusyGuard::Set(bool busy) { g_busy = busy; }

bool IsAsioEnabled() { return g_asio; }
void SetAsioEnabled(bool on) { g_asio = on; }
