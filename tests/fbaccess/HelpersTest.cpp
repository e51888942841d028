// The shared helpers: parameter list, byte buffer and block writer, 8-bit text, option sets.
#include "ByteBuffer.h"
#include "FakeClient.h"
#include "IBErrors.h"
#include "OptionSet.h"
#include "ParamList.h"
#include "Text8Bit.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <optional>
#include <stdexcept>

using namespace fbaccess;

using namespace std::literals;

namespace {

using fakeclient::Bytes;

// Both hooks of a watched list count into one of these, so a test can check that every change runs
// the before-hook and the after-hook the same number of times.
struct Counter {
    int before = 0;
    int after = 0;
};

// The lambdas capture the counter by reference, so it has to stay alive for as long as the list
// can still change and run the hooks.
void Watch(TParamList& list, Counter& counter) {
    list.SetOnBeforeChange([&] { ++counter.before; });
    list.SetOnChange([&] { ++counter.after; });
}

// Only the first '=' splits a line, and neither side is trimmed: "password=a=b" gives name
// "password" and value "a=b". A line with no '=' gives an empty name and an empty value.
TEST(ParamList, NameAndValueSplitAtTheFirstEqualsSign) {
    EXPECT_EQ(TParamList::NameOf("password=a=b"), "password");
    EXPECT_EQ(TParamList::ValueOf("password=a=b"), "a=b");
    EXPECT_EQ(TParamList::NameOf("no equals"), "");
    EXPECT_EQ(TParamList::ValueOf("no equals"), "");
    EXPECT_EQ(TParamList::NameOf(" user = x "), " user ");
    EXPECT_EQ(TParamList::ValueOf(" user = x "), " x ");
}

// The name matches regardless of ASCII case, and the whole line is rewritten with the caller's
// spelling, so index 0 becomes "USER_NAME=SYSDBA". The other lines keep their order, and a name
// not in the list reads as "".
TEST(ParamList, SetValueReplacesInPlaceIgnoringAsciiCase) {
    TParamList list{"user_name=a", "password=b", "x=y"};
    list.SetValue("USER_NAME", "SYSDBA");
    EXPECT_EQ(list.Lines(), (std::vector<std::string>{"USER_NAME=SYSDBA", "password=b", "x=y"}));
    EXPECT_EQ(list.Value("user_name"), "SYSDBA");
    EXPECT_EQ(list.Value("absent"), "");
}

TEST(ParamList, SetValueAppendsANewName) {
    TParamList list{"user_name=a"};
    list.SetValue("password", "p=q");
    EXPECT_EQ(list.Lines(), (std::vector<std::string>{"user_name=a", "password=p=q"}));
}

// An empty value removes the line, matched without regard to case. Removing a name that is not
// there fires no change hook, so the after-count stays at the 1 from the real removal.
TEST(ParamList, EmptyValueDeletesTheLine) {
    TParamList list{"user_name=a", "password=b"};
    Counter counter;
    Watch(list, counter);
    list.SetValue("Password", "");
    EXPECT_EQ(list.Lines(), (std::vector<std::string>{"user_name=a"}));
    list.SetValue("absent", "");
    EXPECT_EQ(counter.after, 1) << "deleting nothing is no change";
}

// The UTF-8 bytes of É (C3 89) and é (C3 A9) differ in a non-ASCII byte that is not folded, so the
// lowercase lookup finds nothing and gives -1.
TEST(ParamList, OnlyAsciiLettersAreFolded) {
    TParamList list{"\xC3\x89=1"};                // É
    EXPECT_EQ(list.IndexOfName("\xC3\xA9"), -1);  // é
    EXPECT_EQ(list.IndexOfName("\xC3\x89"), 0);
}

// Each of the seven mutating calls fires both hooks once. This includes the second SetValue, whose
// text is unchanged, and the Clear of a list that already holds lines.
TEST(ParamList, EveryChangeNotifiesEvenWithTheSameText) {
    TParamList list;
    Counter counter;
    Watch(list, counter);
    list.SetValue("user_name", "a");
    list.SetValue("user_name", "a");
    list.Add("x=1");
    list.Put(1, "x=1");
    list.Delete(1);
    list.Assign(TParamList{"p=1"});
    list.Clear();
    EXPECT_EQ(counter.before, 7);
    EXPECT_EQ(counter.after, 7);
}

// The before-hook runs ahead of every kind of change: replace, append, delete and assign. When it
// throws, the list is left untouched and the after-hook never runs.
TEST(ParamList, ARefusedChangeLeavesTheListAsItWas) {
    TParamList list{"user_name=a"};
    int after = 0;
    list.SetOnBeforeChange([] { throw std::runtime_error("refused"); });
    list.SetOnChange([&] { ++after; });
    EXPECT_THROW(list.SetValue("user_name", "b"), std::runtime_error);
    EXPECT_THROW(list.SetValue("password", "b"), std::runtime_error);
    EXPECT_THROW(list.SetValue("user_name", ""), std::runtime_error);
    EXPECT_THROW(list.Assign(TParamList{}), std::runtime_error);
    EXPECT_EQ(list.Lines(), (std::vector<std::string>{"user_name=a"}));
    EXPECT_EQ(after, 0);
}

// A copy gets the lines but not the hooks. Adding to the copy fires nothing on the original's
// counter and leaves the original with its one line.
TEST(ParamList, CopyTakesTheLinesNotTheHooks) {
    TParamList list{"a=1"};
    Counter counter;
    Watch(list, counter);
    TParamList copy = list;
    copy.Add("b=2");
    EXPECT_EQ(counter.after, 0);
    EXPECT_EQ(list.Count(), 1u);
}

// Resize(6, 2) keeps the first 2 bytes and zeroes bytes 2 to 5, overwriting "cd" as well.
// Resize(3, 3) keeps all 3 remaining bytes, so the result is "ab\0". Release goes back to
// unallocated with size 0.
TEST(ByteBuffer, ResizeZeroFillsFromTheOffsetOnly) {
    TByteBuffer buffer;
    EXPECT_FALSE(buffer.Allocated());
    buffer.Assign("abcd");
    buffer.Resize(6, 2);
    EXPECT_TRUE(buffer.Allocated());
    EXPECT_EQ(buffer.View(), std::string_view("ab\0\0\0\0", 6));
    buffer.Resize(3, 3);
    EXPECT_EQ(buffer.View(), "ab\0"sv);
    buffer.Release();
    EXPECT_FALSE(buffer.Allocated());
    EXPECT_EQ(buffer.Size(), 0u);
}

// Traced byte by byte: 20000 is 0x4E20, written 20 4E 00 00; -2 is FE FF FF FF in two's
// complement; 0x1234 is written 34 12; and 300 is 0x012C, written 2C 01.
TEST(BlockWriter, IntegersAreLittleEndian) {
    TBlockWriter writer;
    writer.Int32(20000).Int32(-2).Int16(0x1234).Length16(300);
    EXPECT_EQ(writer.Block(), Bytes({0x20, 0x4E, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF, 0x34, 0x12, 0x2C, 0x01}));
}

// Item8 writes the tag, one length byte and the data. Item16 writes the tag, a two-byte
// little-endian length and the data.
TEST(BlockWriter, ItemsCarryTheirByteLengths) {
    TBlockWriter writer;
    writer.Item8(28, "ab").Item16(106, "xyz");
    EXPECT_EQ(writer.Block(), Bytes({28, 2, 'a', 'b', 106, 3, 0, 'x', 'y', 'z'}));
}

// An Item8 value may be at most 255 bytes, giving 1 tag + 1 length + 255 = 257 bytes. An Item16
// value may be at most 65535 bytes, giving 1 + 2 + 65535 = 65538 bytes. A refused item throws
// before anything is written, so the size stays the same.
TEST(BlockWriter, ValuesAtTheLimitPassOneMoreByteIsRefused) {
    TBlockWriter writer;
    writer.Item8(29, std::string(255, 'p'));
    EXPECT_EQ(writer.Size(), 257u);
    EXPECT_EQ(static_cast<unsigned char>(writer.Block()[1]), 255);
    EXPECT_THROW(writer.Item8(29, std::string(256, 'p')), EIBClientError);
    EXPECT_THROW(writer.Length8(256), EIBClientError);
    EXPECT_EQ(writer.Size(), 257u) << "a refused item appends nothing";

    TBlockWriter wide;
    wide.Item16(106, std::string(65535, 'n'));
    EXPECT_EQ(wide.Size(), 65538u);
    try {
        wide.Item16(106, std::string(65536, 'n'));
        FAIL();
    } catch (const EIBClientError& e) {
        EXPECT_STREQ(e.what(), "Parameter value too long: 65536 bytes, at most 65535 allowed");
    }
    EXPECT_EQ(wide.Size(), 65538u);
}

// Switches the locale for one test and restores it.
class LocaleScope {
public:
    // setlocale with a null name only queries the current locale. The result is copied into a
    // string because later setlocale calls may overwrite the returned text.
    explicit LocaleScope(const char* name) : saved(std::setlocale(LC_ALL, nullptr)) { std::setlocale(LC_ALL, name); }
    ~LocaleScope() { std::setlocale(LC_ALL, saved.c_str()); }

private:
    std::string saved;
};

// Under a UTF-8 locale, conversion in both directions returns the bytes unchanged.
TEST(Text8Bit, Utf8LocaleKeepsTheBytes) {
    LocaleScope scope("C.UTF-8");
    EXPECT_EQ(ToLocal8Bit("Jos\xC3\xA9"), "Jos\xC3\xA9");
    EXPECT_EQ(FromLocal8Bit("Jos\xC3\xA9"), "Jos\xC3\xA9");
}

// In the "C" locale, the two-byte é and the three-byte € each become a single '?'. Read as local
// text, the lone byte E9 also becomes '?'.
TEST(Text8Bit, CharactersTheEncodingLacksBecomeOneQuestionMark) {
    LocaleScope scope("C");
    EXPECT_EQ(ToLocal8Bit("Jos\xC3\xA9 \xE2\x82\xAC!"), "Jos? ?!");
    EXPECT_EQ(FromLocal8Bit("Jos\xE9"), "Jos?");
    EXPECT_EQ(ToLocal8Bit("plain ASCII"), "plain ASCII");
}

// Sets the locale variables for one test and restores them (and the locale) afterwards.
class LocaleVariables {
public:
    // Only variables that are set get saved. All four are then unset, so each case starts from a
    // clean environment.
    LocaleVariables() {
        for (const char* name : kNames)
            if (const char* value = std::getenv(name)) saved_.emplace_back(name, value);
        for (const char* name : kNames) ::unsetenv(name);
    }
    // Unsetting again before restoring means a variable that was unset to begin with ends up
    // unset, even if the test set it.
    ~LocaleVariables() {
        for (const char* name : kNames) ::unsetenv(name);
        for (const auto& [name, value] : saved_) ::setenv(name.c_str(), value.c_str(), 1);
    }
    // Copying is forbidden so that no two objects restore the same saved environment.
    LocaleVariables(const LocaleVariables&) = delete;
    LocaleVariables& operator=(const LocaleVariables&) = delete;

private:
    static constexpr const char* kNames[] = {"LC_ALL", "LC_CTYPE", "LC_MESSAGES", "LANG"};
    std::vector<std::pair<std::string, std::string>> saved_;
};

// Whatever the operator's locale, characters are UTF-8 (a file name's bytes pass to the client
// library unchanged) and the other categories stay as the operator set them.
TEST(Text8Bit, TheOperatorsLocaleAlwaysHasUtf8Characters) {
    // Each case sets LC_ALL and/or LANG. messages is the LC_MESSAGES the case expects afterwards:
    // when LC_ALL is set it wins over LANG, which is why "C over a UTF-8 language" still expects
    // "C".
    const struct {
        const char* name;
        const char* lcAll;
        const char* lang;
        const char* messages;  // the messages category afterwards: still the operator's
    } cases[] = {
        {"nothing set (the C locale)", nullptr, nullptr, "C"},
        {"POSIX", "POSIX", nullptr, "C"},
        {"C over a UTF-8 language", "C", "C.UTF-8", "C"},
        {"a UTF-8 language", nullptr, "C.UTF-8", "C.UTF-8"},
        {"a locale this machine lacks", "pt_BR.ISO-8859-1", nullptr, "C"},
    };
    // UseOperatorLocale changes the process locale, so the whole loop runs under a scope that puts
    // "C" back at the end.
    LocaleScope restoreLocale("C");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LocaleVariables variables;
        if (c.lcAll != nullptr) ::setenv("LC_ALL", c.lcAll, 1);
        if (c.lang != nullptr) ::setenv("LANG", c.lang, 1);
        // The locale is reset to "C" before each call so that no case sees the locale left by the
        // one before it.
        std::setlocale(LC_ALL, "C");
        EXPECT_EQ(UseOperatorLocale(), "UTF-8");
        EXPECT_EQ(LocalCodeset(), "UTF-8");
        EXPECT_STREQ(std::setlocale(LC_MESSAGES, nullptr), c.messages);
        EXPECT_EQ(ToLocal8Bit("/dados/Jo\xC3\xA3o/Po\xC3\xA7\xC3\xB5\x65s.fdb"),
                  "/dados/Jo\xC3\xA3o/Po\xC3\xA7\xC3\xB5\x65s.fdb");
    }
}

// The enumerators have ordinals 0 to 3, and the set maps each to the bit of the same number.
enum class TColour { Red, Green, Blue, Black };

// Green (1) and Black (3) set bits 1 and 3, giving 0b1010. Removing Black and adding Red (0)
// leaves bits 0 and 1, giving 0b0011.
TEST(OptionSet, MemberOfOrdinalNIsBitN) {
    TOptionSet<TColour> set{TColour::Green, TColour::Black};
    EXPECT_EQ(set.Bits(), 0b1010);
    EXPECT_TRUE(set.Contains(TColour::Black));
    EXPECT_FALSE(set.Contains(TColour::Red));
    set.Exclude(TColour::Black);
    set.Include(TColour::Red);
    EXPECT_EQ(set.Bits(), 0b0011);
}

}  // namespace
