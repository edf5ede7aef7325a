#pragma once
// Test helpers for the simulated I2C buses and XDMA engine: build and write
// model files, read the transaction log, and the LD_PRELOAD value that
// starts a program on the simulated hardware.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include <sim/temp_dir.hpp>

#include "cpld_flash_state.hpp"

namespace sim::i2c
{

using nlohmann::json;

// Names the model file; read by the preload library only.
inline constexpr const char* kModelEnv = "SIM_I2C_MODEL";

// A register file at address: data from offset 0, the rest zero.
inline json regs(int address, std::vector<uint8_t> data = {}, int size = 256)
{
    return {{"type", "regs"}, {"address", address}, {"size", size}, {"data", data}};
}

// Backplane CPLDs: slot n at address base - n / slotsPerCpld, register
// 0x20 + n % slotsPerCpld; register 0x11 of each reads slotCount (by
// default slotsPerCpld).
inline json backplane(std::vector<int> slotStates, int slotsPerCpld = 8, int base = 0x68,
                      int slotCount = -1)
{
    json d{{"type", "backplane"},
           {"address", base},
           {"slots_per_cpld", slotsPerCpld},
           {"slot_states", slotStates}};
    if (slotCount >= 0)
        d["slot_count"] = slotCount;
    return d;
}

// An NVMe-MI endpoint (0x6a) with its VPD (0x53).
struct NvmeMiDrive
{
    int statusFlags = 0xbf;
    int smartWarnings = 0xff;
    int temperature = 35;
    int driveLifeUsed = 3;
    int warningTemperature = 0;
    std::vector<uint8_t> vendorId{0x14, 0x4d};
    json serial = "S4EMNX0R123456";            // text or byte array, padded to 20 with blanks
    json model = "SAMSUNG MZQLB960HAJR-00007"; // text or byte array, padded to 39
};

inline json nvmeMi(const NvmeMiDrive& d, int address = 0x6a, int vpdAddress = 0x53)
{
    return {{"type", "nvme-mi"},
            {"address", address},
            {"vpd_address", vpdAddress},
            {"status_flags", d.statusFlags},
            {"smart_warnings", d.smartWarnings},
            {"temperature", d.temperature},
            {"drive_life_used", d.driveLifeUsed},
            {"warning_temperature", d.warningTemperature},
            {"vendor_id", d.vendorId},
            {"serial", d.serial},
            {"model", d.model}};
}

// A fault: fails with error ("nack", an errno name or number) or, with
// error empty, delivers only shortLength bytes of a read.
inline json fault(int address, int command = -1, std::string error = "nack", int shortLength = -1)
{
    json f = json::object();
    if (address >= 0)
        f["address"] = address;
    if (command >= 0)
        f["command"] = command;
    if (!error.empty())
        f["error"] = error;
    if (shortLength >= 0)
        f["short"] = shortLength;
    return f;
}

// A fault that ends a combined transfer before the first message it
// matches: I2C_RDWR reports only the messages before it as done.
inline json incomplete(int address, std::string on = "any")
{
    return {{"address", address}, {"on", std::move(on)}, {"incomplete", true}};
}

// A CPLD configuration flash at address whose contents and state live in
// stateFile (see readFlash).
struct CpldFlashOptions
{
    int pages = 64;
    int busyReads = 0; // status reads showing busy after enable, erase and each page
    long badPage = -1; // this page reads back with its first byte inverted
    bool neverDone = false;
    int fill = 0;           // contents of a new flash
    int doneBusyReads = 0;  // status reads showing busy after done
    long eraseSettleUs = 0; // a page program sooner after erase is ignored
    long pageSettleUs = 0;  // ... or sooner after the page before it
};

inline json cpldFlash(int address, const std::string& stateFile, const CpldFlashOptions& o = {})
{
    return {{"type", "cpld-flash"},
            {"address", address},
            {"state_file", stateFile},
            {"pages", o.pages},
            {"busy_reads", o.busyReads},
            {"bad_page", o.badPage},
            {"never_done", o.neverDone},
            {"fill", o.fill},
            {"done_busy_reads", o.doneBusyReads},
            {"erase_settle_us", o.eraseSettleUs},
            {"page_settle_us", o.pageSettleUs}};
}

// What a flash's state file holds.
struct FlashContents
{
    FlashState state{};
    std::vector<uint8_t> data;

    std::vector<uint8_t> page(std::size_t k) const
    {
        auto at = data.begin() + static_cast<long>(k * kFlashPageSize);
        return {at, at + static_cast<long>(kFlashPageSize)};
    }
};

inline FlashContents readFlash(const std::string& stateFile)
{
    std::ifstream in(stateFile, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + stateFile);
    FlashContents c;
    in.read(reinterpret_cast<char*>(&c.state), sizeof c.state);
    in.seekg(static_cast<std::streamoff>(kFlashDataOffset));
    c.data.resize(std::size_t{c.state.pages} * kFlashPageSize);
    in.read(reinterpret_cast<char*>(c.data.data()), static_cast<std::streamsize>(c.data.size()));
    if (!in)
        throw std::runtime_error("short flash state " + stateFile);
    return c;
}

// A model document: backing files under backingDir, log at logPath.
class Model
{
  public:
    Model(std::string backingDir, std::string logPath) :
        doc_{{"backing_dir", std::move(backingDir)},
             {"log", std::move(logPath)},
             {"buses", json::object()}}
    {}

