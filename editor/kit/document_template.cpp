/*
 * Keeps the one installed template maker in a function-local static, so it exists before its first
 * use.
 */
#include "editor/kit/document_template.h"

namespace {

DocumentTemplateMaker& Maker() {
  static DocumentTemplateMaker maker;
  return maker;
}

}  // namespace

void SetDocumentTemplateMaker(DocumentTemplateMaker maker) { Maker() = std::move(maker); }
const DocumentTemplateMaker& GetDocumentTemplateMaker() { return Maker(); }
