// The engine's process-wide state, its callbacks and the raising of events.
#include <cstring>

#include "codec/codec_state.h"
#include "engine/engine_state.h"
#include "services/services.h"

namespace stub16 {

namespace {
EngineState g_engine;
}

EngineState& Engine() { return g_engine; }

MemberRecord FreshRecord() {
  MemberRecord record;
  // Handle fields start as 0 and not -1, so a caller that reads through the record sets its handle
  // first, as CheckArchive does.
  std::memset(&record, 0, sizeof record);
  return record;
}

// A null callback switches the slot off again. An unknown slot changes nothing.
std::int16_t SetCallback(std::int16_t slot, EngineCallback callback) {
  if (slot == kSlotEvent) {
    g_engine.eventCallback = callback;
    return 0;
  }
  if (slot == kSlotQuery) {
    g_engine.queryCallback = callback;
    return 0;
  }
  return kErrBadArgument;
}

std::int16_t RaiseEvent(MemberRecord* record, std::int16_t code, std::int32_t value) {
  // Without a callback the record stays untouched, so a caller that checks its status for a cancel
  // carries on.
  if (g_engine.eventCallback == nullptr) return 0;
  return g_engine.eventCallback(record, code, value);
}

std::int16_t RaiseFreshEvent(std::int16_t code, std::int32_t value, const char* name) {
  // The record is local: what the callback writes into it is lost, and its return value alone
  // reaches the caller.
  MemberRecord record = FreshRecord();
  if (name != nullptr) {
    std::strncpy(record.name, name, kNameField - 1);
    record.name[kNameField - 1] = '\0';
  }
  return RaiseEvent(&record, code, value);
}

std::int16_t AskQuery(MemberRecord* record, std::int16_t otherwise) {
  if (g_engine.queryCallback == nullptr) return otherwise;
  return g_engine.queryCallback(record, 0, 0);
}

std::int16_t ReportDamage(std::int16_t code) {
  // Every damaged-input report of the engine and codec passes here.
  return code;
}

void ReleaseSelectionList() {
  for (SelectionEntry* entry = g_engine.selection; entry != nullptr;) {
    // Read before the entry is freed, since the link lies inside it.
    SelectionEntry* next = entry->next;
    MemFree(entry->pattern);
    MemFree(entry->destination);
    MemFree(entry);
    entry = next;
  }
  g_engine.selection = nullptr;
  // AppendEntry starts from this pointer, so leaving it set would link new entries behind freed
  // memory.
  g_engine.selectionLast = nullptr;
  SelectionListChanged();
}

void ResetEngineForTests() {
  EngineState& e = g_engine;
  ReleaseSelectionList();
  if (e.archiveHandle >= 0) FileClose(e.archiveHandle);
  if (e.workHandle >= 0) FileClose(e.workHandle);
  MemFree(e.workDirectory);
  MemFree(e.archiveName);
  MemFree(e.workName);
  MemFree(e.password);
  // Handles and strings must be released first, because this assignment overwrites the last
  // references to them.
  e = EngineState{};
  SetUpperCaseSwitch(true);
}

}  // namespace stub16
