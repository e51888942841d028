/*
 * Finds which generator hands out the keys of which integer column in the new database, checks
 * each generator's current value against the largest key already stored, and raises it when keys
 * would repeat. Links gathers the pairs from identity columns and from table triggers. A trigger
 * counts when its source assigns NEW.column from GEN_ID or NEXT VALUE FOR, as found by a small
 * tokenizer and pattern match. AlignGenerators then reads each column's maximum and the
 * generator's value, lets ValueFor choose a new value, and applies it by RESTART WITH or SET
 * GENERATOR. Generators whose page in the file was damaged are reported even when nothing changes,
 * and AdjustmentLine turns each result into one report sentence.
 */
#include "GeneratorKeys.h"

#include <algorithm>
#include <cctype>
#include <map>

#include "IBErrors.h"
#include "IBMetadata.h"
#include "IBStatement.h"
#include "IBTransaction.h"
#include "StatementHelpers.h"

using namespace fbaccess;

namespace tovanel {

namespace {

// ---- the trigger's source, token by token ----------------------------------------------------

struct Token {
    // A string literal becomes an Other token, so no pattern sees its contents or matches across
    // it.
    enum class Kind { Name, Number, Symbol, Other } kind = Kind::Other;
    std::string text;  // a name as the catalogue spells it; a symbol's one character
    // Set for a double-quoted name, which keeps its case and never counts as a keyword.
    bool quoted = false;
};

// A name starts with a letter and goes on with letters, digits, _ or $.
bool NameStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }
bool NamePart(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '$'; }

std::string Upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Comments and string literals are passed over (a literal as one token no pattern takes).
std::vector<Token> Tokens(std::string_view source) {
    std::vector<Token> tokens;
    std::size_t at = 0;
    while (at < source.size()) {
        const char c = source[at];
        if (std::isspace(static_cast<unsigned char>(c))) {
            ++at;
        } else if (source.substr(at, 2) == "--") {
            // A line comment runs to its newline, which the next pass skips as whitespace; a
            // comment with no newline ends the source.
            at = source.find('\n', at);
            if (at == std::string_view::npos) break;
        } else if (source.substr(at, 2) == "/*") {
            // An unclosed block comment swallows the rest of the source.
            at = source.find("*/", at + 2);
            if (at == std::string_view::npos) break;
            at += 2;
        } else if (c == '\'') {
            // '' inside a literal is a quote of it.
            std::size_t end = at + 1;
            // Steps two for each doubled quote and stops at a lone one: in 'it''s' the scan skips
            // the pair and ends on the final quote. An unclosed literal runs to the end, and `at`
            // then lands past it, ending the loop.
            while (end < source.size() &&
                   !(source[end] == '\'' && (end + 1 >= source.size() || source[end + 1] != '\'')))
                end += source[end] == '\'' ? 2 : 1;
            tokens.push_back({Token::Kind::Other, "'", false});
            at = end + 1;
        } else if (c == '"') {
            // Inside double quotes a doubled quote stands for one quote character, and the name
            // keeps its case as written.
            std::string name;
            std::size_t end = at + 1;
            for (; end < source.size(); ++end) {
                if (source[end] == '"') {
                    if (end + 1 < source.size() && source[end + 1] == '"') {
                        name += '"';
                        ++end;
                        continue;
                    }
                    break;
                }
                name += source[end];
            }
            tokens.push_back({Token::Kind::Name, name, true});
            at = end + 1;
        } else if (NameStart(c)) {
            std::size_t end = at;
            while (end < source.size() && NamePart(source[end])) ++end;
            // Unquoted names are upper-cased, so keywords and the catalogue's names compare in one
            // case.
            tokens.push_back({Token::Kind::Name, Upper(std::string(source.substr(at, end - at))), false});
            at = end;
        } else if (std::isdigit(static_cast<unsigned char>(c))) {
            // A number keeps reading name characters, so 1E5 or 10abc is one token;
            // GeneratorExpression later rejects any number that is not all digits.
            std::size_t end = at;
            while (end < source.size() && NamePart(source[end])) ++end;
            tokens.push_back({Token::Kind::Number, std::string(source.substr(at, end - at)), false});
            at = end;
        } else {
            tokens.push_back({Token::Kind::Symbol, std::string(1, c), false});
            ++at;
        }
    }
    return tokens;
}

// Only an unquoted name matches, and `word` must be given in upper case because such names are
// stored upper-cased.
bool Keyword(const std::vector<Token>& tokens, std::size_t at, std::string_view word) {
    return at < tokens.size() && tokens[at].kind == Token::Kind::Name && !tokens[at].quoted && tokens[at].text == word;
}

bool Symbol(const std::vector<Token>& tokens, std::size_t at, char symbol) {
    return at < tokens.size() && tokens[at].kind == Token::Kind::Symbol && tokens[at].text[0] == symbol;
}

bool Name(const std::vector<Token>& tokens, std::size_t at) {
    return at < tokens.size() && tokens[at].kind == Token::Kind::Name;
}

// A statement begins here: at the start, or after `;`, BEGIN, THEN, ELSE or DO.
bool StatementStart(const std::vector<Token>& tokens, std::size_t at) {
    // Anchors the pattern to a statement start so that NEW.x = ... is an assignment. In IF (NEW.ID
    // = GEN_ID(...)) the NEW follows "(" and is not taken as one.
    if (at == 0) return true;
    const std::size_t before = at - 1;
    return Symbol(tokens, before, ';') || Keyword(tokens, before, "BEGIN") || Keyword(tokens, before, "THEN") ||
           Keyword(tokens, before, "ELSE") || Keyword(tokens, before, "DO");
}

// GEN_ID(g, n) with a positive step n, or NEXT VALUE FOR g, then `;`: the generator's name and
// the token past the `;`.
std::optional<std::string> GeneratorExpression(const std::vector<Token>& tokens, std::size_t at) {
    // The step must be all digits and not all zeros, so GEN_ID(G, 1) and GEN_ID(G, 10) match.
    // GEN_ID(G, 0) does not, and neither does GEN_ID(G, -1), whose '-' is a symbol token.
    if (Keyword(tokens, at, "GEN_ID") && Symbol(tokens, at + 1, '(') && Name(tokens, at + 2) &&
        Symbol(tokens, at + 3, ',') && at + 4 < tokens.size() && tokens[at + 4].kind == Token::Kind::Number &&
        std::all_of(tokens[at + 4].text.begin(), tokens[at + 4].text.end(),
                    [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }) &&
        tokens[at + 4].text.find_first_not_of('0') != std::string::npos && Symbol(tokens, at + 5, ')') &&
        Symbol(tokens, at + 6, ';'))
        return tokens[at + 2].text;
    // The semicolon must follow the name directly; anything after the call, such as + 1, rejects
    // the match.
    if (Keyword(tokens, at, "NEXT") && Keyword(tokens, at + 1, "VALUE") && Keyword(tokens, at + 2, "FOR") &&
        Name(tokens, at + 3) && Symbol(tokens, at + 4, ';'))
        return tokens[at + 3].text;
    return std::nullopt;
}

// ---- the new database ------------------------------------------------------------------------

std::string Key(const std::string& table, const std::string& column) { return table + "." + column; }

// A user table's integer column; identityGenerator is its RDB$GENERATOR_NAME, set for an identity
// column.
struct IntegerColumn {
    std::string table;
    std::string column;
    std::string identityGenerator;  // empty: no identity
};

// The user tables' integer columns (SMALLINT, INTEGER, BIGINT, no scale): only they hold keys a
// generator hands out.
std::vector<IntegerColumn> IntegerColumns(TIBDatabase& target, const ServerCallRunner& run) {
    std::vector<IntegerColumn> columns;
    run([&] {
        // Cleared inside the call so that, if the runner calls the lambda more than once, rows are
        // not added twice.
        columns.clear();
        TIBTransaction read(target, TTransactionOptions::WriteTarget());
        // System tables and views are left out, so only stored tables' columns are compared with
        // generators.
        TIBStatement statement(
            read,
            "select rf.rdb$relation_name, rf.rdb$field_name, rf.rdb$generator_name from rdb$relation_fields rf "
            "join rdb$relations r on r.rdb$relation_name = rf.rdb$relation_name "
            "join rdb$fields f on f.rdb$field_name = rf.rdb$field_source "
            "where coalesce(r.rdb$system_flag, 0) = 0 and r.rdb$view_blr is null and "
            "f.rdb$field_type in (7, 8, 16) and coalesce(f.rdb$field_scale, 0) = 0");
        statement.ForEachRow([&](const TSqlMessage& row) {
            columns.push_back({TrimmedName(row, 0), TrimmedName(row, 1), TrimmedName(row, 2)});
            return true;
        });
        read.Commit();
    });
    return columns;
}

struct TriggerSource {
    std::string name;
    std::string table;
    std::string source;
};

// Only table triggers with a source are read, and only the first 8000 characters of each, so an
// assignment past that point is not found. A null text reads as empty.
std::vector<TriggerSource> Triggers(TIBDatabase& target, const ServerCallRunner& run) {
    std::vector<TriggerSource> triggers;
    run([&] {
        triggers.clear();
        TIBTransaction read(target, TTransactionOptions::WriteTarget());
        TIBStatement statement(read,
                               "select rdb$trigger_name, rdb$relation_name, "
                               "cast(substring(rdb$trigger_source from 1 for 8000) as varchar(8000)) "
                               "from rdb$triggers where coalesce(rdb$system_flag, 0) = 0 and "
                               "rdb$relation_name is not null and rdb$trigger_source is not null");
        statement.ForEachRow([&](const TSqlMessage& row) {
            triggers.push_back({TrimmedName(row, 0), TrimmedName(row, 1), row.GetText(2).value_or("")});
            return true;
        });
        read.Commit();
    });
    return triggers;
}

// Runs one integer query in its own committed transaction; the result is empty whenever
// FetchInteger gives none.
std::optional<std::int64_t> Fetch(TIBDatabase& target, const ServerCallRunner& run, const std::string& sql) {
    std::optional<std::int64_t> value;
    run([&] {
        TIBTransaction read(target, TTransactionOptions::WriteTarget());
        value = FetchInteger(read, sql);
        read.Commit();
    });
    return value;
}

// The columns each generator fills, by generator.
std::map<std::string, std::vector<GeneratorColumn>> Links(TIBDatabase& target, const ServerCallRunner& run) {
    // A std::map, so generators come out in name order and AlignGenerators handles and reports
    // them in that order.
    std::map<std::string, std::vector<GeneratorColumn>> links;
    std::set<std::string> integerColumns;
    for (const IntegerColumn& column : IntegerColumns(target, run)) {
        integerColumns.insert(Key(column.table, column.column));
        // Identity links go in first, so a trigger assigning the same column from the same
        // generator is not added again below.
        if (!column.identityGenerator.empty())
            links[column.identityGenerator].push_back(
                {column.identityGenerator, column.table, column.column, "identidade", true});
    }
    for (const TriggerSource& trigger : Triggers(target, run)) {
        for (const TriggerAssignment& assignment : GeneratorAssignments(trigger.source)) {
            // A trigger's assignment counts only if its column is an integer column of the
            // trigger's own table. The key compares the catalogue's trimmed names with the
            // tokenizer's upper-cased or quoted spelling.
            if (!integerColumns.contains(Key(trigger.table, assignment.column))) continue;
            auto& columns = links[assignment.generator];
            // A column reached by two triggers of the same generator is kept once, under the first
            // trigger's name.
            const bool known = std::any_of(columns.begin(), columns.end(), [&](const GeneratorColumn& column) {
                return column.table == trigger.table && column.column == assignment.column;
            });
            if (!known)
                columns.push_back(
                    {assignment.generator, trigger.table, assignment.column, "gatilho " + trigger.name, false});
        }
    }
    return links;
}

// Returns every non-system generator, linked or not, so damaged generators with no columns can
// still be reported.
std::vector<std::string> UserGenerators(TIBDatabase& target, const ServerCallRunner& run) {
    std::vector<std::string> names;
    run([&] {
        TIBTransaction read(target, TTransactionOptions::WriteTarget());
        names =
            FetchNames(read, "select rdb$generator_name from rdb$generators where coalesce(rdb$system_flag, 0) = 0");
        read.Commit();
    });
    return names;
}

std::string N(std::int64_t value) { return std::to_string(value); }

}  // namespace