    // Bus n with its devices; nodes maps "dash" ("/dev/i2c-N") and "slash"
    // ("/dev/i2c/N") to "ok" or the errno name its open fails with.
    json& bus(int n, json devices = json::array(), json nodes = {{"dash", "ok"}})
    {
        json& b = doc_["buses"][std::to_string(n)];
        b["nodes"] = std::move(nodes);
        b["devices"] = std::move(devices);
        if (!b.contains("faults"))
            b["faults"] = json::array();
        return b;
    }

    json& doc() { return doc_; }
    const json& doc() const { return doc_; }

  private:
    json doc_;
};

// Replaces the model file in one step (a new file, so a reader that
// compares mtimes or inodes always sees the change).
inline void writeModel(const std::string& path, const json& model)
{
    const std::string tmp = path + ".tmp";
    {
        std::ofstream out(tmp, std::ios::trunc);
        out << model.dump(2) << '\n';
        if (!out)
            throw std::runtime_error("cannot write " + tmp);
    }
    if (std::rename(tmp.c_str(), path.c_str()) != 0)
        throw std::runtime_error("cannot rename " + tmp);
}

inline void writeModel(const std::string& path, const Model& model)
{
    writeModel(path, model.doc());
}

// Every line of the transaction log; none when there is no log yet.
// A model file and its log in a fresh temporary directory; SIM_I2C_MODEL
// names the file while this lives. Tests fill `model`, then write() it.
class TempModel
{
  public:
    explicit TempModel(const std::string& prefix) :
        tmp_(prefix), dir(tmp_.path()), modelPath(dir + "/model.json"), logPath(dir + "/log.jsonl"),
        model(dir, logPath)
    {
        ::setenv(kModelEnv, modelPath.c_str(), 1);
    }
    ~TempModel() { ::unsetenv(kModelEnv); }
    TempModel(const TempModel&) = delete;
    TempModel& operator=(const TempModel&) = delete;

    void write() const { writeModel(modelPath, model); }

  private:
    TempDir tmp_;

  public:
    const std::string dir, modelPath, logPath;
    Model model;
};

inline std::vector<json> readLog(const std::string& path)
{
    std::vector<json> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            lines.push_back(json::parse(line));
    return lines;
}

// The log lines of one operation ("open", "close", "ioctl", "transfer").
inline std::vector<json> logOf(const std::vector<json>& log, const std::string& op)
{
    std::vector<json> out;
    for (const auto& line : log)
        if (line.value("op", "") == op)
            out.push_back(line);
    return out;
}

// Bytes of a hex text as the log writes data.
inline std::vector<uint8_t> bytes(const std::string& hex)
{
    std::vector<uint8_t> out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

#ifdef SIM_I2C_PRELOAD_PATH
// LD_PRELOAD for a program started from this one: the sanitizer runtime
// this process runs with (it has to come first) and the preload library.
inline std::string preloadValue()
{
    std::string runtime;
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);)
    {
        auto at = line.find('/');
        if (at == std::string::npos)
            continue;
        std::string file = line.substr(at);
        auto base = file.substr(file.rfind('/') + 1);
        if (base.rfind("libasan.so", 0) == 0)
        {
            runtime = file;
            break;
        }
    }
    return runtime.empty() ? SIM_I2C_PRELOAD_PATH : runtime + ":" + SIM_I2C_PRELOAD_PATH;
}
#endif

} // namespace sim::i2c

namespace sim::xdma
{

using nlohmann::json;

// Names the XDMA engine's model file; read by the preload library only.
inline constexpr const char* kModelEnv = "SIM_XDMA_MODEL";

// An XDMA engine model: a DMA buffer of bufferSize bytes and host memory of
// hostSize bytes, backed by files in dir, its log lines appended to logPath
// (none when empty); device and reset are "ok" or the errno their calls
// fail with. A "completion" of "POLLERR" or "POLLHUP" added to it fails
// every operation.
inline json engine(const std::string& dir, const std::string& logPath,
                   std::size_t bufferSize = 1 << 20, std::size_t hostSize = 16 << 20,
                   std::string device = "ok", std::string reset = "ok")
{
    return {{"log", logPath},
            {"buffer_size", bufferSize},
            {"buffer_file", dir + "/xdma-buffer"},
            {"host_size", hostSize},
            {"host_memory", dir + "/xdma-host"},
            {"device", std::move(device)},
            {"reset", std::move(reset)}};
}

// An engine model file in dir (beside an i2c::TempModel, say); SIM_XDMA_MODEL
// names it while this lives. Tests set `model`, then write() it.
class TempEngine
{
  public:
    TempEngine(const std::string& dir, const std::string& logPath) :
        path(dir + "/xdma.json"), model(engine(dir, logPath))
    {
        ::setenv(kModelEnv, path.c_str(), 1);
    }
    ~TempEngine() { ::unsetenv(kModelEnv); }
    TempEngine(const TempEngine&) = delete;
    TempEngine& operator=(const TempEngine&) = delete;

    void write() const { i2c::writeModel(path, model); }

    const std::string path;
    json model;
};

} // namespace sim::xdma
