// The hosted inventory items and temperature sensors as another process on
// the bus sees them.

#include "bus_peers.hpp"

#include <dravik/disk_item.hpp>
#include <dravik/nvme_ssd.hpp>
#include <dravik/object_managers.hpp>
#include <dravik/inventory_paths.hpp>

#include <dbus/properties.hpp>

#include <cmath>
#include <memory>
#include <optional>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace
{

using dravik::nvme::DiskItem;
using dravik::nvme::NvmeSSD;
using dravik::nvme::ObjectManagers;
using dravik::test::HostThread;
using dravik::test::SignalRecorder;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::UnorderedElementsAre;

const std::string itemPath = "/xyz/openbmc_project/inventory/system/chassis/motherboard/dravik4";
const std::string sensorPath = "/xyz/openbmc_project/sensors/temperature/nvme4";
constexpr const char* crit = "xyz.openbmc_project.Sensor.Threshold.Critical";
constexpr const char* warn = "xyz.openbmc_project.Sensor.Threshold.Warning";

// Every hosted object is created and destroyed inside host.run, on the thread that owns
// host.bus(). The test body observes them the way another process would, through signals.bus().
class Hosted : public testing::Test
{
  protected:
    void SetUp() override
    {
        // The ObjectManager roots must exist before any item or sensor is made, because the
        // InterfacesAdded and InterfacesRemoved announcements below them go out only through these
        // roots.
        host.run([&] { managers.emplace(host.bus()); });
    }
    void TearDown() override
    {
        // The item and the sensor are reset before the managers, so their removal can still be
        // announced while the roots exist.
        host.run([&] {
            item.reset();
            ssd.reset();
            managers.reset();
        });
    }

    HostThread host;
    SignalRecorder signals{host};
    // This is optional so it can be built inside host.run in SetUp, and torn down last in
    // TearDown.
    std::optional<ObjectManagers> managers;
    std::unique_ptr<DiskItem> item;
    std::unique_ptr<NvmeSSD> ssd;
};

// Construction announces defaults of not present and an empty pretty name. A setter signals only a
// real change, a skipSignal setter stores without signalling, and destruction announces the
// removal.
TEST_F(Hosted, DiskItemAnnouncesItselfAndOnlyChanges)
{
    host.run([&] { item = std::make_unique<DiskItem>(host.bus(), itemPath); });
    EXPECT_THAT(signals.collect(),
                ElementsAre("/xyz/openbmc_project/inventory "
                            "org.freedesktop.DBus.ObjectManager.InterfacesAdded " +
                            itemPath +
                            " xyz.openbmc_project.Inventory.Item{ "
                            "PrettyName=\"\" Present=false }"));

    // Each expected PropertiesChanged is this prefix followed by the one changed property.
    const std::string changed = itemPath + " org.freedesktop.DBus.Properties.PropertiesChanged "
                                           "xyz.openbmc_project.Inventory.Item ";
    host.run([&] {
        item->present(true);
        item->prettyName("NVME");
    });
    // Each setter sends its own signal, in call order.
    EXPECT_THAT(signals.collect(),
                ElementsAre(changed + "Present=true", changed + "PrettyName=\"NVME\""));

    // Writing the same values again sends nothing, because nothing changed.
    host.run([&] {
        item->present(true);
        item->prettyName("NVME");
    });
    EXPECT_THAT(signals.collect(), IsEmpty());

    // Without the signal the value is still stored.
    host.run([&] { item->prettyName("SAS/SATA", true); });
    EXPECT_THAT(signals.collect(), IsEmpty());
    // The value is read back from the client connection, which shows the silent write did reach
    // the hosted property.
    EXPECT_EQ(dbus::getProperty<std::string>(signals.bus(), host.uniqueName(), itemPath,
                                             "xyz.openbmc_project.Inventory.Item", "PrettyName"),
              "SAS/SATA");

    // The reset happens on the host thread, and the removal is announced from the inventory root.
    host.run([&] { item.reset(); });
    EXPECT_THAT(signals.collect(), ElementsAre("/xyz/openbmc_project/inventory "
                                               "org.freedesktop.DBus.ObjectManager."
                                               "InterfacesRemoved " +
                                               itemPath + " xyz.openbmc_project.Inventory.Item"));
}

// Checks that a sensor shows all three of its interfaces under the sensors root, and nothing under
// the inventory root. Unset lows read 0 and alarms read false.
TEST_F(Hosted, SensorIsCompleteInGetManagedObjects)
{
    host.run([&] {
        ssd = std::make_unique<NvmeSSD>(host.bus(), sensorPath);
        ssd->unit(dravik::nvme::Unit::DegreesC);
        ssd->value(35);
        ssd->maxValue(127);
        ssd->minValue(-128);
        ssd->criticalHigh(80);
        ssd->warningHigh(70);
    });
    // This drains the setup announcements; only the method replies are checked below.
    signals.collect();

    using Props = std::vector<std::pair<std::string, dravik::test::Value>>;
    using Managed =
        std::vector<std::pair<dbus::ObjectPath, std::vector<std::pair<std::string, Props>>>>;
    // Managed mirrors the reply type: paths mapped to interfaces, each mapped to name/value pairs.
    auto reply =
        signals.bus().callMethod(host.uniqueName(), dravik::nvme::sensorsRoot,
                                 "org.freedesktop.DBus.ObjectManager", "GetManagedObjects");
    auto objects = reply.read<Managed>();
    ASSERT_EQ(objects.size(), 1u);
    EXPECT_EQ(objects[0].first.str, sensorPath);
    std::vector<std::string> text;
    for (auto& [iface, props] : objects[0].second)
    {
        // Standard org.freedesktop.DBus.* interfaces are skipped if listed, so only the sensor's
        // own interfaces are compared.
        if (iface.starts_with("org.freedesktop.DBus."))
            continue;
        std::string t = iface;
        for (auto& [name, v] : props)
            t += " " + name + "=" + dravik::test::render(v);
        text.push_back(t);
    }
    // sd-bus lists the interfaces in an order of its own.
    EXPECT_THAT(text, UnorderedElementsAre(
                          "xyz.openbmc_project.Sensor.Value Value=35 "
                          "MaxValue=127 MinValue=-128 "
                          "Unit=\"xyz.openbmc_project.Sensor.Value.Unit."
                          "DegreesC\"",
                          std::string(crit) + " CriticalHigh=80 CriticalLow=0 "
                                              "CriticalAlarmHigh=false CriticalAlarmLow=false",
                          std::string(warn) + " WarningHigh=70 WarningLow=0 "
                                              "WarningAlarmHigh=false WarningAlarmLow=false"));

    // The inventory root has nothing of the sensor.
    auto inventory = signals.bus()
                         .callMethod(host.uniqueName(), dravik::nvme::inventoryRoot,
                                     "org.freedesktop.DBus.ObjectManager", "GetManagedObjects")
                         .read<Managed>();
    // The sensor path lies outside the inventory root, so that manager reports no objects.
    EXPECT_THAT(inventory, IsEmpty());
}

// Each step sets the value and runs the evaluation; the signals that follow
// are the alarm property changes, then the asserted/deasserted signals.
TEST_F(Hosted, AlarmsFollowInclusiveThresholds)
{
    // The thresholds give a critical band of 5..75 and a warning band of 10..70.
    host.run([&] {
        ssd = std::make_unique<NvmeSSD>(host.bus(), sensorPath);
        ssd->criticalHigh(75);
        ssd->criticalLow(5);
        ssd->warningHigh(70);
        ssd->warningLow(10);
    });
    signals.collect();

    // The value is written with skipSignal true, so each step's collected signals come only from
    // evaluateThresholds.
    auto step = [&](double value) {
        host.run([&] {
            ssd->value(value, true);
            ssd->evaluateThresholds();
        });
        return signals.collect();
    };
    // prop renders an alarm PropertiesChanged; sig renders an alarm signal whose argument is the
    // compared value.
    auto prop = [&](const char* iface, const std::string& what) {
        return sensorPath + " org.freedesktop.DBus.Properties.PropertiesChanged " + iface + " " +
               what;
    };
    auto sig = [&](const char* iface, const std::string& what) {
        return sensorPath + " " + iface + "." + what;
    };

    // 80 is at least 75 and at least 70, so both highs assert. Property changes come before the
    // signals, and critical comes before warning.
    EXPECT_THAT(step(80), ElementsAre(prop(crit, "CriticalAlarmHigh=true"),
                                      prop(warn, "WarningAlarmHigh=true"),
                                      sig(crit, "CriticalHighAlarmAsserted 80"),
                                      sig(warn, "WarningHighAlarmAsserted 80")));
    // Alarms are edge-triggered: the same value again changes no alarm and sends nothing.
    EXPECT_THAT(step(80), IsEmpty());
    // 60 is below both highs but above both lows (10 and 5), so only the highs deassert.
    EXPECT_THAT(step(60), ElementsAre(prop(crit, "CriticalAlarmHigh=false"),
                                      prop(warn, "WarningAlarmHigh=false"),
                                      sig(crit, "CriticalHighAlarmDeasserted 60"),
                                      sig(warn, "WarningHighAlarmDeasserted 60")));
    // Equal to a threshold counts as crossing it, high and low.
    EXPECT_THAT(step(70), ElementsAre(prop(warn, "WarningAlarmHigh=true"),
                                      sig(warn, "WarningHighAlarmAsserted 70")));
    // 10 is below 70 and equal to the warning low, so that low asserts. The critical low of 5 is
    // not reached.
    EXPECT_THAT(step(10), ElementsAre(prop(warn, "WarningAlarmHigh=false"),
                                      prop(warn, "WarningAlarmLow=true"),
                                      sig(warn, "WarningHighAlarmDeasserted 10"),
                                      sig(warn, "WarningLowAlarmAsserted 10")));
    // 5 equals the critical low. The warning low is already asserted, so warning sends nothing.
    EXPECT_THAT(step(5), ElementsAre(prop(crit, "CriticalAlarmLow=true"),
                                     sig(crit, "CriticalLowAlarmAsserted 5")));
    // Fractions are dropped: 75.9 compares as 75.
    EXPECT_THAT(
        step(75.9),
        ElementsAre(
            prop(crit, "CriticalAlarmHigh=true"), prop(crit, "CriticalAlarmLow=false"),
            prop(warn, "WarningAlarmHigh=true"), prop(warn, "WarningAlarmLow=false"),
            sig(crit, "CriticalHighAlarmAsserted 75"), sig(crit, "CriticalLowAlarmDeasserted 75"),
            sig(warn, "WarningHighAlarmAsserted 75"), sig(warn, "WarningLowAlarmDeasserted 75")));
}

// No thresholds are set, so all are 0. A value of -127 is at most 0, so both lows assert; it is
// below 0, so neither high does.
TEST_F(Hosted, NoReadingWithZeroThresholdsAssertsBothLows)
{
    host.run([&] {
        ssd = std::make_unique<NvmeSSD>(host.bus(), sensorPath);
        ssd->value(-127);
        ssd->evaluateThresholds();
    });
    auto seen = signals.collect();
    // Only the last two entries, the alarm signals, are compared exactly.
    ASSERT_GE(seen.size(), 4u);
    EXPECT_THAT(std::vector(seen.end() - 2, seen.end()),
                ElementsAre(sensorPath + " " + crit + ".CriticalLowAlarmAsserted -127",
                            sensorPath + " " + warn + ".WarningLowAlarmAsserted -127"));
    host.run([&] {
        EXPECT_FALSE(ssd->criticalAlarmHigh());
        EXPECT_FALSE(ssd->warningAlarmHigh());
        EXPECT_TRUE(ssd->criticalAlarmLow());
        EXPECT_TRUE(ssd->warningAlarmLow());
    });
}

TEST_F(Hosted, WritesFromOutsideAreCheckedBeforeUse)
{
    host.run([&] { ssd = std::make_unique<NvmeSSD>(host.bus(), sensorPath); });
    signals.collect();
    auto& client = signals.bus();
    const std::string& svc = host.uniqueName();

    // None of these values is accepted for CriticalHigh; each is refused with InvalidArgument.
    for (double bad : {std::nan(""), 1e300, -3e9, double(INFINITY)})
    {
        try
        {
            dbus::setProperty(client, svc, sensorPath, crit, "CriticalHigh", bad);
            ADD_FAILURE() << "accepted " << bad;
        }
        catch (const dbus::Error& e)
        {
            EXPECT_EQ(e.name(), "xyz.openbmc_project.Common.Error.InvalidArgument");
        }
    }
    // Kelvin is not a known unit, so the write fails.
    EXPECT_THROW(dbus::setProperty(client, svc, sensorPath, "xyz.openbmc_project.Sensor.Value",
                                   "Unit", std::string("Kelvin")),
                 dbus::Error);
    // Refused writes send no PropertiesChanged.
    EXPECT_THAT(signals.collect(), IsEmpty());

    // A value in range is stored, announced, and wraps to 8 bits when
    // compared: 300 is 44, so 44 reaches the critical high threshold.
    dbus::setProperty(client, svc, sensorPath, crit, "CriticalHigh", 300.5);
    // skipSignal keeps the value change out of the collected signals, so the CriticalHigh write's
    // signal comes first.
    host.run([&] {
        ssd->value(44, true);
        ssd->evaluateThresholds();
    });
    auto seen = signals.collect();
    EXPECT_THAT(seen, testing::Contains(sensorPath + " " + crit + ".CriticalHighAlarmAsserted 44"));
    // The stored and announced value stays 300.5; only the comparison uses the wrapped byte.
    EXPECT_EQ(seen.front(), sensorPath + " org.freedesktop.DBus.Properties.PropertiesChanged " +
                                crit + " CriticalHigh=300.5");
}

// Value 35 against default thresholds of 0 asserts both highs (35 ≥ 0). A sensor recreated at the
// same path must start with those alarms false again.
TEST_F(Hosted, RemovedSensorComesBackAnew)
{
    host.run([&] {
        ssd = std::make_unique<NvmeSSD>(host.bus(), sensorPath);
        ssd->value(35);
        ssd->evaluateThresholds();
    });
    signals.collect();
    host.run([&] { ssd.reset(); });
    auto removed = signals.collect();
    // A single InterfacesRemoved carries every interface of the sensor.
    ASSERT_EQ(removed.size(), 1u);
    EXPECT_THAT(removed[0], testing::StartsWith("/xyz/openbmc_project/sensors "
                                                "org.freedesktop.DBus.ObjectManager."
                                                "InterfacesRemoved " +
                                                sensorPath + " "));
    for (const char* iface : {"xyz.openbmc_project.Sensor.Value", crit, warn})
        EXPECT_THAT(removed[0], testing::HasSubstr(iface));
    // Once removed, the object no longer answers property reads.
    EXPECT_THROW(dbus::getProperty<double>(signals.bus(), host.uniqueName(), sensorPath,
                                           "xyz.openbmc_project.Sensor.Value", "Value"),
                 dbus::Error);

    host.run([&] { ssd = std::make_unique<NvmeSSD>(host.bus(), sensorPath); });
    auto seen = signals.collect();
    // The new object's interfaces and their initial values arrive in one InterfacesAdded.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_THAT(seen[0], testing::HasSubstr("InterfacesAdded " + sensorPath));
    EXPECT_THAT(seen[0], testing::HasSubstr("CriticalAlarmHigh=false"));
    EXPECT_THAT(seen[0], testing::HasSubstr("WarningAlarmHigh=false"));
}

} // namespace
