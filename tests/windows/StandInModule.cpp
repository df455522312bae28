// A module of the add-on's name that a process can really load: what the simulator holds while
// it runs, for the setup's tests. It does nothing.

#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
