// Starting tools on POSIX hosts: posix_spawnp with the signals the clean-up
// watches blocked until the child is registered, so an interruption always
// ends the child before the work folder goes.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "host/PackError.h"
#include "host/Process.h"
#include "host/SignalCleanup.h"

extern char** environ;

namespace dariza::pack {

namespace {

class Pipe {
 public:
  Pipe() {
    if (pipe2(fd_, O_CLOEXEC) != 0) throw PackError(std::string("pipe: ") + std::strerror(errno));
  }
  ~Pipe() {
    CloseRead();
    CloseWrite();
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  int read() const { return fd_[0]; }
  int write() const { return fd_[1]; }
  void CloseRead() {
    if (fd_[0] >= 0) close(fd_[0]);
    fd_[0] = -1;
  }
  void CloseWrite() {
    if (fd_[1] >= 0) close(fd_[1]);
    fd_[1] = -1;
  }

 private:
  int fd_[2] = {-1, -1};
};

struct SpawnActions {
  posix_spawn_file_actions_t a;
  SpawnActions() { posix_spawn_file_actions_init(&a); }
  ~SpawnActions() { posix_spawn_file_actions_destroy(&a); }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
};

}  // namespace

std::string FindProgram(const std::string& name) {
  if (name.find('/') != std::string::npos) return access(name.c_str(), X_OK) == 0 ? name : "";
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t colon = dirs.find(':', start);
    if (colon == std::string::npos) colon = dirs.size();
    std::string dir = dirs.substr(start, colon - start);
    if (dir.empty()) dir = ".";
    const std::string candidate = dir + "/" + name;
    struct stat st {};
    if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(candidate.c_str(), X_OK) == 0)
      return candidate;
    start = colon + 1;
  }
  return "";
}

int RunTool(const std::vector<std::string>& args, const std::string& outputFile, const std::string& secret) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  SpawnActions fa;
  posix_spawn_file_actions_addopen(&fa.a, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa.a, 1, outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&fa.a, 1, 2);
  std::unique_ptr<Pipe> pass;
  if (!secret.empty()) {
    // Larger secrets would block the write below before the child reads.
    if (secret.size() > 4096) throw PackError("the password is longer than 4,096 bytes");
    pass = std::make_unique<Pipe>();
    posix_spawn_file_actions_adddup2(&fa.a, pass->read(), 3);
  }
  pid_t pid = 0;
  int rc;
  {
    // An interruption from here on ends the child before the work folder goes.
    SignalBlock block;
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setsigmask(&attr, &block.previous());
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);
    rc = posix_spawnp(&pid, argv[0], &fa.a, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    if (rc == 0) SetChildToStop(pid);
  }
  if (rc != 0) return -1;
  struct ChildDone {
    ~ChildDone() { SetChildToStop(0); }
  } done;
  if (pass) {
    pass->CloseRead();
    // A child that exits without reading must not kill us with SIGPIPE.
    struct sigaction ign {
    }, old{};
    ign.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ign, &old);
    ssize_t n = ::write(pass->write(), secret.data(), secret.size());
    (void)n;
    pass->CloseWrite();
    sigaction(SIGPIPE, &old, nullptr);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace dariza::pack
