// Buffered binary streams with fopen's modes. One buffer serves both
// directions: switching from writing to reading flushes it, switching from
// reading to writing drops the read-ahead, so mixed use on "r+b", "w+b" and
// "a+b" streams is always sound. On a drive with space figures the bytes that
// would grow a file beyond them are refused like on a full disk.
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "platform/windows/internal.h"
#include "platform/host_stream.h"

namespace stub16::host {

struct Stream::Impl {
  enum class Mode { Idle, Reading, Writing };

  HANDLE handle = INVALID_HANDLE_VALUE;
  bool canRead = false;
  bool canWrite = false;
  bool append = false;
  Mode mode = Mode::Idle;
  std::int64_t bufOffset = 0;  // file offset of buf[0]; the position while idle
  unsigned char* buf = nullptr;
  std::size_t bufSize = 0;
  bool eof = false;
  bool error = false;
  bool lost = false;  // bytes handed to the stream never reached the file
  std::shared_ptr<windows::DiskBudget> budget;
  Stream* prev = nullptr;  // the list FlushAll walks
  Stream* next = nullptr;
  void* block = nullptr;   // the allocation that holds stream, state and buffer
  const char* path = "";   // host path, for causes and the fault hook
};

namespace {

constexpr std::size_t kBufferSize = 64 * 1024;

// One allocation per stream, from the engine's allocator.
struct Block {
  Stream stream;
  Stream::Impl impl;
  unsigned char data[kBufferSize];
  char path[kMaxHostPath + 1];
};

Stream* g_open = nullptr;

using Mode = Stream::Impl::Mode;

std::int64_t Position(const Stream* s) {
  const Stream::Impl& m = *s->impl;
  switch (m.mode) {
    case Mode::Reading: return m.bufOffset + (s->readPos - m.buf);
    case Mode::Writing: return m.bufOffset + (s->writePos - m.buf);
    case Mode::Idle: break;
  }
  return m.bufOffset;
}

void SetIdle(Stream* s, std::int64_t position) {
  Stream::Impl& m = *s->impl;
  m.mode = Mode::Idle;
  m.bufOffset = position;
  s->readPos = s->readEnd = s->writePos = s->writeEnd = m.buf;
}

std::int64_t FileSize(HANDLE handle) {
  LARGE_INTEGER size;
  return GetFileSizeEx(handle, &size) ? static_cast<std::int64_t>(size.QuadPart) : -1;
}

OVERLAPPED At(std::int64_t offset) {
  OVERLAPPED o{};
  o.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(offset));
  o.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(offset) >> 32);
  return o;
}

// One system write of at most 1 GiB at an offset: the count fits a DWORD.
long long WriteAt(HANDLE handle, const unsigned char* data, std::size_t n, std::int64_t offset) {
  const DWORD ask = static_cast<DWORD>(n < (std::size_t{1} << 30) ? n : (std::size_t{1} << 30));
  OVERLAPPED o = At(offset);
  DWORD written = 0;
  if (!WriteFile(handle, data, ask, &written, &o)) return -1;
  return written;
}

// Hands bytes to the OS at `offset` (at the end for append streams). Returns
// how many the file took; *end is the file offset behind them.
std::size_t Emit(Stream::Impl& m, const unsigned char* data, std::size_t n, std::int64_t offset,
                 std::int64_t* end) {
  std::int64_t size = (m.append || m.budget) ? FileSize(m.handle) : 0;
  std::int64_t start = m.append ? size : offset;
  std::size_t allowed = n;
  if (m.budget && size >= 0) {
    std::int64_t growth = start + static_cast<std::int64_t>(n) - size;
    std::int64_t free = m.budget->Free();
    if (growth > free) {
      std::int64_t over = growth - free;
      allowed = over >= static_cast<std::int64_t>(n) ? 0 : n - static_cast<std::size_t>(over);
    }
  }
  std::size_t done = 0;
  int cause = 0;
  while (done < allowed) {
    std::size_t ask = allowed - done;
    if ((cause = windows::InjectedFault(IoCall::Write, m.path, &ask)) != 0) break;
    if (ask > allowed - done) ask = allowed - done;
    // Appending, `start` is the end of the file: the one writer is this stream.
    long long w = WriteAt(m.handle, data + done, ask, start + static_cast<std::int64_t>(done));
    if (w < 0) cause = windows::ErrnoOf(GetLastError());
    if (w <= 0) break;
    done += static_cast<std::size_t>(w);
  }
  if (m.budget && done > 0 && size >= 0 && start + static_cast<std::int64_t>(done) > size) {
    m.budget->used += start + static_cast<std::int64_t>(done) - size;
  }
  if (done < n) {
    // A write that took nothing without saying why, or bytes beyond the
    // drive's figures, is a full disk.
    if (cause == 0) cause = ENOSPC;
    windows::RecordError(cause, m.path);
    errno = cause;
  }
  *end = start + static_cast<std::int64_t>(done);
  return done;
}

