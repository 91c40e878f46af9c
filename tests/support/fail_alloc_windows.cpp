// Allocation-failure injection on Windows.  A program cannot take the C
// runtime's place there: every module calls malloc and its kin through its
// own import address table.  So the tables of the test program and of the
// tarn DLL are patched to point at the wrappers below, which count and
// refuse as the Linux wrappers do and otherwise call the runtime's own
// functions.  free needs no wrapper: all memory still comes from the
// runtime's heap.
#ifdef _WIN32

#include <string.h>
#include <windows.h>

#include "fail_alloc.hpp"
#include "fail_alloc_budget.hpp"

using fail_alloc_budget::refuse;

namespace {
using malloc_fn = void *(__cdecl *)(size_t);
using calloc_fn = void *(__cdecl *)(size_t, size_t);
using realloc_fn = void *(__cdecl *)(void *, size_t);

malloc_fn real_malloc;
calloc_fn real_calloc;
realloc_fn real_realloc;

void *__cdecl counted_malloc(size_t n) {
  return refuse(n) ? nullptr : real_malloc(n);
}

void *__cdecl counted_calloc(size_t count, size_t size) {
  return refuse(count * size) ? nullptr : real_calloc(count, size);
}

void *__cdecl counted_realloc(void *p, size_t n) {
  return refuse(n) ? nullptr : real_realloc(p, n);
}

// The runtime's strdup allocates inside the runtime, past any patched table,
// so it is rebuilt on the counted malloc (one allocation, as on Linux).
char *__cdecl counted_strdup(const char *s) {
  size_t n = strlen(s) + 1;
  char *copy = static_cast<char *>(counted_malloc(n));
  if (copy) memcpy(copy, s, n);
  return copy;
}

struct Replacement {
  const char *name;
  void *wrapper;
} const kReplacements[] = {
    {"malloc", reinterpret_cast<void *>(counted_malloc)},
    {"calloc", reinterpret_cast<void *>(counted_calloc)},
    {"realloc", reinterpret_cast<void *>(counted_realloc)},
    {"strdup", reinterpret_cast<void *>(counted_strdup)},
    {"_strdup", reinterpret_cast<void *>(counted_strdup)},
};

bool is_c_runtime(const char *dll) {
  return _stricmp(dll, "msvcrt.dll") == 0 ||
         _stricmp(dll, "ucrtbase.dll") == 0 ||
         _strnicmp(dll, "api-ms-win-crt-", 15) == 0;
}

// Points the module's imports of the allocation functions at the wrappers;
// returns how many entries it changed.
int patch_imports(HMODULE module) {
  auto *base = reinterpret_cast<unsigned char *>(module);
  auto *dos = reinterpret_cast<IMAGE_DOS_HEADER *>(base);
  auto *nt = reinterpret_cast<IMAGE_NT_HEADERS *>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY &dir =
      nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (dir.VirtualAddress == 0) return 0;
  int patched = 0;
  for (auto *imp = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR *>(
           base + dir.VirtualAddress);
       imp->Name != 0; ++imp) {
    if (!is_c_runtime(reinterpret_cast<const char *>(base + imp->Name))) {
      continue;
    }
    // The name table stays as linked; the address table holds what the
    // loader bound, and is the one calls go through.
    auto *names = reinterpret_cast<IMAGE_THUNK_DATA *>(
        base +
        (imp->OriginalFirstThunk ? imp->OriginalFirstThunk : imp->FirstThunk));
    auto *slots = reinterpret_cast<IMAGE_THUNK_DATA *>(base + imp->FirstThunk);
    for (; names->u1.AddressOfData != 0; ++names, ++slots) {
      if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
      auto *by_name = reinterpret_cast<IMAGE_IMPORT_BY_NAME *>(
          base + names->u1.AddressOfData);
      for (const Replacement &r : kReplacements) {
        if (strcmp(reinterpret_cast<const char *>(by_name->Name), r.name)) {
          continue;
        }
        DWORD old;
        if (!VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function,
                            PAGE_READWRITE, &old)) {
          break;
        }
        slots->u1.Function = reinterpret_cast<ULONG_PTR>(r.wrapper);
        VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, old,
                       &old);
        ++patched;
      }
    }
  }
  return patched;
}

// Patches the test program (where the static twin of the library lives for
// internal tests) and the DLL, which the program loaded before it started.
bool install() {
  HMODULE crt = GetModuleHandleA("msvcrt.dll");
  if (!crt) return false;
  real_malloc = reinterpret_cast<malloc_fn>(
      reinterpret_cast<void *>(GetProcAddress(crt, "malloc")));
  real_calloc = reinterpret_cast<calloc_fn>(
      reinterpret_cast<void *>(GetProcAddress(crt, "calloc")));
  real_realloc = reinterpret_cast<realloc_fn>(
      reinterpret_cast<void *>(GetProcAddress(crt, "realloc")));
  if (!real_malloc || !real_calloc || !real_realloc) return false;
  if (patch_imports(GetModuleHandleA(nullptr)) == 0) return false;
  static const char *const kDlls[] = {"tarn-2.9-64.dll", "tarn-2.9-32.dll"};
  for (const char *dll : kDlls) {
    HMODULE tarn = GetModuleHandleA(dll);
    if (tarn && patch_imports(tarn) == 0) return false;
  }
  return true;
}

// Before main: until armed the wrappers only pass calls on.
const bool installed = install();
}  // namespace

bool fail_alloc_supported() {
  return installed;
}

#endif  // _WIN32
