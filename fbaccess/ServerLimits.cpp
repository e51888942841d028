/*
 * Refuses a user name over kMaxUserNameBytes bytes by raising before it is sent.
 */
#include "ServerLimits.h"

#include "ByteBuffer.h"

namespace fbaccess {

void CheckUserNameLength(std::string_view userName, std::string_view what) {
    if (userName.size() > kMaxUserNameBytes) RaiseValueTooLong(userName.size(), kMaxUserNameBytes, what);
}

}  // namespace fbaccess
