#include "server.h"

#include <chrono>
#include <csignal>
#include <deque>
#include <iomanip>
#include <list>
#include <memory>
#include <random>

#include "byte_text.h"
#include "controller.h"
#include "listener.h"
#include "stream.h"

namespace zeloe::sim {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr size_t kStreamChunk = 64 * 1024;

// Something a connection sends at its due time: bytes, or a close (with a reset or not).
struct Output {
    Clock::time_point due;
    std::string bytes;
    bool close = false;
    bool reset = false;
    bool startsStream = false;  // the stream fault begins once this has gone out
};

class Connection : public std::enable_shared_from_this<Connection> {
  public:
    Connection(Server& server, Station& station, net::tcp::socket socket, asio::io_context& io);
    void Start();
    void Stop() { Close("", false); }

  private:
    void OnData(const char* bytes, size_t count);
    void Answer(const std::string& command);
    void AnswerFromPlant(const std::string& command);
    void Schedule(Output output);
    void Flush();
    void Close(const std::string& why, bool reset);

    Server& server_;
    Station& station_;
    std::shared_ptr<net::Stream> stream_;
    asio::steady_timer timer_;
    std::string input_;
    std::deque<Output> outputs_;
    size_t scheduledBytes_ = 0;
    size_t limit_;
    int commands_ = 0;
    // A controller works on one command at a time: the next one starts once the latest reply
    // is out, so a slow gate delays every command behind it, as on a real controller.
    Clock::time_point busyUntil_{};
    bool closing_ = false;  // no more commands are taken
    bool streaming_ = false;
    bool open_ = true;
};

}  // namespace

class Server {
  public:
    Server(asio::io_context& io, Plant& plant, const ServerOptions& options, std::ostream& log,
           std::ostream& errors)
        : io_(io),
          plant_(plant),
          options_(options),
          log_(log),
          errors_(errors),
          start_(Clock::now()) {}

    int Start();
    int ExitCode() const { return exitCode_; }
    void StopAll();

    const ServerOptions& Options() const { return options_; }
    uint32_t Random() { return random_(); }
    void Trace(const Station& station, const char* direction, const std::string& bytes);
    void Note(const Station& station, const std::string& what, bool always = false);
    void Forget(const Connection* connection);
    size_t Connections() const { return connections_.size(); }

  private:
    struct Place {
        Station* station;
        std::unique_ptr<net::Listener> listener;
        std::unique_ptr<asio::steady_timer> opening;
    };
    bool Open(Place& place);

    asio::io_context& io_;
    Plant& plant_;
    ServerOptions options_;
    std::ostream& log_;
    std::ostream& errors_;
    Clock::time_point start_;
    std::list<Place> places_;
    std::list<std::shared_ptr<Connection>> connections_;
    std::minstd_rand random_{2001};
    int exitCode_ = 0;
};

