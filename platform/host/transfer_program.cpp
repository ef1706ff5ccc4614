/*
 * Runs an lrzsz program as a child process, one transfer at a time, joined to porteye by three
 * pipes. Start builds the command, finds the program and spawns it; the caller then feeds it with
 * Give and empties it with Take, while ReadReports turns its standard error into progress. Ended
 * has to be called again and again: it reaps the child, waits until Take has drained the output,
 * and only then settles the result and moves received files out of the scratch folder. A
 * descriptor of -1 means closed throughout.
 */
#include "platform/host/transfer_program.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/epoll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/host/received_files.h"

extern char** environ;

namespace porteye::platform::host {

namespace {

// Characters of a report line past this are dropped, so output without line ends cannot grow
// report_ without bound.
constexpr size_t kReportLimit = 4096;

// Resetting the caller's variable makes a second call harmless and keeps a reused descriptor
// number from being closed by mistake.
void CloseFd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

// The file to send as a host path: "~/" is the home folder (from HOME).
std::string HostPath(const std::string& name) {
  const char* home = std::getenv("HOME");
  if (name.compare(0, 2, "~/") == 0 && home != nullptr && *home != '\0') {
    // substr(1) keeps the slash: with HOME=/home/me, "~/a.bin" gives "/home/me/a.bin".
    return std::string(home) + name.substr(1);
  }
  return name;
}

// The number after text in line, if there is one.
bool NumberAfter(const std::string& line, size_t at, uint64_t& value) {
  while (at < line.size() && line[at] == ' ') ++at;
  // Without a digit the caller's value stays untouched.
  if (at >= line.size() || line[at] < '0' || line[at] > '9') return false;
  value = 0;
  while (at < line.size() && line[at] >= '0' && line[at] <= '9') {
    value = value * 10 + static_cast<uint64_t>(line[at] - '0');
    ++at;
  }
  return true;
}

}  // namespace

// command[0] is the bare program name; Start looks it up with FindOnPath and also uses it in
// messages.
std::vector<std::string> TransferCommand(const TransferJob& job, const std::string& file) {
  using P = TransferProtocol;
  std::vector<std::string> command;
  if (job.receive) {
    // lrzsz's restricted mode, its default (never turned off with -U): no
    // absolute names, no "..", no file that is there modified, no remote
    // commands. Its stricter form (-R) would refuse a name with a folder
    // outright; the folder is dropped instead when the files are moved out
    // of the scratch folder, where names beginning with "." are refused.
    const char* program = job.protocol == P::kZmodem   ? "rz"
                          : job.protocol == P::kYmodem ? "rb"
                                                       : "rx";
    command = {program, "-vv", "--binary"};
    // XMODEM sends no file name, so the receiver must be told one; for YMODEM and ZMODEM the name
    // comes from the sender and file is not used.
    if (job.protocol == P::kXmodem || job.protocol == P::kXmodem1k) command.push_back(file);
    return command;
  }
  const char* program = job.protocol == P::kZmodem   ? "sz"
                        : job.protocol == P::kYmodem ? "sb"
                                                     : "sx";
  command = {program, "-vv", "--binary"};
  if (job.protocol == P::kXmodem1k) command.push_back("--1k");
  // A name that begins with "-" is never read as an option.
  command.push_back(!file.empty() && file[0] == '-' ? "./" + file : file);
  return command;
}

// Tries the PATH folders in order and returns the first regular, executable match. stat follows
// links, so a link to a program counts.
std::string FindOnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string dir = dirs.substr(start, end - start);
    // Moved on before the checks below, since their continue would otherwise repeat the same
    // folder forever.
    start = end + 1;
    if (dir.empty() || dir[0] != '/') continue;  // the current directory is never searched
    std::string candidate = dir;
    candidate += "/";
    candidate += program;
    struct stat info {};
    if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
        access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
  }
  return "";
}

// Updates progress from one complete line without its line end; a line with none of the four leads
// changes nothing.
void ReadProgressLine(const std::string& line, TransferProgress& progress) {
  for (const char* lead : {"Sending: ", "Receiving: "}) {
    const size_t at = line.find(lead);
    if (at != std::string::npos) {
      std::string name = line.substr(at + std::strlen(lead));
      while (!name.empty() && name.back() == ' ') name.pop_back();
      progress.name = name;
      // A batch can hold several files, so the counts of the previous one are cleared with the new
      // name.
      progress.done = 0;
      progress.size = 0;
      return;
    }
  }
  for (const char* lead : {"Bytes Sent:", "Bytes received:"}) {
    const size_t at = line.find(lead);
    if (at == std::string::npos) continue;
    uint64_t done = 0;
    uint64_t size = 0;
    const size_t after = at + std::strlen(lead);
    const size_t slash = line.find('/', after);
    // For "Bytes Sent: 1024/ 4096" the first call reads 1024 after the colon and the second 4096
    // after the slash. Both must succeed before either is stored, so done and size come from the
    // same line.
    if (NumberAfter(line, after, done) && slash != std::string::npos &&
        NumberAfter(line, slash + 1, size)) {
      progress.done = done;
      progress.size = size;
    }
    return;
  }
}

