// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the tarn authors
// Allocation-failure injection and leak counting on Windows.  A program
// cannot take the C runtime's place there: every module calls malloc and
// its kin through its own import address table.  So the tables of the test
// program and of the tarn DLL are patched to point at the wrappers below,
// which count and refuse as the Linux wrappers do and otherwise call the
// runtime's own functions.  The runtime also allocates and frees for itself,
// past the patched tables, so the blocks the wrappers hand out carry a tag
// in front: free counts only a tagged block as given back.
#ifdef _WIN32

#include <stdint.h>
#include <string.h>
#include <windows.h>

#include "fail_alloc.hpp"
#include "fail_alloc_budget.hpp"

using fail_alloc_budget::born;
using fail_alloc_budget::died;
using fail_alloc_budget::refuse;

namespace {
using malloc_fn = void *(__cdecl *)(size_t);
using calloc_fn = void *(__cdecl *)(size_t, size_t);
using realloc_fn = void *(__cdecl *)(void *, size_t);
using free_fn = void(__cdecl *)(void *);

malloc_fn real_malloc;
calloc_fn real_calloc;
realloc_fn real_realloc;
free_fn real_free;

// The tag before a counted block: its own address mixed with a constant,
// so that the bytes before a block of the runtime's are not taken for one.
// Sixteen bytes keep the block as aligned as the runtime's.
const size_t kTag = 16;
const uintptr_t kMagic = (uintptr_t)0x7a3c59e1d2b4f608ull;

void *tag(void *block) {
  if (!block) return nullptr;
  auto *b = static_cast<unsigned char *>(block);
  uintptr_t mark = kMagic ^ (uintptr_t)b;
  memcpy(b, &mark, sizeof mark);
  born();
  return b + kTag;
}

// The block under P when P is a counted one, else null.
unsigned char *tagged(void *p) {
  if (!p) return nullptr;
  unsigned char *b = static_cast<unsigned char *>(p) - kTag;
  uintptr_t mark;
  memcpy(&mark, b, sizeof mark);
  return mark == (kMagic ^ (uintptr_t)b) ? b : nullptr;
}

void *__cdecl counted_malloc(size_t n) {
  if (refuse(n) || n > SIZE_MAX - kTag) return nullptr;
  return tag(real_malloc(n + kTag));
}

void *__cdecl counted_calloc(size_t count, size_t size) {
  if (refuse(count * size)) return nullptr;
  if (size && count > (SIZE_MAX - kTag) / size) return nullptr;
  return tag(real_calloc(1, count * size + kTag));
}

void __cdecl counted_free(void *p) {
  unsigned char *b = tagged(p);
  if (!b) return real_free(p);
  memset(b, 0, sizeof(uintptr_t));
  died();
  real_free(b);
}

void *__cdecl counted_realloc(void *p, size_t n) {
  if (!p) return counted_malloc(n);
  if (refuse(n)) return nullptr;
  unsigned char *b = tagged(p);
  if (!b) return real_realloc(p, n);
  if (n == 0) {
    counted_free(p);
    return nullptr;
  }
  if (n > SIZE_MAX - kTag) return nullptr;
  void *moved = real_realloc(b, n + kTag);
  if (!moved) return nullptr;
  died();  // tag() counts the moved block again
  return tag(moved);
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
    {"free", reinterpret_cast<void *>(counted_free)},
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
  real_free = reinterpret_cast<free_fn>(
      reinterpret_cast<void *>(GetProcAddress(crt, "free")));
  if (!real_malloc || !real_calloc || !real_realloc || !real_free) return false;
  if (patch_imports(GetModuleHandleA(nullptr)) == 0) return false;
  static const char *const kDlls[] = {"tarn-2.9-64.dll", "tarn-2.9-32.dll"};
  for (const char *dll : kDlls) {
    HMODULE tarn = GetModuleHandleA(dll);
    if (tarn && patch_imports(tarn) == 0) return false;
  }
  return true;
}

// Before main: until armed the wrappers only count and pass calls on.
const bool installed = install();
}  // namespace

bool fail_alloc_supported() {
  return installed;
}

#endif  // _WIN32
