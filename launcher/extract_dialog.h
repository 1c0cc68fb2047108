// The extraction phase: dialog 101 with its gauge expands the package from
// inside its own dialog procedure; the engine's events move the gauge and
// its questions open dialog 102 ("File Exists").
#pragma once

#include <cstdint>

#include "engine/engine_base.h"
#include "launcher/win_include.h"

namespace stub16 {

// Commands (WM_COMMAND wParam) sent or posted to dialog 101.
constexpr WPARAM CMD_EXTRACT = 1011;          // posted to itself: do the work
constexpr WPARAM CMD_PROGRESS = 1012;         // lParam: percentage
constexpr WPARAM CMD_CURRENT_FILE = 1013;     // lParam: member name
constexpr WPARAM CMD_QUERY_OVERWRITE = 1014;  // lParam: name of an existing file
constexpr WPARAM CMD_DONE = 1015;             // the engine returned: end the dialog

INT_PTR CALLBACK ExtractDialogProc(HWND hDlg, UINT msg, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK FileExistsDialogProc(HWND hDlg, UINT msg, WPARAM wParam, LPARAM lParam);

// Registers the engine callbacks (the query callback only with a query id)
// and where and with which command ids they report.
void InstallCallbacks(HWND window, WPARAM progressId, WPARAM fileId, WPARAM queryId);
// Selects every member for `directory` and processes the archive. 0, or -1
// when processing failed.
std::int16_t ExtractAll(const char* directory);

// The run was interrupted: the engine is told to cancel at its next event,
// which drops the member it is writing.
void StopExtraction();

std::int16_t OnEngineEvent(MemberRecord* record, std::int16_t code, std::int32_t value);
// 1: overwrite the existing file, 0: skip the member.
std::int16_t OnEngineQuery(MemberRecord* record, std::int16_t code, std::int32_t value);

// done * 100 / total, held to 100 when done passes the total; formed in 64
// bits, so totals of any size give the right figure. total must not be 0.
std::int16_t ProgressPercent(std::uint64_t done, std::uint32_t total);

}  // namespace stub16
