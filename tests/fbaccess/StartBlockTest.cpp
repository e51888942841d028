// The start blocks of the repair, backup and restore actions, byte for byte.
#include "IBBackupService.h"
#include "IBRestoreService.h"
#include "IBValidationService.h"
#include "ServiceTestSupport.h"

#include <functional>
#include <string>
#include <vector>

using namespace fbaccess;

using namespace servicetest;

namespace {

// A text item: code, 16-bit length, bytes.
std::string Text(int code, const std::string& text) { return Bytes({code}) + Length16(text.size()) + text; }

// An integer item: code, 4 bytes lowest first.
std::string Int(int code, uint32_t value) {
    // Splits the value into four bytes, lowest first: Int(7, 2000000) gives 7, 0x80, 0x84, 0x1E,
    // 0x00, since 2000000 is 0x1E8480.
    return Bytes({code, static_cast<int>(value & 0xFF), static_cast<int>((value >> 8) & 0xFF),
                  static_cast<int>((value >> 16) & 0xFF), static_cast<int>(value >> 24)});
}

// Attaches as the console does, starts, and answers the block sent (or throws what the start threw).
template <typename Service>
std::string SentBlock(Service& service) {
    // Attaches first because a start on a detached service is refused with ceServiceNotAttached;
    // any exception from ServiceStart leaves the helper before the fake client is read.
    ConfigureAsConsole(service);
    service.Attach();
    service.ServiceStart();
    const auto starts = fakeclient::CallsTo("isc_service_start");
    EXPECT_EQ(starts.size(), 1u);
    // Returns an empty block when no start was recorded, so the caller's comparison fails instead
    // of indexing an empty vector.
    if (starts.empty()) return {};
    // The length passed beside the block has to match the bytes actually handed over.
    EXPECT_EQ(starts[0].Number("spb_length"), static_cast<int64_t>(starts[0].Bytes("spb").size()));
    return starts[0].Bytes("spb");
}

const std::string kPath = "/var/lib/dados/EMPRESA.FDB";

class StartBlock : public FakeClientTest {};

// ------------------------------------------------------------------------------------------
// Repair action

TEST_F(StartBlock, RepairCarriesTheOptionsItemsOfEveryMask) {
    struct Case {
        const char* rule;
        uint8_t mask;
        std::string items;  // after the database name
    };
    // Each mask turns into zero, one or two options items with code 108, and members can share one
    // item: 148 = 128 + 16 + 4 gives 0x81 | 0x04 | 0x20 = 0xA4 in one item, while 192 = 64 + 128
    // gives the separate items 0x01 and 0x81. Mask 0 sends no options item at all.
    const Case cases[] = {
        {"verification (192)", 192, Int(108, 0x01) + Int(108, 0x81)},
        {"sweep (32)", 32, Int(108, 0x02)},
        {"mend (148)", 148, Int(108, 0xA4)},
        {"empty", 0, ""},
        {"ValidateDB alone", 64, Int(108, 0x01)},
        {"ValidateFull alone", 128, Int(108, 0x81)},
        {"ValidateFull with MendDB", 144, Int(108, 0x84)},
        {"SweepDB with ValidateDB", 96, Int(108, 0x03)},
        {"all eight", 255, Int(108, 0x03) + Int(108, 0xFC)},
        {"LimboTransactions", 1, Int(108, 0x08)},
        {"CheckDB", 2, Int(108, 0x10)},
        {"IgnoreChecksum", 4, Int(108, 0x20)},
        {"KillShadows", 8, Int(108, 0x40)},
        {"MendDB", 16, Int(108, 0x04)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        // Clearing the recorded calls for each case lets SentBlock find exactly one start call.
        fakeclient::Reset();
        TIBValidationService service;
        service.SetDatabaseName(kPath);
        service.SetOptions(TValidateOptions::FromBits(c.mask));
        // The block opens with action byte 3, then the database name item, then the options items.
        EXPECT_EQ(SentBlock(service), Bytes({3}) + Text(106, kPath) + c.items);
    }
}

// These sums are the mask numbers of the table above: ValidateDB and ValidateFull are 64 + 128 =
// 192, and IgnoreChecksum, MendDB and ValidateFull are 4 + 16 + 128 = 148.
TEST_F(StartBlock, RepairOptionsSetByMemberNamesGiveTheConsoleMasks) {
    using enum TValidateOption;
    EXPECT_EQ((TValidateOptions{ValidateDB, ValidateFull}).Bits(), 192);
    EXPECT_EQ((TValidateOptions{SweepDB}).Bits(), 32);
    EXPECT_EQ((TValidateOptions{IgnoreChecksum, MendDB, ValidateFull}).Bits(), 148);
}

// The two length bytes come lowest first and count UTF-8 bytes, not characters: 300 is 0x012C,
// giving 44 and 1, and "/dados/ação.fdb" has 15 characters but 17 bytes because ç and ã take two
// each.
TEST_F(StartBlock, PathLengthIsTwoBytesCountingBytes) {
    struct Case {
        std::string path;
        std::string lengthBytes;
    };
    // With 65531 bytes of path the block is 1 action byte + 1 code + 2 length bytes + 65531 =
    // 65535, exactly filling its 16-bit length.
    const Case cases[] = {
        {std::string(300, 'p'), Bytes({44, 1})},
        {"/dados/ação.fdb", Bytes({17, 0})},
        {std::string(65531, 'p'), Bytes({0xFB, 0xFF})},  // the longest a 16-bit block length allows
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.size());
        fakeclient::Reset();
        TIBValidationService service;
        service.SetDatabaseName(c.path);
        // Only the first four bytes are compared: action byte, item code 106 and the two length
        // bytes.
        EXPECT_EQ(SentBlock(service).substr(0, 4), Bytes({3, 106}) + c.lengthBytes);
    }
}

TEST_F(StartBlock, OverlongTextIsRefusedBeforeAnythingIsSentAndLeavesNothingBehind) {
    TIBValidationService service;
    ConfigureAsConsole(service);
    service.Attach();
    // 65536 bytes cannot be counted in a 16-bit length, so the start must refuse this name.
    service.SetDatabaseName(std::string(65536, 'p'));
    EXPECT_THROW(service.ServiceStart(), EIBClientError);
    EXPECT_TRUE(fakeclient::CallsTo("isc_service_start").empty());
    // The refusal leaves the attachment in place, so a corrected name can be started without
    // attaching again.
    EXPECT_TRUE(service.Active());

    service.SetDatabaseName("/db/x.fdb");
    service.ServiceStart();
    // The block holds only the new name, showing that the refused attempt left no bytes behind.
    EXPECT_EQ(fakeclient::CallsTo("isc_service_start").at(0).Bytes("spb"), Bytes({3}) + Text(106, "/db/x.fdb"));
}

TEST_F(StartBlock, StartBlockLongerThanItsLengthFieldIsRefused) {
    TIBBackupService service;
    service.SetDatabaseName("/db/x.fdb");
    // Two files of 40000 bytes each: every item fits, the whole block does not.
    service.BackupFile().Add(std::string(40000, 'a'));
    // The two file items alone take 2 × (1 + 2 + 40000) = 80006 bytes, past the 65535 that a
    // 16-bit block length can state.
    service.BackupFile().Add(std::string(40000, 'b'));
    ConfigureAsConsole(service);
    service.Attach();
    EXPECT_THROW(service.ServiceStart(), EIBClientError);
    EXPECT_TRUE(fakeclient::CallsTo("isc_service_start").empty());
}

TEST_F(StartBlock, RepairWithoutDatabaseNameRecordsTheActionButSendsNothing) {
    TIBValidationService service;
    ConfigureAsConsole(service);
    service.Attach();
    // Without a database name no block can be built, and the refusal comes before any client call.
    EXPECT_EQ(ClientErrorOf([&] { service.ServiceStart(); }), ceStartParamsError);
    EXPECT_TRUE(fakeclient::CallsTo("isc_service_start").empty());
    // The action is recorded, so reading asks the server instead of refusing with 93.
    EXPECT_EQ(ClientErrorOf([&] { service.GetNextLine(); }), ceOutputParsingError);
    EXPECT_EQ(fakeclient::CallsTo("isc_service_query").size(), 1u);
}

// ------------------------------------------------------------------------------------------
// Backup action

TEST_F(StartBlock, BackupForTheConsoleSettings) {
    const std::string backup = "/var/lib/dados/EMPRESA.GBK";
    TIBBackupService service;
    service.SetDatabaseName(kPath);
    service.BackupFile().Add(backup);
    service.SetVerbose(true);
    // Items follow a fixed order: action byte 1, database name, options (sent even when 0),
    // verbose byte 107, then each backup file as item 5.
    const std::string block = SentBlock(service);
    EXPECT_EQ(block, Bytes({1}) + Text(106, kPath) + Int(108, 0) + Bytes({107}) + Text(5, backup));
    // Worked size: 1 + (3 + path) + 5 + 1 + (3 + backup) = 13 + both lengths.
    EXPECT_EQ(block.size(), 13 + kPath.size() + backup.size());
}

TEST_F(StartBlock, BackupEdgeCases) {
    struct Case {
        const char* rule;
        std::function<void(TIBBackupService&)> arrange;
        std::string tail;  // after the action byte and the database name
    };
    // The tails show which settings add items: a negative blocking factor, an empty skip pattern
    // and blank file lines add none, a "name=length" line adds file item 5 followed by length item
    // 7, and a length of -1 goes out as the 32-bit pattern 0xFFFFFFFF.
    const Case cases[] = {
        {"new instance: options 0, no verbose, no files", [](auto&) {}, Int(108, 0)},
        {"all options", [](auto& s) { s.SetOptions(TBackupOptions::FromBits(0x7F)); }, Int(108, 0x7F)},
        {"options by member",
         [](auto& s) {
             s.SetOptions({TBackupOption::IgnoreChecksums, TBackupOption::NonTransportable});
         },
         Int(108, 0x21)},
        {"blocking factor after the verbose flag",
         [](auto& s) {
             s.SetVerbose(true);
             // The blocking factor goes out as item 6 after the verbose byte, here Int(6, 20).
             s.SetBlockingFactor(20);
         },
         Int(108, 0) + Bytes({107}) + Int(6, 20)},
        {"negative blocking factor is not sent", [](auto& s) { s.SetBlockingFactor(-3); }, Int(108, 0)},
        {"file with length, then plain file",
         [](auto& s) {
             // Text before '=' becomes the file name and the rest the length; the following plain
             // line gets no length item.
             s.BackupFile().Add("a.gbk=2000000");
             s.BackupFile().Add("b.gbk");
         },
         Int(108, 0) + Text(5, "a.gbk") + Int(7, 2000000) + Text(5, "b.gbk")},
        {"blank lines are skipped, leading blanks kept",
         [](auto& s) {
             s.BackupFile().Add("");
             s.BackupFile().Add("   ");
             // Lines are tested for blankness but not trimmed, so "  c.gbk" keeps its two leading
             // spaces in the item.
             s.BackupFile().Add("  c.gbk");
         },
         Int(108, 0) + Text(5, "  c.gbk")},
        {"file name counted in bytes", [](auto& s) { s.BackupFile().Add("cópia.gbk"); },
         Int(108, 0) + Text(5, "cópia.gbk")},
        {"tables whose rows are skipped come last, as a two-byte text",
         [](auto& s) {
             s.BackupFile().Add("a.gbk");
             // The skip pattern is sent as item 8 with a two-byte length, after every file item.
             s.SetSkipData("(CLIENTES|PEDIDOS)");
         },
         Int(108, 0) + Text(5, "a.gbk") + Text(8, "(CLIENTES|PEDIDOS)")},
        {"no skip item for an empty pattern", [](auto& s) { s.SetSkipData(""); }, Int(108, 0)},
        {"negative length", [](auto& s) { s.BackupFile().Add("a.gbk=-1"); },
         Int(108, 0) + Text(5, "a.gbk") + Int(7, 0xFFFFFFFF)},
        {"tables whose data is skipped, after the files",
         [](auto& s) {
             s.BackupFile().Add("/dev/null");
             s.SetSkipData("(T_NOTAS|PEDIDOS)");
         },
         Int(108, 0) + Text(5, "/dev/null") + Text(8, "(T_NOTAS|PEDIDOS)")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        fakeclient::Reset();
        TIBBackupService service;
        // Every case shares the name "d.fdb", set before arrange runs, so only the tail differs.
        service.SetDatabaseName("d.fdb");
        c.arrange(service);
        EXPECT_EQ(SentBlock(service), Bytes({1}) + Text(106, "d.fdb") + c.tail);
    }
}

TEST_F(StartBlock, BackupWithoutDatabaseNameRecordsNoAction) {
    TIBBackupService service;
    ConfigureAsConsole(service);
    service.Attach();
    EXPECT_EQ(ClientErrorOf([&] { service.ServiceStart(); }), ceStartParamsError);
    EXPECT_TRUE(fakeclient::CallsTo("isc_service_start").empty());
    // Unlike the repair service, a backup refused for its missing name records no action, so
    // reading is refused with ceQueryParamsError before any query.
    EXPECT_EQ(ClientErrorOf([&] { service.GetNextLine(); }), ceQueryParamsError);
}

TEST_F(StartBlock, LengthThatIsNotAWholeNumberStopsTheStart) {
    struct Case {
        std::string line;
        std::string message;
    };
    // A length must be a whole number on its own: digits alone do not suffice (3000000000 is
    // refused though -1 is accepted above), and "1=2" shows that only the first '=' splits the
    // line.
    const Case cases[] = {
        {"a.gbk=abc", "''abc'' is not a valid integer value"},
        {"a.gbk=", "'''' is not a valid integer value"},
        {"a.gbk=12x", "''12x'' is not a valid integer value"},
        {"a.gbk=3000000000", "''3000000000'' is not a valid integer value"},
        {"a.gbk=1=2", "''1=2'' is not a valid integer value"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        fakeclient::Reset();
        TIBBackupService service;
        service.SetDatabaseName("d.fdb");
        service.BackupFile().Add(c.line);
        ConfigureAsConsole(service);
        service.Attach();
        try {
            service.ServiceStart();
            // Reaching this line means ServiceStart accepted the bad length.
            ADD_FAILURE() << "no exception";
        } catch (const EConvertError& error) {
            // The message quotes the length text exactly as it stands after the first '='.
            EXPECT_EQ(error.Message(), c.message);
        }
        // The conversion fails while the block is built, so the start call is never made.
        EXPECT_TRUE(fakeclient::CallsTo("isc_service_start").empty());
    }
}

// ------------------------------------------------------------------------------------------
// Restore action

TEST_F(StartBlock, RestoreForTheConsoleSettings) {
    const std::string backup = "/var/lib/dados/EMPRESA.GBK";
    const std::string target = "/var/lib/dados/EMPRESA_NOVO.FDB";
    TIBRestoreService service;
    service.SetOptions({TRestoreOption::Replace, TRestoreOption::CreateNewDB});
    // The restore option set gives 48 here, but the block carries it shifted up by eight bits as
    // 0x3000, the bytes 0x00, 0x30, 0x00, 0x00 below.
    EXPECT_EQ(service.Options().Bits(), 48);
    service.DatabaseName().Add(target);
    service.BackupFile().Add(backup);
    service.SetVerbose(true);
    // Restore order: action byte 2, options, verbose byte 107, page size item 10 (4096 is the
    // bytes 0x00, 0x10, 0x00, 0x00), then backup files before the target database names.
    const std::string block = SentBlock(service);
    EXPECT_EQ(block, Bytes({2, 108, 0x00, 0x30, 0x00, 0x00, 107, 10, 0x00, 0x10, 0x00, 0x00}) + Text(5, backup) +
                         Text(106, target));
    // Worked size: 1 + 5 + 1 + 5 + (3 + backup) + (3 + target) = 18 + both lengths.
    EXPECT_EQ(block.size(), 18 + backup.size() + target.size());
}

TEST_F(StartBlock, RestoreEdgeCases) {
    struct Case {
        const char* rule;
        std::function<void(TIBRestoreService&)> arrange;
        std::string block;
    };
    // A new restore service already sends options 0x2000, which is mask 0x20 shifted by eight, and
    // a page size of 4096; as with backup and unlike repair, the options item appears even for an
    // empty set.
    const Case cases[] = {
        {"new instance: create, page size 4096, lists empty", [](auto&) {},
         Bytes({2}) + Int(108, 0x2000) + Int(10, 4096)},
        {"empty options still send the item", [](auto& s) { s.SetOptions({}); },
         Bytes({2}) + Int(108, 0) + Int(10, 4096)},
        {"all eight options", [](auto& s) { s.SetOptions(TRestoreOptions::FromBits(0xFF)); },
         Bytes({2}) + Int(108, 0xFF00) + Int(10, 4096)},
        {"no page size, 256 page buffers",
         [](auto& s) {
             // A page size of 0 drops item 10, and page buffers go out as item 9.
             s.SetPageSize(0);
             s.SetPageBuffers(256);
         },
         Bytes({2}) + Int(108, 0x2000) + Int(9, 256)},
        {"verbose, page size and buffers in that order",
         [](auto& s) {
             s.SetVerbose(true);
             s.SetPageSize(8192);
             s.SetPageBuffers(75);
         },
         Bytes({2}) + Int(108, 0x2000) + Bytes({107}) + Int(10, 8192) + Int(9, 75)},
        {"database files with length",
         [](auto& s) {
             // A database line with "=50000" adds length item 11 right after its name item 106;
             // the plain second name adds none.
             s.DatabaseName().Add("new.fdb=50000");
             s.DatabaseName().Add("new2.fdb");
         },
         Bytes({2}) + Int(108, 0x2000) + Int(10, 4096) + Text(106, "new.fdb") + Int(11, 50000) + Text(106, "new2.fdb")},
        {"backup files come first whatever the filling order",
         [](auto& s) {
             // The database name is filled first yet lands after both backup files, and the blank
             // "   " line adds nothing.
             s.DatabaseName().Add("n.fdb");
             s.BackupFile().Add("a.gbk=100");
             s.BackupFile().Add("   ");
             s.BackupFile().Add("b.gbk");
         },
         Bytes({2}) + Int(108, 0x2000) + Int(10, 4096) + Text(5, "a.gbk") + Int(7, 100) + Text(5, "b.gbk") +
             Text(106, "n.fdb")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        fakeclient::Reset();
        TIBRestoreService service;
        c.arrange(service);
        EXPECT_EQ(SentBlock(service), c.block);
    }
}

TEST_F(StartBlock, RestoreLengthThatIsNotAWholeNumberStopsTheStart) {
    TIBRestoreService service;
    // "grande" is not a number, so building the restore block throws EConvertError before any
    // start call.
    service.DatabaseName().Add("new.fdb=grande");
    ConfigureAsConsole(service);
    service.Attach();
    EXPECT_THROW(service.ServiceStart(), EConvertError);
    EXPECT_TRUE(fakeclient::CallsTo("isc_service_start").empty());
}

}  // namespace
