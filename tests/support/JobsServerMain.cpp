// The program sets the locale from the environment, with UTF-8 characters, before it talks to the
// client library.
#include <gtest/gtest.h>

#include "Text8Bit.h"

int main(int argc, char** argv) {
    fbaccess::UseOperatorLocale();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