// Looks for NEW . name = followed by a generator expression at each statement start. For "IF
// (NEW.ID IS NULL) THEN NEW.ID = GEN_ID(G_ID, 1);" it returns the single pair {ID, G_ID}, and the
// first NEW, after "(", is passed over.
std::vector<TriggerAssignment> GeneratorAssignments(std::string_view source) {
    const std::vector<Token> tokens = Tokens(source);
    std::vector<TriggerAssignment> found;
    // at + 4 < size ensures the four tokens NEW . name = and the first token of the expression
    // exist.
    for (std::size_t at = 0; at + 4 < tokens.size(); ++at) {
        if (!Keyword(tokens, at, "NEW") || !StatementStart(tokens, at) || !Symbol(tokens, at + 1, '.') ||
            !Name(tokens, at + 2) || !Symbol(tokens, at + 3, '='))
            continue;
        if (const auto generator = GeneratorExpression(tokens, at + 4)) {
            TriggerAssignment assignment{tokens[at + 2].text, *generator};
            // A repeated pair, as in two branches of an IF, is kept once.
            if (std::find(found.begin(), found.end(), assignment) == found.end()) found.push_back(assignment);
        }
    }
    return found;
}

// Nothing is aligned when no column has a key. On a damaged page the carried value is untrusted,
// so the generator is set to the largest key even if that lowers it, unless it already equals that
// key; otherwise it is only raised. With a largest key of 120, carried 90 gives 120 and carried
// 150 gives nothing, but carried 150 on a damaged page gives 120.
std::optional<std::int64_t> ValueFor(std::optional<std::int64_t> carried, std::optional<std::int64_t> largestKey,
                                     bool pageDamaged) {
    if (!largestKey) return std::nullopt;
    if (pageDamaged) return carried == largestKey ? std::nullopt : largestKey;
    if (!carried || *carried < *largestKey) return largestKey;
    return std::nullopt;
}

