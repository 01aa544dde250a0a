#include "platform/files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <ctime>
#include <cstring>
#include <system_error>

#include "core/utf8.hpp"
#include "platform/env.hpp"

namespace orv::platform {

using core::err;

std::string error_text(int errno_value) { return std::system_category().message(errno_value); }

std::optional<double> FileInfo::modified_seconds() const {
  return static_cast<double>(mtime_s) + static_cast<double>(mtime_ns) / 1e9;
}

namespace {

FileInfo info_from(const struct stat& st) {
  FileInfo info;
  if (S_ISREG(st.st_mode))
    info.type = EntryType::regular;
  else if (S_ISDIR(st.st_mode))
    info.type = EntryType::folder;
  else if (S_ISLNK(st.st_mode))
    info.type = EntryType::link;
  else
    info.type = EntryType::other;
  info.size = static_cast<uint64_t>(st.st_size);
  info.mtime_s = st.st_mtim.tv_sec;
  info.mtime_ns = st.st_mtim.tv_nsec;
  info.executable = (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0;
  return info;
}

}  // namespace

Result<FileInfo> stat_path(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return err(error_text(errno));
  return info_from(st);
}

Result<FileInfo> lstat_path(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return err(error_text(errno));
  return info_from(st);
}

bool is_folder(const std::string& path) {
  auto i = stat_path(path);
  return i && i->type == EntryType::folder;
}

bool is_regular_file(const std::string& path) {
  auto i = stat_path(path);
  return i && i->type == EntryType::regular;
}

OpenFile::~OpenFile() {
  if (fd_ >= 0) ::close(fd_);
}

OpenFile::OpenFile(OpenFile&& other) noexcept : fd_(other.fd_), size_(other.size_) { other.fd_ = -1; }

OpenFile& OpenFile::operator=(OpenFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    size_ = other.size_;
    other.fd_ = -1;
  }
  return *this;
}

Result<OpenFile> OpenFile::open(const std::string& path) {
  // Non-blocking, so that opening a FIFO never waits for a writer; checked before any read.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return err(path + ": " + error_text(errno));
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    int e = errno;
    ::close(fd);
    return err(path + ": " + error_text(e));
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return err(path + " is not a regular file");
  }
  OpenFile f;
  f.fd_ = fd;
  f.size_ = static_cast<uint64_t>(st.st_size);
  return f;
}

Result<std::string> opened_path(int fd) {
  std::string link = "/proc/self/fd/" + std::to_string(fd);
  std::string out(PATH_MAX, '\0');
  ssize_t n = ::readlink(link.c_str(), out.data(), out.size());
  if (n < 0) return err(error_text(errno));
  if (static_cast<size_t>(n) >= out.size()) return err(error_text(ENAMETOOLONG));
  out.resize(static_cast<size_t>(n));
  return out;
}

std::vector<std::string_view> path_names(std::string_view path) {
  std::vector<std::string_view> out;
  if (!path.empty() && path.front() == '/') out.push_back("/");
  size_t pos = 0;
  while (pos <= path.size()) {
    size_t slash = path.find('/', pos);
    if (slash == std::string_view::npos) slash = path.size();
    std::string_view name = path.substr(pos, slash - pos);
    if (!name.empty() && name != ".") out.push_back(name);
    pos = slash + 1;
  }
  return out;
}

std::optional<std::string> path_below(std::string_view root, std::string_view path) {
  if (root.empty()) return std::nullopt;
  const auto root_names = path_names(root);
  const auto names = path_names(path);
  if (root_names.size() > names.size()) return std::nullopt;
  for (size_t i = 0; i < root_names.size(); ++i)
    if (root_names[i] != names[i]) return std::nullopt;
  std::string out;
  for (size_t i = root_names.size(); i < names.size(); ++i) {
    if (!out.empty()) out += '/';
    out += names[i];
  }
  return out;
}

bool lies_inside(std::string_view root, std::string_view path) { return path_below(root, path).has_value(); }

namespace {

// Doubled '/', "." names and a trailing '/' dropped; ".." and links stay as
// they are, so the text still names what the system would reach.
std::string tidy_slashes(std::string_view path) {
  std::string out;
  size_t pos = 0;
  while (pos <= path.size()) {
    size_t slash = path.find('/', pos);
    if (slash == std::string_view::npos) slash = path.size();
    std::string_view name = path.substr(pos, slash - pos);
    if (!name.empty() && name != ".") {
      out += '/';
      out += name;
    }
    pos = slash + 1;
  }
  if (out.empty()) out = "/";
  return out;
}

}  // namespace

