// A client that lacks one of the required core names (isc_que_events).
#include "ClientLibrary.h"
#include "IBDatabase.h"
#include "IBErrors.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace fbaccess;

namespace {

using testing::ContainsRegex;
using testing::HasSubstr;
using testing::StartsWith;

// The message must begin with "System Error.  Code: N." and CR LF, where N is the error's own
// ErrorCode(), and it must name the missing isc_que_events.
TEST(BindingMissingEntry, ConstructionRaisesTheSystemError) {
    try {
        TIBDatabase db;
        FAIL() << "constructed over a client without isc_que_events";
    } catch (const EOSError& e) {
        const std::string text = e.what();
        EXPECT_THAT(text, StartsWith("System Error.  Code: " + std::to_string(e.ErrorCode()) + ".\r\n"));
        EXPECT_THAT(text, HasSubstr("isc_que_events"));
    }
}

// Each of these three later calls raises EOSError again rather than a client error, and the
// reported version stays 0.
TEST(BindingMissingEntry, EveryLaterCheckFailsTheSameWay) {
    auto library = GDSLibraryInstance();
    EXPECT_THROW(library->CheckIBLoaded(), EOSError);
    EXPECT_THROW(library->TryIBLoad(), EOSError);
    EXPECT_THROW(library->GetIBClientVersion(), EOSError);
    EXPECT_EQ(ClientVersion(), 0);
}

TEST(BindingMissingEntry, NoEntryPointIsCalledAfterwards) {
    auto library = GDSLibraryInstance();
    EXPECT_THROW(library->CheckIBLoaded(), EOSError);
    // The attach wrapper must not jump through an address it never resolved.
    isc_db_handle handle = 0;
    // The expected type here is EIBClientError from the wrapper, not EOSError.
    EXPECT_THROW(library->isc_attach_database(ThreadStatusVector(), 1, "x", &handle, 1, "\x01"), EIBClientError);
}

}  // namespace
