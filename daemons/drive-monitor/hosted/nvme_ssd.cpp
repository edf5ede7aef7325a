/*
 * Publishes a sensor on D-Bus with value, critical and warning interfaces, and raises its alarms
 * from the stored numbers. Getters and setters forward to properties, and a true skip flag sets a
 * value without signalling. Value and the four thresholds reject NaN or values outside int32, and
 * Unit rejects text unitFromText can't map. evaluateThresholds narrows the value and thresholds
 * with toInt8, rewrites all four alarm properties, then signals each alarm whose state changed.
 */
#include <dravik/nvme_ssd.hpp>

#include <array>
#include <cmath>
#include <utility>

namespace dravik::nvme
{

namespace
{

constexpr std::string_view unitPrefix = "xyz.openbmc_project.Sensor.Value.Unit.";
// The order must match the Unit enumerators: unitText indexes by the enum value and unitFromText
// casts the index back.
constexpr std::array<std::string_view, 11> unitNames = {
    "Amperes",   "CFM",     "DegreesC", "Joules", "Meters", "Percent",
    "PercentRH", "Pascals", "RPMS",     "Volts",  "Watts"};

constexpr const char* invalidArgument = "xyz.openbmc_project.Common.Error.InvalidArgument";

// The upper bound is exclusive because 2147483648.0 is INT32_MAX + 1, so any value that passes
// converts to int32 without undefined behaviour.
bool fitsInt32(double v)
{
    // False for NaN as well.
    return v >= -2147483648.0 && v < 2147483648.0;
}

// Values that the alarms are computed from must convert to an integer.
void refuseUnconvertible(const double& v)
{
    if (!fitsInt32(v))
        throw dbus::Error(invalidArgument, "value is not a number in the 32-bit range");
}

void refuseUnknownUnit(const std::string& text)
{
    if (!unitFromText(text))
        throw dbus::Error(invalidArgument, "unknown unit " + text);
}

} // namespace

std::string unitText(Unit unit)
{
    auto i = static_cast<std::size_t>(unit);
    std::string text(unitPrefix);
    // An enum value past the table falls back to the first name, Amperes.
    text += i < unitNames.size() ? unitNames[i] : unitNames[0];
    return text;
}

std::optional<Unit> unitFromText(std::string_view text)
{
    // Example: the prefix followed by Volts maps to the enumerator at index 9. A bare Volts or an
    // unlisted suffix gives nullopt.
    if (!text.starts_with(unitPrefix))
        return std::nullopt;
    text.remove_prefix(unitPrefix.size());
    for (std::size_t i = 0; i < unitNames.size(); ++i)
        if (unitNames[i] == text)
            return static_cast<Unit>(i);
    return std::nullopt;
}

int8_t toInt8(double value)
{
    // Truncates toward zero, saturating out-of-range values to INT32_MAX or INT32_MIN and NaN to
    // 0, then keeps the low byte as two's complement. Examples: 200.7 gives 200, then 0xc8, then
    // -56; -129 gives 127; 256 gives 0; 1e30 gives low byte 0xff, so -1; -1e30 gives 0.
    int32_t whole = 0;
    if (fitsInt32(value))
        whole = static_cast<int32_t>(value);
    else if (value > 0)
        whole = INT32_MAX;
    else if (value < 0)
        whole = INT32_MIN;
    return static_cast<int8_t>(static_cast<uint8_t>(static_cast<uint32_t>(whole) & 0xff));
}

// Every interface and property is added before publish runs, so the object appears complete.
// MaxValue, MinValue and the alarm flags take no validator.
NvmeSSD::NvmeSSD(dbus::Bus& bus, std::string path) :
    object_(bus, std::move(path)), value_(object_.add(sensorValueInterface)),
    critical_(object_.add(criticalInterface)), warning_(object_.add(warningInterface)),
    valueProp_(value_.writableProperty<double>("Value", 0.0, refuseUnconvertible)),
    maxValue_(value_.writableProperty<double>("MaxValue", 0.0)),
    minValue_(value_.writableProperty<double>("MinValue", 0.0)),
    unit_(
        value_.writableProperty<std::string>("Unit", unitText(Unit::DegreesC), refuseUnknownUnit)),
    criticalHigh_(critical_.writableProperty<double>("CriticalHigh", 0.0, refuseUnconvertible)),
    criticalLow_(critical_.writableProperty<double>("CriticalLow", 0.0, refuseUnconvertible)),
    criticalAlarmHigh_(critical_.writableProperty<bool>("CriticalAlarmHigh", false)),
    criticalAlarmLow_(critical_.writableProperty<bool>("CriticalAlarmLow", false)),
    warningHigh_(warning_.writableProperty<double>("WarningHigh", 0.0, refuseUnconvertible)),
    warningLow_(warning_.writableProperty<double>("WarningLow", 0.0, refuseUnconvertible)),
    warningAlarmHigh_(warning_.writableProperty<bool>("WarningAlarmHigh", false)),
    warningAlarmLow_(warning_.writableProperty<bool>("WarningAlarmLow", false))
{
    // Each alarm signal carries one double, the narrowed value that evaluateThresholds compared.
    critical_.signal("CriticalHighAlarmAsserted", "d")
        .signal("CriticalHighAlarmDeasserted", "d")
        .signal("CriticalLowAlarmAsserted", "d")
        .signal("CriticalLowAlarmDeasserted", "d");
    warning_.signal("WarningHighAlarmAsserted", "d")
        .signal("WarningHighAlarmDeasserted", "d")
        .signal("WarningLowAlarmAsserted", "d")
        .signal("WarningLowAlarmDeasserted", "d");
    object_.publish();
}

// clang-format off
double NvmeSSD::value() const { return valueProp_.get(); }
void NvmeSSD::value(double v, bool skip) { valueProp_.set(v, !skip); }
double NvmeSSD::maxValue() const { return maxValue_.get(); }
void NvmeSSD::maxValue(double v, bool skip) { maxValue_.set(v, !skip); }
double NvmeSSD::minValue() const { return minValue_.get(); }
void NvmeSSD::minValue(double v, bool skip) { minValue_.set(v, !skip); }

double NvmeSSD::criticalHigh() const { return criticalHigh_.get(); }
void NvmeSSD::criticalHigh(double v, bool skip) { criticalHigh_.set(v, !skip); }
double NvmeSSD::criticalLow() const { return criticalLow_.get(); }
void NvmeSSD::criticalLow(double v, bool skip) { criticalLow_.set(v, !skip); }
bool NvmeSSD::criticalAlarmHigh() const { return criticalAlarmHigh_.get(); }
void NvmeSSD::criticalAlarmHigh(bool v, bool skip) { criticalAlarmHigh_.set(v, !skip); }
bool NvmeSSD::criticalAlarmLow() const { return criticalAlarmLow_.get(); }
void NvmeSSD::criticalAlarmLow(bool v, bool skip) { criticalAlarmLow_.set(v, !skip); }

double NvmeSSD::warningHigh() const { return warningHigh_.get(); }
void NvmeSSD::warningHigh(double v, bool skip) { warningHigh_.set(v, !skip); }
double NvmeSSD::warningLow() const { return warningLow_.get(); }
void NvmeSSD::warningLow(double v, bool skip) { warningLow_.set(v, !skip); }
bool NvmeSSD::warningAlarmHigh() const { return warningAlarmHigh_.get(); }
void NvmeSSD::warningAlarmHigh(bool v, bool skip) { warningAlarmHigh_.set(v, !skip); }
bool NvmeSSD::warningAlarmLow() const { return warningAlarmLow_.get(); }
void NvmeSSD::warningAlarmLow(bool v, bool skip) { warningAlarmLow_.set(v, !skip); }
// clang-format on

Unit NvmeSSD::unit() const
{
    // Text that unitFromText can't map reads as DegreesC.
    return unitFromText(unit_.get()).value_or(Unit::DegreesC);
}

void NvmeSSD::unit(Unit u, bool skip)
{
    unit_.set(unitText(u), !skip);
}

void NvmeSSD::evaluateThresholds()
{
    // Comparisons use the narrowed int8 values and are inclusive. Example: 85.9 narrows to 85, so
    // with warningHigh 85 newWH is true. With every number at its default 0, all four alarms are
    // true, since 0 >= 0 and 0 <= 0.
    const int8_t v = toInt8(value());
    const int8_t ch = toInt8(criticalHigh());
    const int8_t cl = toInt8(criticalLow());
    const int8_t wh = toInt8(warningHigh());
    const int8_t wl = toInt8(warningLow());

    const bool newCH = v >= ch;
    const bool newCL = v <= cl;
    const bool newWH = v >= wh;
    const bool newWL = v <= wl;

    // Old states are read before the setters overwrite them, so only real transitions produce
    // signals below.
    const bool oldCL = criticalAlarmLow();
    const bool oldCH = criticalAlarmHigh();
    const bool oldWL = warningAlarmLow();
    const bool oldWH = warningAlarmHigh();

    // All four properties are set, with signals, before any alarm signal goes out.
    criticalAlarmHigh(newCH);
    criticalAlarmLow(newCL);
    warningAlarmHigh(newWH);
    warningAlarmLow(newWL);

    // The narrowed value, e.g. 85 for 85.9, not the stored Value.
    const double arg = v;
    if (newCH != oldCH)
        critical_.emit(newCH ? "CriticalHighAlarmAsserted" : "CriticalHighAlarmDeasserted", arg);
    if (newCL != oldCL)
        critical_.emit(newCL ? "CriticalLowAlarmAsserted" : "CriticalLowAlarmDeasserted", arg);
    if (newWH != oldWH)
        warning_.emit(newWH ? "WarningHighAlarmAsserted" : "WarningHighAlarmDeasserted", arg);
    if (newWL != oldWL)
        warning_.emit(newWL ? "WarningLowAlarmAsserted" : "WarningLowAlarmDeasserted", arg);
}

} // namespace dravik::nvme
