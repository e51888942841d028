// The attach block, the service name and the attach and detach calls.
#include "ServiceTestSupport.h"

#include <string>
#include <vector>

using namespace fbaccess;

using namespace servicetest;

namespace {

// One row of the table below: rule labels the trace, lines go into Params in order, block is the
// exact service parameter block expected, and code is the client error expected from Attach.
struct AttachBlockCase {
    const char* rule;
    std::vector<std::string> lines;
    std::string block;  // empty: refused, see code
    // Defaults to kNotRaised, so a row that gives only three fields expects a successful attach
    // whose block is compared byte for byte.
    int code = kNotRaised;
};

// Every accepted block starts with the two bytes {2, 2}, then one item per line: a code byte, one
// length byte, then the value's bytes. For example, "user_name=x" gives 2, 2, 28, 1, 'x'. The
// codes used are 28 for user name, 29 for password and 75 for instance_name. Because the length is
// one byte, a value is capped at 255 bytes, and a user name at 31.
std::vector<AttachBlockCase> AttachBlockCases() {
    const std::string head = Bytes({2, 2});
    return {
        {"console credentials",
         {"user_name=SYSDBA", "password=masterkey"},
         head + Bytes({28, 6}) + "SYSDBA" + Bytes({29, 9}) + "masterkey"},
        {"empty list gives the version bytes alone", {}, head},
        {"name case does not matter", {"USER_NAME=x"}, head + Bytes({28, 1}) + "x"},
        {"isc_spb_ prefix is dropped", {"isc_spb_user_name=x"}, head + Bytes({28, 1}) + "x"},
        {"prefix in capitals is dropped too", {"ISC_SPB_PASSWORD=pw"}, head + Bytes({29, 2}) + "pw"},
        {"instance_name is accepted", {"instance_name=fb"}, head + Bytes({75, 2}) + "fb"},
        {"value keeps everything after the first =", {"password=a=b"}, head + Bytes({29, 3}) + "a=b"},
        {"value is untrimmed", {"user_name= x "}, head + Bytes({28, 3}) + " x "},
        {"empty value is sent with length 0", {"password="}, head + Bytes({29, 0})},
        {"UTF-8 value counted in bytes", {"password=ação"}, head + Bytes({29, 6}) + "ação"},
        {"line without = is skipped", {"user_name"}, head},
        {"line beginning with = is skipped", {"=user_name"}, head},
        {"line whose name is blank is skipped", {"   =x"}, head},
        {"blank before the name is unknown", {" user_name=x"}, "", ceSPBConstantUnknown},
        {"unknown name", {"role=x"}, "", ceSPBConstantUnknown},
        {"prefix removed only once", {"isc_spb_isc_spb_user_name=x"}, "", ceSPBConstantUnknown},
        {"db_name is known but not accepted", {"db_name=x"}, "", ceSPBConstantNotSupported},
        {"sql_role_name is known but not accepted", {"sql_role_name=x"}, "", ceSPBConstantNotSupported},
        {"sys_user_name is known but not accepted", {"isc_spb_sys_user_name=x"}, "", ceSPBConstantNotSupported},
        {"value of 255 bytes fits",
         {"password=" + std::string(255, 'p')},
         head + Bytes({29, 255}) + std::string(255, 'p')},
        {"value of 256 bytes is refused", {"password=" + std::string(256, 'p')}, "", ceUnknownError},
        {"user name of 31 bytes fits",
         {"user_name=" + std::string(31, 'u')},
         head + Bytes({28, 31}) + std::string(31, 'u')},
        {"user name of 32 bytes is refused", {"user_name=" + std::string(32, 'u')}, "", ceUnknownError},
        {"value of 128 two-byte characters is refused",
         {"password=" +
          [] {
              // "é" is two bytes in UTF-8, so 128 of them make 256 bytes. The value is refused
              // like the 256-byte ASCII password even though it is only 128 characters long.
              std::string s;
              for (int i = 0; i < 128; ++i) s += "é";
              return s;
          }()},
         "",
         ceUnknownError},
    };
}

// Adds nothing to FakeClientTest; it exists to group the attach block tests under one name.
class AttachBlock : public FakeClientTest {};

// Each case resets the fake client so that CallsTo sees only that case's calls. The login prompt
// is turned off so Attach goes straight to building the block from Params.
TEST_F(AttachBlock, BuiltFromParamsByTheNameTableOrRefusedBeforeAnythingIsSent) {
    for (const AttachBlockCase& c : AttachBlockCases()) {
        SCOPED_TRACE(c.rule);
        fakeclient::Reset();
        TIBCustomService service;
        service.SetServerName("localhost");
        service.SetLoginPrompt(false);
        for (const std::string& line : c.lines) service.Params().Add(line);

        // ClientErrorOf runs the action and returns the client error code it raised, which the
        // table compares against kNotRaised for success.
        const int code = ClientErrorOf([&] { service.Attach(); });

        EXPECT_EQ(code, c.code);
        const auto attaches = fakeclient::CallsTo("isc_service_attach");
        // A refused block must leave no recorded isc_service_attach call and an inactive service:
        // the lines are checked before anything reaches the client.
        if (c.code != kNotRaised) {
            EXPECT_TRUE(attaches.empty());
            EXPECT_FALSE(service.Active());
            continue;
        }
        ASSERT_EQ(attaches.size(), 1u);
        EXPECT_EQ(attaches[0].Bytes("spb"), c.block);
        // The length argument must match the bytes actually passed, so a block containing a zero
        // byte is still counted in full.
        EXPECT_EQ(attaches[0].Number("spb_length"), static_cast<int64_t>(c.block.size()));
    }
}

// 12 fixed bytes come from the 2 version bytes, the user item's 2-byte header plus "SYSDBA" (6
// bytes), and the password item's 2-byte header. The password "ravenpike" adds 9, giving 21.
TEST_F(AttachBlock, ConsoleCredentialsGiveTwelveBytesPlusThePassword) {
    TIBCustomService service;
    ConfigureAsConsole(service, "ravenpike");
    service.Attach();
    const auto attach = fakeclient::CallsTo("isc_service_attach").at(0);
    EXPECT_EQ(attach.Number("spb_length"), 12 + 9);
}

// Two attach and detach rounds with unchanged Params send identical blocks. After SetValue changes
// the password, the third attach sends a rebuilt block with the new 5-byte value.
TEST_F(AttachBlock, IsBuiltOnceAndSentAgainAfterDetachUntilParamsChange) {
    TIBCustomService service;
    ConfigureAsConsole(service);
    service.Attach();
    service.Detach();
    service.Attach();
    service.Detach();
    service.Params().SetValue("password", "other");
    service.Attach();

    const auto attaches = fakeclient::CallsTo("isc_service_attach");
    ASSERT_EQ(attaches.size(), 3u);
    EXPECT_EQ(attaches[1].Bytes("spb"), attaches[0].Bytes("spb"));
    EXPECT_EQ(attaches[2].Bytes("spb"), Bytes({2, 2, 28, 6}) + "SYSDBA" + Bytes({29, 5}) + "other");
}

// A good attach comes first, so a good block exists before the bad line is added. Two refused
// attempts must each fail and record no call, keeping the count at one. Once the bad line is
// removed, the block sent again equals the first one.
TEST_F(AttachBlock, FailedBuildNeverLetsALaterAttachSendAStaleBlock) {
    struct Bad {
        const char* rule;
        std::string line;
    };
    // One case fails on the name, the other on a 300-byte value that is over the 255-byte limit
    // for one item.
    for (const Bad& bad : {Bad{"unknown name", "nonsense=1"}, Bad{"too long", "password=" + std::string(300, 'x')}}) {
        SCOPED_TRACE(bad.rule);
        fakeclient::Reset();
        TIBCustomService service;
        ConfigureAsConsole(service);
        service.Attach();
        service.Detach();
        service.Params().Add(bad.line);

        // Both attempts refuse; neither sends the block of the earlier, good build.
        EXPECT_NE(ClientErrorOf([&] { service.Attach(); }), kNotRaised);
        EXPECT_NE(ClientErrorOf([&] { service.Attach(); }), kNotRaised);
        EXPECT_EQ(fakeclient::CallsTo("isc_service_attach").size(), 1u);

        // Add appended the bad line, so Count() - 1 is its index, and deleting it restores the
        // earlier list.
        service.Params().Delete(service.Params().Count() - 1);
        service.Attach();
        const auto attaches = fakeclient::CallsTo("isc_service_attach");
        ASSERT_EQ(attaches.size(), 2u);
        EXPECT_EQ(attaches[1].Bytes("spb"), attaches[0].Bytes("spb"));
        EXPECT_EQ(attaches[1].Number("spb_length"), static_cast<int64_t>(attaches[1].Bytes("spb").size()));
    }
}

// A block must stay within 32767 bytes, the largest signed 16-bit length. 32898 is 131 over that
// limit, and removing one 257-byte item brings the total under it.
TEST_F(AttachBlock, BlockLongerThanItsSigned16BitLengthIsRefused) {
    TIBCustomService service;
    service.SetServerName("localhost");
    service.SetLoginPrompt(false);
    // 128 items of 257 bytes: 32898 bytes with the version bytes.
    for (int i = 0; i < 128; ++i) service.Params().Add("password=" + std::string(255, 'p'));
    // The oversize block is refused before the client sees it, so no attach is recorded.
    EXPECT_NE(ClientErrorOf([&] { service.Attach(); }), kNotRaised);
    EXPECT_TRUE(fakeclient::CallsTo("isc_service_attach").empty());

    // 127 items fit: 2 + 127 * 257 = 32641 bytes.
    service.Params().Delete(0);
    service.Attach();
    EXPECT_EQ(fakeclient::CallsTo("isc_service_attach").at(0).Number("spb_length"), 32641);
}

// The login prompt stays on, but a handler is set. Attach calls the handler once with the service
// and its Params list. The values the handler writes replace "nobody", stay in Params afterwards,
// and are what the block carries.
TEST_F(AttachBlock, LoginHandlerFillsTheLinesThatAreSent) {
    TIBCustomService service;
    service.SetServerName("localhost");
    service.Params().SetValue("user_name", "nobody");
    int calls = 0;
    service.SetOnLogin([&](TIBCustomService& sender, TParamList& lines) {
        ++calls;
        EXPECT_EQ(&sender, &service);
        lines.SetValue("user_name", "SYSDBA");
        lines.SetValue("password", "pw");
    });
    service.Attach();

    EXPECT_EQ(calls, 1);
    EXPECT_EQ(service.Params().Value("password"), "pw");
    EXPECT_EQ(fakeclient::CallsTo("isc_service_attach").at(0).Bytes("spb"),
              Bytes({2, 2, 28, 6}) + "SYSDBA" + Bytes({29, 2}) + "pw");
}

// LoginPrompt is on by default. With no handler set, Attach raises ceOperationCancelled and never
// calls the client.
TEST_F(AttachBlock, LoginPromptWithoutHandlerOrDialogCancelsBeforeAnyCall) {
    TIBCustomService service;
    service.SetServerName("localhost");
    ASSERT_TRUE(service.LoginPrompt());
    EXPECT_EQ(ClientErrorOf([&] { service.Attach(); }), ceOperationCancelled);
    EXPECT_TRUE(fakeclient::CallsTo("isc_service_attach").empty());
}

class ServiceName : public FakeClientTest {};

// The service name depends on the protocol: TCP gives server:service_mgr, SPX gives
// server@service_mgr, a named pipe gives \\server\service_mgr, and local gives bare service_mgr.
// name_length must match the bytes each time.
TEST_F(ServiceName, FollowsTheProtocol) {
    struct Case {
        TProtocol protocol;
        std::string name;
    };
    const Case cases[] = {
        {TProtocol::TCP, "localhost:service_mgr"},
        {TProtocol::SPX, "localhost@service_mgr"},
        {TProtocol::NamedPipe, "\\\\localhost\\service_mgr"},
        {TProtocol::Local, "service_mgr"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fakeclient::Reset();
        TIBCustomService service;
        service.SetLoginPrompt(false);
        service.SetServerName("localhost");
        service.SetProtocol(c.protocol);
        service.Attach();
        const auto attach = fakeclient::CallsTo("isc_service_attach").at(0);
        EXPECT_EQ(attach.Bytes("name"), c.name);
        EXPECT_EQ(attach.Number("name_length"), static_cast<int64_t>(c.name.size()));
    }
}

// "servidor-ação" is 13 characters but 15 bytes in UTF-8, because ç and ã take two bytes each.
// Adding ":service_mgr" (12 bytes) gives the 27 checked.
TEST_F(ServiceName, LengthCountsBytesOfTheConvertedName) {
    TIBCustomService service;
    service.SetLoginPrompt(false);
    service.SetServerName("servidor-ação");
    service.Attach();
    const auto attach = fakeclient::CallsTo("isc_service_attach").at(0);
    EXPECT_EQ(attach.Bytes("name"), "servidor-ação:service_mgr");
    EXPECT_EQ(attach.Number("name_length"), 27);
}

class ClientCalls : public FakeClientTest {};

// The scripted reply hands out handle 4242. Attach fires the attach event once with this service
// and receives the empty handle 0. Detach passes 4242 back. Both calls pass the thread status
// vector, and exactly these two service calls are made, in this order.
TEST_F(ClientCalls, AttachAndDetachPassTheThreadStatusVectorAndTheHandle) {
    TIBCustomService service;
    ConfigureAsConsole(service);
    fakeclient::Reply reply;
    reply.handle = 4242;
    fakeclient::Push("isc_service_attach", reply);
    int attachedEvents = 0;
    service.SetOnAttach([&](TIBCustomService& sender) {
        EXPECT_EQ(&sender, &service);
        ++attachedEvents;
    });

    service.Attach();
    EXPECT_TRUE(service.Active());
    EXPECT_EQ(service.Handle(), 4242u);
    EXPECT_EQ(attachedEvents, 1);
    service.Detach();
    EXPECT_FALSE(service.Active());

    // The status argument is recorded as an address, so it is compared with the thread status
    // vector's pointer value.
    const auto status = reinterpret_cast<intptr_t>(ThreadStatusVector());
    const auto attach = fakeclient::CallsTo("isc_service_attach").at(0);
    EXPECT_EQ(attach.Number("status"), status);
    EXPECT_EQ(attach.Number("handle"), 0);  // a detached service passes the empty handle
    const auto detach = fakeclient::CallsTo("isc_service_detach").at(0);
    EXPECT_EQ(detach.Number("status"), status);
    EXPECT_EQ(detach.Number("handle"), 4242);
    EXPECT_EQ(ServiceCalls(), (std::vector<std::string>{"isc_service_attach", "isc_service_detach"}));
}

}  // namespace
