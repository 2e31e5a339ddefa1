// The desktop integration the framework's shell open uses, put in place when this library loads.
#include <algorithm>
#include <cctype>

#include "kernel/errors.h"
#include "shell/desktop_entry.h"
#include "shell/instance_channel.h"
#include "shell/mail.h"
#include "ui/framework/document.h"
#include "ui/framework/app.h"

namespace vs::shell {

namespace {

// Adapter through which the framework reaches this library's document types, open commands and
// instance server. The framework keeps a plain pointer to it, so it must outlive its registration.
class FrameworkShellLink : public fw::ShellOpenLink {
 public:
  HRESULT RegisterDocumentType(const std::string& typeId, const std::string& typeName, const std::string& extension,
                               const std::string& program) override {
    DocumentType type;
    type.progId = typeId;
    // The type id becomes a MIME subtype: "Editor.Song" gives "application/x-editor-song".
    std::string mime = typeId;
    std::replace(mime.begin(), mime.end(), '.', '-');
    std::transform(mime.begin(), mime.end(), mime.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    type.mimeType = "application/x-" + mime;
    type.description = typeName.empty() ? typeId : typeName;
    std::string ext = extension;
    // One leading dot is dropped, so ".abc" is stored as "abc"; a lone "." leaves nothing and adds
    // no extension.
    if (!ext.empty() && ext.front() == '.') ext.erase(0, 1);
    if (!ext.empty()) type.extensions.push_back(ext);
    type.program = program;
    return vs::shell::RegisterDocumentType(type);
  }
  bool StartServer(std::function<void(const std::string&)> command) override {
    server_.Stop();
    return server_.Start(kInstanceService, kInstanceTopic, std::move(command));
  }
  void StopServer() override { server_.Stop(); }
  bool ParseOpenCommand(const std::string& command, std::string& path) override {
    return vs::shell::ParseOpenCommand(command, path);
  }

 private:
  // StartServer and StopServer share this one server. The command passed to StartServer runs on
  // the server's thread, not the caller's.
  InstanceServer server_;
};

class FrameworkMailLink : public fw::MailLink {
 public:
  bool IsMailSetUp() override { return vs::shell::IsMailSetUp(); }
  bool SendAttachment(const std::string& path) override { return SendMailAttachment(path); }
};

// Lives as long as the process: the framework may ask for it until the end.
struct Installer {
  // Runs during static initialization at load. The objects are never deleted, so no destructor
  // stops the server at exit: StopServer has to be called for its socket to be removed.
  Installer() {
    static FrameworkShellLink* link = new FrameworkShellLink();
    fw::SetShellOpenLink(link);
    static FrameworkMailLink* mail = new FrameworkMailLink();
    fw::SetMailLink(mail);
  }
} installer;

}  // namespace

}  // namespace vs::shell