// Writes the buffered output, staying in writing mode. *written: how many of
// the buffered bytes the file took.
bool Drain(Stream* s, std::size_t* written) {
  Stream::Impl& m = *s->impl;
  std::size_t n = static_cast<std::size_t>(s->writePos - m.buf);
  *written = 0;
  if (n == 0) return true;
  std::int64_t end = 0;
  *written = Emit(m, m.buf, n, m.bufOffset, &end);
  m.bufOffset = end;
  s->writePos = m.buf;
  if (*written == n) return true;
  m.error = m.lost = true;
  return false;
}

bool FlushWrites(Stream* s) {
  if (s->impl->mode != Mode::Writing) return true;
  std::size_t written = 0;
  bool ok = Drain(s, &written);
  SetIdle(s, s->impl->bufOffset);
  return ok;
}

bool BeginWrite(Stream* s) {
  Stream::Impl& m = *s->impl;
  if (!m.canWrite) {
    m.error = true;
    return false;
  }
  if (m.mode == Mode::Writing) return true;
  std::int64_t position = Position(s);
  if (m.append) {
    std::int64_t size = FileSize(m.handle);  // writes go to the end, so Tell reports it
    if (size >= 0) position = size;
  }
  SetIdle(s, position);
  m.mode = Mode::Writing;
  s->writeEnd = m.buf + m.bufSize;
  return true;
}

bool BeginRead(Stream* s) {
  Stream::Impl& m = *s->impl;
  if (!m.canRead) {
    m.error = true;
    return false;
  }
  if (m.mode == Mode::Reading) return true;
  if (!FlushWrites(s)) return false;
  SetIdle(s, Position(s));
  m.mode = Mode::Reading;
  return true;
}

long long ReadAt(const Stream::Impl& m, void* into, std::size_t n, std::int64_t offset) {
  if (windows::InjectedFault(IoCall::Read, m.path, &n)) return -1;
  const DWORD ask = static_cast<DWORD>(n < (std::size_t{1} << 30) ? n : (std::size_t{1} << 30));
  OVERLAPPED o = At(offset);
  DWORD got = 0;
  if (!ReadFile(m.handle, into, ask, &got, &o)) {
    // Reading at or past the end is the end of the file, not a failure.
    if (GetLastError() == ERROR_HANDLE_EOF) return 0;
    windows::RecordError(windows::ErrnoOf(GetLastError()), m.path);
    return -1;
  }
  return got;
}

// Reads the next buffer; false at the end of the file (indicator set) or on error.
bool Refill(Stream* s) {
  Stream::Impl& m = *s->impl;
  std::int64_t position = Position(s);
  long long r = ReadAt(m, m.buf, m.bufSize, position);
  m.bufOffset = position;
  s->readPos = s->readEnd = m.buf;
  if (r < 0) {
    m.error = true;
    return false;
  }
  if (r == 0) {
    m.eof = true;
    return false;
  }
  s->readEnd = m.buf + r;
  return true;
}

struct OpenMode {
  DWORD access = 0;
  DWORD disposition = 0;
  bool read = false, write = false, append = false, truncate = false, create = false;
};

bool ParseMode(const char* mode, OpenMode* out) {
  if (!mode || !*mode) return false;
  bool plus = false;
  for (const char* c = mode + 1; *c; ++c) {
    if (*c == '+') {
      plus = true;
    } else if (*c != 'b') {
      return false;
    }
  }
  switch (mode[0]) {
    case 'r': out->read = true; break;
    case 'w': out->write = out->create = out->truncate = true; break;
    case 'a': out->write = out->create = out->append = true; break;
    default: return false;
  }
  if (plus) out->read = out->write = true;
  out->access = (out->read ? GENERIC_READ : 0) | (out->write ? GENERIC_WRITE : 0);
  // "w" cuts the file after opening it: CREATE_ALWAYS would refuse an
  // existing hidden or system file, which fopen on the POSIX host writes.
  out->disposition = out->create ? OPEN_ALWAYS : OPEN_EXISTING;
  return true;
}

void Link(Stream* s) {
  s->impl->next = g_open;
  if (g_open) g_open->impl->prev = s;
  g_open = s;
}

