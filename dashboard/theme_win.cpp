/*
 * Supplies the monospace family that mono() asks for, here Cascadia Mono.
 */
#include "dashboard/theme.h"

namespace trimlet::dashboard {

const char* mono_family() noexcept { return "Cascadia Mono"; }

}  // namespace trimlet::dashboard