// SIGKILL cannot be caught or ignored, so the blocking waitpid that reaps the child comes back.
// Ended sets pid_ to -1 after reaping, which keeps this from hitting a reused process number.
HostTransferProgram::~HostTransferProgram() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  CloseAll();
}

void HostTransferProgram::CloseAll() {
  CloseFd(in_fd_);
  CloseFd(out_fd_);
  CloseFd(err_fd_);
  CloseFd(epoll_fd_);
}

// On each result but kStarted, why holds the reason. The checks come before anything is created,
// and a failure after that removes the scratch folder and closes the pipes again.
TransferStart HostTransferProgram::Start(const TransferJob& job, int line_fd, std::string& why) {
  if (pid_ > 0) {
    why = "a transfer runs already";
    return TransferStart::kNoLine;
  }
  // A program that ends while porteye writes to it is an end like any
  // other, not a signal that ends porteye.
  signal(SIGPIPE, SIG_IGN);
  std::string file = job.file;
  if (job.receive) {
    if (job.protocol == TransferProtocol::kXmodem || job.protocol == TransferProtocol::kXmodem1k) {
      const std::optional<std::string> safe = SafeReceivedName(file);
      if (!safe) {
        why = "\"" + file + "\" is no name for a file in this folder";
        return TransferStart::kFailed;
      }
      file = *safe;
    }
  } else {
    file = HostPath(file);
    struct stat info {};
    // lstat looks at the name itself, so a link is refused below even when it leads to a regular
    // file.
    if (lstat(file.c_str(), &info) != 0) {
      why = job.file + " could not be opened: " + std::strerror(errno) + ".";
      return TransferStart::kFailed;
    }
    if (!S_ISREG(info.st_mode)) {
      why = job.file + " is not a regular file.";
      return TransferStart::kFailed;
    }
  }
  std::vector<std::string> command = TransferCommand(job, file);
  // FindOnPath gives an absolute path, so the child's change of folder below cannot alter which
  // program runs.
  const std::string program = FindOnPath(command[0]);
  if (program.empty()) {
    why = command[0] + " is not on the PATH";
    return TransferStart::kNoProgram;
  }
  if (job.receive) {
    // mkdtemp writes the final name over the X's, so this must be a writable array.
    char scratch[] = "./.porteye-receiving-XXXXXX";
    if (mkdtemp(scratch) == nullptr) {
      why = std::string("no folder for the files: ") + std::strerror(errno) + ".";
      return TransferStart::kFailed;
    }
    scratch_ = scratch;
  }
  int in[2] = {-1, -1};
  int out[2] = {-1, -1};
  int err[2] = {-1, -1};
  // Close-on-exec keeps the child from holding porteye's ends: with its own copy of in[1] it would
  // never see the end of its input. The copies made by dup2 do not carry the flag.
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
    why = std::string("no pipes: ") + std::strerror(errno) + ".";
    // The arrays start at -1 and the condition stops at the first failure, so only ends that were
    // really opened are closed.
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) {
      if (fd >= 0) close(fd);
    }
    if (!scratch_.empty()) rmdir(scratch_.c_str());
    scratch_.clear();
    return TransferStart::kFailed;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
  // Only a receive has a scratch folder; a send stays in the current directory, where its relative
  // file name is valid.
  if (!scratch_.empty()) posix_spawn_file_actions_addchdir_np(&actions, scratch_.c_str());
  // Its own process group: the terminal's signals are porteye's.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setpgroup(&attributes, 0);
  sigset_t defaults;
  sigemptyset(&defaults);
  // An ignored signal stays ignored across exec, so the SIGPIPE setting made above would otherwise
  // pass to the child.
  for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGPIPE, SIGCHLD, SIGALRM}) sigaddset(&defaults, sig);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes,
                           POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  std::vector<char*> argv;
  argv.reserve(command.size() + 1);
  // The pointers lead into command's strings, which must stay unchanged until the spawn is done.
  for (std::string& word : command) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  // posix_spawn returns the error number itself, so the message below uses spawned, not errno.
  const int spawned =
      posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // The child's ends must be closed here: while porteye held out[1], Take would never see the end
  // of the output and Ended would never return true.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  if (spawned != 0) {
    close(in[1]);
    close(out[0]);
    close(err[0]);
    if (!scratch_.empty()) rmdir(scratch_.c_str());
    scratch_.clear();
    why = command[0] + " could not be started: " + std::strerror(spawned) + ".";
    return TransferStart::kFailed;
  }
  pid_ = pid;
  in_fd_ = in[1];
  out_fd_ = out[0];
  err_fd_ = err[0];
  // Give, Take and ReadReports rely on this to return instead of waiting for the child.
  for (int fd : {in_fd_, out_fd_, err_fd_}) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  epoll_fd_ = epoll_create1(EPOLL_CLOEXEC);
  // The input pipe is not watched, so room in it wakes nobody. A negative line_fd means there is
  // no line descriptor to watch.
  for (int fd : {out_fd_, err_fd_, line_fd}) {
    if (fd < 0) continue;
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = fd;
    epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, fd, &event);
  }
  program_ = command[0];
  exited_ = false;
  status_ = 0;
  report_.clear();
  last_report_.clear();
  progress_ = TransferProgress{};
  if (!job.receive) progress_.name = job.file;
  return TransferStart::kStarted;
}

