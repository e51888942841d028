// The window program.

#include "WindowProgram.h"

int main(int argc, char* argv[]) { return tovanel::RunWindowProgram(argc, argv); }
