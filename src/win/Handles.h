// Small owners of Windows handles, so every key, service, process, file,
// find, library, COM object, SID, token and critical section is released on
// every path, exceptions included (the GDI objects' owners are in Gdi.h);
// and the one typed look-up of a library's entry point.
#pragma once
#include <windows.h>
#include <objbase.h>

#include <type_traits>
#include <utility>

namespace dariza {

// One owner for every handle kind: `Traits` names the empty value, how to
// test for it and how to release.
template <typename Traits>
class Owned {
 public:
  using Value = typename Traits::Value;

  Owned() = default;
  explicit Owned(Value v) : v_(v) {}
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
  Owned(Owned&& o) noexcept : v_(o.release()) {}
  Owned& operator=(Owned&& o) noexcept {
    if (this != &o) reset(o.release());
    return *this;
  }
  ~Owned() { reset(); }

  Value get() const { return v_; }
  explicit operator bool() const { return Traits::Valid(v_); }
  // For out-parameters: releases what is held, then lends the slot.
  Value* put() {
    reset();
    return &v_;
  }
  Value release() {
    Value v = v_;
    v_ = Traits::Empty();
    return v;
  }
  void reset(Value v = Traits::Empty()) {
    if (Traits::Valid(v_)) Traits::Close(v_);
    v_ = v;
  }

 private:
  Value v_ = Traits::Empty();
};

struct RegKeyTraits {
  using Value = HKEY;
  static Value Empty() { return nullptr; }
  static bool Valid(Value v) { return v != nullptr; }
  static void Close(Value v) { RegCloseKey(v); }
};

struct ServiceTraits {
  using Value = SC_HANDLE;
  static Value Empty() { return nullptr; }
  static bool Valid(Value v) { return v != nullptr; }
  static void Close(Value v) { CloseServiceHandle(v); }
};

// Kernel objects: processes, threads, files, tokens. Both null and
// INVALID_HANDLE_VALUE mean "nothing", since the APIs use either.
struct KernelTraits {
  using Value = HANDLE;
  static Value Empty() { return nullptr; }
  static bool Valid(Value v) { return v != nullptr && v != INVALID_HANDLE_VALUE; }
  static void Close(Value v) { CloseHandle(v); }
};

// File searches (FindFirstFileA, FindFirstFileW): INVALID_HANDLE_VALUE means none.
struct FindTraits {
  using Value = HANDLE;
  static Value Empty() { return INVALID_HANDLE_VALUE; }
  static bool Valid(Value v) { return v != INVALID_HANDLE_VALUE && v != nullptr; }
  static void Close(Value v) { FindClose(v); }
};

struct ModuleTraits {
  using Value = HMODULE;
  static Value Empty() { return nullptr; }
  static bool Valid(Value v) { return v != nullptr; }
  static void Close(Value v) { FreeLibrary(v); }
};

// SIDs made by AllocateAndInitializeSid.
struct SidTraits {
  using Value = PSID;
  static Value Empty() { return nullptr; }
  static bool Valid(Value v) { return v != nullptr; }
  static void Close(Value v) { FreeSid(v); }
};

// Buffers the security functions allocate with LocalAlloc (descriptors, ACLs).
struct LocalTraits {
  using Value = HLOCAL;
  static Value Empty() { return nullptr; }
  static bool Valid(Value v) { return v != nullptr; }
  static void Close(Value v) { LocalFree(v); }
};

// Memory the shell hands out with the COM allocator (item lists).
struct CoTaskTraits {
  using Value = void*;
  static Value Empty() { return nullptr; }
  static bool Valid(Value v) { return v != nullptr; }
  static void Close(Value v) { CoTaskMemFree(v); }
};

using RegKey = Owned<RegKeyTraits>;
using ServiceHandle = Owned<ServiceTraits>;
using KernelHandle = Owned<KernelTraits>;
using TokenHandle = Owned<KernelTraits>;
using FindHandle = Owned<FindTraits>;
using SidHandle = Owned<SidTraits>;
using LocalMemory = Owned<LocalTraits>;
using CoTaskMemory = Owned<CoTaskTraits>;

// The entry point `name` of `module` as a pointer of type F, or null (also
// for a null module). The one place a GetProcAddress result is cast: F must
// be the entry's real signature and calling convention, which only the
// caller knows and no compiler checks; the detour through void(*)() is the
// cast that GCC accepts between unrelated function types.
template <typename F>
F ProcAddress(HMODULE module, const char* name) {
  static_assert(std::is_pointer<F>::value && std::is_function<typename std::remove_pointer<F>::type>::value,
                "F is a pointer to a function");
  if (!module) return nullptr;
  return reinterpret_cast<F>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

// A loaded library, with typed look-ups of its entry points.
class Module : public Owned<ModuleTraits> {
 public:
  using Owned<ModuleTraits>::Owned;

  template <typename F>
  F Proc(const char* name) const {
    return ProcAddress<F>(get(), name);
  }
};

// A COM interface pointer, released when it goes.
template <typename I>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(const ComPtr&) = delete;
  ComPtr& operator=(const ComPtr&) = delete;
  ~ComPtr() { reset(); }

  I* get() const { return p_; }
  I* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  void** put() {
    reset();
    return reinterpret_cast<void**>(&p_);
  }
  void reset() {
    if (p_) p_->Release();
    p_ = nullptr;
  }

 private:
  I* p_ = nullptr;
};

// A critical section for the life of its owner.
class CriticalSection {
 public:
  CriticalSection() { InitializeCriticalSection(&cs_); }
  CriticalSection(const CriticalSection&) = delete;
  CriticalSection& operator=(const CriticalSection&) = delete;
  ~CriticalSection() { DeleteCriticalSection(&cs_); }
  CRITICAL_SECTION* get() { return &cs_; }

 private:
  CRITICAL_SECTION cs_;
};

// The critical section held for one scope.
class Lock {
 public:
  explicit Lock(CriticalSection& cs) : cs_(cs) { EnterCriticalSection(cs_.get()); }
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;
  ~Lock() { LeaveCriticalSection(cs_.get()); }

 private:
  CriticalSection& cs_;
};

// CoInitialize for one scope; balanced only when it succeeded (S_FALSE, an
// apartment already there, counts as success and needs its CoUninitialize).
class ComScope {
 public:
  ComScope() : ok_(SUCCEEDED(CoInitialize(nullptr))) {}
  ComScope(const ComScope&) = delete;
  ComScope& operator=(const ComScope&) = delete;
  ~ComScope() {
    if (ok_) CoUninitialize();
  }

 private:
  bool ok_;
};

}  // namespace dariza
