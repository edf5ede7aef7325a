#include "nvme_ssd.hpp"

#include <array>
#include <cmath>
#include <utility>

namespace dravik::nvme
{

namespace
{

constexpr std::string_view unitPrefix = "xyz.openbmc_project.Sensor.Value.Unit.";
constexpr std::array<std::string_view, 11> unitNames = {
    "Amperes",   "CFM",     "DegreesC", "Joules", "Meters", "Percent",
    "PercentRH", "Pascals", "RPMS",     "Volts",  "Watts"};

constexpr const char* invalidArgument = "xyz.openbmc_project.Common.Error.InvalidArgument";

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
    text += i < unitNames.size() ? unitNames[i] : unitNames[0];
    return text;
}

std::optional<Unit> unitFromText(std::string_view text)
{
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
    int32_t whole = 0;
    if (fitsInt32(value))
        whole = static_cast<int32_t>(value);
    else if (value > 0)
        whole = INT32_MAX;
    else if (value < 0)
        whole = INT32_MIN;
    return static_cast<int8_t>(static_cast<uint8_t>(static_cast<uint32_t>(whole) & 0xff));
}

NvmeSSD::NvmeSSD(dbus::Bus& bus, std::string path) :
    bus(bus), object_(bus, std::move(path)), value_(object_.add(sensorValueInterface)),
    critical_(object_.add(criticalInterface)), warning_(object_.add(warningInterface))
{
    value_.writableProperty<double>("Value", 0.0, refuseUnconvertible)
        .writableProperty<double>("MaxValue", 0.0)
        .writableProperty<double>("MinValue", 0.0)
        .writableProperty<std::string>("Unit", unitText(Unit::DegreesC), refuseUnknownUnit);
    critical_.writableProperty<double>("CriticalHigh", 0.0, refuseUnconvertible)
        .writableProperty<double>("CriticalLow", 0.0, refuseUnconvertible)
        .writableProperty<bool>("CriticalAlarmHigh", false)
        .writableProperty<bool>("CriticalAlarmLow", false)
        .signal("CriticalHighAlarmAsserted", "d")
        .signal("CriticalHighAlarmDeasserted", "d")
        .signal("CriticalLowAlarmAsserted", "d")
        .signal("CriticalLowAlarmDeasserted", "d");
    warning_.writableProperty<double>("WarningHigh", 0.0, refuseUnconvertible)
        .writableProperty<double>("WarningLow", 0.0, refuseUnconvertible)
        .writableProperty<bool>("WarningAlarmHigh", false)
        .writableProperty<bool>("WarningAlarmLow", false)
        .signal("WarningHighAlarmAsserted", "d")
        .signal("WarningHighAlarmDeasserted", "d")
        .signal("WarningLowAlarmAsserted", "d")
        .signal("WarningLowAlarmDeasserted", "d");
    object_.publish();
}

// clang-format off
double NvmeSSD::value() const { return value_.get<double>("Value"); }
void NvmeSSD::value(double v, bool skip) { value_.set("Value", v, !skip); }
double NvmeSSD::maxValue() const { return value_.get<double>("MaxValue"); }
void NvmeSSD::maxValue(double v, bool skip) { value_.set("MaxValue", v, !skip); }
double NvmeSSD::minValue() const { return value_.get<double>("MinValue"); }
void NvmeSSD::minValue(double v, bool skip) { value_.set("MinValue", v, !skip); }

double NvmeSSD::criticalHigh() const { return critical_.get<double>("CriticalHigh"); }
void NvmeSSD::criticalHigh(double v, bool skip) { critical_.set("CriticalHigh", v, !skip); }
double NvmeSSD::criticalLow() const { return critical_.get<double>("CriticalLow"); }
void NvmeSSD::criticalLow(double v, bool skip) { critical_.set("CriticalLow", v, !skip); }
bool NvmeSSD::criticalAlarmHigh() const { return critical_.get<bool>("CriticalAlarmHigh"); }
void NvmeSSD::criticalAlarmHigh(bool v, bool skip) { critical_.set("CriticalAlarmHigh", v, !skip); }
bool NvmeSSD::criticalAlarmLow() const { return critical_.get<bool>("CriticalAlarmLow"); }
void NvmeSSD::criticalAlarmLow(bool v, bool skip) { critical_.set("CriticalAlarmLow", v, !skip); }

double NvmeSSD::warningHigh() const { return warning_.get<double>("WarningHigh"); }
void NvmeSSD::warningHigh(double v, bool skip) { warning_.set("WarningHigh", v, !skip); }
double NvmeSSD::warningLow() const { return warning_.get<double>("WarningLow"); }
void NvmeSSD::warningLow(double v, bool skip) { warning_.set("WarningLow", v, !skip); }
bool NvmeSSD::warningAlarmHigh() const { return warning_.get<bool>("WarningAlarmHigh"); }
void NvmeSSD::warningAlarmHigh(bool v, bool skip) { warning_.set("WarningAlarmHigh", v, !skip); }
bool NvmeSSD::warningAlarmLow() const { return warning_.get<bool>("WarningAlarmLow"); }
void NvmeSSD::warningAlarmLow(bool v, bool skip) { warning_.set("WarningAlarmLow", v, !skip); }
// clang-format on

Unit NvmeSSD::unit() const
{
    return unitFromText(value_.get<std::string>("Unit")).value_or(Unit::DegreesC);
}

void NvmeSSD::unit(Unit u, bool skip)
{
    value_.set("Unit", unitText(u), !skip);
}

void NvmeSSD::evaluateThresholds()
{
    const int8_t v = toInt8(value());
    const int8_t ch = toInt8(criticalHigh());
    const int8_t cl = toInt8(criticalLow());
    const int8_t wh = toInt8(warningHigh());
    const int8_t wl = toInt8(warningLow());

    const bool newCH = v >= ch;
    const bool newCL = v <= cl;
    const bool newWH = v >= wh;
    const bool newWL = v <= wl;

    const bool oldCL = criticalAlarmLow();
    const bool oldCH = criticalAlarmHigh();
    const bool oldWL = warningAlarmLow();
    const bool oldWH = warningAlarmHigh();

    criticalAlarmHigh(newCH);
    criticalAlarmLow(newCL);
    warningAlarmHigh(newWH);
    warningAlarmLow(newWL);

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
