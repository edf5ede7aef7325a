/*
 * Maps each table's columns to fields of its row record. Element i answers column i+1: num entries
 * are int32 fields sent as INTEGER, and txt entries are char* fields sent as OCTET STRING. Each
 * array's length is that table's column count, because the handlers wrap the arrays in spans.
 * Inserting, removing or reordering an entry renumbers every later column.
 */
#pragma once

// Each table's columns, in column order.

#include "column_map.hpp"

#include <vantic.h>

namespace fenwra::columns
{

using C = CpuInfoEntry;
// 16 columns. Column 1 is the index that loadRows sets to 1..n, so it equals the row's table
// index; the same holds for column 1 of every map below.
inline constexpr Column<C> cpu[] = {
    num(&C::index),       txt(&C::name),         txt(&C::manufacturer), txt(&C::version),
    txt(&C::partNumber),  txt(&C::serialNumber), txt(&C::architecture), num(&C::curSpeedMhz),
    num(&C::maxSpeedMhz), num(&C::coreCount),    num(&C::threadCount),  num(&C::l1CacheKiB),
    num(&C::l1CacheKiB2), num(&C::l2CacheKiB),   num(&C::l3CacheKiB),   num(&C::present),
};

using M = MemInfoEntry;
// 14 columns; text first, then four numbers from maxSpeedMhz to present.
inline constexpr Column<M> memory[] = {
    num(&M::index),         txt(&M::name),       txt(&M::manufacturer), txt(&M::partNumber),
    txt(&M::serialNumber),  txt(&M::memoryType), txt(&M::formFactor),   txt(&M::bankLocator),
    txt(&M::deviceLocator), txt(&M::ecc),        num(&M::maxSpeedMhz),  num(&M::sizeKB),
    num(&M::dataWidth),     num(&M::present),
};

using P = PcieInfoEntry;
// 5 columns; present comes second here, unlike the other inventory tables.
inline constexpr Column<P> pcie[] = {
    num(&P::index),        num(&P::present),      txt(&P::prettyName),
    txt(&P::manufacturer), txt(&P::locationCode),
};

using H = HddInfoEntry;
// 13 columns.
inline constexpr Column<H> hdd[] = {
    num(&H::index),        txt(&H::name),         txt(&H::manufacturer), txt(&H::model),
    txt(&H::serialNumber), txt(&H::mediaType),    txt(&H::protocol),     txt(&H::revision),
    txt(&H::diskUsage),    txt(&H::capableSpeed), num(&H::temperature),  num(&H::capacityGiB),
    num(&H::present),
};

using S = PsuInfoEntry;
// 7 columns, all text after the index.
inline constexpr Column<S> psu[] = {
    num(&S::index),        txt(&S::name),       txt(&S::manufacturer),    txt(&S::partNumber),
    txt(&S::serialNumber), txt(&S::ratedPower), txt(&S::firmwareVersion),
};

using N = BmcNetworkInfoEntry;
// 9 columns; reserved holds column 3 so that the later columns keep their numbers.
inline constexpr Column<N> network[] = {
    num(&N::index),      txt(&N::interfaceName), num(&N::reserved),
    txt(&N::macAddress), num(&N::nicEnabled),    num(&N::addressOrigin),
    txt(&N::ipAddress),  txt(&N::netmask),       txt(&N::defaultGateway),
};

using A = adapter_entry;
// 7 columns.
inline constexpr Column<A> adapter[] = {
    num(&A::index),    txt(&A::name),        txt(&A::manufacturer), txt(&A::model),
    txt(&A::subModel), txt(&A::networkTech), num(&A::portNum),
};

using T = port_entry;
// Must equal the position of lldpEnabled in port (element 7, column 8). Both LLDP SET routines
// compare colnum against this constant, so moving that field requires updating it.
inline constexpr int lldpColumn = 8;
inline constexpr Column<T> port[] = {
    num(&T::index),   txt(&T::name),     txt(&T::adapterName),  txt(&T::macAddress),
    txt(&T::rootBdf), txt(&T::portType), num(&T::maxSpeedGbps), num(&T::lldpEnabled),
    num(&T::phyLink), txt(&T::dropRate),
};

using R = raid_hdd_entry;
// 5 columns.
inline constexpr Column<R> raidHdd[] = {
    num(&R::index), txt(&R::raidLevel), txt(&R::state), txt(&R::driveText), txt(&R::controllerName),
};

using K = RaidControllerEntry;
// 18 columns; only the last two are numbers.
inline constexpr Column<K> raidController[] = {
    num(&K::index),          txt(&K::name),        txt(&K::text2),       txt(&K::conf1),
    txt(&K::conf2),          txt(&K::conf3),       txt(&K::conf4),       txt(&K::text7),
    txt(&K::text8),          txt(&K::pciVendorId), txt(&K::pciDeviceId), txt(&K::pciSubVendorId),
    txt(&K::pciSubsystemId), txt(&K::interfaces),  txt(&K::raidLevels),  txt(&K::hostInterface),
    num(&K::number16),       num(&K::number17),
};

using B = BmcSensorEntry;
// 14 columns. Alarm flags are numbers, while thresholds, readings and the unit are text.
inline constexpr Column<B> sensor[] = {
    num(&B::index),
    txt(&B::name),
    txt(&B::value),
    num(&B::criticalAlarmHigh),
    num(&B::criticalAlarmLow),
    txt(&B::criticalHigh),
    txt(&B::criticalLow),
    num(&B::warningAlarmHigh),
    num(&B::warningAlarmLow),
    txt(&B::warningHigh),
    txt(&B::warningLow),
    txt(&B::minValue),
    txt(&B::maxValue),
    txt(&B::unit),
};

using G = GpuInfoEntry;
// 9 columns; the last four are numbers.
inline constexpr Column<G> gpu[] = {
    num(&G::index),       txt(&G::cardName),     txt(&G::manufacturer),
    txt(&G::partNumber),  txt(&G::serialNumber), num(&G::totalMemory),
    num(&G::temperature), num(&G::fanLevel),     num(&G::currentPower),
};

} // namespace fenwra::columns