Result<OpenFile> OpenFile::open_inside(const std::string& root, const std::string& path) {
  auto file = open(path);
  if (!file) return file;
  // Without /proc nothing tells what was opened: refused rather than trusted.
  auto opened = opened_path(file->fd());
  if (!opened || root.empty() || root.front() != '/' || !lies_inside(tidy_slashes(root), *opened))
    return err(std::string(kOutsideWorkspace));
  return file;
}

Result<FileInfo> OpenFile::info() const {
  struct stat st;
  if (::fstat(fd_, &st) != 0) return err(error_text(errno));
  return info_from(st);
}

Result<OpenFile> OpenFile::open_canonical(const std::string& path) { return open_inside(path, path); }

Result<std::string> OpenFile::read_at(uint64_t offset, uint64_t len) const {
  std::string out;
  if (len == 0) return out;
  if (offset >= size_) {
    // The file may have grown; one probe read tells.
    char probe;
    ssize_t n = ::pread(fd_, &probe, 1, static_cast<off_t>(offset));
    if (n <= 0) return out;
  }
  uint64_t want = len;
  if (offset < size_ && size_ - offset < want) want = size_ - offset;
  out.resize(static_cast<size_t>(want));
  uint64_t got = 0;
  while (got < want) {
    ssize_t n = ::pread(fd_, out.data() + got, static_cast<size_t>(want - got), static_cast<off_t>(offset + got));
    if (n < 0) {
      if (errno == EINTR) continue;
      return err(error_text(errno));
    }
    if (n == 0) break;
    got += static_cast<uint64_t>(n);
  }
  out.resize(static_cast<size_t>(got));
  return out;
}

Result<std::string> OpenFile::read_all_capped(uint64_t limit) const {
  // Reads at most limit + 1 bytes whatever the entry says, so "over the limit" is visible.
  const uint64_t cap = limit == UINT64_MAX ? limit : limit + 1;
  // Room for what the descriptor holds now and one byte more, which tells whether the
  // file grew since; more only when it did. A small file keeps a small buffer: callers
  // hold thousands of these texts.
  uint64_t expect = size_;
  struct stat st;
  if (::fstat(fd_, &st) == 0 && st.st_size >= 0) expect = static_cast<uint64_t>(st.st_size);
  std::string out(static_cast<size_t>(std::min(cap, expect + 1)), '\0');
  uint64_t got = 0;
  while (got < cap) {
    if (got == out.size()) out.resize(static_cast<size_t>(std::min(cap, got + std::max<uint64_t>(got, 4096))));
    ssize_t n = ::pread(fd_, out.data() + got, out.size() - static_cast<size_t>(got), static_cast<off_t>(got));
    if (n < 0) {
      if (errno == EINTR) continue;
      return err(error_text(errno));
    }
    if (n == 0) break;
    got += static_cast<uint64_t>(n);
  }
  out.resize(static_cast<size_t>(got));
  // The one spare byte is not worth a copy; a file that shrank or grew leaves more.
  if (out.capacity() - out.size() > out.size() / 8 + 64) out.shrink_to_fit();
  return out;
}

Result<std::string> read_file_capped(const std::string& path, uint64_t limit) {
  auto f = OpenFile::open(path);
  if (!f) return err(f.error());
  auto r = f->read_all_capped(limit);
  if (!r) return err(path + ": " + r.error());
  return r;
}

Result<std::string> read_text_file(const std::string& path, uint64_t limit) {
  return read_file_capped(path, limit);
}

Result<std::string> canonical_path(const std::string& path) {
  char buf[PATH_MAX];
  if (!::realpath(path.c_str(), buf)) return err(path + ": " + error_text(errno));
  return std::string(buf);
}

Result<std::string> canonical_path_text(const std::string& path) {
  auto canonical = canonical_path(path);
  if (!canonical) return err(core::decode_utf8_lossy(canonical.error()));
  return core::decode_utf8_lossy(*canonical);
}

std::string error_without_path(const std::string& error, const std::string& path) {
  std::string prefix = path + ": ";
  if (error.compare(0, prefix.size(), prefix) == 0) return error.substr(prefix.size());
  return error;
}

std::string join_path(std::string_view a, std::string_view b) {
  if (a.empty()) return std::string(b);
  if (b.empty()) return std::string(a);
  std::string out(a);
  if (out.back() != '/') out.push_back('/');
  while (!b.empty() && b.front() == '/') b.remove_prefix(1);
  out += b;
  return out;
}

std::string file_name_of(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  auto p = path.rfind('/');
  return std::string(p == std::string_view::npos ? path : path.substr(p + 1));
}

std::string parent_of(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  auto p = path.rfind('/');
  if (p == std::string_view::npos) return ".";
  if (p == 0) return "/";
  return std::string(path.substr(0, p));
}

