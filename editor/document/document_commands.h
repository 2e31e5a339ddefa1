// The commands that act on a whole document: transaction bundles other commands into one named
// undo step.
#pragma once

#include "editor/document/edit_command_group.h"

// A plain group with a caption: its creators add the children and hand it to the history.
class TransactionCommand final : public EditCommandGroup {
  DECLARE_EDIT_COMMAND_TYPE()
  TransactionCommand() = default;
  explicit TransactionCommand(const char* caption) : EditCommandGroup(caption) {}
};
