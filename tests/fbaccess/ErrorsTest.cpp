// Status vectors and the exception family.
#include "ClientLibrary.h"
#include "FakeClient.h"
#include "IBErrors.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <type_traits>
#include <vector>

using namespace fbaccess;

namespace {

// The messages of these codes are set per test on the fake client; kCodeC also serves as a value
// that must not be taken for a code.
constexpr ISC_STATUS kCodeA = 335544344;
constexpr ISC_STATUS kCodeB = 335544345;
constexpr ISC_STATUS kCodeC = 335544346;

class Errors : public testing::Test {
protected:
    void SetUp() override {
        GDSLibraryInstance()->CheckIBLoaded();
        fakeclient::Reset();
    }
    // Puts words into the calling thread's status vector, as a failed call would.
    static void Fill(std::initializer_list<ISC_STATUS> words) {
        ISC_STATUS* status = ThreadStatusVector();
        // Zeroing the whole vector makes every word after the given ones isc_arg_end, so words
        // left by an earlier test cannot extend the walk.
        std::memset(status, 0, sizeof(ISC_STATUS) * kStatusVectorLength);
        std::size_t i = 0;
        for (ISC_STATUS w : words) status[i++] = w;
    }
    // String arguments travel in the status vector as pointers cast to ISC_STATUS words.
    static ISC_STATUS Text(const char* text) { return reinterpret_cast<ISC_STATUS>(text); }
};

struct MessageCase {
    const char* rule;
    std::vector<const char*> lines;  // message of kCodeA, kCodeB, kCodeC in the vector's order
    const char* expected;
};

// Names each parameterized case by its rule in gtest output.
void PrintTo(const MessageCase& c, std::ostream* os) { *os << c.rule; }

class StatusMessageJoin : public Errors, public testing::WithParamInterface<MessageCase> {};

TEST_P(StatusMessageJoin, JoinsTheClientLines) {
    const MessageCase& c = GetParam();
    const ISC_STATUS codes[] = {kCodeA, kCodeB, kCodeC};
    std::vector<ISC_STATUS> words;
    // Each message line becomes one isc_arg_gds cluster, using the codes in order; no lines leaves
    // only isc_arg_end.
    for (std::size_t i = 0; i < c.lines.size(); ++i) {
        fakeclient::SetMessage(codes[i], c.lines[i]);
        words.push_back(isc_arg_gds);
        words.push_back(codes[i]);
    }
    words.push_back(isc_arg_end);
    // A copy of the words, used to check that StatusMessage reads the vector without changing it.
    const std::vector<ISC_STATUS> before = words;
    EXPECT_EQ(StatusMessage(words.data()), c.expected) << c.rule;
    EXPECT_EQ(words, before) << "the vector itself is not moved or changed";
}

// Only the last line loses a trailing stop, and only one: {"a", "b.."} gives "a\r\nb.". No CR LF
// is added after a line already ending in LF.
INSTANTIATE_TEST_SUITE_P(
    Rules, StatusMessageJoin,
    testing::Values(MessageCase{"no line at all gives an empty text", {}, ""},
                    MessageCase{"one line keeps its text", {"unavailable database"}, "unavailable database"},
                    MessageCase{"lines are joined by CR LF, one trailing full stop is removed",
                                {"first line", "second line."},
                                "first line\r\nsecond line"},
                    MessageCase{"only one of two trailing full stops is removed", {"a", "b.."}, "a\r\nb."},
                    MessageCase{"a full stop ending the first of two lines stays", {"a.", "b"}, "a.\r\nb"},
                    MessageCase{"no CR LF after a line that ends in LF", {"a\n", "b", "c"}, "a\nb\r\nc"}));

TEST_F(Errors, MessageLinesCarryTheirArguments) {
    fakeclient::SetMessage(kCodeA, "I/O error during \"@1\" operation for file \"@2\"");
    const char path[] = "/data/base.fdb";
    // isc_arg_string takes one pointer word, isc_arg_cstring takes a length word (14 for the path)
    // and then a pointer. "@1" becomes "open" and "@2" becomes the path.
    const std::vector<ISC_STATUS> words = {isc_arg_gds,  kCodeA,          isc_arg_string,
                                           Text("open"), isc_arg_cstring, static_cast<ISC_STATUS>(std::strlen(path)),
                                           Text(path),   isc_arg_gds,     kCodeB,
                                           isc_arg_end};
    fakeclient::SetMessage(kCodeB, "Error while trying to open file");
    EXPECT_EQ(StatusMessage(words.data()),
              "I/O error during \"open\" operation for file \"/data/base.fdb\"\r\nError while trying to open file");
}

TEST_F(Errors, RaiseStatusErrorCarriesCodesAndText) {
    fakeclient::SetMessage(kCodeA, "Your user name and password are not defined.");
    fakeclient::SetSqlCode(kCodeA, -902);
    Fill({isc_arg_gds, kCodeA, isc_arg_end});
    try {
        RaiseStatusError();
    } catch (const EIBInterBaseError& e) {
        EXPECT_EQ(e.SQLCode(), -902);
        EXPECT_EQ(e.IBErrorCode(), kCodeA);
        // The message keeps its text but loses the trailing full stop.
        EXPECT_STREQ(e.what(), "Your user name and password are not defined");
        return;
    }
    FAIL() << "EIBInterBaseError expected";
}

// Every error code of the vector travels with the failure (a service's vector runs past the
// client's 20 words), and the failure says whether its attachment can still be used.
TEST_F(Errors, RaiseStatusErrorCarriesEveryCodeAndWhetherTheAttachmentLives) {
    struct Case {
        const char* rule;
        std::vector<ISC_STATUS> words;
        std::vector<ISC_STATUS> codes;
        bool usable;
    };
    std::vector<ISC_STATUS> long_vector;
    std::vector<ISC_STATUS> long_codes;
    // Fifteen gds clusters plus a final lost-connection cluster make 15 × 2 + 3 = 33 words. The
    // one code that marks the attachment unusable is seen only if the whole vector is read.
    for (ISC_STATUS i = 0; i < 15; ++i) {
        long_vector.insert(long_vector.end(), {isc_arg_gds, 335544400 + i});
        long_codes.push_back(335544400 + i);
    }
    long_vector.insert(long_vector.end(), {isc_arg_gds, isc_lost_db_connection, isc_arg_end});
    long_codes.push_back(isc_lost_db_connection);
    // Lost-connection and read errors, a consistency check and the long vector make the attachment
    // unusable; a refused validation leaves it usable.
    const Case cases[] = {
        {"one code", {isc_arg_gds, kCodeA, isc_arg_end}, {kCodeA}, true},
        {"arguments are not codes",
         {isc_arg_gds, kCodeA, isc_arg_string, Text("x"), isc_arg_number, kCodeC, isc_arg_cstring, 1, Text("y"),
          isc_arg_gds, kCodeB, isc_arg_end},
         {kCodeA, kCodeB},
         true},
        {"a lost connection as a secondary code",
         {isc_arg_gds, kCodeA, isc_arg_gds, isc_net_read_err, isc_arg_end},
         {kCodeA, isc_net_read_err},
         false},
        {"a consistency check",
         {isc_arg_gds, isc_bug_check, isc_arg_string, Text("x"), isc_arg_end},
         {isc_bug_check},
         false},
        {"a refused validation", {isc_arg_gds, isc_cant_validate, isc_arg_end}, {isc_cant_validate}, true},
        {"past the client's 20 words", long_vector, long_codes, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        ISC_STATUS* status = ThreadStatusVector();
        std::memset(status, 0, sizeof(ISC_STATUS) * kStatusVectorLength);
        std::copy(c.words.begin(), c.words.end(), status);
        try {
            RaiseStatusError();
            ADD_FAILURE() << "no exception";
        } catch (const EIBInterBaseError& e) {
            // Only the codes of gds clusters are collected, in order; the isc_arg_number value
            // kCodeC is not among them.
            EXPECT_EQ(e.Codes(), c.codes);
            EXPECT_EQ(e.IBErrorCode(), c.codes.front());
            EXPECT_EQ(e.AttachmentUsable(), c.usable);
            for (ISC_STATUS code : c.codes) EXPECT_TRUE(e.HasCode(code));
            EXPECT_FALSE(e.HasCode(kCodeC));
        }
    }
}

// The access layer's own errors carry no server code and leave the attachment as it was.
TEST_F(Errors, ClientErrorsCarryNoCodes) {
    try {
        RaiseClientError(ceServiceNotAttached);
    } catch (const EIBClientError& e) {
        EXPECT_TRUE(e.Codes().empty());
        EXPECT_TRUE(e.AttachmentUsable());
        return;
    }
    FAIL() << "EIBClientError expected";
}

TEST_F(Errors, SqlCode551RaisesTheRoleErrorWhichAnInterBaseHandlerDoesNotCatch) {
    fakeclient::SetMessage(kCodeA, "no permission for read/select access");
    fakeclient::SetSqlCode(kCodeA, -551);
    Fill({isc_arg_gds, kCodeA, isc_arg_end});
    bool caughtAsInterBase = false;
    // The role error is a sibling of EIBInterBaseError, so the inner handler misses it and the
    // outer EIBError handler receives it.
    try {
        try {
            RaiseStatusError();
        } catch (const EIBInterBaseError&) {
            caughtAsInterBase = true;
        }
    } catch (const EIBError& e) {
        EXPECT_NE(dynamic_cast<const EIBInterBaseRoleError*>(&e), nullptr);
        EXPECT_EQ(e.Codes(), std::vector<ISC_STATUS>{kCodeA});
        EXPECT_EQ(e.SQLCode(), -551);
        EXPECT_EQ(e.IBErrorCode(), kCodeA);
        EXPECT_STREQ(e.what(), "no permission for read/select access");
    }
    EXPECT_FALSE(caughtAsInterBase);
}

// An empty message still raises, keeping the primary code.
TEST_F(Errors, FailureWithoutMessageLinesRaisesWithEmptyText) {
    fakeclient::SetMessage(kCodeA, "");
    Fill({isc_arg_gds, kCodeA, isc_arg_end});
    try {
        RaiseStatusError();
    } catch (const EIBInterBaseError& e) {
        EXPECT_STREQ(e.what(), "");
        EXPECT_EQ(e.IBErrorCode(), kCodeA);
        return;
    }
    FAIL();
}

struct HasCodeCase {
    const char* rule;
    std::vector<ISC_STATUS> words;
    bool found;
};

void PrintTo(const HasCodeCase& c, std::ostream* os) { *os << c.rule; }

class StatusHasCodeWalk : public Errors, public testing::WithParamInterface<HasCodeCase> {};

TEST_P(StatusHasCodeWalk, FollowsTheClusterTypes) {
    ISC_STATUS* status = ThreadStatusVector();
    std::memset(status, 0, sizeof(ISC_STATUS) * ISC_STATUS_LENGTH);
    std::copy(GetParam().words.begin(), GetParam().words.end(), status);
    // The walk succeeds if it meets either kCodeC or kCodeB as a code.
    EXPECT_EQ(StatusHasCode({kCodeC, kCodeB}), GetParam().found) << GetParam().rule;
}

// An isc_arg_cstring cluster spans three words. In {cstring, 5, gds, kCodeB}, gds is read as the
// pointer and kCodeB as the next type, so nothing is found; in {cstring, 4, 0, gds, kCodeB} the
// next cluster starts at the gds word.
INSTANTIATE_TEST_SUITE_P(
    Rules, StatusHasCodeWalk,
    testing::Values(
        HasCodeCase{"word 0 being 0 ends the walk at once", {0, kCodeB, isc_arg_gds, kCodeB}, false},
        HasCodeCase{"primary code", {isc_arg_gds, kCodeB, isc_arg_end}, true},
        HasCodeCase{"any code of the list", {isc_arg_gds, kCodeA, isc_arg_gds, kCodeC, isc_arg_end}, true},
        HasCodeCase{"absent code", {isc_arg_gds, kCodeA, isc_arg_end}, false},
        HasCodeCase{"value of a number cluster counts", {isc_arg_gds, kCodeA, isc_arg_number, kCodeB, 0}, true},
        HasCodeCase{"a counted string spans three words", {isc_arg_cstring, 5, isc_arg_gds, kCodeB, 0}, false},
        HasCodeCase{"a counted string is stepped over to the next cluster",
                    {isc_arg_cstring, 4, 0, isc_arg_gds, kCodeB, 0},
                    true},
        HasCodeCase{"other types span two words and their value is not compared",
                    {isc_arg_gds, kCodeA, isc_arg_string, kCodeB, isc_arg_end},
                    false},
        HasCodeCase{"other types are stepped over", {19, 0, isc_arg_gds, kCodeC, isc_arg_end}, true}));

TEST_F(Errors, ClientErrorUsesTheOrdinalAsSqlCode) {
    try {
        RaiseClientError(ceDatabaseNameMissing);
    } catch (const EIBClientError& e) {
        // The SQL code is the kind's ordinal, 17 here, and no server code is set.
        EXPECT_EQ(e.SQLCode(), 17);
        EXPECT_EQ(e.IBErrorCode(), 0);
        EXPECT_STREQ(e.what(), "Database name is missing");
        return;
    }
    FAIL();
}

TEST_F(Errors, ClientErrorFillsItsPlaceholders) {
    try {
        // The one text argument fills the %s of the kind's text; this kind's ordinal is 3.
        RaiseClientError(ceVersion6Function, {std::string("isc_service_start")});
    } catch (const EIBClientError& e) {
        EXPECT_EQ(e.SQLCode(), 3);
        EXPECT_STREQ(e.what(),
                     "isc_service_start is an InterBase 6 function. Please upgrade to InterBase 6 to use "
                     "this functonality");
        return;
    }
    FAIL();
}

TEST_F(Errors, FormatTakesTextsAndIntegersInOrder) {
    const TErrorArg args[] = {std::string("page"), int64_t{-42}};
    EXPECT_EQ(FormatErrorText("%s %d %% done", args), "page -42 % done");
    EXPECT_EQ(FormatErrorText("no placeholders", args), "no placeholders");
    // A %s left without an argument becomes empty text, and %% gives a literal percent sign.
    EXPECT_EQ(FormatErrorText("%s and %s", std::span(args, 1)), "page and ");
}

TEST_F(Errors, CallRaisesOnlyWhenAskedAndPositive) {
    fakeclient::SetMessage(kCodeA, "boom");
    Fill({isc_arg_gds, kCodeA, isc_arg_end});
    // Zero and negative results pass through; a positive result raises only when asked to.
    EXPECT_EQ(CheckStatusResult(-5, true), -5);
    EXPECT_EQ(CheckStatusResult(0, true), 0);
    EXPECT_EQ(CheckStatusResult(kCodeA, false), kCodeA);
    EXPECT_THROW(CheckStatusResult(kCodeA, true), EIBInterBaseError);
}

TEST_F(Errors, OtherFormatsOfTheFamily) {
    EXPECT_STREQ(EOSError(127, "undefined symbol: isc_x").what(),
                 "System Error.  Code: 127.\r\nundefined symbol: isc_x");
    EXPECT_STREQ(EConvertError::InvalidInteger("12a").what(), "''12a'' is not a valid integer value");
}

TEST_F(Errors, FamilyShape) {
    static_assert(std::is_base_of_v<std::exception, Exception>);
    static_assert(std::is_base_of_v<EDatabaseError, EIBError>);
    static_assert(std::is_base_of_v<EIBError, EIBInterBaseError>);
    static_assert(std::is_base_of_v<EIBError, EIBInterBaseRoleError>);
    static_assert(std::is_base_of_v<EIBError, EIBClientError>);
    // Neither the role error nor the client error is an EIBInterBaseError, so a handler for
    // EIBInterBaseError catches neither.
    static_assert(!std::is_base_of_v<EIBInterBaseError, EIBInterBaseRoleError>);
    static_assert(!std::is_base_of_v<EIBInterBaseError, EIBClientError>);
    static_assert(std::is_base_of_v<Exception, EOSError> && std::is_base_of_v<Exception, EConvertError>);
    // The two-argument constructor sets the SQL code and leaves the server code at 0.
    const EIBError twoArgs(7, "m");
    EXPECT_EQ(twoArgs.SQLCode(), 7);
    EXPECT_EQ(twoArgs.IBErrorCode(), 0);
}

TEST_F(Errors, EachThreadHasItsOwnZeroedStatusVector) {
    Fill({isc_arg_gds, kCodeA, isc_arg_end});
    ISC_STATUS* mine = ThreadStatusVector();
    ISC_STATUS* other = nullptr;
    std::vector<ISC_STATUS> otherWords;
    std::thread([&] {
        other = ThreadStatusVector();
        // Copies the other thread's vector inside that thread, before the thread ends.
        otherWords.assign(other, other + ISC_STATUS_LENGTH);
    }).join();
    EXPECT_NE(mine, other);
    // A new thread's vector starts all zero even though this thread's vector was just filled, and
    // this thread's words are untouched afterwards.
    EXPECT_EQ(otherWords, std::vector<ISC_STATUS>(ISC_STATUS_LENGTH, 0));
    EXPECT_EQ(mine[1], kCodeA);
}

}  // namespace
