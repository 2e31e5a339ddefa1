#include "editor/document/document_commands.h"

std::string TransactionCommand::typeName;
