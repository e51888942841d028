// Unusual inputs typed into the window, through its logic (fake UI port) and the fake client
// library: every path and credential either gets the console's own answer or is sent exactly as
// typed in well-formed blocks; a value too long for its length byte is refused with a clear
// message before anything is sent.
#include "ConsoleTexts.h"
#include "FakeClient.h"
#include "FakeUiPort.h"
#include "RepairNames.h"
#include "UFrmPrincipal.h"
#include "VerificationCopy.h"

#include <gtest/gtest.h>
#include <ibase.h>
#include <unistd.h>

#include <clocale>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <ostream>
#include <string>

namespace {

namespace fs = std::filesystem;
using tovanel::TFrmPrincipal;
using tovanel::testing::FakeUiPort;
using tovanel::testing::kConnected;
using tovanel::testing::kNotFound;

// What the window does with a row's path and credentials.
enum class Outcome {
    NotFound,  // the guard's box; nothing sent
    Sent,      // attached with exactly these bytes
    Refused,   // an error box; nothing sent
};

// One row of input; the name also names the generated test through the instantiation below.
struct Row {
    const char* name;
    // Makes the path under the scratch directory (and whatever it names).
    std::function<std::string(const fs::path& scratch)> path;
    std::string user;
    std::string password;
    Outcome outcome;
    friend void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }
};

// Creates the parent directories and a small non-empty file, returning the same path so rows can
// build and use it in one expression.
fs::path File(const fs::path& path) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "database";
    return path;
}

// A path of exactly `length` bytes under scratch, in components of at most 200 bytes.
std::string LongPath(const fs::path& scratch, std::size_t length) {
    std::string path = scratch.string();
    // Stops once one byte or less is left; the choice of part below never leaves exactly one,
    // since "/" plus a name needs two.
    while (path.size() + 1 < length) {
        const std::size_t room = length - path.size() - 1;
        // Takes 200 unless that would leave one byte; e.g. a 28-byte scratch and length 300 give
        // room 271, part 200 (path 229), then room 70, part 70, path 300.
        const std::size_t part = room > 200 ? (room - 200 >= 2 ? 200 : room - 2) : room;
        path += "/" + std::string(part, 'd');
    }
    File(path);
    return path;
}

// The ordinary case: an existing file with a plain name, used by every credential row.
std::string Plain(const fs::path& scratch) { return File(scratch / "banco.fdb").string(); }

std::string Bytes(char c, std::size_t n) { return std::string(n, c); }

// Paths test the guard and the exact bytes of the database name; users and passwords test the DPB
// lengths and the byte limits, 31 for a user and 255 for a password.
const Row kRows[] = {
    {"path_with_spaces", [](const fs::path& s) { return File(s / "meus bancos" / "banco de dados.fdb").string(); },
     "SYSDBA", "masterkey", Outcome::Sent},
    {"path_with_accented_letters",
     [](const fs::path& s) { return File(s / "relat\xC3\xB3rios" / "ver\xC3\xA3o.fdb").string(); }, "SYSDBA",
     "masterkey", Outcome::Sent},
    {"path_with_a_leading_space", [](const fs::path& s) { return " " + Plain(s); }, "SYSDBA", "masterkey",
     Outcome::NotFound},
    {"path_of_300_bytes", [](const fs::path& s) { return LongPath(s, 300); }, "SYSDBA", "masterkey", Outcome::Sent},
    {"path_of_4000_bytes", [](const fs::path& s) { return LongPath(s, 4000); }, "SYSDBA", "masterkey", Outcome::Sent},
    {"path_of_a_directory",
     [](const fs::path& s) {
         fs::create_directories(s / "pasta.fdb");
         return (s / "pasta.fdb").string();
     },
     "SYSDBA", "masterkey", Outcome::NotFound},
    {"path_of_a_symbolic_link",
     [](const fs::path& s) {
         // A link to an existing file passes the guard and is sent as the link's own path, not its
         // target.
         fs::create_symlink(Plain(s), s / "link.fdb");
         return (s / "link.fdb").string();
     },
     "SYSDBA", "masterkey", Outcome::Sent},
    {"path_of_a_dangling_link",
     [](const fs::path& s) {
         // The link exists but its target does not, so the guard treats it as missing.
         fs::create_symlink(s / "nowhere.fdb", s / "dangling.fdb");
         return (s / "dangling.fdb").string();
     },
     "SYSDBA", "masterkey", Outcome::NotFound},
    {"user_and_password_with_equals", Plain, "A=B", "pass=word=", Outcome::Sent},
    {"user_and_password_with_spaces_at_their_ends", Plain, " SYSDBA ", "  masterkey  ", Outcome::Sent},
    // A user name over 31 bytes stops a Firebird 3 server for every user: never sent.
    {"user_of_31_bytes", Plain, Bytes('U', 31), "masterkey", Outcome::Sent},
    {"user_of_32_bytes", Plain, Bytes('U', 32), "masterkey", Outcome::Refused},
    {"user_of_16_letters_in_32_bytes", Plain,
     [] {
         std::string s;
         // Sixteen two-byte letters: 16 characters but 32 bytes, over the 31-byte user limit, so
         // the limit is in bytes.
         for (int i = 0; i < 16; ++i) s += "\xC3\x89";
         return s;
     }(),
     "masterkey", Outcome::Refused},
    {"user_of_255_bytes", Plain, Bytes('U', 255), "masterkey", Outcome::Refused},
    {"password_of_255_bytes", Plain, "SYSDBA", Bytes('p', 255), Outcome::Sent},
    {"user_of_256_bytes", Plain, Bytes('U', 256), "masterkey", Outcome::Refused},
    {"password_of_256_bytes", Plain, "SYSDBA", Bytes('p', 256), Outcome::Refused},
    // 128 two-byte letters: 128 characters, 256 bytes.
    {"password_of_128_letters_in_256_bytes", Plain, "SYSDBA",
     [] {
         std::string s;
         for (int i = 0; i < 128; ++i) s += "\xC3\xA7";
         return s;
     }(),
     Outcome::Refused},
    {"user_and_password_with_utf8_letters", Plain, "JOS\xC3\x89", "se\xC3\xB1ha\xE2\x82\xAC", Outcome::Sent},
};

