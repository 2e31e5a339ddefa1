/*
 * Keeps one process-wide pointer, null until set, behind a setter and getter.
 */
#include "editor/view/view_app_link.h"

namespace {

ViewAppLink*& Slot() {
  static ViewAppLink* link = nullptr;
  return link;
}

}  // namespace

void SetViewAppLink(ViewAppLink* link) { Slot() = link; }
ViewAppLink* GetViewAppLink() { return Slot(); }