// Cases are tried in order: a failure, a damaged generator with no columns, damaged and set,
// damaged and unchanged, raised, and otherwise a value at or above the largest key. A carried
// value that could not be read is shown as "ilegível".
std::string AdjustmentLine(const GeneratorAdjustment& a) {
    std::string columns;
    for (const std::string& column : a.columns) columns += (columns.empty() ? "" : ", ") + column;
    const std::string carried = a.carried ? N(*a.carried) : std::string("ilegível");
    if (!a.failure.empty()) return "Gerador " + a.generator + ": não pôde ser ajustado (" + a.failure + ").";
    if (a.columns.empty())
        return "Gerador " + a.generator +
               ": sua página no arquivo está danificada e nenhuma coluna o liga a chaves; "
               "o valor levado (" +
               carried + ") não é confiável.";
    if (a.pageDamaged && a.set)
        return "Gerador " + a.generator + ": sua página no arquivo está danificada; posto em " + N(*a.set) +
               ", a maior chave de " + columns + " (o valor levado era " + carried + ").";
    if (a.pageDamaged)
        return "Gerador " + a.generator + ": sua página no arquivo está danificada; o valor levado (" + carried +
               ") é a maior chave de " + columns + ".";
    if (a.set)
        return "Gerador " + a.generator + ": elevado de " + carried + " para " + N(*a.set) + ", a maior chave de " +
               columns + "; abaixo dela, repetiria chaves já gravadas.";
    return "Gerador " + a.generator + ": " + carried + ", não abaixo da maior chave de " + columns + " (" +
           N(a.largestKey) + ").";
}

