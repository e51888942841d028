// A real Firebird 4 file (made by the test command with Firebird 4 itself) given to the window's
// verification and repair: the server here refuses it, the box names its version as before, and
// the rescue, which reads such a file from its own pages, is offered after it. Answered Yes, the
// rescue makes a new database with the file's tables; answered No, nothing more happens. The
// file is byte for byte as it was either way.

#include <fstream>
#include <iterator>

#include "ConsoleOnServer.h"
#include "Fb4Files.h"

namespace tovanel::testing {
namespace {

std::string ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

struct OfferCase {
    const char* name;
    void (TFrmPrincipal::*command)();
    bool repairDialog;  // the repair asks for its new file before it meets the server
    int answer;         // to the offer of the rescue
};

const OfferCase kCases[] = {
    {"verify_yes", &TFrmPrincipal::ActnVerificarBancoExecute, false, kButtonYes},
    {"repair_yes", &TFrmPrincipal::ActnReparabancoExecute, true, kButtonYes},
    {"verify_no", &TFrmPrincipal::ActnVerificarBancoExecute, false, kButtonNo},
};

TEST_F(ConsoleOnServer, AFileOfAnotherVersionGetsItsBoxThenTheOfferOfTheRescueWhichCarriesIt) {
    const testserver::fb4::File source = testserver::fb4::file(8192);
    const auto expected = source.expected();
    for (const OfferCase& c : kCases) {
        SCOPED_TRACE(c.name);
        const fs::path file = server().freshPath(std::string("firebird4_") + c.name);
        fs::copy_file(source.database, file);
        server().handToServer(file);
        const std::string before = ReadBytes(file);
        const fs::path repaired = server().freshPath(std::string("firebird4_reparado_") + c.name);
        const fs::path rescued = server().freshPath(std::string("firebird4_resgate_") + c.name);

        port.messageBoxes.clear();
        Use(file);
        port.QueueAnswer(kButtonYes);  // the job's confirmation
        if (c.repairDialog) port.QueueSaveDialog(repaired.string());
        port.QueueAnswer(c.answer);  // the offer
        port.QueueSaveDialog(rescued.string());
        Run(c.command);

        const std::vector<std::string> boxes = ErrorBoxes();
        ASSERT_FALSE(boxes.empty()) << port.LogText();
        EXPECT_TRUE(boxes.front().starts_with("BD com estrutura em disco ODS 13.0 (Firebird 4)!")) << boxes.front();
        const auto offer = std::find_if(port.messageBoxes.begin(), port.messageBoxes.end(), [](const auto& box) {
            return box.question == Question::OfferRescueOtherVersion;
        });
        ASSERT_NE(offer, port.messageBoxes.end()) << port.LogText();
        EXPECT_LT(std::find_if(port.messageBoxes.begin(), port.messageBoxes.end(),
                               [](const auto& box) { return box.kind == MessageKind::Error; }),
                  offer)
            << "the box naming the version comes first";
        EXPECT_TRUE(ReadBytes(file) == before) << "the file is byte for byte as it was";
        EXPECT_FALSE(fs::exists(repaired));
        if (c.answer == kButtonYes) {
            ASSERT_TRUE(form->UltimoResgate()) << port.LogText();
            EXPECT_EQ(form->UltimoResgate()->outcome, RescueOutcome::NewDatabaseMade) << port.LogText();
            EXPECT_TRUE(fs::exists(rescued));
            for (const auto& [table, count] : expected.counts) {
                const auto carried =
                    std::find_if(form->UltimoResgate()->tables.begin(), form->UltimoResgate()->tables.end(),
                                 [&](const TableRescue& t) { return t.name == table; });
                ASSERT_NE(carried, form->UltimoResgate()->tables.end()) << table;
                EXPECT_EQ(static_cast<long long>(carried->rowsSaved), count) << table;
            }
        } else {
            EXPECT_FALSE(fs::exists(rescued)) << "no rescue was asked for";
        }
        ExpectIdle();
    }
}

}  // namespace
}  // namespace tovanel::testing
