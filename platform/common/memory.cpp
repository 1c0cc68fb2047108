// The engine's one allocator, with the fault injection that lets tests reach
// every out-of-memory path: a plan of numbered allocations to refuse, and a
// hook asked about each one.
#include <atomic>
#include <cstdlib>

#include "platform/host.h"

namespace stub16::host {
namespace {

// Packing and expanding jobs on worker threads allocate too: the counters
// are atomic. A plan or hook is set while no job runs.
struct Allocator {
  std::atomic<std::uint64_t> count{0};  // allocations attempted since the process started
  std::uint64_t planBase = 0;   // count when the plan was made
  std::uint64_t failFirst = 0;  // plan: numbers first .. first + failCount - 1 after planBase
  std::uint64_t failCount = 0;
  AllocHook hook = nullptr;
  std::atomic<std::uint64_t> live{0};  // blocks handed out and not yet freed
};

Allocator& State() {
  static Allocator state;
  return state;
}

}  // namespace

void* Alloc(std::size_t size) {
  Allocator& a = State();
  std::uint64_t index = ++a.count;
  if (a.hook && a.hook(size, index)) return nullptr;
  if (a.failCount != 0) {
    std::uint64_t n = index - a.planBase;
    if (n >= a.failFirst && n - a.failFirst < a.failCount) return nullptr;
  }
  // A zero-byte request still gets a block of its own, so success is never null.
  void* p = std::malloc(size ? size : 1);
  if (p) ++a.live;
  return p;
}

void Free(void* p) {
  if (!p) return;
  --State().live;
  std::free(p);
}

void FailAllocations(std::uint64_t first, std::uint64_t count) {
  Allocator& a = State();
  a.planBase = a.count.load();
  a.failFirst = first;
  a.failCount = count;
}

void SetAllocHook(AllocHook hook) { State().hook = hook; }

std::uint64_t AllocationCount() { return State().count; }

std::uint64_t LiveAllocations() { return State().live; }

}  // namespace stub16::host