void Unlink(Stream* s) {
  Stream::Impl& m = *s->impl;
  if (m.prev) m.prev->impl->next = m.next; else g_open = m.next;
  if (m.next) m.next->impl->prev = m.prev;
}

}  // namespace

Stream* Open(const char* dosPath, const char* mode) {
  OpenMode om;
  windows::Resolved r;
  if (!ParseMode(mode, &om) || !windows::Resolve(dosPath, &r) || r.endsInSeparator) return nullptr;
  windows::Entry st;
  bool exists = windows::Query(r.host, true, &st);
  int refused = 0;
  if (exists && st.isDirectory) {
    refused = EISDIR;
  } else if (exists && om.write && st.readOnly) {
    refused = EACCES;
  } else if (!exists && !om.create) {
    refused = ENOENT;
  } else if (r.host.size() > kMaxHostPath) {
    refused = ENAMETOOLONG;
  }
  if (refused != 0) {
    windows::RecordError(refused, r.host);
    errno = refused;
    return nullptr;
  }
  void* memory = Alloc(sizeof(Block));
  if (!memory) {
    windows::RecordError(ENOMEM, r.host);
    errno = ENOMEM;
    return nullptr;
  }
  if (windows::InjectedFault(IoCall::Open, r.host)) {
    Free(memory);
    return nullptr;
  }
  // Other programs may read and even rename or remove the file meanwhile, as
  // on a POSIX host; the C runtime's fopen shares the same way.
  HANDLE handle = CreateFileW(windows::ApiPath(r.host).c_str(), om.access,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, om.disposition,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    windows::Failed(r.host);
    Free(memory);
    return nullptr;
  }
  BY_HANDLE_FILE_INFORMATION opened;
  if (!GetFileInformationByHandle(handle, &opened) || (opened.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    CloseHandle(handle);
    windows::RecordError(EISDIR, r.host);
    errno = EISDIR;
    Free(memory);
    return nullptr;
  }
  if (om.truncate) {
    LARGE_INTEGER zero{};
    if (!SetFilePointerEx(handle, zero, nullptr, FILE_BEGIN) || !SetEndOfFile(handle)) {
      windows::Failed(r.host);
      CloseHandle(handle);
      Free(memory);
      return nullptr;
    }
    opened.nFileSizeHigh = opened.nFileSizeLow = 0;
  }
  const std::int64_t openedSize =
      static_cast<std::int64_t>((static_cast<std::uint64_t>(opened.nFileSizeHigh) << 32) | opened.nFileSizeLow);
  Block* block = static_cast<Block*>(memory);
  Stream* s = new (&block->stream) Stream;
  Stream::Impl* m = new (&block->impl) Stream::Impl;
  s->impl = m;
  m->block = memory;
  m->handle = handle;
  m->canRead = om.read;
  m->canWrite = om.write;
  m->append = om.append;
  m->buf = block->data;
  std::memcpy(block->path, r.host.c_str(), r.host.size() + 1);
  m->path = block->path;
  m->bufSize = kBufferSize;
  m->budget = windows::BudgetOfDrive(r.drive);
  if (m->budget && exists && om.truncate) {
    m->budget->used -= std::min<std::int64_t>(m->budget->used, static_cast<std::int64_t>(st.size));
  }
  // Like the C library: "a" starts at the end, "a+" reads from the start.
  SetIdle(s, om.append && !om.read ? openedSize : 0);
  Link(s);
  return s;
}

std::size_t Read(Stream* s, void* buffer, std::size_t count) {
  if (!s || !buffer || count == 0 || !BeginRead(s)) return 0;
  Stream::Impl& m = *s->impl;
  auto* out = static_cast<unsigned char*>(buffer);
  std::size_t done = 0;
  while (done < count) {
    std::size_t ready = static_cast<std::size_t>(s->readEnd - s->readPos);
    if (ready > 0) {
      std::size_t take = ready < count - done ? ready : count - done;
      std::memcpy(out + done, s->readPos, take);
      s->readPos += take;
      done += take;
      continue;
    }
    if (count - done >= m.bufSize) {  // large reads bypass the buffer
      std::int64_t position = Position(s);
      long long r = ReadAt(m, out + done, count - done, position);
      if (r <= 0) {
        (r < 0 ? m.error : m.eof) = true;
        break;
      }
      SetIdle(s, position + r);
      m.mode = Mode::Reading;
      done += static_cast<std::size_t>(r);
      continue;
    }
    if (!Refill(s)) break;
  }
  return done;
}

std::size_t Write(Stream* s, const void* buffer, std::size_t count) {
  if (!s || !buffer || count == 0 || !BeginWrite(s)) return 0;
  Stream::Impl& m = *s->impl;
  const auto* in = static_cast<const unsigned char*>(buffer);
  std::size_t done = 0;
  std::size_t mine = 0;  // bytes of this call now in the buffer
  while (done < count) {
    std::size_t want = count - done;
    if (s->writePos == m.buf && want >= m.bufSize) {  // large writes bypass the buffer
      std::int64_t end = 0;
      std::size_t w = Emit(m, in + done, want, m.bufOffset, &end);
      m.bufOffset = end;
      done += w;
      if (w < want) {
        m.error = m.lost = true;
        return done;
      }
      continue;
    }
    if (s->writePos == s->writeEnd) {
      std::size_t prior = m.bufSize - mine;
      std::size_t written = 0;
      if (!Drain(s, &written)) {
        std::size_t mineWritten = written > prior ? written - prior : 0;
        return done - mine + mineWritten;
      }
      mine = 0;
      continue;
    }
    std::size_t room = static_cast<std::size_t>(s->writeEnd - s->writePos);
    std::size_t take = room < want ? room : want;
    std::memcpy(s->writePos, in + done, take);
    s->writePos += take;
    done += take;
    mine += take;
  }
  return done;
}

int GetByte(Stream* s) {
  if (!s) return -1;
  if (s->readPos < s->readEnd) return *s->readPos++;
  if (!BeginRead(s)) return -1;
  if (s->readPos == s->readEnd && !Refill(s)) return -1;
  return *s->readPos++;
}

int PutByte(Stream* s, int byte) {
  if (!s) return -1;
  if (s->writePos == s->writeEnd) {
    if (!BeginWrite(s)) return -1;
    std::size_t written = 0;
    if (s->writePos == s->writeEnd && !Drain(s, &written)) return -1;
  }
  *s->writePos++ = static_cast<unsigned char>(byte);
  return byte & 0xFF;
}

std::int64_t Tell(Stream* s) { return s ? Position(s) : -1; }

int Seek(Stream* s, std::int64_t offset, int origin) {
  if (!s || origin < 0 || origin > 2) return -1;
  Stream::Impl& m = *s->impl;
  if (!FlushWrites(s)) return -1;
  if (windows::InjectedFault(IoCall::Seek, m.path)) return -1;
  std::int64_t base = 0;
  if (origin == 1) base = Position(s);
  if (origin == 2 && (base = FileSize(m.handle)) < 0) {
    windows::RecordError(windows::ErrnoOf(GetLastError()), m.path);
    return -1;
  }
  if ((offset > 0 && base > INT64_MAX - offset) || base + offset < 0) {
    windows::RecordError(EINVAL, m.path);
    return -1;
  }
  std::int64_t target = base + offset;
  m.eof = false;
  // A seek inside the read-ahead keeps it: the preamble scanner seeks often.
  if (m.mode == Mode::Reading && target >= m.bufOffset && target <= m.bufOffset + (s->readEnd - m.buf)) {
    s->readPos = m.buf + (target - m.bufOffset);
    return 0;
  }
  SetIdle(s, target);
  return 0;
}

bool AtEnd(Stream* s) { return s && s->impl->eof; }

bool HasError(Stream* s) { return s && s->impl->error; }

int Flush(Stream* s) {
  if (!s) return -1;
  if (s->impl->mode == Mode::Writing) return FlushWrites(s) ? 0 : -1;
  if (s->impl->mode == Mode::Reading) SetIdle(s, Position(s));
  return 0;
}

int Close(Stream* s) {
  if (!s) return -1;
  Stream::Impl& m = *s->impl;
  int result = FlushWrites(s) ? 0 : -1;
  // Bytes refused earlier make the file incomplete: its close must not read as success.
  if (m.lost) result = -1;
  // An injected fault still releases the descriptor, as a close that fails
  // does: the fault shows in the result only.
  if (windows::InjectedFault(IoCall::Close, m.path)) result = -1;
  if (!CloseHandle(m.handle)) result = windows::Failed(m.path);
  Unlink(s);
  void* block = m.block;
  m.~Impl();
  s->~Stream();
  Free(block);
  return result;
}

int FlushAll() {
  int result = 0;
  for (Stream* s = g_open; s; s = s->impl->next) {
    if (Flush(s) != 0) result = -1;
  }
  return result;
}

}  // namespace stub16::host
