#include "ErrorPresentation.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <string_view>

#include "AsciiCase.h"
#include "IBErrors.h"
#include "OnDiskStructure.h"

using namespace fbaccess;

namespace tovanel {
namespace {

constexpr std::string_view kServerOff = "FireBird Server desativado\rou bloqueio pelo firewall!";
constexpr std::string_view kBadFile =
    "* Caminho do BD não encontrado!\r* BD totalmente corrompido!\r* Não é um BD válido";
constexpr std::string_view kBadLogin = "Usuário ou senha inválidos";

bool Contains(const std::string& folded, std::string_view pattern) {
    return folded.find(AsciiUpper(pattern)) != std::string::npos;
}

std::vector<std::string> SplitAt(const std::string& text, std::string_view separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t at; (at = text.find(separator, start)) != std::string::npos; start = at + separator.size())
        parts.push_back(text.substr(start, at - start));
    parts.push_back(text.substr(start));
    return parts;
}

// The box's lines joined into one log line.
ChosenText WithLogLine(std::string box) {
    std::string line = box;
    std::replace(line.begin(), line.end(), '\r', ' ');
    return {std::move(box), std::move(line)};
}

// ---- a file of another on-disk structure ------------------------------------------------------

ChosenText OdsText(const OdsRefusal& refusal) {
    const std::optional<std::string> writers = refusal.found ? OdsWriters(*refusal.found) : std::nullopt;
    std::string text = "BD com estrutura em disco ";
    if (refusal.found)
        text += "ODS " + OdsText(*refusal.found) + (writers ? " (" + *writers + ")" : "") + "!";
    else
        text += "(ODS) de outra versão do Firebird!";
    text += "\rEste servidor";
    if (refusal.supported) text += " (ODS " + OdsText(*refusal.supported) + ")";
    text += " não pode abri-lo.\rVerifique e repare o BD num servidor ";
    text += writers ? "dessa versão" : "da versão que o gravou";
    text += ",\rou faça lá o backup e restaure-o neste servidor.";
    return WithLogLine(std::move(text));
}

// ---- a file the server's account may not open -------------------------------------------------

// The open's refusal is the message's last line, the system's own words for the error number:
// in English as the server's system gives them, or in this process's language should the
// client library word them here.
bool OpenWasRefused(const std::string& message) {
    const std::string folded = AsciiUpper(message);
    if (!Contains(folded, "I/O error during \"open")) return false;
    const std::string reason = AsciiUpper(SplitAt(message, "\r\n").back());
    const std::array<std::string, 4> refusals{"Permission denied", "Operation not permitted", std::strerror(EACCES),
                                              std::strerror(EPERM)};
    return std::any_of(refusals.begin(), refusals.end(),
                       [&](const std::string& refusal) { return reason == AsciiUpper(refusal); });
}

ChosenText PermissionText(const std::vector<std::string>& accounts) {
    std::string who;
    std::string owner = "o usuário em que o servidor roda";
    if (accounts.size() == 1) {
        who = " (usuário " + accounts.front() + ")";
        owner = "o usuário " + accounts.front();
    } else if (!accounts.empty()) {
        who = " (usuários ";
        for (std::size_t i = 0; i < accounts.size(); ++i) who += (i > 0 ? ", " : "") + accounts[i];
        who += ")";
    }
    std::string text = "O servidor Firebird" + who + " não tem permissão\rpara abrir o arquivo do BD!";
    text += "\rDê a" + owner + " leitura e gravação no arquivo\r(como dono ou por um grupo dele)";
    text += " e permissão de busca (x)\ra todos os diretórios do caminho.";
    return WithLogLine(std::move(text));
}

}  // namespace

std::optional<ChosenText> ExplainNamedCause(const std::string& message, const ServerAccountsLookup& accounts) {
    if (const std::optional<OdsRefusal> refusal = ParseOdsRefusal(message)) return OdsText(*refusal);
    if (OpenWasRefused(message)) return PermissionText(accounts ? accounts() : std::vector<std::string>{});
    return std::nullopt;
}

// The first matching rule wins, so the order matters: the two causes that the server names come
// before the I/O rule, which would otherwise call a sound file corrupt.
ChosenText ChooseFailureText(const std::string& message, const ServerAccountsLookup& accounts) {
    const std::string folded = AsciiUpper(message);
    if (Contains(folded, "Unable to complete network request to host")) return {std::string(kServerOff), {}};
    if (std::optional<ChosenText> named = ExplainNamedCause(message, accounts)) return std::move(*named);
    if (Contains(folded, "I/O error")) return {std::string(kBadFile), {}};
    if (Contains(folded, "username") || Contains(folded, "password")) return {std::string(kBadLogin), {}};
    return {message, {}};
}

std::string TextForFailure(const std::string& message, const ServerAccountsLookup& accounts) {
    return ChooseFailureText(message, accounts).box;
}

bool IsServerFailure(const std::exception& failure) noexcept {
    return dynamic_cast<const EIBInterBaseError*>(&failure) != nullptr ||
           dynamic_cast<const EIBInterBaseRoleError*>(&failure) != nullptr;
}

std::vector<std::string> ServerLines(const std::string& message) {
    if (message.empty()) return {};
    return SplitAt(message, "\r\n");
}

