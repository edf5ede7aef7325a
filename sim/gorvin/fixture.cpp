/*
 * Builds a fixture from a JSON file: controller records filled byte by byte into their fixed
 * structs, each with its drive and logical-drive records, four-entry configurations, code-to-text
 * tables and injected faults. Each record field is written at its struct offset from a key of the
 * same JSON object, and any raw "bytes" patches are applied last, so they overwrite those fields.
 * Index maps turn a controller, drive or logical-drive id into a position in its vector, and
 * Fixture::controller uses the controller map for lookups. Fault lookup returns the first listed
 * fault whose set criteria all match, so the order in the file decides which fault applies.
 */
#include "fixture.hpp"

#include <nlohmann/json.hpp>

#include <cstring>
#include <fstream>
#include <stdexcept>

namespace simgorvin
{
namespace
{

using Json = nlohmann::ordered_json;

// Copies `text` into a field of `width` bytes, NUL-padded; a text as long as
// the field has no NUL.
void putText(void* record, std::size_t offset, std::size_t width, const Json& j, const char* key)
{
    // A missing key leaves the field untouched.
    if (!j.contains(key))
        return;
    auto text = j.at(key).get<std::string>();
    // Equal length is allowed: an 8-byte field takes an 8-character text with no terminator, while
    // a 9-character text throws.
    if (text.size() > width)
        throw std::runtime_error(std::string(key) + " is longer than its " + std::to_string(width) +
                                 " bytes");
    auto* p = static_cast<unsigned char*>(record) + offset;
    // Clearing the whole field first pads a shorter text with NULs up to the width.
    std::memset(p, 0, width);
    std::memcpy(p, text.data(), text.size());
}

template <typename T>
void putNumber(void* record, std::size_t offset, const Json& j, const char* key)
{
    if (!j.contains(key))
        return;
    // The value is copied in host byte order through memcpy, so the field needs no alignment in
    // the record.
    T v = j.at(key).get<T>();
    std::memcpy(static_cast<unsigned char*>(record) + offset, &v, sizeof v);
}

// "bytes": [{"offset": N, "hex": "41 42"}], raw bytes over the fields.
void putBytes(void* record, std::size_t size, const Json& j)
{
    if (!j.contains("bytes"))
        return;
    for (const auto& b : j.at("bytes"))
    {
        // For offset 4 and hex "41 42", the spaces are dropped to leave four digits, which become
        // two bytes written at offsets 4 and 5; this needs 4 + 2 <= size.
        auto offset = b.at("offset").get<std::size_t>();
        std::string hex;
        for (char c : b.at("hex").get<std::string>())
            if (c != ' ')
                hex += c;
        if (hex.size() % 2 != 0 || offset + hex.size() / 2 > size)
            throw std::runtime_error("bad bytes at offset " + std::to_string(offset));
        auto* p = static_cast<unsigned char*>(record) + offset;
        for (std::size_t i = 0; i < hex.size(); i += 2)
            p[i / 2] = static_cast<unsigned char>(std::stoul(hex.substr(i, 2), nullptr, 16));
    }
}

// Offsets and widths come from the record structs themselves, so each JSON key lands on the
// struct's real layout.
#define AT(type, field) offsetof(type, field)
#define WIDTH(type, field) sizeof(type::field)

PhyDevInfo_T drive(unsigned int controller, const Json& j)
{
    PhyDevInfo_T d{};
    using T = PhyDevInfo_T;
    // The owning controller's id goes into every drive record, whatever the JSON holds.
    std::memcpy(reinterpret_cast<unsigned char*>(&d) + AT(T, controllerId), &controller,
                sizeof controller);
    putNumber<uint16_t>(&d, AT(T, driveId), j, "id");
    putNumber<uint8_t>(&d, AT(T, mediaType), j, "mediaType");
    putNumber<uint8_t>(&d, AT(T, state), j, "state");
    putText(&d, AT(T, vendor), WIDTH(T, vendor), j, "vendor");
    putText(&d, AT(T, model), WIDTH(T, model), j, "model");
    putText(&d, AT(T, serial), WIDTH(T, serial), j, "serial");
    putText(&d, AT(T, driveText), WIDTH(T, driveText), j, "driveText");
    putNumber<uint8_t>(&d, AT(T, interfaceType), j, "interfaceType");
    putNumber<uint8_t>(&d, AT(T, speed), j, "speed");
    putNumber<uint64_t>(&d, AT(T, blocks), j, "blocks");
    putNumber<uint32_t>(&d, AT(T, blockSize), j, "blockSize");
    putNumber<uint8_t>(&d, AT(T, temperature), j, "temperature");
    putNumber<uint8_t>(&d, AT(T, usage), j, "usage");
    // Raw bytes go last, so they override any field set above.
    putBytes(&d, sizeof d, j);
    return d;
}

LogicalDevInfo_T logicalDrive(unsigned int controller, const Json& j)
{
    LogicalDevInfo_T l{};
    using T = LogicalDevInfo_T;
    auto* p = reinterpret_cast<unsigned char*>(&l);
    std::memcpy(p + AT(T, controllerId), &controller, sizeof controller);
    putNumber<uint16_t>(&l, AT(T, logicalDriveId), j, "id");
    putNumber<uint8_t>(&l, AT(T, raidLevel), j, "raidLevel");
    // A missing "members" key means no members.
    auto members = j.value("members", std::vector<uint16_t>{});
    if (members.size() > 255)
        throw std::runtime_error("more than 255 members");
    // Each member id takes two bytes, and consecutive members start three bytes apart: member 2 is
    // written at members+6 and members+7.
    for (std::size_t m = 0; m < members.size(); ++m)
        std::memcpy(p + AT(T, members) + 3 * m, &members[m], 2);
    // memberCount defaults to the list length, but a "memberCount" key written next replaces it.
    l.memberCount = static_cast<uint8_t>(members.size());
    putNumber<uint8_t>(&l, AT(T, memberCount), j, "memberCount");
    putBytes(&l, sizeof l, j);
    return l;
}

Controller controller(const Json& j)
{
    Controller c;
    c.id = j.at("id").get<unsigned int>();
    using T = RAIDInfo_T;
    auto* r = &c.record;
    // The controller id is copied to the very start of the record.
    std::memcpy(reinterpret_cast<unsigned char*>(r), &c.id, sizeof c.id);
    putText(r, AT(T, name), WIDTH(T, name), j, "name");
    putText(r, AT(T, secondText), WIDTH(T, secondText), j, "secondText");
    putText(r, AT(T, thirdText), WIDTH(T, thirdText), j, "thirdText");
    putText(r, AT(T, fourthText), WIDTH(T, fourthText), j, "fourthText");
    putNumber<uint16_t>(r, AT(T, pciVendorId), j, "pciVendorId");
    putNumber<uint16_t>(r, AT(T, pciDeviceId), j, "pciDeviceId");
    putNumber<uint16_t>(r, AT(T, pciSubVendorId), j, "pciSubVendorId");
    putNumber<uint16_t>(r, AT(T, pciSubsystemId), j, "pciSubsystemId");
    putNumber<uint16_t>(r, AT(T, number17), j, "number17");
    putNumber<uint8_t>(r, AT(T, number16), j, "number16");
    putBytes(r, sizeof *r, j);
    // raidLevels defaults to an empty string.
    c.raidLevels = j.value("raidLevels", "");
    for (const auto& d : j.value("drives", Json::array()))
    {
        c.drives.push_back(drive(c.id, d));
        // emplace keeps the first position when two drives share an id, so a lookup by that id
        // finds the earlier drive.
        c.driveIndex.emplace(unsigned{c.drives.back().driveId}, c.drives.size() - 1);
    }
    for (const auto& l : j.value("logicalDrives", Json::array()))
    {
        c.logicalDrives.push_back(logicalDrive(c.id, l));
        c.logicalDriveIndex.emplace(unsigned{c.logicalDrives.back().logicalDriveId},
                                    c.logicalDrives.size() - 1);
    }
    return c;
}

Fault fault(const Json& j)
{
    Fault f;
    f.function = j.at("function").get<std::string>();
    if (j.contains("controller"))
        f.controller = j.at("controller").get<unsigned>();
    if (j.contains("id"))
        f.id = j.at("id").get<unsigned>();
    if (j.contains("call"))
        f.call = j.at("call").get<unsigned>();
    f.result = j.value("result", 0);
    if (j.contains("exception"))
        f.exception = j.at("exception").get<std::string>();
    // A fault must change the outcome: result 0 with no exception is rejected at load time.
    if (f.result == 0 && !f.exception)
        throw std::runtime_error("fault of " + f.function +
                                 " needs a non-zero result or an exception");
    return f;
}

} // namespace

const Controller* Fixture::controller(unsigned int id) const
{
    auto it = controllerIndex.find(id);
    // Null for an unknown id.
    return it == controllerIndex.end() ? nullptr : &controllers[it->second];
}

const Fault* Fixture::fault(const std::string& function, std::optional<unsigned> ctrl,
                            std::optional<unsigned> id, unsigned call) const
{
    // Faults are tried in file order and the first match wins; a criterion left unset matches any
    // value, so a fault with only a function matches every call of that function.
    for (const auto& f : faults)
        if (f.function == function && (!f.controller || f.controller == ctrl) &&
            (!f.id || f.id == id) && (!f.call || f.call == call))
            return &f;
    return nullptr;
}

Fixture loadFixture(const std::string& path)
{
    std::ifstream in(path);
    if (!in)
        throw std::runtime_error("cannot open " + path);
    Json j = Json::parse(in);
    Fixture f;
    // raidManager is true when the key is missing.
    f.raidManager = j.value("raidManager", true);
    for (const auto& c : j.value("controllers", Json::array()))
    {
        f.controllers.push_back(controller(c));
        // As with drives, a repeated controller id keeps the index of its first controller.
        f.controllerIndex.emplace(f.controllers.back().id, f.controllers.size() - 1);
    }
    for (const auto& c : j.value("configurations", Json::array()))
    {
        Configuration conf{c.at("ids").get<std::vector<std::string>>(),
                           c.at("texts").get<std::vector<std::string>>()};
        // Exactly four ids and four texts per configuration.
        if (conf.ids.size() != 4 || conf.texts.size() != 4)
            throw std::runtime_error("a configuration has four ids and four texts");
        f.configurations.push_back(std::move(conf));
    }
    const Json texts = j.value("texts", Json::object());
    for (const auto& [kind, map] : texts.items())
        for (const auto& [code, text] : map.items())
            f.texts[kind][static_cast<unsigned>(std::stoul(code))] = text.get<std::string>();
    for (const auto& x : j.value("faults", Json::array()))
        f.faults.push_back(fault(x));
    return f;
}

} // namespace simgorvin