// The DPB the attach must carry: version 1, user name, password, lengths in bytes.
std::string ExpectedDpb(const std::string& user, const std::string& password) {
    // Each length is a single byte cast from size(); 255 still fits, which is why 256-byte values
    // must be refused before anything is built.
    return std::string{1, 28, static_cast<char>(user.size())} + user + std::string{29} +
           static_cast<char>(password.size()) + password;
}

std::string ExpectedSpb(const std::string& user, const std::string& password) {
    // The same user and password items as the DPB, after a two-byte prefix.
    return std::string{2, 2, 28, static_cast<char>(user.size())} + user + std::string{29} +
           static_cast<char>(password.size()) + password;
}

class BadInput : public ::testing::TestWithParam<Row> {
protected:
    void SetUp() override {
        // Puts the C library in a UTF-8 locale before the form exists, so rows with accented bytes
        // run under it.
        std::setlocale(LC_ALL, "C.UTF-8");
        // mkdtemp rewrites the X's in place; the assertion ends SetUp if no directory could be
        // made.
        char pattern[] = "/tmp/tovanel-badinput-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        scratch = pattern;
        form = std::make_unique<TFrmPrincipal>(port);
        // A fixed tag makes the verification copy's name predictable; the verification test builds
        // the same name with "T".
        form->SetCopyTagSource([] { return std::string("T"); });
        form->FormCreate();
        // Clears the fake client before the row's file is made, so CallsTo sees only the calls
        // this test causes.
        fakeclient::Reset();
        path = GetParam().path(scratch);
        port.databasePath = path;
        port.user = GetParam().user;
        port.password = GetParam().password;
    }
    void TearDown() override {
        // The form goes first, then the fake's records, then the scratch tree with every file and
        // link a row made.
        form.reset();
        fakeclient::Reset();
        fs::remove_all(scratch);
    }

    // Checks the window is given back after every outcome, including a guard stop and a refusal.
    void ExpectWindowIdle() const {
        EXPECT_TRUE(port.inputGroupEnabled);
        EXPECT_TRUE(port.mainMenuEnabled);
        EXPECT_FALSE(port.busyCursor);
        EXPECT_FALSE(form->Executando);
    }

    fs::path scratch;
    std::string path;
    FakeUiPort port;
    std::unique_ptr<TFrmPrincipal> form;
};

