// The six sensor tables: one reader, one root each.

#include "names.hpp"
#include "table_getter.hpp"
#include <vantic.h>

using namespace vantic;

namespace
{

// Column order of the read; each name's position equals its SensorColumn value, and the
// static_assert below ties the two lengths together.
constexpr const char* sensorNames[] = {
    "Name",        "CriticalAlarmHigh", "CriticalAlarmLow", "CriticalHigh",
    "CriticalLow", "WarningAlarmHigh",  "WarningAlarmLow",  "WarningHigh",
    "WarningLow",  "MaxValue",          "MinValue",         "Unit",
    "Value"};
enum SensorColumn
{
    sensorName,
    criticalAlarmHigh,
    criticalAlarmLow,
    criticalHigh,
    criticalLow,
    warningAlarmHigh,
    warningAlarmLow,
    warningHigh,
    warningLow,
    maxValue,
    minValue,
    unit,
    value,
    sensorColumns
};
static_assert(std::size(sensorNames) == sensorColumns);

// One threshold group; a sensor without its alarm-high property has none.
void fillGroup(const TextRow& t, int alarmHigh, int32_t& high, int32_t& low, char*& highText,
               char*& lowText)
{
    // The alarm-high text decides the whole group; without it the two numbers keep the zero of the
    // calloc'd record and both threshold texts get the missing-value text.
    if (t[alarmHigh])
    {
        // Offsets +1 to +3 reach alarm-low, high and low; the static_asserts after the namespace
        // keep the name list in that layout.
        high = numberField(t[alarmHigh]);
        low = numberField(t[alarmHigh + 1]);
        highText = textField(t[alarmHigh + 2]);
        lowText = textField(t[alarmHigh + 3]);
    }
    else
    {
        highText = textField(std::nullopt);
        lowText = textField(std::nullopt);
    }
}

void fillSensor(BmcSensorEntry& r, const TextRow& t)
{
    r.name = textField(t[sensorName]);
    r.value = textField(t[value]);
    fillGroup(t, criticalAlarmHigh, r.criticalAlarmHigh, r.criticalAlarmLow, r.criticalHigh,
              r.criticalLow);
    fillGroup(t, warningAlarmHigh, r.warningAlarmHigh, r.warningAlarmLow, r.warningHigh,
              r.warningLow);
    r.minValue = textField(t[minValue]);
    r.maxValue = textField(t[maxValue]);
    // The unit keeps only what follows its last dot, so "a.b.Volts" gives "Volts"; no dot or no
    // unit gives "unknown".
    r.unit = copyTextOrThrow(unitText(t[unit]));
}

// All six sensor getters read objects carrying the sensor value interface and differ only in root.
int sensorTable(BmcSensorEntry** rows, int* count, const char* root)
{
    return getCommonSensorTableInfo(rows, count, root, names::sensorValueInterface);
}

} // namespace

// Each group's four properties follow its alarm-high in the name list.
static_assert(criticalAlarmLow == criticalAlarmHigh + 1 && criticalLow == criticalAlarmHigh + 3);
static_assert(warningAlarmLow == warningAlarmHigh + 1 && warningLow == warningAlarmHigh + 3);

extern "C" BMC_EXPORT void freeBmcSensorEntry(BmcSensorEntry* row)
{
    // Null fields are passed to free, which ignores them; the alarm numbers hold no memory.
    if (row)
        releaseTexts(row->name, row->value, row->criticalHigh, row->criticalLow, row->warningHigh,
                     row->warningLow, row->minValue, row->maxValue, row->unit);
}

extern "C" BMC_EXPORT int getCommonSensorTableInfo(BmcSensorEntry** rows, int* count,
                                                   const char* root, const char* interface)
{
    if (!root || !interface)
        return resultBusFailure;
    // readRecords adds the row count to *count rather than setting it, so the caller starts it at
    // zero; each row is released with freeBmcSensorEntry and the array with free.
    return readRecords({root, interface, sensorNames}, rows, count, fillSensor, freeBmcSensorEntry);
}

extern "C" BMC_EXPORT int getTempTableInfo(BmcSensorEntry** rows, int* count)
{
    return sensorTable(rows, count, names::temperatureSensors);
}

extern "C" BMC_EXPORT int getFanTableInfo(BmcSensorEntry** rows, int* count)
{
    return sensorTable(rows, count, names::fanTachSensors);
}

extern "C" BMC_EXPORT int getVoltageTableInfo(BmcSensorEntry** rows, int* count)
{
    return sensorTable(rows, count, names::voltageSensors);
}

extern "C" BMC_EXPORT int getCurrentTableInfo(BmcSensorEntry** rows, int* count)
{
    return sensorTable(rows, count, names::currentSensors);
}

extern "C" BMC_EXPORT int getPowerTableInfo(BmcSensorEntry** rows, int* count)
{
    return sensorTable(rows, count, names::powerSensors);
}

extern "C" BMC_EXPORT int getPwmTableInfo(BmcSensorEntry** rows, int* count)
{
    return sensorTable(rows, count, names::fanPwmSensors);
}
