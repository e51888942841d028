/*
 * Turns the console tool's arguments into a command and its options, checks which options each
 * command accepts, and resolves the user and password. ParseCommandLine runs a one-shot Parser
 * that walks the arguments once, sorting options from positionals, then checks the command and the
 * option combinations. The first problem becomes a UsageError result carrying its message. Help
 * and version are answered before any positional is checked. ResolveCredentials works later, on
 * the parsed options and a caller-supplied environment lookup, and may read a password file.
 */
#include "CliOptions.h"

#include "TextTrim.h"

#include <filesystem>
#include <fstream>
#include <map>

namespace tovanel::cli {

namespace {

// A function-local static, so the table is built once, on first use; the keys are the exact words
// accepted as the first positional.
const std::map<std::string, Command>& CommandNames() {
    static const std::map<std::string, Command> names{
        {"test", Command::Test},     {"verify", Command::Verify}, {"repair", Command::Repair},
        {"status", Command::Status}, {"rescue", Command::Rescue}, {"inspect", Command::Inspect},
    };
    return names;
}

// One value per option, whatever its spelling; OptionNames maps both spellings to the same value.
enum class Option { User, PasswordFile, Password, Output, Yes, NoRepair, Report, Quick, Help, Version };

struct OptionEntry {
    Option option;
    // Decides whether TakeOption takes a value, either from "--name=value" or from the next
    // argument.
    bool takesValue;
};

// Long and short spellings of every option.
const std::map<std::string, OptionEntry>& OptionNames() {
    // Short spellings match only exactly: "-uana" or "-u=ana" is an unknown option, since only
    // arguments starting with "--" are split at '='.
    static const std::map<std::string, OptionEntry> names{
        {"--user", {Option::User, true}},
        {"-u", {Option::User, true}},
        {"--password-file", {Option::PasswordFile, true}},
        {"--password", {Option::Password, true}},
        {"-p", {Option::Password, true}},
        {"--output", {Option::Output, true}},
        {"-o", {Option::Output, true}},
        {"--yes", {Option::Yes, false}},
        {"-y", {Option::Yes, false}},
        {"--no-repair", {Option::NoRepair, false}},
        {"--report", {Option::Report, true}},
        {"--quick", {Option::Quick, false}},
        {"--help", {Option::Help, false}},
        {"-h", {Option::Help, false}},
        {"--version", {Option::Version, false}},
    };
    return names;
}

// Only kind and error are set; options stay default-constructed.
ParsedCommandLine UsageError(std::string error) {
    ParsedCommandLine parsed;
    parsed.kind = ParsedCommandLine::Kind::UsageError;
    parsed.error = std::move(error);
    return parsed;
}

// Walks the arguments once; the first problem found ends the walk.
class Parser {
public:
    // The span is a view, not a copy: the strings must outlive the Parser, which serves one Run
    // call.
    explicit Parser(std::span<const std::string> args) : args_(args) {}

    ParsedCommandLine Run() {
        // index_ is a member because TakeOption advances it past a value taken from the next
        // argument, so that value is never read as a positional.
        for (index_ = 0; index_ < args_.size(); ++index_) {
            const std::string& arg = args_[index_];
            // After the first "--" every argument is positional, even one starting with '-' or a
            // second "--".
            if (!optionsEnded_ && arg == "--") {
                optionsEnded_ = true;
            } else if (!optionsEnded_ && arg.size() > 1 && arg[0] == '-') {
                if (!TakeOption(arg)) return UsageError(error_);
            } else {
                positionals_.push_back(arg);
            }
        }
        // Help and version win over everything else on the line, as usual for a command.
        if (help_) return Result(ParsedCommandLine::Kind::Help);
        if (version_) return Result(ParsedCommandLine::Kind::Version);
        return CheckPositionals();
    }

private:
    bool TakeOption(const std::string& arg) {
        std::string name = arg;
        std::optional<std::string> inlineValue;
        // "--user=ana" yields name "--user" and value "ana"; "--user=" gives an empty value, which
        // is accepted.
        if (const auto eq = arg.find('='); arg.starts_with("--") && eq != std::string::npos) {
            name = arg.substr(0, eq);
            inlineValue = arg.substr(eq + 1);
        }
        const auto found = OptionNames().find(name);
        if (found == OptionNames().end()) return Fail("opção desconhecida: " + name);
        const OptionEntry entry = found->second;
        std::string value;
        if (entry.takesValue) {
            if (inlineValue) {
                value = *inlineValue;
            } else if (index_ + 1 < args_.size()) {
                // The next argument is taken whatever it looks like: "-u --yes" makes "--yes" the
                // user name.
                value = args_[++index_];
            } else {
                return Fail("a opção " + name + " precisa de um valor");
            }
        } else if (inlineValue) {
            // A flag written as "--yes=1" is refused rather than having its value ignored.
            return Fail("a opção " + name + " não aceita valor");
        }
        return Apply(entry.option, name, value);
    }