namespace {

// Writes the data whole to fd and syncs it; false with errno on failure.
bool write_all_synced(int fd, std::string_view data, unsigned mode) {
  if (::fchmod(fd, mode) != 0) return false;
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return ::fsync(fd) == 0;
}

// An unnamed file in the folder of `path` (O_TMPFILE), written whole and
// synced: a process killed before it is linked leaves nothing behind. -1 with
// errno when it cannot be made; EOPNOTSUPP and its kin mean the file system
// has no unnamed files.
int write_unnamed_beside(const std::string& path, std::string_view data, unsigned mode) {
  int fd = ::open(parent_of(path).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode & 0777);
  if (fd < 0) return -1;
  if (!write_all_synced(fd, data, mode)) {
    int e = errno;
    ::close(fd);
    errno = e;
    return -1;
  }
  return fd;
}

bool no_unnamed_files(int e) { return e == EOPNOTSUPP || e == EISDIR || e == EINVAL; }

// Gives the unnamed file the name `target`; EEXIST when the name is taken.
int link_unnamed(int fd, const std::string& target) {
  std::string self = "/proc/self/fd/" + std::to_string(fd);
  return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW);
}

std::string temp_prefix_of(const std::string& path) { return "." + file_name_of(path) + ".tmp-"; }
// The writer's process id goes into the name, so that the next save can tell
// a file whose writer has died.
std::string temp_stem_of(const std::string& path) {
  return temp_prefix_of(path) + std::to_string(::getpid()) + "-";
}

// Six letters and digits, different for every call of this process and for
// processes started apart.
std::string temp_suffix() {
  static std::atomic<uint64_t> calls{0};
  struct timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  uint64_t x = (static_cast<uint64_t>(::getpid()) << 40) ^ (static_cast<uint64_t>(ts.tv_nsec) << 8) ^
               static_cast<uint64_t>(ts.tv_sec) ^ (calls.fetch_add(1) * 0x9E3779B97F4A7C15ull);
  static constexpr char kDigits[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string out(6, 'a');
  for (char& c : out) {
    x = x * 6364136223846793005ull + 1442695040888963407ull;
    c = kDigits[(x >> 33) % 36];
  }
  return out;
}

// Links the unnamed file under a fresh temporary name beside `path`.
Result<std::string> link_under_temp_name(int fd, const std::string& path) {
  for (int attempt = 0; attempt < 16; ++attempt) {
    // Only a name is picked here; linkat refuses one that is taken.
    std::string tmpl = join_path(parent_of(path), temp_stem_of(path) + temp_suffix());
    if (link_unnamed(fd, tmpl) == 0) return tmpl;
    if (errno != EEXIST) return err(path + ": " + error_text(errno));
  }
  return err(path + ": " + error_text(EEXIST));
}

// What the rest of a temporary file's name after its prefix tells.
struct TempName {
  bool ours = false;  // "{pid}-XXXXXX" or "XXXXXX"
  pid_t writer = 0;   // 0: the name holds none
};

TempName read_temp_name(std::string_view rest) {
  auto is_alnum = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); };
  if (rest.size() < 6 || !std::all_of(rest.end() - 6, rest.end(), is_alnum)) return {};
  if (rest.size() == 6) return {true, 0};
  std::string_view digits = rest.substr(0, rest.size() - 6);
  if (digits.size() < 2 || digits.size() > 11 || digits.back() != '-') return {};
  digits.remove_suffix(1);
  int64_t pid = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return {};
    pid = pid * 10 + (c - '0');
  }
  if (pid <= 0 || pid > INT32_MAX) return {};
  return {true, static_cast<pid_t>(pid)};
}