TEST_P(BadInput, ConnectionTestSendsTheInputsExactlyOrSaysWhyNot) {
    form->RunHandler([&] { form->ActnTestaConexaoExecute(); });

    const auto attaches = fakeclient::CallsTo("isc_attach_database");
    switch (GetParam().outcome) {
        case Outcome::NotFound:
            ASSERT_EQ(port.messageBoxes.size(), 1u);
            EXPECT_EQ(port.messageBoxes[0].text, kNotFound);
            EXPECT_EQ(port.messageBoxes[0].title, "Erro");
            EXPECT_TRUE(attaches.empty());
            break;
        case Outcome::Sent:
            ASSERT_EQ(attaches.size(), 1u);
            // The database name is "localhost:" plus the path exactly as typed; name_length counts
            // its bytes, e.g. a 300-byte path gives 310.
            EXPECT_EQ(attaches[0].Bytes("name"), "localhost:" + path);
            EXPECT_EQ(attaches[0].Number("name_length"), static_cast<int64_t>(("localhost:" + path).size()));
            EXPECT_EQ(attaches[0].Bytes("dpb"), ExpectedDpb(GetParam().user, GetParam().password));
            // The fake succeeds by default, so a sent row ends with the connected line and no box.
            EXPECT_EQ(port.log.back(), kConnected);
            EXPECT_TRUE(port.messageBoxes.empty());
            break;
        case Outcome::Refused:
            EXPECT_TRUE(attaches.empty());
            ASSERT_EQ(port.messageBoxes.size(), 1u);
            // Refusals share the "Erro!" title of connection failures, not the guard's "Erro".
            EXPECT_EQ(port.messageBoxes[0].title, "Erro!");
            // The refusal names the limit; one that names the password reads, as every password
            // failure does, as a wrong user or password.
            EXPECT_TRUE(port.messageBoxes[0].text.find("at most 255") != std::string::npos ||
                        port.messageBoxes[0].text.find("at most 31") != std::string::npos ||
                        port.messageBoxes[0].text == "Usuário ou senha inválidos")
                << port.messageBoxes[0].text;
            break;
    }
    ExpectWindowIdle();
    // Prints one line per row with what the user saw: the last box if any, otherwise the last log
    // line.
    std::cout << "[badinput] " << GetParam().name << " (console) | "
              << (port.messageBoxes.empty() ? port.log.back() : port.messageBoxes.back().text) << std::endl;
}

TEST_P(BadInput, VerificationSendsWellFormedServiceBlocksOrNone) {
    // Answers Yes to the verification's confirmation so the job goes on to the services.
    port.QueueAnswer(tovanel::kButtonYes);
    const std::string end(1, static_cast<char>(isc_info_svc_line));
    // Queues one service query answer beginning with an isc_info_svc_line item; later queries get
    // the fake's default.
    fakeclient::Push("isc_service_query", fakeclient::Output(end + std::string{0, 0, 1}));

    form->RunHandler([&] { form->ActnVerificarBancoExecute(); });

    const auto attaches = fakeclient::CallsTo("isc_service_attach");
    // Not-found rows stop at the guard: no database or service attach is made.
    if (GetParam().outcome == Outcome::NotFound) {
        // The guard stops the job before its confirmation and before any call.
        ASSERT_EQ(port.messageBoxes.size(), 1u);
        EXPECT_EQ(port.messageBoxes[0].text, kNotFound);
        EXPECT_TRUE(fakeclient::CallsTo("isc_attach_database").empty());
        EXPECT_TRUE(attaches.empty());
    } else if (GetParam().outcome == Outcome::Refused) {
        EXPECT_TRUE(fakeclient::CallsTo("isc_attach_database").empty());
        EXPECT_TRUE(attaches.empty());
    } else {
        // The validation's service, then the read check's backup: the same inputs in both, on the
        // working copy beside the file.
        ASSERT_EQ(attaches.size(), 2u);
        // The copy is named from the source path, the fixed tag and index 0, sits in the source's
        // directory, and is gone once the job ends.
        const std::string copy = tovanel::VerificationCopyCandidate(path, "T", 0);
        EXPECT_EQ(tovanel::DirectoryPart(copy), tovanel::DirectoryPart(path));
        EXPECT_FALSE(fs::exists(copy));
        // Both service attaches carry the same user and password items, byte for byte as typed.
        for (const auto& attach : attaches)
            EXPECT_EQ(attach.Bytes("spb"), ExpectedSpb(GetParam().user, GetParam().password));
        const auto starts = fakeclient::CallsTo("isc_service_start");
        ASSERT_EQ(starts.size(), 2u);
        const std::string pathItem =
            std::string{106, static_cast<char>(copy.size() & 0xFF), static_cast<char>(copy.size() >> 8)} + copy;
        // Validation first, then the backup that checks the copy can be read; both start with the
        // copy's path, not the source's.
        EXPECT_TRUE(starts[0].Bytes("spb").starts_with(std::string(1, isc_action_svc_repair) + pathItem));
        EXPECT_TRUE(starts[1].Bytes("spb").starts_with(std::string(1, isc_action_svc_backup) + pathItem));
    }
    ExpectWindowIdle();
}

// Each test is named after its row, so a failure points at the input.
INSTANTIATE_TEST_SUITE_P(Inputs, BadInput, ::testing::ValuesIn(kRows),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