    // Value options go through Once and may appear once each; flags only set a boolean, so
    // repeating them is harmless.
    bool Apply(Option option, const std::string& name, const std::string& value) {
        CliOptions& o = options_;
        switch (option) {
            case Option::User: return Once(o.user, name, value);
            case Option::PasswordFile: return Once(o.passwordFile, name, value);
            case Option::Password: return Once(o.password, name, value);
            case Option::Output: return Once(o.output, name, value);
            case Option::Yes: o.yes = true; return true;
            case Option::NoRepair: o.noRepair = true; return true;
            case Option::Report: return Once(o.report, name, value);
            case Option::Quick: o.quick = true; return true;
            case Option::Help: help_ = true; return true;
            case Option::Version: version_ = true; return true;
        }
        // Reached only for a value outside the enumerators; every listed case returns above.
        return true;
    }

    // Each slot is separate: giving --password twice fails here, while --password with
    // --password-file is caught in CheckPositionals.
    bool Once(std::optional<std::string>& slot, const std::string& name, const std::string& value) {
        if (slot) return Fail("a opção " + name + " foi dada mais de uma vez");
        slot = value;
        return true;
    }

    // Order matters: command first, then an extra argument, then per-command option rules; the
    // first rule that fails is the only message. For "status db" the database is stored, then
    // refused.
    ParsedCommandLine CheckPositionals() {
        if (positionals_.empty()) return UsageError("falta o comando (test, verify, repair ou status)");
        const auto command = CommandNames().find(positionals_[0]);
        if (command == CommandNames().end()) return UsageError("comando desconhecido: " + positionals_[0]);
        options_.command = command->second;
        // The third positional is the one named, since the first two are command and database.
        if (positionals_.size() > 2) return UsageError("argumento a mais: " + positionals_[2]);
        if (positionals_.size() == 2) options_.database = positionals_[1];

        if (options_.command == Command::Status && positionals_.size() == 2)
            return UsageError("o comando status não recebe banco de dados");
        // Only these commands accept --output; it names the new database they produce.
        const bool makesNewDatabase = options_.command == Command::Repair || options_.command == Command::Verify ||
                                      options_.command == Command::Rescue;
        if (options_.output && !makesNewDatabase) return UsageError("--output vale só para repair, verify e rescue");
        if (options_.report && options_.command != Command::Rescue && options_.command != Command::Verify &&
            options_.command != Command::Inspect)
            return UsageError("--report vale só para verify, rescue e inspect");
        // The diagnosis reads the file itself: there is no server to log in to.
        if (options_.command == Command::Inspect && (options_.user || options_.password || options_.passwordFile))
            return UsageError("o comando inspect não usa usuário nem senha");
        if (options_.quick && options_.command != Command::Verify) return UsageError("--quick vale só para verify");
        if (options_.noRepair && options_.command != Command::Verify)
            return UsageError("--no-repair vale só para verify");
        if (options_.password && options_.passwordFile)
            return UsageError("use --password-file ou --password, não os dois");
        return Result(ParsedCommandLine::Kind::Run);
    }

    // Options are copied into the result, so nothing refers back to the Parser.
    ParsedCommandLine Result(ParsedCommandLine::Kind kind) {
        ParsedCommandLine parsed;
        parsed.kind = kind;
        parsed.options = options_;
        return parsed;
    }

    // Returns false so callers can write "return Fail(...)"; Run then wraps error_ in a
    // UsageError.
    bool Fail(std::string error) {
        error_ = std::move(error);
        return false;
    }

