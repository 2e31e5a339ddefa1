/*
 * Holds the module's single state, built on the first call.
 */
#include "modules/skeleton/module_state.h"

StreamModuleState& ModuleState() {
  static StreamModuleState state;
  return state;
}