// Temporary files of our own pattern for `path` that a killed writer left:
// those of a process that no longer exists, and any older than a write could
// take. Never one of this process, which may still be writing it.
void remove_stale_temp_files(const std::string& path) {
  constexpr int64_t kStaleSeconds = 600;
  const std::string folder = parent_of(path);
  const std::string prefix = temp_prefix_of(path);
  DIR* d = ::opendir(folder.c_str());
  if (!d) return;
  const int64_t now = static_cast<int64_t>(::time(nullptr));
  const pid_t self = ::getpid();
  int dfd = ::dirfd(d);
  while (struct dirent* e = ::readdir(d)) {
    std::string_view name = e->d_name;
    if (name.substr(0, prefix.size()) != prefix) continue;
    const TempName temp = read_temp_name(name.substr(prefix.size()));
    if (!temp.ours || temp.writer == self) continue;
    struct stat st;
    if (::fstatat(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    const bool writer_gone = temp.writer != 0 && ::kill(temp.writer, 0) != 0 && errno == ESRCH;
    if (writer_gone || now - static_cast<int64_t>(st.st_mtim.tv_sec) >= kStaleSeconds) ::unlinkat(dfd, e->d_name, 0);
  }
  ::closedir(d);
}

// A temporary file beside `path`, written whole and synced. Gives its name.
Result<std::string> write_temp_beside(const std::string& path, std::string_view data, unsigned mode) {
  std::string tmpl = join_path(parent_of(path), temp_stem_of(path) + "XXXXXX");
  int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
  if (fd < 0) return err(path + ": " + error_text(errno));
  auto fail = [&](int e) -> Result<std::string> {
    ::close(fd);
    ::unlink(tmpl.c_str());
    return err(path + ": " + error_text(e));
  };
  if (!write_all_synced(fd, data, mode)) return fail(errno);
  if (::close(fd) != 0) {
    int e = errno;
    ::unlink(tmpl.c_str());
    return err(path + ": " + error_text(e));
  }
  return tmpl;
}

void sync_folder(const std::string& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

}  // namespace

Result<void> write_file_atomic(const std::string& path, std::string_view data, unsigned mode) {
  remove_stale_temp_files(path);
  // Written unnamed and only then linked, so a killed save leaves a temporary
  // name behind only between the link and the rename.
  Result<std::string> tmp = err(std::string());
  int fd = write_unnamed_beside(path, data, mode);
  if (fd >= 0) {
    tmp = link_under_temp_name(fd, path);
    ::close(fd);
  } else if (no_unnamed_files(errno)) {
    tmp = write_temp_beside(path, data, mode);
  } else {
    return err(path + ": " + error_text(errno));
  }
  if (!tmp) return err(tmp.error());
  if (::rename(tmp->c_str(), path.c_str()) != 0) {
    int e = errno;
    ::unlink(tmp->c_str());
    return err(path + ": " + error_text(e));
  }
  sync_folder(parent_of(path));
  return {};
}

Result<bool> create_file_exclusive(const std::string& path, std::string_view data, unsigned mode) {
  int fd = write_unnamed_beside(path, data, mode);
  if (fd >= 0) {
    // The finished file gets its name in one step, never replacing one.
    int rc = link_unnamed(fd, path);
    int e = errno;
    ::close(fd);
    if (rc != 0) {
      if (e == EEXIST) return false;
      return err(path + ": " + error_text(e));
    }
    sync_folder(parent_of(path));
    return true;
  }
  if (!no_unnamed_files(errno)) return err(path + ": " + error_text(errno));
  auto tmp = write_temp_beside(path, data, mode);
  if (!tmp) return err(tmp.error());
  // link() never replaces: the finished file appears whole, or not at all when one is there.
  int rc = ::link(tmp->c_str(), path.c_str());
  int e = errno;
  ::unlink(tmp->c_str());
  if (rc != 0) {
    if (e == EEXIST) return false;
    return err(path + ": " + error_text(e));
  }
  sync_folder(parent_of(path));
  return true;
}

Result<void> append_file(const std::string& path, std::string_view data) {
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return err(path + ": " + error_text(errno));
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      ::close(fd);
      return err(path + ": " + error_text(e));
    }
    done += static_cast<size_t>(n);
  }
  ::close(fd);
  return {};
}

Result<void> remove_file(const std::string& path) {
  if (::unlink(path.c_str()) != 0) return err(path + ": " + error_text(errno));
  return {};
}

Result<void> make_folders(const std::string& path, unsigned mode) {
  if (path.empty()) return err("no folder given");
  if (is_folder(path)) return {};
  std::string parent = parent_of(path);
  if (parent != path && parent != "." && parent != "/" && !is_folder(parent)) {
    auto r = make_folders(parent, mode);
    if (!r) return r;
  }
  if (::mkdir(path.c_str(), mode) != 0 && errno != EEXIST) return err(path + ": " + error_text(errno));
  if (!is_folder(path)) return err(path + " is not a folder");
  return {};
}

Result<std::vector<FolderEntry>> list_folder(const std::string& path) {
  DIR* d = ::opendir(path.c_str());
  if (!d) return err(path + ": " + error_text(errno));
  std::vector<FolderEntry> out;
  int dfd = ::dirfd(d);
  while (true) {
    errno = 0;
    struct dirent* e = ::readdir(d);
    if (!e) break;
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    FolderEntry fe;
    fe.name = name;
    struct stat st;
    if (::fstatat(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
      if (S_ISREG(st.st_mode))
        fe.type = EntryType::regular;
      else if (S_ISDIR(st.st_mode))
        fe.type = EntryType::folder;
      else if (S_ISLNK(st.st_mode))
        fe.type = EntryType::link;
      else
        fe.type = EntryType::other;
    }
    out.push_back(std::move(fe));
  }
  ::closedir(d);
  return out;
}

std::string temp_folder() {
  auto t = env_var("TMPDIR");
  if (t && !t->empty()) return *t;
  return "/tmp";
}

}  // namespace orv::platform