namespace {

// ---------------------------------------------------------------------------------------------

Connection::Connection(Server& server, Station& station, net::tcp::socket socket,
                       asio::io_context& io)
    : server_(server),
      station_(station),
      stream_(net::Stream::Create(std::move(socket))),
      timer_(io) {
    // Room for replies to a client that is slow to read, and for the longest tail a fault adds.
    int tail = station.faults.tailBytes;
    for (const auto& [gate, faults] : station.gateFaults) tail = std::max(tail, faults.tailBytes);
    limit_ = kMaxQueuedReplyBytes + static_cast<size_t>(tail) + kStreamChunk;
    stream_->SetQueueLimit(limit_);
}

void Connection::Start() {
    auto self = shared_from_this();
    stream_->Start({
        [self](const char* bytes, size_t count) { self->OnData(bytes, count); },
        [self](const std::string&) {
            // The client has gone: replies still due have no one to go to.
            self->Close("", false);
        },
        [self]() {
            if (self->streaming_ && self->open_)
                self->stream_->Send(std::string(kStreamChunk, '\0'));
        },
    });
}

void Connection::OnData(const char* bytes, size_t count) {
    if (closing_) return;
    input_.append(bytes, count);
    std::string command;
    // The limit holds for every line, however its bytes arrive: checked before each command.
    while (!closing_ && !CommandTooLong(input_) && TakeCommand(input_, command)) Answer(command);
    if (!closing_ && CommandTooLong(input_)) {
        server_.Note(station_,
                     "a command line longer than " + std::to_string(kMaxCommandLine) +
                         " bytes: error reply, connection closed",
                     true);
        input_.clear();
        closing_ = true;
        Schedule({Clock::now(), Framed(2, "command too long"), false, false, false});
        Schedule({Clock::now(), "", true, false, false});
    }
}

void Connection::Answer(const std::string& command) {
    ++commands_;
    server_.Trace(station_, "<-", command);
    Replay* replay = server_.Options().replay;
    if (replay == nullptr) {
        AnswerFromPlant(command);
        return;
    }
    const auto steps = replay->Answer(station_.address, command);
    if (!steps) {
        server_.Note(station_,
                     "departs from the capture: \"" + tools::PrintableBytes(command) + "\"", true);
        AnswerFromPlant(command);
        return;
    }
    const auto now = Clock::now();
    for (const auto& step : *steps) {
        Schedule({now + milliseconds(step.afterMs), step.bytes, step.close, step.reset, false});
        if (step.close) closing_ = true;
    }
}

void Connection::AnswerFromPlant(const std::string& command) {
    const Faults& f = FaultsFor(station_, command);
    std::string reply;
    if (f.powerUpStuck && command != "A\r") {
        reply = Framed(4, "Power-up clear expected");
    } else {
        try {
            reply = Execute(station_, command);
        } catch (const std::exception&) {
            reply = Framed(1, "bad value");
        }
    }
    const auto due = std::max(Clock::now(), busyUntil_) + milliseconds(f.delayMs);
    busyUntil_ = due;
    if (!f.silent) {
        if (f.garbage) {
            reply.assign(12, '\0');
            for (auto& byte : reply) byte = static_cast<char>(server_.Random() & 0xFF);
            // Never a success or a power-up status: garbage always reads as an error.
            while (reply[0] == 0 || reply[0] == 4) reply[0] = static_cast<char>(server_.Random());
        }
        if (f.truncate) reply.resize(std::max<size_t>(1, reply.size() / 2));
        if (f.oversize) reply += std::string(400, '#');
        if (f.replySize > 0) reply.resize(static_cast<size_t>(f.replySize), '#');
        if (f.tailBytes > 0) reply += std::string(static_cast<size_t>(f.tailBytes), '\0');
        if (f.closeMidReply) {
            Schedule(
                {due, reply.substr(0, std::max<size_t>(1, reply.size() / 2)), false, false, false});
            Schedule({due, "", true, false, false});
            closing_ = true;
            return;
        }
        if (f.split && reply.size() > 1) {
            const size_t half = reply.size() / 2;
            Schedule({due, reply.substr(0, half), false, false, false});
            busyUntil_ = due + milliseconds(f.splitPauseMs);
            Schedule({busyUntil_, reply.substr(half), false, false, f.stream});
        } else {
            Schedule({due, reply, false, false, f.stream});
        }
    }
    // A station drops one connection: the reconnect that follows is served normally.
    const bool close = f.closeAfter > 0 && commands_ >= f.closeAfter;
    const bool reset = f.resetAfter > 0 && commands_ >= f.resetAfter;
    if (!f.dropped && (close || reset)) {
        f.dropped = true;
        closing_ = true;
        Schedule({due, "", true, reset && !close, false});
    }
}

void Connection::Schedule(Output output) {
    if (!open_) return;
    scheduledBytes_ += output.bytes.size();
    if (scheduledBytes_ + stream_->Queued() > limit_ || outputs_.size() >= kMaxPendingReplies) {
        Close("replies pile up for this client (" + std::to_string(outputs_.size()) + " replies, " +
                  std::to_string(scheduledBytes_ + stream_->Queued()) +
                  " bytes): connection closed",
              false);
        return;
    }
    outputs_.push_back(std::move(output));
    if (outputs_.size() == 1) Flush();
}

void Connection::Flush() {
    while (open_ && !outputs_.empty()) {
        Output& front = outputs_.front();
        if (front.due > Clock::now()) {
            auto self = shared_from_this();
            timer_.expires_at(front.due);
            timer_.async_wait([self](const std::error_code& error) {
                if (!error) self->Flush();
            });
            return;
        }
        Output out = std::move(front);
        outputs_.pop_front();
        scheduledBytes_ -= out.bytes.size();
        if (out.startsStream && !streaming_) {
            // The stream follows the reply in the same write: from the reply on, bytes keep
            // coming without a pause.
            streaming_ = true;
            server_.Note(station_, "streams zero bytes without pause");
            out.bytes += std::string(kStreamChunk, '\0');
        }
        if (!out.bytes.empty()) {
            if (!stream_->Send(out.bytes)) {
                Close("the client does not read its replies: connection closed", false);
                return;
            }
            // Traced once handed to the connection: a trace line says the bytes are on their
            // way, which tests wait for.
            server_.Trace(station_, "->", out.bytes);
        }
        if (out.close) {
            server_.Note(station_, out.reset ? "reset" : "closed");
            open_ = false;
            timer_.cancel();
            stream_->CloseWhenSent(out.reset);
            server_.Forget(this);
            return;
        }
    }
}

void Connection::Close(const std::string& why, bool reset) {
    if (!open_) return;
    open_ = false;
    if (!why.empty()) server_.Note(station_, why, true);
    timer_.cancel();
    stream_->Close(reset);
    server_.Forget(this);
}

}  // namespace

// ---------------------------------------------------------------------------------------------

