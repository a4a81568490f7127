// Serves every station of the plant (or of a replayed capture) on its own address, port 2001,
// in one event loop: accepts connections, runs the command interpreter and applies each
// station's faults, with every connection's buffers bounded.
#pragma once

#include <memory>
#include <ostream>

#include "plant.h"
#include "replay.h"

namespace asio {
class io_context;
}

namespace zeloe::sim {

struct ServerOptions {
    bool trace = false;
    bool anyAddress = false;   // allow addresses outside 127.0.0.0/8
    Replay* replay = nullptr;  // answer from a capture first
};

// The bounds of one connection: what a client may leave unended, and what may wait to be sent
// to a client that does not read (beyond what a fault's tail adds).
constexpr size_t kMaxQueuedReplyBytes = 1 << 20;
constexpr size_t kMaxPendingReplies = 4096;  // replies waiting for their due time

class Server;

// The simulator on an event loop its caller runs: Start opens every station, Stop closes them
// and every connection. Connections() counts the connections it holds.
class Simulator {
  public:
    Simulator(asio::io_context& io, Plant& plant, const ServerOptions& options, std::ostream& log,
              std::ostream& errors);
    ~Simulator();
    int Start();  // 0, or 2 when a station cannot listen
    void Stop();
    size_t Connections() const;
    int ExitCode() const;

  private:
    std::unique_ptr<Server> server_;
};

// Runs until SIGINT or SIGTERM; returns the exit code: 0, or 2 when a station cannot listen.
// Trace and notes go to `log`, problems to `errors`.
int Serve(Plant& plant, const ServerOptions& options, std::ostream& log, std::ostream& errors);

}  // namespace zeloe::sim
