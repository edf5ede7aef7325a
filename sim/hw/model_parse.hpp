#pragma once
// Reading the i2c model file: the values its devices are written with, and
// one builder per device type (each in its family's file). Errors throw
// std::runtime_error "i2c model: ...".

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "i2c_model.hpp"

namespace sim::i2c
{

namespace parse
{

[[noreturn]] void bad(const std::string& what);

// A number, or a text such as "0x6a" or "106".
long number(const nlohmann::json& v, const char* what);
long numberOr(const nlohmann::json& obj, const char* key, long fallback);
uint8_t byteOf(const nlohmann::json& v, const char* what);

// A 7-bit address.
int address(const nlohmann::json& v);

// Bytes from an array of numbers, or from a text (its characters), padded
// with fill up to width when width is given.
std::vector<uint8_t> bytesOf(const nlohmann::json& v, const char* what, std::size_t width = 0,
                             uint8_t fill = 0);

// Stores data in the register file from offset on.
void put(RegisterFile& dev, std::size_t offset, const std::vector<uint8_t>& data);

// A register file of size zero bytes.
RegisterFile registerFile(int addr, std::size_t size, int pointerWidth = 1);

} // namespace parse

// The devices of one entry of a bus's "devices".
void addRegs(Bus& bus, const nlohmann::json& d);
void addBackplane(Bus& bus, const nlohmann::json& d);
void addNvmeMi(Bus& bus, const nlohmann::json& d);
// Its state file is attached by the caller.
void addCpldFlash(Bus& bus, const nlohmann::json& d, const std::string& backingDir, int busNumber);

} // namespace sim::i2c
