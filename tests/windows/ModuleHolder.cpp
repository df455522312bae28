// Stands in for a running simulator: loads the module with LoadLibraryW, as the simulator loads
// it from its Modules folder, says so by setting the named event, and holds it until it is ended.
// Usage: module_holder MODULE_PATH EVENT_NAME

#include <windows.h>

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) return 2;
  if (!LoadLibraryW(argv[1])) return 1;
  const HANDLE loaded = CreateEventW(nullptr, TRUE, FALSE, argv[2]);
  if (!loaded || !SetEvent(loaded)) return 1;
  Sleep(INFINITE);
  return 0;
}
