// What pumping costs: the extraction pumps twice per 4 KiB chunk, so an
// empty PeekMessage has to stay in the nanoseconds; a posted message's round
// trip shows the queue's own cost.
#include <benchmark/benchmark.h>

#include "platform/win/stand_in.h"
#include "platform/win/windows.h"

namespace {

LRESULT CALLBACK Ignore(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return msg == WM_USER ? 0 : DefWindowProc(hwnd, msg, wParam, lParam);
}

void BM_PeekEmptyQueue(benchmark::State& state) {
  stub16::win::ResetStandIn();
  MSG m;
  for (auto _ : state) benchmark::DoNotOptimize(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
}
BENCHMARK(BM_PeekEmptyQueue);

void BM_PostPeekDispatch(benchmark::State& state) {
  stub16::win::ResetStandIn();
  WNDCLASS wc{};
  wc.lpfnWndProc = Ignore;
  wc.lpszClassName = "Bench";
  RegisterClass(&wc);
  HWND w = CreateWindow("Bench", "", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  MSG m;
  for (auto _ : state) {
    PostMessage(w, WM_USER, 0, 0);
    PeekMessage(&m, nullptr, 0, 0, PM_REMOVE);
    DispatchMessage(&m);
  }
}
BENCHMARK(BM_PostPeekDispatch);

}  // namespace

BENCHMARK_MAIN();
