// Connections that open and close by the thousand: the simulator keeps nothing of a closed
// connection, so its memory stays flat however long a host reconnects. Its address comes from
// the prefix the test runner hands this program (ZELOE_TEST_NET, 127.A.B).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include "net.h"
#include "plant.h"
#include "server.h"
#include "stream.h"

namespace zeloe::sim {
namespace {

std::string TestAddress(int n) {
    const char* net = std::getenv("ZELOE_TEST_NET");
    return std::string(net != nullptr ? net : "127.22.0") + "." + std::to_string(n);
}

// The address sanitizer holds freed memory back on purpose (its quarantine): resident memory
// says nothing there, and LeakSanitizer looks for what was kept instead. Windows has no
// /proc to read it from.
#if defined(_WIN32) || defined(__SANITIZE_ADDRESS__)
constexpr bool kMemoryTells = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kMemoryTells = false;
#else
constexpr bool kMemoryTells = true;
#endif
#else
constexpr bool kMemoryTells = true;
#endif

// The resident memory of this process in kB, where the system says it (Linux); else 0.
long ResidentKb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    return 0;
}

// Asks the loop for the simulator's connection count, as its own thread sees it.
size_t ConnectionsOf(asio::io_context& io, Simulator& simulator) {
    std::promise<size_t> count;
    asio::post(io, [&] { count.set_value(simulator.Connections()); });
    return count.get_future().get();
}

TEST(ConnectionChurn, ClosedConnectionsLeaveNothingBehind) {
    const std::string address = TestAddress(1);
    Plant plant;
    ASSERT_FALSE(LoadPlantText(
        "[[station]]\naddress = \"" + address + "\"\n[station.integers]\nSPEED = 1200\n",
        "churn.toml", plant));
    asio::io_context io;
    std::ostringstream log, errors;
    Simulator simulator(io, plant, {}, log, errors);
    ASSERT_EQ(simulator.Start(), 0) << errors.str();
    auto work = asio::make_work_guard(io);
    std::thread loop([&] { io.run(); });

    const auto endpoint = asio::ip::tcp::endpoint(*net::ParseIpv4(address), 2001);
    asio::io_context client;
    // Half of them send a command first, so that a reply is on its way when they close.
    const auto churn = [&](int count) {
        for (int i = 0; i < count; ++i) {
            asio::ip::tcp::socket socket(client);
            socket.connect(endpoint);
            if (i % 2 == 0) asio::write(socket, asio::buffer(std::string("^SPEED @@ .\r")));
        }
    };
    churn(1000);
    const long before = ResidentKb();
    // Ten thousand to see memory grow where it is measured; where it is not (Windows), the
    // count of live streams shows a kept connection after a thousand as well, in a fifth of
    // the time a Wine run takes for ten thousand.
    churn(kMemoryTells ? 10000 : 1000);
    // One more that is answered: every connection before it has been taken.
    {
        asio::ip::tcp::socket socket(client);
        socket.connect(endpoint);
        asio::write(socket, asio::buffer(std::string("^SPEED @@ .\r")));
        char reply[6] = {};
        asio::read(socket, asio::buffer(reply));
        EXPECT_EQ(std::string(reply + 2, 4), "1200");
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while ((ConnectionsOf(io, simulator) != 0 || net::Stream::Live() != 0) &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    EXPECT_EQ(ConnectionsOf(io, simulator), 0u);
    EXPECT_EQ(net::Stream::Live(), 0u) << "streams of closed connections are still alive";
    // A kept connection costs some 18 kB: 10,000 of them would be 180 MB.
    if (kMemoryTells) {
        EXPECT_LT(ResidentKb() - before, 8000) << "from " << before << " kB";
    }

    asio::post(io, [&] { simulator.Stop(); });
    work.reset();
    loop.join();
}

}  // namespace
}  // namespace zeloe::sim
