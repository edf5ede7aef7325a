#pragma once

#include <dbus/bus.hpp>
#include <dbus/object.hpp>

#include <bmc/names.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace dravik::nvme
{

using bmc::names::sensorValueInterface;
inline constexpr const char* criticalInterface = "xyz.openbmc_project.Sensor.Threshold.Critical";
inline constexpr const char* warningInterface = "xyz.openbmc_project.Sensor.Threshold.Warning";

// Units of xyz.openbmc_project.Sensor.Value, in the interface's order.
enum class Unit
{
    Amperes,
    CFM,
    DegreesC,
    Joules,
    Meters,
    Percent,
    PercentRH,
    Pascals,
    RPMS,
    Volts,
    Watts,
};

// "xyz.openbmc_project.Sensor.Value.Unit.<name>"
std::string unitText(Unit unit);
std::optional<Unit> unitFromText(std::string_view text);

// Truncates toward zero to 32 bits, then keeps the low 8 bits. NaN reads
// as 0 and values beyond the 32-bit range saturate, so no input is
// undefined; hosted setters refuse such values before they are stored.
int8_t toInt8(double value);

// An NVMe drive's temperature sensor with critical and warning thresholds.
// Announced on construction with every value 0 and the alarms false; its
// removal is announced on destruction. One-argument setters send
// PropertiesChanged when the value changed; with skipSignal true they
// only store it.
class NvmeSSD
{
  public:
    NvmeSSD(dbus::Bus& bus, std::string path);
    NvmeSSD(const NvmeSSD&) = delete;
    NvmeSSD& operator=(const NvmeSSD&) = delete;

    const std::string& path() const noexcept { return object_.path(); }

    double value() const;
    void value(double v, bool skipSignal);
    void value(double v) { value(v, false); }
    double maxValue() const;
    void maxValue(double v, bool skipSignal);
    void maxValue(double v) { maxValue(v, false); }
    double minValue() const;
    void minValue(double v, bool skipSignal);
    void minValue(double v) { minValue(v, false); }
    Unit unit() const;
    void unit(Unit u, bool skipSignal);
    void unit(Unit u) { unit(u, false); }

    double criticalHigh() const;
    void criticalHigh(double v, bool skipSignal);
    void criticalHigh(double v) { criticalHigh(v, false); }
    double criticalLow() const;
    void criticalLow(double v, bool skipSignal);
    void criticalLow(double v) { criticalLow(v, false); }
    bool criticalAlarmHigh() const;
    void criticalAlarmHigh(bool v, bool skipSignal);
    void criticalAlarmHigh(bool v) { criticalAlarmHigh(v, false); }
    bool criticalAlarmLow() const;
    void criticalAlarmLow(bool v, bool skipSignal);
    void criticalAlarmLow(bool v) { criticalAlarmLow(v, false); }

    double warningHigh() const;
    void warningHigh(double v, bool skipSignal);
    void warningHigh(double v) { warningHigh(v, false); }
    double warningLow() const;
    void warningLow(double v, bool skipSignal);
    void warningLow(double v) { warningLow(v, false); }
    bool warningAlarmHigh() const;
    void warningAlarmHigh(bool v, bool skipSignal);
    void warningAlarmHigh(bool v) { warningAlarmHigh(v, false); }
    bool warningAlarmLow() const;
    void warningAlarmLow(bool v, bool skipSignal);
    void warningAlarmLow(bool v) { warningAlarmLow(v, false); }

    // Sets the four alarms from the value and thresholds (inclusive
    // comparisons on their 8-bit values) and sends the asserted or
    // deasserted signal of each alarm that changed, with the value.
    void evaluateThresholds();

  private:
    dbus::Object object_;
    dbus::Interface& value_;
    dbus::Interface& critical_;
    dbus::Interface& warning_;
    dbus::HostedProperty<double> valueProp_, maxValue_, minValue_;
    dbus::HostedProperty<std::string> unit_;
    dbus::HostedProperty<double> criticalHigh_, criticalLow_;
    dbus::HostedProperty<bool> criticalAlarmHigh_, criticalAlarmLow_;
    dbus::HostedProperty<double> warningHigh_, warningLow_;
    dbus::HostedProperty<bool> warningAlarmHigh_, warningAlarmLow_;
};

} // namespace dravik::nvme
