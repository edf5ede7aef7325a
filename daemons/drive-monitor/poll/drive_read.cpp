/*
 * Reads drive slots and NVMe drives over SMBus and turns their bytes into text. Each reader opens
 * the bus. On a failed transfer it logs once per bus, closes the bus and gives up. A full success
 * closes the bus and clears that bus's log flag, so the next failure is logged again.
 * readCpldSlotState also waits two seconds after a failure.
 */
#include <dravik/drive_read.hpp>

#include <bmc/journal.hpp>

#include <array>
#include <chrono>
#include <source_location>

namespace dravik::nvme
{

namespace
{

constexpr uint8_t cpldBaseAddress = 0x68;
constexpr uint8_t cpldSlotCountRegister = 0x11;
constexpr uint8_t cpldSlotStateRegister = 0x20;
constexpr uint8_t nvmeMiAddress = 0x6A;
constexpr uint8_t vpdAddress = 0x53;
constexpr uint8_t statusCommand = 0x00;
constexpr uint8_t identifyCommand = 0x08;
constexpr uint8_t modelCommand = 0x2E;
constexpr std::chrono::milliseconds cpldRetryWait{2000};

// Logs once per bus until the bus reads again.
void logBusError(BusErrorLogged& logged, int bus, const char* message,
                 std::source_location where = std::source_location::current())
{
    // Because current() is evaluated at the caller, the journal gets the caller's location, and
    // the fail lambdas pass on the line that called them.
    bool& flag = logged[bus];
    if (flag)
        return;
    journal::error(message, {}, where);
    flag = true;
}

} // namespace

std::string byteToHex(uint8_t byte)
{
    // Gives lower-case hex with no leading zero: 0x0A gives "a", 0x86 gives "86" and 0xFF gives
    // "ff".
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    if (byte >= 0x10)
        text += digits[byte >> 4];
    text += digits[byte & 0x0F];
    return text;
}

std::string vendorName(const std::string& idText)
{
    static const std::array<std::pair<const char*, const char*>, 2> vendorNames = {{
        {"80 86", "Intel"},
        {"14 4d", "Samsung"},
    }};
    // Unknown IDs pass through as their "xx yy" text.
    for (const auto& [id, name] : vendorNames)
        if (idText == id)
            return name;
    return idText;
}

std::string printableText(const uint8_t* bytes, std::size_t length)
{
    std::string text;
    // Keeps only bytes 0x21 to 0x7E, so spaces, padding and control bytes are dropped: "AB C\0"
    // becomes "ABC".
    for (std::size_t i = 0; i < length; ++i)
        if (bytes[i] >= 0x21 && bytes[i] <= 0x7E)
            text += static_cast<char>(bytes[i]);
    return text;
}

std::optional<uint8_t> readCpldSlotState(DeviceAccess& devices, int cpldBus, int slot,
                                         int& slotsPerCpld, BusErrorLogged& busErrorLogged)
{
    if (devices.smbusInit(cpldBus) == -1)
    {
        logBusError(busErrorLogged, cpldBus, "smbusInit cpldbus fail!");
        return std::nullopt;
    }
    auto fail = [&](const char* message,
                    std::source_location where =
                        std::source_location::current()) -> std::optional<uint8_t> {
        logBusError(busErrorLogged, cpldBus, message, where);
        devices.smbusClose(cpldBus);
        devices.sleep(cpldRetryWait);
        return std::nullopt;
    };

    // Each CPLD serves slotsPerCpld slots at descending addresses. With 8 per CPLD, slot 10 is
    // read from address 0x68 - 1 = 0x67 at register 0x20 + 2 = 0x22.
    const auto address =
        static_cast<uint8_t>(static_cast<int8_t>(cpldBaseAddress - slot / slotsPerCpld));
    uint8_t count = 0;
    uint8_t command = cpldSlotCountRegister;
    if (devices.smbusWriteRead(cpldBus, address, &command, &count, 1) < 0 || count == 0)
        return fail("Send command code 0x11 fail!");
    slotsPerCpld = count;

    uint8_t state = 0;
    command = static_cast<uint8_t>(cpldSlotStateRegister + slot % slotsPerCpld);
    if (devices.smbusWriteRead(cpldBus, address, &command, &state, 1) < 0)
        return fail("Send command code 0x20 fail!");

    devices.smbusClose(cpldBus);
    busErrorLogged[cpldBus] = false;
    // Only the low two bits are returned, so states range from 0 to 3.
    return static_cast<uint8_t>(state & 0x03);
}

bool readNvmeDrive(DeviceAccess& devices, int bus, NvmeDriveData& data,
                   BusErrorLogged& busErrorLogged)
{
    if (devices.smbusInit(bus) == -1)
    {
        logBusError(busErrorLogged, bus, "smbusInit fail!");
        return false;
    }
    auto fail = [&](const char* message,
                    std::source_location where = std::source_location::current()) {
        logBusError(busErrorLogged, bus, message, where);
        devices.smbusClose(bus);
        return false;
    };

    std::array<uint8_t, 8> status{};
    uint8_t command = statusCommand;
    if (devices.smbusWriteRead(bus, nvmeMiAddress, &command, status.data(), status.size()) < 0)
        return fail("Send command code 0 fail!");
    data.statusFlags = byteToHex(status[1]);
    data.smartWarnings = byteToHex(status[2]);
    data.driveLifeUsed = byteToHex(status[4]);
    // The temperatures are signed bytes, so 0xF6 reads as -10.
    data.temperature = static_cast<int8_t>(status[3]);
    data.wcTemp = static_cast<int8_t>(status[5]);

    std::array<uint8_t, 23> identity{};
    command = identifyCommand;
    // A failure from here on leaves data holding the status fields already filled in.
    if (devices.smbusWriteRead(bus, nvmeMiAddress, &command, identity.data(), identity.size()) < 0)
        return fail("Send command code 8 fail!");
    // Bytes 1 and 2 of the identify reply form the vendor ID text, so 0x80 and 0x86 give "80 86".
    // Bytes 3 to 22 are the serial.
    data.vendor = vendorName(byteToHex(identity[1]) + " " + byteToHex(identity[2]));
    data.serialNumber = printableText(identity.data() + 3, 20);

    std::array<uint8_t, 39> model{};
    command = modelCommand;
    if (devices.smbusWriteRead(bus, vpdAddress, &command, model.data(), model.size()) < 0)
        return fail("Send command read VPD fail!");
    data.modelNumber = printableText(model.data(), model.size());
    // Only the seven letters of "Samsung" can meet this.
    if (data.modelNumber.compare(0, data.vendor.size(), "SAMSUNG") == 0)
        data.modelNumber.erase(0, data.vendor.size());

    devices.smbusClose(bus);
    busErrorLogged[bus] = false;
    return true;
}

} // namespace dravik::nvme
