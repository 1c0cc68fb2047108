// The services' process-wide record and its test reset.
#include "services/services_state.h"

#include "services/services_internal.h"

namespace stub16 {

namespace {
ServicesState g_services;
}

ServicesState& Services() { return g_services; }

void ResetServicesForTests() {
  for (FileSlot& slot : g_services.slots) ReleaseSlot(slot);
  g_services = ServicesState{};
}

void SetTempCounterForTests(std::uint16_t value) { g_services.tempCounter = value; }

}  // namespace stub16
