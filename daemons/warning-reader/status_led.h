#pragma once

namespace tamric
{

// Sets "Asserted" of the critical status LED group; a failure is ignored.
// Takes the default system bus for the call and releases it afterwards.
void setCriticalLed(bool asserted) noexcept;

} // namespace tamric
