// The DLL's entry point, in place of the C runtime's start-up: the driver has no static
// constructors, destructors or thread-local data to run, so loading it runs no code of its own
// and pulls in no runtime library.
#include <windows.h>

extern "C" BOOL WINAPI ZeloeDllEntry(HINSTANCE, DWORD, LPVOID) {
    return TRUE;
}