bool ShowsDamageMetAfterOpen(const EIBError& failure) {
    if (failure.HasCode(isc_bug_check) || failure.HasCode(isc_db_corrupt) || failure.HasCode(isc_page_type_err))
        return true;
    // These the server words without a code of their own: the I/O error's code is the same for an
    // open, and the short file and the failed scan come as a text argument.
    const std::string folded = AsciiUpper(failure.what());
    return Contains(folded, "I/O error during \"read\"") || Contains(folded, "File size is less than expected") ||
           Contains(folded, "Error during scan of table");
}

// Hand-read rather than through std::regex: the text is the server's and not trusted, and the
// library's regex trips this compiler's uninitialised-use warning under the sanitizers.
bool IsWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; }

bool StartsWordAt(std::string_view text, std::size_t at) { return at == 0 || !IsWordChar(text[at - 1]); }

std::size_t DigitsAt(std::string_view text, std::size_t at) {
    std::size_t end = at;
    while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end])) != 0) ++end;
    return end - at;
}

// Each place where `word` (its first letter in either case) starts a word and is followed by a
// space, as the offset just past that space.
template <class Visit>
void ForEachWordThenSpace(std::string_view text, std::string_view word, Visit&& visit) {
    const std::string_view tail = word.substr(1);
    for (std::size_t at = text.find(tail); at != std::string_view::npos; at = text.find(tail, at + 1)) {
        if (at == 0) continue;
        const char first = text[at - 1];
        if (std::tolower(static_cast<unsigned char>(first)) != word[0] || !StartsWordAt(text, at - 1)) continue;
        const std::size_t after = at + tail.size();
        if (after >= text.size() || text[after] != ' ') continue;
        if (visit(after + 1)) return;
    }
}

// "page 289" as a whole word and number.
std::optional<std::string> PageDigitsIn(std::string_view text) {
    std::optional<std::string> found;
    ForEachWordThenSpace(text, "page", [&](std::size_t at) {
        const std::size_t digits = DigitsAt(text, at);
        if (digits == 0 || (at + digits < text.size() && IsWordChar(text[at + digits]))) return false;
        found = std::string(text.substr(at, digits));
        return true;
    });
    return found;
}

// "table 128 (CLIENTES)" first; else "table CLIENTES", "Table \"CLIENTES\"".
std::string TableNamedIn(std::string_view text) {
    std::string found;
    ForEachWordThenSpace(text, "table", [&](std::size_t at) {
        if (text[at - 6] != 't') return false;  // the numbered form is written in lower case
        const std::size_t digits = DigitsAt(text, at);
        if (digits == 0 || at + digits + 2 > text.size() || text.substr(at + digits, 2) != " (") return false;
        const std::size_t from = at + digits + 2;
        std::size_t end = from;
        while (end < text.size() && text[end] != ')' && std::isspace(static_cast<unsigned char>(text[end])) == 0) ++end;
        if (end == from || end == text.size() || text[end] != ')') return false;
        found = std::string(text.substr(from, end - from));
        return true;
    });
    if (!found.empty()) return found;
    ForEachWordThenSpace(text, "table", [&](std::size_t at) {
        if (at < text.size() && text[at] == '"') ++at;
        if (at >= text.size() || std::isalpha(static_cast<unsigned char>(text[at])) == 0) return false;
        std::size_t end = at;
        while (end < text.size() && (IsWordChar(text[end]) || text[end] == '$')) ++end;
        found = std::string(text.substr(at, end - at));
        return true;
    });
    return found;
}

NamedPlace PlaceNamedIn(const std::string& message) {
    NamedPlace place;
    if (const auto digits = PageDigitsIn(message)) {
        // A number too long for a page is no page: the text is the server's, and not trusted.
        std::uint64_t number = 0;
        const auto [end, error] = std::from_chars(digits->data(), digits->data() + digits->size(), number);
        if (error == std::errc() && end == digits->data() + digits->size()) place.page = number;
    }
    place.table = TableNamedIn(message);
    return place;
}

ServerFailedOnOpenedFile::ServerFailedOnOpenedFile(const std::string& serverMessage)
    : std::runtime_error(OpenedFileFailureText(serverMessage)), serverMessage_(serverMessage) {}

std::vector<std::string> OpenedFileFailureLines(const std::string& serverMessage) {
    const NamedPlace place = PlaceNamedIn(serverMessage);
    std::string first = "O servidor Firebird abriu o banco de dados, mas falhou ao lê-lo";
    if (place.page) first += " na página " + std::to_string(*place.page);
    if (!place.table.empty()) first += std::string(place.page ? "," : "") + " na tabela " + place.table;
    std::vector<std::string> lines{first + ".", "O banco está danificado; o servidor disse:"};
    for (std::string& line : ServerLines(serverMessage)) lines.push_back(std::move(line));
    return lines;
}

std::string OpenedFileFailureText(const std::string& serverMessage) {
    std::string text;
    for (const std::string& line : OpenedFileFailureLines(serverMessage)) text += (text.empty() ? "" : "\r") + line;
    return text;
}

FailurePresentation PresentFailure(const std::exception& failure, const ServerAccountsLookup& accounts) {
    if (const auto* opened = dynamic_cast<const ServerFailedOnOpenedFile*>(&failure))
        return {failure.what(), ServerLines(opened->ServerMessage())};
    ChosenText chosen = ChooseFailureText(failure.what(), accounts);
    FailurePresentation shown{std::move(chosen.box), {}};
    if (!IsServerFailure(failure)) return shown;
    if (chosen.logLine) shown.logLines.push_back(std::move(*chosen.logLine));
    for (std::string& line : ServerLines(failure.what())) shown.logLines.push_back(std::move(line));
    return shown;
}

}  // namespace tovanel
