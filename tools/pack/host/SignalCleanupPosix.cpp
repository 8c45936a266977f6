// Clean-up on POSIX signals. The handler does only what is safe inside a signal handler: kill and
// waitpid for a running child, unlinkat of paths prepared before (a folder's
// entries read with the getdents64 system call, not opendir, which may
// allocate), then the default action raised again.
#include "host/SignalCleanup.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

#include "host/PackError.h"

namespace dariza::pack {

namespace {

constexpr int kSlots = 32;
constexpr size_t kPathMax = 4096;
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

struct Slot {
  volatile sig_atomic_t used;
  pid_t owner;  // a child forked meanwhile leaves its parent's files alone
  int dirfd;
  bool folder;
  char name[kPathMax];
};

Slot g_slots[kSlots];
volatile sig_atomic_t g_child = 0;

struct LinuxDirent64 {
  uint64_t d_ino;
  int64_t d_off;
  unsigned short d_reclen;
  unsigned char d_type;
  char d_name[1];
};

// Unlinks every entry of a flat folder, then the folder.
void RemoveFolder(int dirfd, const char* name) {
  const int fd = openat(dirfd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) {
    alignas(8) char buf[4096];
    // Removing entries while reading may skip some: read again until a pass removes none.
    for (bool removed = true; removed;) {
      removed = false;
      lseek(fd, 0, SEEK_SET);
      long n;
      while ((n = syscall(SYS_getdents64, fd, buf, sizeof buf)) > 0) {
        for (long at = 0; at < n;) {
          const LinuxDirent64* e = reinterpret_cast<const LinuxDirent64*>(buf + at);
          at += e->d_reclen;
          const char* d = e->d_name;
          if (d[0] == '.' && (d[1] == 0 || (d[1] == '.' && d[2] == 0))) continue;
          if (unlinkat(fd, d, 0) == 0) removed = true;
        }
      }
    }
    close(fd);
  }
  unlinkat(dirfd, name, AT_REMOVEDIR);
}

void OnSignal(int sig) {
  const pid_t child = g_child;
  if (child > 0) {
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
  }
  // Files first, then the folders that held them.
  const pid_t self = getpid();
  for (int i = kSlots - 1; i >= 0; --i) {
    if (!g_slots[i].used || g_slots[i].owner != self || g_slots[i].folder) continue;
    unlinkat(g_slots[i].dirfd, g_slots[i].name, 0);
  }
  for (int i = kSlots - 1; i >= 0; --i) {
    if (!g_slots[i].used || g_slots[i].owner != self || !g_slots[i].folder) continue;
    RemoveFolder(g_slots[i].dirfd, g_slots[i].name);
  }
  // SA_RESETHAND restored the default action; SA_NODEFER lets it act now.
  raise(sig);
}

// Looked at again at every registration: a signal that is ignored (SIGHUP
// under nohup) interrupts nothing and keeps being ignored.
void InstallHandlers() {
  for (int sig : kSignals) {
    struct sigaction old {};
    sigaction(sig, nullptr, &old);
    if (old.sa_handler == SIG_IGN || old.sa_handler == OnSignal) continue;
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    for (int other : kSignals) sigaddset(&sa.sa_mask, other);
    sa.sa_flags = SA_RESETHAND | SA_NODEFER;
    sigaction(sig, &sa, nullptr);
  }
}

}  // namespace

SignalBlock::SignalBlock() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : kSignals) sigaddset(&set, sig);
  sigprocmask(SIG_BLOCK, &set, &saved_);
}

SignalBlock::~SignalBlock() { sigprocmask(SIG_SETMASK, &saved_, nullptr); }

int RemoveOnSignal(int dirfd, const std::string& name, bool folder) {
  if (name.size() >= kPathMax) throw PackError("path too long for a temporary file: " + name);
  SignalBlock block;
  InstallHandlers();
  for (int i = 0; i < kSlots; ++i) {
    if (g_slots[i].used) continue;
    g_slots[i].owner = getpid();
    g_slots[i].dirfd = dirfd;
    g_slots[i].folder = folder;
    std::memcpy(g_slots[i].name, name.c_str(), name.size() + 1);
    g_slots[i].used = 1;
    return i;
  }
  throw PackError("too many temporary files at once");
}

void ForgetOnSignal(int slot) {
  if (slot < 0 || slot >= kSlots) return;
  SignalBlock block;
  g_slots[slot].used = 0;
}

int RemoveOnSignal(const std::string& path, bool folder) { return RemoveOnSignal(AT_FDCWD, path, folder); }

void SetChildToStop(intptr_t child) { g_child = pid_t(child); }

}  // namespace dariza::pack
