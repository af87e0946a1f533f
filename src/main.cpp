// zembrio.exe: a windowed program that is also its own command-line tool.
#include "src/platform/win32.hpp"

#include "src/cli/run.hpp"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) { return zembrio::cli::run(); }
