// The simulator under hostile input. The first byte chooses (modulo 3):
//  - 0: the rest is a plant file. Refused with a message that names the file, or loaded
//    into a plant that keeps the loader's promises (stations, unique loopback-able addresses,
//    faults within their ranges, finite numbers), whose stations then answer every command
//    shape.
//  - 1: the rest is what one connection sends, in chunks of the size the second byte gives,
//    cut into commands and answered exactly as the server does. What stays buffered is bounded,
//    every reply is framed with a known status, an unknown command is never a success, and a
//    value written with success reads back as written.
//  - 2: the rest is sent to the running simulator over up to eight loopback connections (the
//    second byte gives their number and how each ends: closed or reset, before or after its
//    reply). Once they are gone, the simulator holds no connection and no stream: nothing of a
//    closed connection is kept.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <set>
#include <sstream>
#include <string>

#include "controller.h"
#include "net.h"
#include "plant.h"
#include "server.h"
#include "stream.h"

namespace {

using zeloe::sim::CommandKind;
using zeloe::sim::kMaxCommandLine;
using zeloe::sim::Station;

[[noreturn]] void Fail(const char* what, const std::string& detail) {
    std::fprintf(stderr, "simulator fuzz: %s: %s\n", what, detail.c_str());
    std::abort();
}

// What the server answers to one command of the plant's, without faults.
std::string Answer(Station& station, const std::string& command) {
    try {
        return zeloe::sim::Execute(station, command);
    } catch (const std::exception&) {
        return zeloe::sim::Framed(1, "bad value");
    }
}

void CheckReply(const std::string& command, const std::string& reply, bool powerUp) {
    if (reply.size() < 2 || reply[1] != '\0') Fail("reply not framed", command);
    const auto status = static_cast<uint8_t>(reply[0]);
    if (status != 0 && status != 1 && status != 2 && status != 4 && status != 32)
        Fail("unknown status", command);
    const auto parsed = zeloe::sim::ParseCommand(command);
    if (!parsed && status == 0) Fail("an unknown command answered with success", command);
    if (powerUp && (!parsed || parsed->kind != CommandKind::kPowerUpClear) && status != 4)
        Fail("a command before the power-up clear not refused", command);
}

// After a write that succeeded, the same name reads back what was written.
void CheckReadBack(Station& station, const std::string& command) {
    const auto parsed = zeloe::sim::ParseCommand(command);
    if (!parsed) return;
    const auto& parts = parsed->parts;
    if (parsed->kind == CommandKind::kWriteString) {
        const std::string written = parsed->rest.substr(0, parsed->rest.find('\r'));
        const std::string reply = Answer(station, "*" + parts[0] + " PRINT$\r");
        if (reply != zeloe::sim::Framed(0, written)) Fail("string reads back otherwise", command);
    } else if (parsed->kind == CommandKind::kWriteVariable &&
               station.integers.count(parts[1]) != 0) {
        const std::string reply = Answer(station, "^" + parts[1] + " @@ .\r");
        const std::string expected = std::to_string(std::strtoll(parts[0].c_str(), nullptr, 10));
        if (reply != zeloe::sim::Framed(0, expected)) Fail("integer reads back otherwise", command);
    }
}

Station ExampleStation(bool powerUp) {
    Station s;
    s.address = "127.0.0.1";
    s.powerUp = powerUp;
    s.integers = {{"SPEED", 1500}, {"COUNT", -7}};
    s.floats = {{"SETPT", 21.5f}};
    s.timers = {{"CYCLE", 2.5f}};
    s.strings = {{"MSG", "hello"}};
    s.integerTables = {{"COUNTS", {1, 2, 3, 4}}};
    s.floatTables = {{"LEVELS", {0.5f, 1.5f}}};
    s.stringTables = {{"NAMES", {"a", "b"}}};
    s.points = {{"PUMP", zeloe::sim::MakePointRecord(true, true, true, 0)},
                {"TEMP", zeloe::sim::MakePointRecord(true, false, false, 19.5f)}};
    s.digitalUnits = {{"D1", {}}};
    s.analogUnits = {{"A1", {false, true}}};
    s.pidLoops = {{"LOOP", {}}};
    s.events = {{"ALARM", true}};
    return s;
}

void FuzzConnection(const std::string& bytes, size_t chunk) {
    Station station = ExampleStation(chunk % 2 == 1);
    std::string input, command;
    for (size_t at = 0; at < bytes.size(); at += chunk) {
        input.append(bytes, at, chunk);
        while (zeloe::sim::TakeCommand(input, command)) {
            if (command.size() > 2 * kMaxCommandLine + chunk + 22)
                Fail("a command beyond the line limit taken", command.substr(0, 80));
            const bool powerUp = station.powerUp;
            const std::string reply = Answer(station, command);
            CheckReply(command, reply, powerUp);
            if (reply[0] == 0) CheckReadBack(station, command);
        }
        if (zeloe::sim::CommandTooLong(input)) return;  // the server answers and closes
        if (input.size() > 2 * kMaxCommandLine + 2) Fail("unbounded input kept", "");
    }
}

void FuzzPlant(const std::string& text) {
    zeloe::sim::Plant plant;
    const auto error = zeloe::sim::LoadPlantText(text, "fuzz.toml", plant);
    if (error) {
        if (error->rfind("fuzz.toml", 0) != 0)
            Fail("a refusal that does not name the file", *error);
        return;
    }
    if (plant.stations.empty()) Fail("a plant without stations loaded", "");
    std::set<std::string> addresses;
    for (Station& station : plant.stations) {
        if (!zeloe::net::ParseIpv4(station.address)) Fail("not an address", station.address);
        if (!addresses.insert(station.address).second) Fail("address twice", station.address);
        for (const auto& [name, value] : station.floats)
            if (!std::isfinite(value)) Fail("float not finite", name);
        for (const auto& [name, table] : station.floatTables)
            for (float value : table)
                if (!std::isfinite(value)) Fail("table float not finite", name);
        const auto& f = station.faults;
        if (f.delayMs < 0 || f.closeAfter < 0 || f.resetAfter < 0 || f.replySize < 0 ||
            f.tailBytes < 0 || f.listenDelayMs < 0 || f.lateHandshakeMs < 0 || f.splitPauseMs < 0)
            Fail("a negative fault value", station.address);
        // Every stored name answers its read without a crash, framed.
        for (const auto& [name, value] : station.integers) {
            const std::string command = "^" + name + " @@ .\r";
            CheckReply(command, Answer(station, command), station.powerUp);
        }
        for (const auto& [name, table] : station.floatTables) {
            const std::string command = std::to_string(table.size()) + " 0 }" + name + " TRange.\r";
            CheckReply(command, Answer(station, command), station.powerUp);
        }
    }
}

// One simulator for the whole run, on the address the test runner hands out.
struct Running {
    Running() {
        const char* net = std::getenv("ZELOE_TEST_NET");
        address = std::string(net != nullptr ? net : "127.160.250") + ".1";
        const std::string text = "[[station]]\naddress = \"" + address +
                                 "\"\n[station.integers]\nSPEED = 1500\n[station.strings]\n"
                                 "MSG = \"hello\"\n";
        if (auto error = zeloe::sim::LoadPlantText(text, "fuzz.toml", plant)) Fail("plant", *error);
        simulator = std::make_unique<zeloe::sim::Simulator>(io, plant, zeloe::sim::ServerOptions{},
                                                            log, log);
        if (simulator->Start() != 0) Fail("cannot listen", log.str());
    }
    asio::io_context io;
    zeloe::sim::Plant plant;
    std::ostringstream log;
    std::unique_ptr<zeloe::sim::Simulator> simulator;
    std::string address;
};

// A blocking connect that a signal interrupts (libFuzzer's own timer signals) goes on in the
// background: wait until the socket is writable, then take whether it is connected.
std::error_code Connect(asio::ip::tcp::socket& client, const asio::ip::tcp::endpoint& endpoint) {
    std::error_code error;
    client.connect(endpoint, error);
    for (int tries = 0; error == asio::error::interrupted && tries < 100; ++tries) {
        client.wait(asio::socket_base::wait_write, error);
        if (!error) client.remote_endpoint(error);  // not connected: the connect failed
    }
    return error;
}

void FuzzServer(const std::string& bytes, uint8_t shape) {
    static Running running;
    const auto endpoint = asio::ip::tcp::endpoint(*zeloe::net::ParseIpv4(running.address), 2001);
    const size_t count = 1 + shape % 8;
    const size_t part = bytes.size() / count + 1;
    for (size_t i = 0; i < count; ++i) {
        asio::ip::tcp::socket client(running.io);
        std::error_code error = Connect(client, endpoint);
        if (error) Fail("cannot connect", error.message());
        const std::string sent = bytes.substr(std::min(bytes.size(), i * part), part);
        asio::write(client, asio::buffer(sent), error);
        // Let the simulator take the bytes, and answer, before this end goes away (or not).
        if ((shape >> (3 + i % 4)) & 1) running.io.run_for(std::chrono::milliseconds(1));
        if ((shape >> 7) & 1) client.set_option(asio::socket_base::linger(true, 0), error);
        client.close(error);
    }
    // Every connection ends on the simulator's side too, and leaves nothing behind.
    for (int round = 0; round < 2000; ++round) {
        running.io.run_for(std::chrono::milliseconds(1));
        if (running.simulator->Connections() == 0 && zeloe::net::Stream::Live() == 0) return;
    }
    Fail("closed connections kept", std::to_string(running.simulator->Connections()) +
                                        " connections, " +
                                        std::to_string(zeloe::net::Stream::Live()) + " streams");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const std::string rest(reinterpret_cast<const char*>(data) + 2, size - 2);
    switch (data[0] % 3) {
        case 0:
            FuzzPlant(std::string(1, static_cast<char>(data[1])) + rest);
            break;
        case 1:
            FuzzConnection(rest, 1 + data[1]);
            break;
        default:
            FuzzServer(rest, data[1]);
            break;
    }
    return 0;
}
