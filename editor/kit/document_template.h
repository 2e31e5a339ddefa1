// The multitrack document's template, made at start-up step 3 by the view's library, which the
// program installs before it runs; without one no document template is registered. The maker is
// handed the application's frame class for the document's windows.
#pragma once

#include <functional>
#include <memory>

class CDocTemplate;
struct CRuntimeClass;

using DocumentTemplateMaker = std::function<std::unique_ptr<CDocTemplate>(const CRuntimeClass* frameClass)>;
void SetDocumentTemplateMaker(DocumentTemplateMaker maker);
const DocumentTemplateMaker& GetDocumentTemplateMaker();