std::vector<GeneratorAdjustment> AlignGenerators(TIBDatabase& target, const ServerCallRunner& run,
                                                 const DamagedGenerators& damaged) {
    std::vector<GeneratorAdjustment> adjustments;
    const auto links = Links(target, run);
    for (const auto& [generator, columns] : links) {
        GeneratorAdjustment adjustment;
        adjustment.generator = generator;
        adjustment.pageDamaged = damaged.generators.contains(generator);
        std::optional<std::int64_t> largest;
        // Points at the generator's identity column if it has one, the last such column if
        // several; its presence decides how the new value is applied.
        const GeneratorColumn* identity = nullptr;
        try {
            for (const GeneratorColumn& column : columns) {
                adjustment.columns.push_back(column.table + "." + column.column + " (" + column.via + ")");
                if (column.identity) {
                    identity = &column;
                    // A damaged record for an identity column marks its generator damaged too.
                    adjustment.pageDamaged =
                        adjustment.pageDamaged || damaged.identityColumns.contains({column.table, column.column});
                }
                // The largest key is the maximum over every column the generator fills, and a
                // column whose max comes back empty leaves it as it was: maxima of 40 and 75 give
                // 75.
                if (const auto key = Fetch(
                        target, run,
                        "select max(" + QuoteIdentifier(column.column) + ") from " + QuoteIdentifier(column.table)))
                    largest = std::max(largest.value_or(*key), *key);
            }
            // With no key at all, largestKey is reported as 0, but ValueFor still sees the empty
            // `largest` and changes nothing.
            adjustment.largestKey = largest.value_or(0);
            adjustment.carried =
                Fetch(target, run, "select gen_id(" + QuoteIdentifier(generator) + ", 0) from rdb$database");
            adjustment.set = ValueFor(adjustment.carried, largest, adjustment.pageDamaged);
            if (adjustment.set) {
                // An identity's generator is the column's own: the server changes it only through
                // the column.
                const std::string sql =
                    identity ? "alter table " + QuoteIdentifier(identity->table) + " alter column " +
                                   QuoteIdentifier(identity->column) + " restart with " + N(*adjustment.set)
                             : "set generator " + QuoteIdentifier(generator) + " to " + N(*adjustment.set);
                run([&] { ExecuteDdl(target, sql); });
            }
        } catch (const EIBError& failure) {
            adjustment.set.reset();
            adjustment.failure = failure.what();
        }
        // Only what changed, or what could not be checked, or a damaged page's, is worth a line.
        if (adjustment.set || adjustment.pageDamaged || !adjustment.failure.empty())
            adjustments.push_back(std::move(adjustment));
    }
    // A damaged generator that no column links to has no key to compare with. It is only reported,
    // with the value it carried, and AdjustmentLine says that value is not to be trusted.
    if (!damaged.generators.empty()) {
        for (const std::string& name : UserGenerators(target, run)) {
            if (!damaged.generators.contains(name) || links.contains(name)) continue;
            GeneratorAdjustment adjustment;
            adjustment.generator = name;
            adjustment.pageDamaged = true;
            try {
                adjustment.carried =
                    Fetch(target, run, "select gen_id(" + QuoteIdentifier(name) + ", 0) from rdb$database");
            } catch (const EIBError& failure) {
                adjustment.failure = failure.what();
            }
            adjustments.push_back(std::move(adjustment));
        }
    }
    return adjustments;
}

}  // namespace tovanel
