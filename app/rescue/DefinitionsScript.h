#pragma once
// Views, procedures, triggers and exceptions the rescue from pages alone cannot declare in the new
// database: each written out, with the source the file kept of it, as a statement the operator can
// edit and run once the tables are in place. The header a procedure or trigger keeps apart from its
// source is rebuilt from the catalogue where it survived; what could not be is said in a comment.

#include <string>
#include <vector>

#include "Catalogue.h"

namespace tovanel {

// Beside the new database: its path without the extension, then "_DEFINICOES.sql".
std::string DefinitionsScriptPath(const std::string& newDatabase);

// One definition, as the script and the report say it.
struct DefinitionStatement {
    std::string kind;  // "visão", "procedimento", "gatilho", "exceção"
    std::string name;
    std::string statement;           // ends without a terminator; empty when its source is lost
    std::vector<std::string> notes;  // what could not be rebuilt, one comment each
    std::string lost;  // why its source is lost ("ilegível nas páginas do arquivo"); empty when it is not
};

DefinitionStatement ViewStatement(const ondisk::ViewDefinition& view);
DefinitionStatement ProcedureStatement(const ondisk::ProcedureRow& procedure);
DefinitionStatement TriggerStatement(const ondisk::TriggerRow& trigger);
DefinitionStatement ExceptionStatement(const ondisk::ExceptionRow& exception);

// When and on what a trigger fires, as its header says it ("BEFORE INSERT OR UPDATE",
// "ON CONNECT", "AFTER CREATE TABLE"); empty for a type no trigger has.
std::string TriggerEvent(std::int64_t type);

struct DefinitionsScript {
    std::string text;                     // UTF-8; empty when there is nothing to write
    std::vector<std::string> notCarried;  // one line per definition, in the report's words
};

// The script of the catalogue's definitions, for the file at `path`, in the order they can be run
// (exceptions, views, procedures, triggers). `lostRows` names rows of their system tables that
// could not be read: definitions may be missing with them.
DefinitionsScript ScriptOfDefinitions(const ondisk::Catalogue& catalogue, const std::string& path,
                                      const std::vector<std::string>& lostRows = {});

}  // namespace tovanel
