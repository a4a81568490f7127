#include "own_window.h"

#ifdef _WIN32
#include <windows.h>

#include <cstdio>
#endif

namespace zeloe::tools {

int KeepOwnWindowOpen(int exitCode) {
#ifdef _WIN32
    DWORD processes[2];
    DWORD mode = 0;
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    if (GetConsoleProcessList(processes, 2) == 1 && input != INVALID_HANDLE_VALUE &&
        GetConsoleMode(input, &mode)) {
        std::fflush(stdout);
        std::fputs("\nPress Enter to close this window.\n", stderr);
        FlushConsoleInputBuffer(input);
        wchar_t key[64];
        DWORD got = 0;
        ReadConsoleW(input, key, 64, &got, nullptr);
    }
#endif
    return exitCode;
}

}  // namespace zeloe::tools
