/*
 * Turns the catalogue's views, procedures, triggers and exceptions, as read from the file's pages,
 * into one SQL script of CREATE statements that the operator runs by hand. Each ...Statement
 * function builds a DefinitionStatement. For a procedure it rebuilds the parameter lists from
 * catalogue rows, and for a trigger it rebuilds the header by decoding RDB$TRIGGER_TYPE into its
 * event words. AddStatement then writes the statement with its notes as comments, or writes only a
 * comment when the source is gone. ScriptOfDefinitions adds the groups in order and records each
 * definition in notCarried. It wraps the whole in SET TERM ^ so every statement can end in ^ while
 * its body keeps its semicolons.
 */
#include "DefinitionsScript.h"

#include <array>
#include <cctype>
#include <cstdint>

#include "IBMetadata.h"
#include "LaterVersionTypes.h"
#include "PageSchema.h"
#include "RepairNames.h"
#include "RescueSql.h"

namespace tovanel {

namespace {

using fbaccess::QuoteIdentifier;

// Kinds of RDB$TRIGGER_TYPE in its bits 13 and 14.
constexpr std::int64_t kKindMask = std::int64_t{3} << 13;
// A database trigger has only bit 13 set in its kind (8192) and a DDL trigger only bit 14 (16384);
// a kind of zero is a table trigger.
constexpr std::int64_t kDatabaseKind = std::int64_t{1} << 13;
constexpr std::int64_t kDdlKind = std::int64_t{2} << 13;
// Every DDL statement: all bits but the kind's and the moment's.
constexpr std::int64_t kAnyDdl = 0x7FFFFFFFFFFFFFFF & ~kKindMask & ~std::int64_t{1};

// Indexed by a database trigger's type with its kind bit cleared, so the order of names matters:
// type 8192 is CONNECT.
constexpr std::array<const char*, 5> kDatabaseEvents{"CONNECT", "DISCONNECT", "TRANSACTION START", "TRANSACTION COMMIT",
                                                     "TRANSACTION ROLLBACK"};
// Indexed by one two-bit action slot of a table trigger's type; 0 means the slot is empty, hence
// the null.
constexpr std::array<const char*, 4> kDmlEvents{nullptr, "INSERT", "UPDATE", "DELETE"};
// A DDL trigger's statements by bit; the kind's bits 13 and 14 (and 15) name none.
constexpr std::array<const char*, 49> kDdlEvents{nullptr,
                                                 "CREATE TABLE",
                                                 "ALTER TABLE",
                                                 "DROP TABLE",
                                                 "CREATE PROCEDURE",
                                                 "ALTER PROCEDURE",
                                                 "DROP PROCEDURE",
                                                 "CREATE FUNCTION",
                                                 "ALTER FUNCTION",
                                                 "DROP FUNCTION",
                                                 "CREATE TRIGGER",
                                                 "ALTER TRIGGER",
                                                 "DROP TRIGGER",
                                                 nullptr,
                                                 nullptr,
                                                 nullptr,
                                                 "CREATE EXCEPTION",
                                                 "ALTER EXCEPTION",
                                                 "DROP EXCEPTION",
                                                 "CREATE VIEW",
                                                 "ALTER VIEW",
                                                 "DROP VIEW",
                                                 "CREATE DOMAIN",
                                                 "ALTER DOMAIN",
                                                 "DROP DOMAIN",
                                                 "CREATE ROLE",
                                                 "ALTER ROLE",
                                                 "DROP ROLE",
                                                 "CREATE INDEX",
                                                 "ALTER INDEX",
                                                 "DROP INDEX",
                                                 "CREATE SEQUENCE",
                                                 "ALTER SEQUENCE",
                                                 "DROP SEQUENCE",
                                                 "CREATE USER",
                                                 "ALTER USER",
                                                 "DROP USER",
                                                 "CREATE COLLATION",
                                                 "DROP COLLATION",
                                                 "ALTER CHARACTER SET",
                                                 "CREATE PACKAGE",
                                                 "ALTER PACKAGE",
                                                 "DROP PACKAGE",
                                                 "CREATE PACKAGE BODY",
                                                 "DROP PACKAGE BODY",
                                                 "CREATE MAPPING",
                                                 "ALTER MAPPING",
                                                 "DROP MAPPING",
                                                 nullptr};

// Decodes a table trigger's type by adding one: bit 0 of the sum gives the moment (even is
// BEFORE), and bits 1-2, 3-4 and 5-6 give up to three actions. Type 17 gives 18 = binary 10010:
// BEFORE, slot one 1 (INSERT), slot two 2 (UPDATE), slot three 0, so "BEFORE INSERT OR UPDATE".
std::string DmlEvent(std::int64_t type) {
    // Seven bits cover the moment and all three slots; a type outside 1 to 127 is not one this
    // decodes.
    if (type < 1 || type > 127) return {};
    const std::int64_t shifted = type + 1;
    std::string event = (shifted & 1) == 0 ? "BEFORE" : "AFTER";
    for (int slot = 1; slot <= 3; ++slot) {
        const auto action = static_cast<std::size_t>((shifted >> (slot * 2 - 1)) & 3);
        if (action == 0) {
            // An empty first slot leaves no event at all, so the result is empty; an empty later
            // slot just ends the list.
            if (slot == 1) return {};
            break;
        }
        event += std::string(slot == 1 ? " " : " OR ") + kDmlEvents[action];
    }
    return event;
}

// Bit 0 is the moment (0 BEFORE, 1 AFTER), and each other bit outside the kind names one DDL
// statement through kDdlEvents. Type 16387 (bits 14, 1 and 0) gives "AFTER CREATE TABLE".
std::string DdlEvent(std::int64_t type) {
    std::string event = (type & 1) == 0 ? "BEFORE" : "AFTER";
    // When every statement bit is set at once, the result is the single clause ANY DDL STATEMENT
    // rather than a list of all of them.
    if ((type & kAnyDdl) == kAnyDdl) return event + " ANY DDL STATEMENT";
    bool any = false;
    for (std::size_t bit = 1; bit < 63; ++bit) {
        if ((type & (std::int64_t{1} << bit)) == 0 || (std::int64_t{1} << bit) & kKindMask) continue;
        // Kind bits 13 and 14 are skipped above. Any other set bit with no name in the table (15,
        // 48 and above) makes the whole type unreadable, so the result is empty rather than a
        // partial list.
        if (bit >= kDdlEvents.size() || !kDdlEvents[bit]) return {};
        event += std::string(any ? " OR " : " ") + kDdlEvents[bit];
        any = true;
    }
    // A DDL type with no statement bit leaves nothing to fire on, so the result is empty.
    return any ? event : std::string();
}

// The source already opens with its AS: a trigger's does, a procedure's body does not.
bool OpensWithAs(const std::string& source) {
    // Needs "A", "S" and then whitespace, in either case, after leading blanks: "  as\nbegin"
    // counts, while "ASSERT" or a bare trailing "AS" do not.
    const std::size_t start = source.find_first_not_of(" \t\r\n");
    if (start == std::string::npos || source.size() < start + 3) return false;
    return std::toupper(static_cast<unsigned char>(source[start])) == 'A' &&
           std::toupper(static_cast<unsigned char>(source[start + 1])) == 'S' &&
           std::isspace(static_cast<unsigned char>(source[start + 2]));
}

// Puts "AS" on its own line before a body that lacks it, so the statement reads CREATE ... AS body
// either way.
std::string WithAs(const std::string& source) { return OpensWithAs(source) ? source : "AS\n" + source; }

// Writes an SQL string literal by doubling each single quote: it's becomes 'it''s'.
std::string Quoted(const std::string& text) {
    std::string quoted = "'";
    for (const char c : text) quoted += c == '\'' ? std::string("''") : std::string(1, c);
    return quoted + "'";
}

// Why a definition has no statement: its source blob is lost, or none was kept.
std::string LostSource(const ondisk::SourceText& source) {
    // The lost flag separates a blob that could not be read from one that was never stored.
    return source.lost ? "ilegível nas páginas do arquivo" : "não guardada no arquivo";
}

// A parameter's type as declared: its domain by name, TYPE OF one, or the type its domain row says.
std::optional<std::string> ParameterType(const ondisk::ParameterRow& parameter) {
    // A TYPE OF COLUMN reference needs both its table and its column name; if either is missing,
    // the code falls through to the domain or the type.
    if (parameter.typeOf && !parameter.relation.empty() && !parameter.column.empty())
        return "TYPE OF COLUMN " + QuoteIdentifier(parameter.relation) + "." + QuoteIdentifier(parameter.column);
    if (!parameter.type) return std::nullopt;
    // A user domain is declared by its name, with TYPE OF kept when the row had it; only other
    // domains are turned into a concrete type below.
    if (ondisk::UserDomain(*parameter.type))
        return std::string(parameter.typeOf ? "TYPE OF " : "") + QuoteIdentifier(parameter.domain);
    // The parameter is dressed as a catalogue column so the column path turns its type into SQL. A
    // type that path cannot read, or that the local server cannot hold, counts as lost.
    ondisk::CatalogueColumn column;
    column.name = parameter.name;
    column.type = parameter.type;
    const auto info = ColumnFromCatalogue(column, nullptr);
    if (!info || LocalServerLacks(info->fieldType)) return std::nullopt;
    return ColumnTypeSql(*info);
}

// Builds one comma-separated list, of inputs or of outputs as `outputs` chooses, in the
// catalogue's parameter order. Whatever it cannot rebuild is added to the caller's `notes`.
std::string ParameterList(const ondisk::ProcedureRow& procedure, bool outputs, std::vector<std::string>& notes) {
    std::string list;
    for (const ondisk::ParameterRow& parameter : procedure.parameters) {
        if (parameter.output != outputs) continue;
        std::string declared = QuoteIdentifier(parameter.name) + " ";
        if (const auto type = ParameterType(parameter)) {
            declared += *type;
        } else {
            declared += "/* tipo perdido */";
            notes.push_back("tipo do parâmetro " + parameter.name + " perdido: complete-o");
        }
        if (parameter.notNull) declared += " NOT NULL";
        // The default's stored source is appended verbatim after one space; an unreadable default
        // adds only a note and no clause.
        if (parameter.defaultSource) declared += " " + *parameter.defaultSource;
        if (parameter.defaultLost) notes.push_back("valor padrão do parâmetro " + parameter.name + " ilegível");
        list += (list.empty() ? "" : ", ") + declared;
    }
    return list;
}

// Comment text never closes its comment early.
std::string CommentSafe(std::string text) {
    for (std::size_t at = text.find("*/"); at != std::string::npos; at = text.find("*/", at))
        text.replace(at, 2, "* /");
    return text;
}

// Every definition gets a comment naming it, then one comment per note. A lost source ends there
// with its reason. A kept source is written with a ^ terminator, which relies on the SET TERM ^
// that ScriptOfDefinitions puts around the text. Either way, one notCarried line records the
// definition.
void AddStatement(const DefinitionStatement& definition, const std::string& path, DefinitionsScript& script) {
    script.text += "\n/* " + CommentSafe(definition.kind + " " + definition.name) + " */\n";
    for (const std::string& note : definition.notes) script.text += "/* " + CommentSafe(note) + " */\n";
    if (!definition.lost.empty()) {
        script.text += "/* fonte perdida (" + CommentSafe(definition.lost) + "): a definição não pode ser refeita */\n";
        script.notCarried.push_back(definition.kind + " " + definition.name + " (fonte perdida: " + definition.lost +
                                    ")");
        return;
    }
    script.text += definition.statement + "^\n";
    script.notCarried.push_back(definition.kind + " " + definition.name + " (fonte em " + path + ")");
}

}  // namespace

// Strips the file name's last extension only when the dot is not its first character, so ".fdb"
// stays whole. If DirectoryPart gives "/data" for "/data/novo.fdb", the result is
// "/data/novo_DEFINICOES.sql".
std::string DefinitionsScriptPath(const std::string& newDatabase) {
    const std::string directory = DirectoryPart(newDatabase);
    std::string name = directory.empty() ? newDatabase : newDatabase.substr(newDatabase.find_last_of('/') + 1);
    if (const std::size_t dot = name.find_last_of('.'); dot != std::string::npos && dot > 0) name.resize(dot);
    // A root directory already ends in its slash, so no second one is added.
    const std::string prefix = directory.empty() ? std::string() : directory == "/" ? "/" : directory + "/";
    return prefix + name + "_DEFINICOES.sql";
}

std::string TriggerEvent(std::int64_t type) {
    // Kind bits 13 and 14 choose the decoder; both bits set together is no known kind and gives an
    // empty result.
    switch (type & kKindMask) {
        case 0: return DmlEvent(type);
        case kDatabaseKind: {
            const std::int64_t event = type & ~kDatabaseKind;
            // Database events have no BEFORE or AFTER. The rest of the type must index one of the
            // five names, so 8196 gives ON TRANSACTION ROLLBACK and 8197 gives nothing.
            if (event < 0 || event >= static_cast<std::int64_t>(kDatabaseEvents.size())) return {};
            return std::string("ON ") + kDatabaseEvents[static_cast<std::size_t>(event)];
        }
        case kDdlKind: return DdlEvent(type);
        default: return {};
    }
}

DefinitionStatement ViewStatement(const ondisk::ViewDefinition& view) {
    // The fields are kind, name, statement, notes and lost; each of these functions leaves exactly
    // one of statement and lost non-empty.
    DefinitionStatement definition{"visão", view.name, {}, {}, {}};
    if (!view.source.text) {
        definition.lost = LostSource(view.source);
        return definition;
    }
    std::string columns;
    // Without stored column names the column list is left out, so the view takes the names its
    // query yields; the note says so.
    if (!view.columns.empty())
        columns = " (" + fbaccess::QuoteIdentifiers(view.columns) + ")";
    else
        definition.notes.push_back("colunas da visão perdidas: ficam as da sua consulta");
    definition.statement = "CREATE VIEW " + QuoteIdentifier(view.name) + columns + "\n" + WithAs(*view.source.text);
    return definition;
}

DefinitionStatement ProcedureStatement(const ondisk::ProcedureRow& procedure) {
    DefinitionStatement definition{"procedimento", procedure.name, {}, {}, {}};
    if (!procedure.source.text) {
        definition.lost = LostSource(procedure.source);
        return definition;
    }
    std::string header = "CREATE PROCEDURE " + QuoteIdentifier(procedure.name);
    // Both lists add to definition.notes, so notes on inputs come before notes on outputs.
    const std::string inputs = ParameterList(procedure, false, definition.notes);
    const std::string outputs = ParameterList(procedure, true, definition.notes);
    if (!inputs.empty()) header += " (" + inputs + ")";
    // Output parameters go in a RETURNS clause on their own line; a procedure with neither list
    // gets a bare header.
    if (!outputs.empty()) header += "\nRETURNS (" + outputs + ")";
    definition.statement = header + "\n" + WithAs(*procedure.source.text);
    return definition;
}

DefinitionStatement TriggerStatement(const ondisk::TriggerRow& trigger) {
    DefinitionStatement definition{"gatilho", trigger.name, {}, {}, {}};
    if (!trigger.source.text) {
        definition.lost = LostSource(trigger.source);
        return definition;
    }
    // A missing type, or one TriggerEvent cannot decode, leaves a placeholder comment where the
    // event goes plus a note. The statement is still written but needs its header finished.
    std::string event = trigger.type ? TriggerEvent(*trigger.type) : std::string();
    if (event.empty()) {
        definition.notes.push_back("momento e evento do gatilho perdidos: complete o cabeçalho");
        event = "/* momento e evento perdidos */";
    }
    // Only a table trigger (kind bits zero) needs FOR; a database or DDL trigger with no relation
    // gets no FOR and no note.
    const bool onTable = trigger.type && (*trigger.type & kKindMask) == 0;
    std::string header = "CREATE TRIGGER " + QuoteIdentifier(trigger.name);
    if (!trigger.relation.empty()) {
        header += " FOR " + QuoteIdentifier(trigger.relation);
    } else if (onTable) {
        header += " FOR /* tabela perdida */";
        definition.notes.push_back("tabela do gatilho perdida: complete o cabeçalho");
    }
    // The header gives ACTIVE or INACTIVE, then the decoded event, then POSITION with the stored
    // sequence.
    header += std::string("\n") + (trigger.inactive ? "INACTIVE " : "ACTIVE ") + event + " POSITION " +
              std::to_string(trigger.sequence);
    definition.statement = header + "\n" + WithAs(*trigger.source.text);
    return definition;
}

DefinitionStatement ExceptionStatement(const ondisk::ExceptionRow& exception) {
    DefinitionStatement definition{"exceção", exception.name, {}, {}, {}};
    // An exception has no source blob to lose; a missing message becomes the empty literal '' with
    // a note.
    if (!exception.message) definition.notes.push_back("mensagem da exceção vazia no arquivo");
    definition.statement =
        "CREATE EXCEPTION " + QuoteIdentifier(exception.name) + " " + Quoted(exception.message.value_or(""));
    return definition;
}

DefinitionsScript ScriptOfDefinitions(const ondisk::Catalogue& catalogue, const std::string& path,
                                      const std::vector<std::string>& lostRows) {
    DefinitionsScript script;
    // Within each group the definitions keep the catalogue's order.
    for (const ondisk::ExceptionRow& exception : catalogue.exceptions)
        AddStatement(ExceptionStatement(exception), path, script);
    for (const ondisk::ViewDefinition& view : catalogue.views) AddStatement(ViewStatement(view), path, script);
    for (const ondisk::ProcedureRow& procedure : catalogue.procedures)
        AddStatement(ProcedureStatement(procedure), path, script);
    for (const ondisk::TriggerRow& trigger : catalogue.triggers) AddStatement(TriggerStatement(trigger), path, script);
    for (const std::string& lost : lostRows) {
        // A lost catalogue row cannot say which definitions it held, so only a comment and one
        // notCarried line name it.
        script.text += "\n/* " + CommentSafe(lost) + ": definições que estavam neles faltam aqui */\n";
        script.notCarried.push_back(lost + " (definições perdidas)");
    }
    // Nothing written means no definitions and no lost rows: the script stays empty, with no
    // header and no SET TERM.
    if (script.text.empty()) return script;
    // SET TERM ^ goes first, after the header comment. SET TERM ; ^ comes last and restores the
    // usual terminator after the final ^-terminated statement.
    script.text =
        "/* Definições lidas das páginas do arquivo, que o resgate não recriou no novo banco de dados.\n"
        "   Cada uma traz a fonte como o arquivo a guardava; revise-as antes de executar este arquivo\n"
        "   no novo banco de dados (isql-fb -i). */\n"
        "SET TERM ^ ;\n" +
        script.text + "\nSET TERM ; ^\n";
    return script;
}

}  // namespace tovanel
