#pragma once

// The stand-in's fixture: controllers with their physical and logical drives,
// configuration entries, code texts and injected faults. See sim/README.md.

#include <platform/gorvin.hpp>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace simgorvin
{

struct Controller
{
    unsigned int id = 0;
    RAIDInfo_T record{};
    std::string raidLevels;
    std::vector<PhyDevInfo_T> drives;
    std::vector<LogicalDevInfo_T> logicalDrives;
    std::map<unsigned, std::size_t> driveIndex; // id -> position
    std::map<unsigned, std::size_t> logicalDriveIndex;
};

struct Configuration
{
    std::vector<std::string> ids;   // vendor, device, subsystem vendor, subsystem
    std::vector<std::string> texts; // the four outputs
};

struct Fault
{
    std::string function;
    std::optional<unsigned> controller; // absent: any
    std::optional<unsigned> id;         // drive, logical drive or code; absent: any
    std::optional<unsigned> call;       // the nth call of the function (from 1); absent: any
    int result = 0;                     // non-zero: returned
    std::optional<std::string> exception;
};

struct Fixture
{
    bool raidManager = false;
    std::vector<Controller> controllers;
    std::vector<Configuration> configurations;
    // "raidLevel", "state", "mediaType", "interfaceType", "speed" -> code -> text
    std::map<std::string, std::map<unsigned, std::string>> texts;
    std::vector<Fault> faults;
    std::map<unsigned, std::size_t> controllerIndex;

    const Controller* controller(unsigned int id) const;
    // The first fault for this call, the `call`th of `function`; nullptr
    // when none applies.
    const Fault* fault(const std::string& function, std::optional<unsigned> controller,
                       std::optional<unsigned> id, unsigned call) const;
};

// Parses a fixture file; throws std::runtime_error with the reason.
Fixture loadFixture(const std::string& path);

} // namespace simgorvin
