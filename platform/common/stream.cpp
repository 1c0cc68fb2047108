// Buffered binary streams with fopen's modes. One buffer serves both
// directions: switching from writing to reading flushes it, switching from
// reading to writing drops the read-ahead, so mixed use on "r+b", "w+b" and
// "a+b" streams is always sound. On a drive with space figures the bytes that
// would grow a file beyond them are refused like on a full disk.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "platform/common/local_time.h"
#include "platform/common/native.h"
#include "platform/host_stream.h"

namespace stub16::host {

struct Stream::Impl {
  enum class Mode { Idle, Reading, Writing };

  native::FileHandle file = 0;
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
  bool created = false;  // the open made the file: it has a new file's permissions
  // A read-only stream keeps the bytes it last read while a seek takes it
  // elsewhere (to the end for the file's size, say): a read that comes back
  // into them takes them again instead of reading the file once more.
  std::int64_t heldOffset = 0;
  std::size_t heldBytes = 0;
  // The last seek skipped forward past the bytes read: the next refill reads
  // only a little, since a reader that skips (from header to header past
  // each member's data) mostly wants a few bytes there. Reading on from
  // there fills the whole buffer again.
  bool jumped = false;
  std::shared_ptr<common::DiskBudget> budget;
  Stream* prev = nullptr;  // the list FlushAll walks
  Stream* next = nullptr;
  void* block = nullptr;   // the allocation that holds stream, state and buffer
  const char* path = "";   // host path, for causes and the fault hook
};

namespace {

constexpr std::size_t kBufferSize = 64 * 1024;
constexpr std::size_t kReadAfterJump = 4 * 1024;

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

// Hands bytes to the OS at `offset` (at the end for append streams). Returns
// how many the file took; *end is the file offset behind them.
std::size_t Emit(Stream::Impl& m, const unsigned char* data, std::size_t n, std::int64_t offset,
                 std::int64_t* end) {
  std::int64_t size = (m.append || m.budget) ? native::FileSize(m.file) : 0;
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
    if ((cause = common::InjectedFault(IoCall::Write, m.path, &ask)) != 0) break;
    if (ask > allowed - done) ask = allowed - done;
    long long w = native::WriteAt(m.file, data + done, ask, start + static_cast<std::int64_t>(done), m.append, &cause);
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
    common::RecordError(cause, m.path);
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
    std::int64_t size = native::FileSize(m.file);  // writes go to the end, so Tell reports it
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
  const std::int64_t position = Position(s);
  SetIdle(s, position);
  m.mode = Mode::Reading;
  if (m.heldBytes != 0 && position >= m.heldOffset &&
      position < m.heldOffset + static_cast<std::int64_t>(m.heldBytes)) {
    m.bufOffset = m.heldOffset;
    s->readPos = m.buf + (position - m.heldOffset);
    s->readEnd = m.buf + m.heldBytes;
  }
  m.heldBytes = 0;
  return true;
}

long long ReadAt(const Stream::Impl& m, void* into, std::size_t n, std::int64_t offset) {
  if (common::InjectedFault(IoCall::Read, m.path, &n)) return -1;
  int cause = 0;
  long long r = native::ReadAt(m.file, into, n, offset, &cause);
  if (r < 0) common::RecordError(cause, m.path);
  return r;
}

// Reads the next buffer; false at the end of the file (indicator set) or on error.
bool Refill(Stream* s) {
  Stream::Impl& m = *s->impl;
  std::int64_t position = Position(s);
  const std::size_t want = m.jumped ? std::min(m.bufSize, kReadAfterJump) : m.bufSize;
  m.jumped = false;
  long long r = ReadAt(m, m.buf, want, position);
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

using native::OpenMode;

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
  common::Resolved r;
  if (!ParseMode(mode, &om) || !native::Resolve(dosPath, &r) || r.endsInSeparator) return nullptr;
  common::Entry st;
  bool exists = native::StatOf(r, &st);
  int refused = 0;
  if (exists && st.isDirectory) {
    refused = EISDIR;
  } else if (exists && om.write && st.readOnly) {  // read-only, also for root
    refused = EACCES;
  } else if (!exists && !om.create) {
    refused = ENOENT;
  } else if (r.host.size() > kMaxHostPath) {
    refused = ENAMETOOLONG;
  }
  if (refused != 0) {
    common::RecordError(refused, r.host);
    errno = refused;
    return nullptr;
  }
  void* memory = Alloc(sizeof(Block));
  if (!memory) {
    common::RecordError(ENOMEM, r.host);
    errno = ENOMEM;
    return nullptr;
  }
  if (common::InjectedFault(IoCall::Open, r.host)) {
    Free(memory);
    return nullptr;
  }
  native::FileHandle file = 0;
  std::int64_t openedSize = 0;
  if (!native::OpenFile(r, om, exists, &file, &openedSize)) {
    Free(memory);
    return nullptr;
  }
  Block* block = static_cast<Block*>(memory);
  Stream* s = new (&block->stream) Stream;
  Stream::Impl* m = new (&block->impl) Stream::Impl;
  s->impl = m;
  m->block = memory;
  m->file = file;
  m->canRead = om.read;
  m->canWrite = om.write;
  m->append = om.append;
  m->created = !exists && om.create;
  m->buf = block->data;
  std::memcpy(block->path, r.host.c_str(), r.host.size() + 1);
  m->path = block->path;
  m->bufSize = kBufferSize;
  m->budget = common::BudgetOfDrive(r.drive);
  if (m->budget && exists && om.truncate && st.isRegular) {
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
  if (common::InjectedFault(IoCall::Seek, m.path)) return -1;
  std::int64_t base = 0;
  if (origin == 1) base = Position(s);
  if (origin == 2 && (base = native::FileSize(m.file)) < 0) {
    common::RecordError(native::SystemErrno(), m.path);
    return -1;
  }
  if ((offset > 0 && base > INT64_MAX - offset) || base + offset < 0) {
    common::RecordError(EINVAL, m.path);
    return -1;
  }
  std::int64_t target = base + offset;
  m.eof = false;
  // A seek inside the read-ahead keeps it: the preamble scanner seeks often.
  if (m.mode == Mode::Reading && target >= m.bufOffset && target <= m.bufOffset + (s->readEnd - m.buf)) {
    s->readPos = m.buf + (target - m.bufOffset);
    return 0;
  }
  if (m.mode == Mode::Reading && !m.canWrite) {
    m.heldOffset = m.bufOffset;
    m.heldBytes = static_cast<std::size_t>(s->readEnd - m.buf);
  }
  m.jumped = m.mode == Mode::Reading && target > m.bufOffset + (s->readEnd - m.buf);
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
  // An injected fault still releases the file, as a close that fails does
  // (on Linux, and CloseHandle): the fault shows in the result only.
  if (common::InjectedFault(IoCall::Close, m.path)) result = -1;
  if (!native::CloseFile(m.file)) result = common::Failed(m.path);
  Unlink(s);
  void* block = m.block;
  m.~Impl();
  s->~Stream();
  Free(block);
  return result;
}

int SetStreamTime(Stream* s, std::int64_t utc) {
  if (!s || !s->impl->canWrite || !FlushWrites(s)) return -1;
  std::int64_t dosTime = 0;
  if (!common::DosFileTime(utc, &dosTime)) return -1;
  return native::SetOpenFileTime(s->impl->file, dosTime, s->impl->path);
}

int SetStreamMode(Stream* s, std::uint16_t mode) {
  if (!s || !s->impl->canWrite || !FlushWrites(s)) return -1;
  return native::SetOpenFileMode(s->impl->file, mode, s->impl->created, s->impl->path);
}

int FlushAll() {
  int result = 0;
  for (Stream* s = g_open; s; s = s->impl->next) {
    if (Flush(s) != 0) result = -1;
  }
  return result;
}

struct UnnamedFile {
  native::FileHandle file = 0;
  std::uint64_t size = 0;
  bool failed = false;
};

UnnamedFile* CreateUnnamedFile(const char* dosDirectory) {
  if (dosDirectory == nullptr || common::g_ioHook != nullptr) return nullptr;
  common::Resolved r;
  if (!native::Resolve(dosDirectory, &r) || common::BudgetOfDrive(r.drive) || !native::IsDirectory(r.host))
    return nullptr;
  native::FileHandle file = 0;
  if (!native::MakeUnnamedFile(r.host, &file)) return nullptr;
  auto* f = new (std::nothrow) UnnamedFile;
  if (f == nullptr) {
    native::CloseFile(file);
    return nullptr;
  }
  f->file = file;
  return f;
}

std::size_t WriteUnnamedFile(UnnamedFile* f, const void* bytes, std::size_t count) {
  if (f == nullptr || f->failed) return 0;
  const auto* in = static_cast<const unsigned char*>(bytes);
  std::size_t done = 0;
  while (done < count) {
    int cause = 0;
    const long long w = native::WriteAt(f->file, in + done, count - done, static_cast<std::int64_t>(f->size), false,
                                        &cause);
    if (w <= 0) {
      f->failed = true;
      break;
    }
    done += static_cast<std::size_t>(w);
    f->size += static_cast<std::uint64_t>(w);
  }
  return done;
}

bool AdoptUnnamedFile(Stream* s, UnnamedFile* f) {
  if (s == nullptr || f == nullptr || f->failed) return false;
  Stream::Impl& m = *s->impl;
  // Only a plain new file that has nothing yet: no budget to count the
  // bytes, no bytes of its own, nothing held back in the buffer.
  if (!m.canWrite || !m.created || m.append || m.budget || m.error || Position(s) != 0 ||
      (m.mode == Mode::Writing && s->writePos != m.buf) || native::FileSize(m.file) != 0)
    return false;
  if (!native::PutUnnamedInPlace(f->file, m.file, m.path)) return false;
  SetIdle(s, static_cast<std::int64_t>(f->size));
  return true;
}

void DropUnnamedFile(UnnamedFile* f) {
  if (f == nullptr) return;
  native::CloseFile(f->file);
  delete f;
}

}  // namespace stub16::host