// Returns how many bytes were taken, which may be fewer than size; 0 means the pipe is full for
// now and the caller should offer them again.
size_t HostTransferProgram::Give(const uint8_t* data, size_t size) {
  if (in_fd_ < 0) return size;  // a program that is gone takes nothing more
  const ssize_t written = write(in_fd_, data, size);
  if (written > 0) return static_cast<size_t>(written);
  // Claiming the whole size lets the caller drop bytes that no one will read instead of offering
  // them forever.
  if (written < 0 && errno == EPIPE) {
    CloseFd(in_fd_);
    return size;
  }
  return 0;
}

// Returns 0 both for nothing yet and for the end. capacity must be above 0, because a read of no
// bytes also returns 0 and would count as the end.
size_t HostTransferProgram::Take(uint8_t* buffer, size_t capacity) {
  if (out_fd_ < 0) return 0;
  const ssize_t got = read(out_fd_, buffer, capacity);
  if (got > 0) return static_cast<size_t>(got);
  if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
    // A pipe at its end keeps reporting a hang-up, which would wake each wait at once if it stayed
    // in the set.
    epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, out_fd_, nullptr);
    CloseFd(out_fd_);
  }
  return 0;
}

// Reads until the pipe is empty. A line cut off between two reads waits in report_ for its rest.
void HostTransferProgram::ReadReports() {
  if (err_fd_ < 0) return;
  char buffer[1024];
  for (;;) {
    const ssize_t got = read(err_fd_, buffer, sizeof buffer);
    if (got <= 0) {
      if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
        epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, err_fd_, nullptr);
        CloseFd(err_fd_);
      }
      return;
    }
    for (ssize_t i = 0; i < got; ++i) {
      const char c = buffer[i];
      if (c == '\r' || c == '\n') {
        // "\r\n" yields an empty second line; skipping it keeps last_report_ at the last real
        // text, which Ended quotes on failure.
        if (!report_.empty()) {
          ReadProgressLine(report_, progress_);
          last_report_ = report_;
        }
        report_.clear();
      } else if (report_.size() < kReportLimit) {
        report_.push_back(c);
      }
    }
  }
}

// True only when the child is reaped and its output drained, so the caller must go on calling Take
// until then.
bool HostTransferProgram::Ended() {
  ReadReports();
  if (pid_ > 0 && !exited_) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      exited_ = true;
      status_ = status;
      pid_ = -1;
    }
  }
  // Once it has ended, what it wrote last is still taken (Take closes its
  // output at the end of it).
  if (!exited_ || out_fd_ >= 0) return false;
  // Picks up reports written between the first read and the exit, before CloseAll discards the
  // pipe.
  ReadReports();
  // CloseAll sets epoll_fd_ to -1, so the result is settled once and later calls just return true.
  if (epoll_fd_ >= 0) {
    CloseAll();
    const bool clean = WIFEXITED(status_) && WEXITSTATUS(status_) == 0;
    progress_.state = clean ? TransferState::kDone : TransferState::kFailed;
    if (!clean) {
      progress_.message = program_ + (WIFEXITED(status_) ? " ended with status " +
                                                               std::to_string(WEXITSTATUS(status_))
                                                         : std::string(" was ended by a signal"));
      if (!last_report_.empty()) progress_.message += ": " + last_report_;
    }
    if (!scratch_.empty()) {
      MovedFiles moved = MoveReceivedFiles(scratch_, ".");
      progress_.received = moved.names;
      // An empty message here means a clean exit, so this text does not hide a failure already
      // described.
      if (moved.names.empty() && moved.refused.empty() && progress_.message.empty()) {
        progress_.message = "No file was received";
      }
      for (const std::string& refused : moved.refused) {
        progress_.message += (progress_.message.empty() ? "" : "; ") + refused;
      }
      scratch_.clear();
    }
  }
  return true;
}

// Only sends the signal; Ended still has to reap the child and finish the transfer.
void HostTransferProgram::Stop(bool hard) {
  if (pid_ > 0) kill(pid_, hard ? SIGKILL : SIGTERM);
}

}  // namespace porteye::platform::host