    std::span<const std::string> args_;
    std::size_t index_ = 0;
    bool optionsEnded_ = false;
    bool help_ = false;
    bool version_ = false;
    // The command word, then at most one database path; more is a usage error.
    std::vector<std::string> positionals_;
    CliOptions options_;
    std::string error_;
};

// A variable that is set but empty counts as unset, so "ISC_USER=" behaves like no ISC_USER at
// all.
std::optional<std::string> NonEmpty(const EnvLookup& env, const std::string& name) {
    auto value = env(name);
    if (value && value->empty()) return std::nullopt;
    return value;
}

}  // namespace

ParsedCommandLine ParseCommandLine(std::span<const std::string> args) { return Parser(args).Run(); }

// An empty path, an absolute path (leading '/') or an empty directory leaves the path unchanged.
// Example: "db.fdb" in "/home/x" gives "/home/x/db.fdb", and in "/home/x/" no second slash is
// added.
std::string PathInDirectory(const std::string& path, const std::string& directory) {
    if (path.empty() || path.front() == '/' || directory.empty()) return path;
    if (directory.back() == '/') return directory + path;
    return directory + "/" + path;
}

// A path that is blank after trimming is returned as given rather than joined to the directory, so
// it stays blank instead of becoming the directory itself.
std::string DatabasePathFromCurrentDirectory(const std::string& path, const std::string& workingDirectory) {
    return IsBlankAfterTrim(path) ? path : PathInDirectory(path, workingDirectory);
}

std::string UsageText() {
    return "Uso: tovanel-cli test|verify|repair|rescue|status|inspect [opções] [BANCO]\n"
           "\n"
           "Os trabalhos da janela do Tovanel, sem janela, pelo servidor Firebird local.\n"
           "BANCO é o caminho do arquivo; um caminho relativo parte da pasta atual.\n"
           "\n"
           "Comandos:\n"
           "  test     testa a conexão com o banco\n"
           "  verify   valida o banco, lê todos os registros e blobs e lista os erros; havendo\n"
           "           erros, oferece a reparação (ou o resgate, se uma tabela não pode ser lida)\n"
           "  repair   varre e corrige o banco, faz o backup e o restaura num banco novo\n"
           "  rescue   copia o banco e recupera, tabela por tabela, todo registro que o servidor\n"
           "           ainda lê, num banco novo; o arquivo original não é alterado\n"
           "  inspect  lê as páginas do próprio arquivo, sem o servidor e sem usuário ou senha:\n"
           "           tamanho da página, ODS, páginas por tipo, páginas com problemas e por quê,\n"
           "           e por tabela as páginas de dados e os registros encontrados\n"
           "  status   diz se um servidor Firebird está rodando nesta máquina\n"
           "\n"
           "Opções:\n"
           "  -u, --user USUARIO        usuário do banco (senão ISC_USER, senão SYSDBA)\n"
           "      --password-file ARQ   lê a senha da primeira linha de ARQ (senão ISC_PASSWORD,\n"
           "                            senão a senha padrão da janela)\n"
           "  -p, --password SENHA      senha na linha de comando: fica visível na lista de\n"
           "                            processos; prefira --password-file ou ISC_PASSWORD\n"
           "  -o, --output NOVO         o banco novo da reparação (padrão: o nome que a janela\n"
           "                            propõe, na pasta do banco de origem)\n"
           "      --report ARQ          verify, rescue, inspect: grava o relatório em ARQ (JSON)\n"
           "      --quick               verify: só a validação, sem ler todos os registros e blobs\n"
           "  -y, --yes                 responde Sim a toda confirmação e à oferta de reparar\n"
           "      --no-repair           verify: responde Não à oferta de reparar, sem perguntar\n"
           "                            (com --yes, verifica sem nunca corrigir o banco)\n"
           "  -h, --help                mostra esta ajuda\n"
           "      --version             mostra a versão\n"
           "\n"
           "Sem --yes, cada pergunta espera a resposta no terminal (Não por padrão); sem\n"
           "terminal e sem --yes, o comando para em vez de esperar.\n"
           "\n"
           "Saída: as linhas do servidor na saída padrão; as mensagens na saída de erro.\n"
           "Código de saída: 0 sucesso (verify: nenhum erro encontrado; rescue: o banco novo\n"
           "foi criado e cada registro das páginas do arquivo foi salvo, posto em quarentena\n"
           "ou contado como ilegível); 1 verify encontrou erros e nenhuma reparação rodou, ou\n"
           "rescue criou o banco novo com menos registros do que as páginas guardam; 2 falha\n"
           "(também um rescue que não pôde ler uma tabela cujas páginas guardam registros),\n"
           "uso errado, ou pergunta respondida com Não. inspect: 0 nenhum problema nas páginas,\n"
           "1 problemas encontrados, 2 o arquivo não pode ser lido como banco do Firebird 3.\n";
}

// Precedence: --user over ISC_USER; --password-file over --password over ISC_PASSWORD. An explicit
// "--user=" keeps an empty user, unlike an empty variable. Anything still unset stays nullopt.
Credentials ResolveCredentials(const CliOptions& options, const EnvLookup& env) {
    Credentials credentials;
    credentials.user = options.user ? options.user : NonEmpty(env, "ISC_USER");
    if (options.passwordFile) {
        credentials.password = ReadPasswordFile(*options.passwordFile);
    } else if (options.password) {
        credentials.password = options.password;
        // The warning is returned with the credentials rather than printed here.
        credentials.warnings.push_back(
            "aviso: a senha dada na linha de comando fica visível na lista de processos; "
            "prefira --password-file ou ISC_PASSWORD");
    } else {
        credentials.password = NonEmpty(env, "ISC_PASSWORD");
    }
    return credentials;
}

// Only the first line is the password; an empty file gives an empty password, not nullopt. The
// directory check uses an error_code, so a failing check does not throw.
std::string ReadPasswordFile(const std::string& path) {
    std::error_code ignored;
    std::ifstream in(path, std::ios::binary);
    if (!in || std::filesystem::is_directory(path, ignored))
        throw CredentialError("não foi possível ler o arquivo de senha: " + path);
    std::string line;
    std::getline(in, line);
    // Only bad() counts as failure: getline on an empty file sets failbit and eofbit but leaves an
    // empty line, which is returned.
    if (in.bad()) throw CredentialError("não foi possível ler o arquivo de senha: " + path);
    if (!line.empty() && line.back() == '\r') line.pop_back();  // a file written on Windows
    return line;
}

}  // namespace tovanel::cli
