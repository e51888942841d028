// Text between the program (UTF-8) and the client library (the current locale's 8-bit
// encoding, as chosen by UseOperatorLocale() at start-up). Lengths are always bytes.
#pragma once

#include <string>
#include <string_view>

namespace fbaccess {

// At start-up, before the client library is loaded: the operator's locale (setlocale(LC_ALL, "")),
// except that characters are always UTF-8. A file name is bytes and must reach the server as typed,
// but the client library converts names from the locale's code set: under the C locale of a cron
// job or an `env -i` shell it refused every byte above 0x7F.
// Returns the code set the program then runs under.
std::string UseOperatorLocale();

// The encoding the client library's text is in: nl_langinfo(CODESET) of the current locale.
std::string LocalCodeset();

// UTF-8 to the locale's encoding; a character the encoding lacks becomes '?'.
std::string ToLocal8Bit(std::string_view utf8);

// The locale's encoding to UTF-8; a byte sequence that does not decode becomes '?'.
std::string FromLocal8Bit(std::string_view bytes);

}  // namespace fbaccess
