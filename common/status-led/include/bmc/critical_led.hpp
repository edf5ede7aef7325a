#pragma once

namespace bmc
{

// Sets "Asserted" of the critical status LED group on the default system
// bus; a failure is ignored (the next change writes the group again).
void setCriticalLed(bool asserted) noexcept;

} // namespace bmc