void Server::Trace(const Station& station, const char* direction, const std::string& bytes) {
    if (!options_.trace) return;
    const double t = std::chrono::duration<double>(Clock::now() - start_).count();
    // Long output (a tail, a stream) is shown by its start and its length.
    const bool cut = bytes.size() > 120;
    const std::string shown = cut ? bytes.substr(0, 120) : bytes;
    log_ << std::fixed << std::setprecision(3) << "[" << t << "] " << station.address << ' '
         << direction << " \"" << tools::PrintableBytes(shown) << "\"  " << tools::HexBytes(shown);
    if (cut) log_ << " ... (" << bytes.size() << " bytes)";
    log_ << std::endl;
}

void Server::Note(const Station& station, const std::string& what, bool always) {
    if (!options_.trace && !always) return;
    log_ << "station " << station.address << ": " << what << std::endl;
}

void Server::Forget(const Connection* connection) {
    // Later, not inside the connection's own call: it may still be on the stack.
    asio::post(io_, [this, connection] {
        connections_.remove_if([connection](const auto& c) { return c.get() == connection; });
    });
}

bool Server::Open(Place& place) {
    Station& station = *place.station;
    place.listener = std::make_unique<net::Listener>(
        io_,
        [this, &station](net::tcp::socket socket) {
            if (options_.replay != nullptr && !options_.replay->Accepts(station.address)) {
                Note(station, "connection closed at once, as in the capture", true);
                std::error_code ignored;
                socket.close(ignored);
                return;
            }
            auto connection = std::make_shared<Connection>(*this, station, std::move(socket), io_);
            connections_.push_back(connection);
            if (options_.trace)
                log_ << "station " << station.address << ": connection accepted" << std::endl;
            connection->Start();
        },
        [this, &station](const std::string& text) { Note(station, text, true); });
    if (auto error = place.listener->Open(*net::ParseIpv4(station.address))) {
        errors_ << "zeloe-sim: cannot listen on " << station.address << ":2001: " << *error
                << std::endl;
        return false;
    }
    log_ << "listening on " << station.address << ":2001" << std::endl;
    if (station.faults.lateHandshakeMs > 0)
        place.listener->HoldHandshakes(milliseconds(station.faults.lateHandshakeMs));
    return true;
}

int Server::Start() {
    for (auto& station : plant_.stations) {
        if (auto problem = net::NotServable(station.address, options_.anyAddress)) {
            errors_ << "zeloe-sim: " << *problem << std::endl;
            return 2;
        }
    }
    for (auto& station : plant_.stations) {
        if (station.faults.refuse) {
            log_ << "station " << station.address << ": refuses connections" << std::endl;
            continue;
        }
        places_.push_back({&station, nullptr, nullptr});
    }
    // Stations due at start: one that cannot listen (its address in use by another process)
    // ends the simulator before it says "ready", so that whatever holds the address is never
    // taken for it.
    for (auto& place : places_) {
        if (place.station->faults.listenDelayMs > 0) continue;
        if (!Open(place)) return 2;
    }
    for (auto& place : places_) {
        if (place.station->faults.listenDelayMs <= 0) continue;
        place.opening = std::make_unique<asio::steady_timer>(
            io_, milliseconds(place.station->faults.listenDelayMs));
        place.opening->async_wait([this, &place](const std::error_code& error) {
            if (error) return;
            if (!Open(place)) {
                // A station that cannot listen later ends the simulator the same way.
                exitCode_ = 2;
                io_.stop();
            }
        });
    }
    log_ << "ready" << std::endl;
    return 0;
}

void Server::StopAll() {
    for (auto& place : places_)
        if (place.listener) place.listener->Close();
    for (auto& connection : std::list<std::shared_ptr<Connection>>(connections_))
        connection->Stop();
}

Simulator::Simulator(asio::io_context& io, Plant& plant, const ServerOptions& options,
                     std::ostream& log, std::ostream& errors)
    : server_(std::make_unique<Server>(io, plant, options, log, errors)) {}
Simulator::~Simulator() = default;
int Simulator::Start() {
    return server_->Start();
}
void Simulator::Stop() {
    server_->StopAll();
}
size_t Simulator::Connections() const {
    return server_->Connections();
}
int Simulator::ExitCode() const {
    return server_->ExitCode();
}

int Serve(Plant& plant, const ServerOptions& options, std::ostream& log, std::ostream& errors) {
    asio::io_context io;
    Simulator server(io, plant, options, log, errors);
    if (const int failed = server.Start()) return failed;
    net::RunUntilInterrupted(io, [&] { server.Stop(); });
    if (options.replay != nullptr) {
        log << "replay: " << options.replay->Answered() << " commands answered from the capture, "
            << options.replay->Departures() << " departures, " << options.replay->Skipped()
            << " captured commands skipped, " << options.replay->Left() << " never asked for"
            << std::endl;
    }
    log << "stopped" << std::endl;
    return server.ExitCode();
}

}  // namespace zeloe::sim
