/*
 * Turns the stored result code into text and shows it modally.
 */
#include "editor/kit/qn_exception.h"

#include "editor/kit/resource_text.h"
#include "ui/framework/wnd.h"

int CQnException::Report() {
  ResourceText text;
  return AfxMessageBox(text.FormatError(code_), MB_OK, 0);
}
