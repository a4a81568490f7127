/*
 * Relays TCP connections from hosts to one controller on port 2001 and prints every chunk of bytes
 * each way with a time stamp, as text and hex, with the time since the host's last chunk. Tap gets
 * host connections from net::Listener and makes one Pair for each, with its own controller
 * connection; Relay passes bytes on, keeping a host's early bytes until the controller's handshake
 * is done, and Closed ends both sides once. With a log file, Log appends each event as a capture
 * line. Everything runs on one io_context until a signal, the deadline or a failed log write stops
 * it.
 */
#include "tap.h"

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <list>
#include <memory>

#include "byte_text.h"
#include "capture.h"
#include "line_ends.h"
#include "listener.h"
#include "output_file.h"
#include "stream.h"
#include "utf8_path.h"

namespace zeloe::cli {
namespace {

using Clock = std::chrono::steady_clock;
using tools::CaptureEvent;

// A side whose peer does not read stops being read once this much waits for that peer.
constexpr size_t kPauseAbove = 256 * 1024;
// What a host may send before the controller's connection is up.
constexpr size_t kMaxEarlyBytes = 64 * 1024;

class Tap;

// One host connection and the controller connection made for it.
struct Pair : std::enable_shared_from_this<Pair> {
    // The Pair is held by Tap's pairs_ and by the callbacks given to its two streams, which copy
    // its shared_ptr, so removal from pairs_ alone does not end it.
    Pair(Tap& owner, int serial, net::tcp::socket socket, asio::io_context& io)
        : tap(owner),
          number(serial),
          host(net::Stream::Create(std::move(socket))),
          connecting(io) {}
    Tap& tap;
    // From the tap's running count of accepted connections, refused ones included; 0 is left for
    // the tap's own notes.
    int number;
    std::shared_ptr<net::Stream> host;
    std::shared_ptr<net::Stream> controller;
    asio::steady_timer connecting;
    std::string early;  // bytes of the host before the controller answered the handshake
    // Time of the host's last chunk; the default value means no command yet, so no reply time is
    // given.
    Clock::time_point lastCommand{};
    bool connected = false;  // the controller's handshake is done
    // Set once the pair is being ended; every later callback for it then does nothing.
    bool done = false;
};

class Tap {
  public:
    Tap(asio::io_context& io, const TapOptions& options)
        : io_(io),
          options_(options),
          start_(Clock::now()),
          listener_(
              io, [this](net::tcp::socket socket) { Accept(std::move(socket)); },
              [this](const std::string& text) { Note(0, text); }),
          deadline_(io) {}

    int Start();
    void Stop();
    int ExitCode() const { return exitCode_; }

    void Relay(Pair& pair, bool fromHost, const char* bytes, size_t count);
    void Closed(Pair& pair, bool byHost, const std::string& why);

  private:
    void Accept(net::tcp::socket socket);
    void Connected(const std::shared_ptr<Pair>& pair);
    void Note(int number, const std::string& what);
    void Log(CaptureEvent event, int number);
    double Seconds() const { return std::chrono::duration<double>(Clock::now() - start_).count(); }

    asio::io_context& io_;
    TapOptions options_;
    Clock::time_point start_;
    net::Listener listener_;
    asio::steady_timer deadline_;
    net::tcp::endpoint controller_;
    std::list<std::shared_ptr<Pair>> pairs_;
    std::ofstream log_;
    int connections_ = 0;
    int exitCode_ = 0;
};

// Returns 0 once listening, or 3 with the reason on stderr; the log file is opened only after the
// addresses and --seconds are checked, and the port is opened last.
int Tap::Start() {
    const auto listenAt = net::ParseIpv4(options_.listen);
    const auto controller = net::ParseIpv4(options_.controller);
    if (!listenAt || !controller) {
        std::fprintf(stderr, "zeloe tap: \"%s\" is not an IPv4 address (four dotted numbers)\n",
                     (!listenAt ? options_.listen : options_.controller).c_str());
        return 3;
    }
    if (auto problem = net::NotServable(options_.listen, options_.anyAddress)) {
        std::fprintf(stderr, "zeloe tap: %s\n", problem->c_str());
        return 3;
    }
    // The driver never connects to these: neither names a controller.
    if (controller->is_unspecified() || *controller == asio::ip::address_v4::broadcast()) {
        std::fprintf(stderr, "zeloe tap: --to %s names no controller (the driver refuses it)\n",
                     options_.controller.c_str());
        return 3;
    }
    if (*listenAt == *controller) {
        std::fprintf(stderr,
                     "zeloe tap: --to and --listen are both %s: the tap would relay to itself\n",
                     options_.listen.c_str());
        return 3;
    }
    if (!std::isfinite(options_.seconds) || options_.seconds < 0 ||
        options_.seconds > kMaxSeconds) {
        std::fprintf(stderr, "zeloe tap: --seconds must be 0 (until stopped) to %.0f\n",
                     kMaxSeconds);
        return 3;
    }
    controller_ = net::tcp::endpoint(*controller, net::kControllerPort);
    if (!options_.logFile.empty()) {
        if (auto problem = tools::OutputFileProblem(options_.logFile, {})) {
            std::fprintf(stderr, "zeloe tap: %s\n", problem->c_str());
            return 3;
        }
        log_.open(tools::FsPath(options_.logFile), std::ios::app | std::ios::binary);
        if (!log_) {
            std::fprintf(stderr, "zeloe tap: cannot write %s\n", options_.logFile.c_str());
            return 3;
        }
    }
    if (auto error = listener_.Open(*listenAt)) {
        std::fprintf(stderr, "zeloe tap: cannot listen on %s:2001: %s\n", options_.listen.c_str(),
                     error->c_str());
        return 3;
    }
    std::printf("tap: listening on %s:2001, relaying to %s:2001\n", options_.listen.c_str(),
                options_.controller.c_str());
    std::fflush(stdout);
    // For --seconds 2.5 the deadline is 2500 ms after listening starts and stops the whole
    // io_context; 0 sets no deadline.
    if (options_.seconds > 0) {
        deadline_.expires_after(std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double>(options_.seconds)));
        deadline_.async_wait([this](const std::error_code& error) {
            if (!error) io_.stop();
        });
    }
    return 0;
}

// Closes every stream and cancels every handshake timer before the list is cleared.
void Tap::Stop() {
    listener_.Close();
    for (auto& pair : pairs_) {
        pair->host->Close();
        if (pair->controller) pair->controller->Close();
        pair->connecting.cancel();
    }
    pairs_.clear();
}

void Tap::Accept(net::tcp::socket socket) {
    // Numbered before the limit check, so a refused connection also takes a number.
    const int number = ++connections_;
    if (pairs_.size() >= kMaxHostConnections) {
        Note(number, "refused: " + std::to_string(kMaxHostConnections) +
                         " host connections are relayed already");
        std::error_code ignored;
        socket.close(ignored);
        return;
    }
    auto pair = std::make_shared<Pair>(*this, number, std::move(socket), io_);
    pairs_.push_back(pair);
    pair->host->Start({
        [pair](const char* bytes, size_t count) { pair->tap.Relay(*pair, true, bytes, count); },
        [pair](const std::string& why) { pair->tap.Closed(*pair, true, why); },
        [pair]() {
            // This callback resumes the controller side that Relay paused; before the handshake
            // there is no controller reading to resume.
            if (pair->connected) pair->controller->ResumeReading();
        },
    });
    // The handshake with the controller must not hold the tap: it runs beside everything else
    // and gives up after a few seconds.
    pair->controller = net::Stream::Create(net::tcp::socket(io_));
    pair->connecting.expires_after(std::chrono::seconds(kConnectSeconds));
    pair->connecting.async_wait([pair](const std::error_code& error) {
        // When the timer fires first, cancelling the socket makes async_connect end with
        // operation_aborted, which is reported as no handshake within kConnectSeconds.
        if (!error && pair->controller) pair->controller->Socket().cancel();
    });
    pair->controller->Socket().async_connect(
        controller_, [this, pair](const std::error_code& error) {
            pair->connecting.cancel();
            // Closed has already ended this pair, for instance for too many early bytes.
            if (pair->done) return;
            if (error) {
                const std::string why =
                    error == asio::error::operation_aborted
                        ? "made no handshake within " + std::to_string(kConnectSeconds) + " s"
                        : net::PeerFailure(error);
                Note(pair->number, "controller " + options_.controller + ":2001 " + why +
                                       "; the host's connection is closed");
                CaptureEvent refused;
                refused.kind = CaptureEvent::kRefused;
                refused.why = why;
                Log(refused, pair->number);
                pair->done = true;
                // The host is closed at once; its early bytes are never sent.
                pair->host->Close();
                pairs_.remove(pair);
                return;
            }
            Connected(pair);
        });
}

void Tap::Connected(const std::shared_ptr<Pair>& pair) {
    // Set before the controller stream starts, so host bytes from now on are sent directly rather
    // than kept in early.
    pair->connected = true;
    Note(pair->number, "host connected, relayed to " + options_.controller + ":2001");
    CaptureEvent connected;
    connected.kind = CaptureEvent::kConnect;
    Log(connected, pair->number);
    pair->controller->Start({
        [pair](const char* bytes, size_t count) { pair->tap.Relay(*pair, false, bytes, count); },
        [pair](const std::string& why) { pair->tap.Closed(*pair, false, why); },
        [pair]() { pair->host->ResumeReading(); },
    });
    // Early bytes go out in one Send, ahead of anything the host sends later, so their order is
    // kept.
    if (!pair->early.empty()) {
        pair->controller->Send(std::move(pair->early));
        pair->early.clear();
    }
}

void Tap::Relay(Pair& pair, bool fromHost, const char* data, size_t count) {
    if (pair.done) return;
    const std::string bytes(data, count);
    const auto now = Clock::now();
    // -1 means no reply time: host bytes, and controller bytes before any host command. Host bytes
    // at 1.000 s and controller bytes at 1.012 s give 12.0 ms; every host chunk restarts the
    // clock.
    double replyMs = -1;
    if (fromHost) {
        pair.lastCommand = now;
    } else if (pair.lastCommand != Clock::time_point{}) {
        replyMs = std::chrono::duration<double, std::milli>(now - pair.lastCommand).count();
    }
    std::printf("[%9.3f] #%d %s \"%s\"  %s", Seconds(), pair.number, fromHost ? "->" : "<-",
                tools::PrintableBytes(bytes).c_str(), tools::HexBytes(bytes).c_str());
    if (replyMs >= 0) std::printf("  (reply after %.1f ms)", replyMs);
    std::printf("\n");
    std::fflush(stdout);
    // Printed and logged before being passed on, so early bytes appear at the time they arrived,
    // not when sent to the controller.
    CaptureEvent event;
    event.kind = fromHost ? CaptureEvent::kCommand : CaptureEvent::kReply;
    event.bytes = bytes;
    event.replyMs = replyMs;
    Log(event, pair.number);

    // Passed on in order, every byte; a side whose peer does not read is no longer read.
    if (fromHost && !pair.connected) {
        // The controller's handshake is still under way: kept until it is done.
        if (pair.early.size() + bytes.size() > kMaxEarlyBytes) {
            // Example: 60 KiB held and 8 KiB more come to 68 KiB, over kMaxEarlyBytes, so the host
            // is closed.
            Closed(pair, true, "sent too much before the controller answered");
            return;
        }
        pair.early += bytes;
        return;
    }
    net::Stream& from = fromHost ? *pair.host : *pair.controller;
    net::Stream& to = fromHost ? *pair.controller : *pair.host;
    if (!to.Send(bytes)) {
        // A failed Send is put down to the receiving side, hence !fromHost.
        Closed(pair, !fromHost, "does not read what is relayed to it");
        return;
    }
    // The sender is paused once more than 256 KiB wait for the receiver; the receiver's stream
    // resumes it through the callback given in Accept or Connected.
    if (to.Queued() > kPauseAbove) from.PauseReading();
}

void Tap::Closed(Pair& pair, bool byHost, const std::string& why) {
    // Runs once per pair, whichever side or failure ends it first.
    if (pair.done) return;
    pair.done = true;
    Note(pair.number,
         std::string(byHost ? "host" : "controller") + " " + why + ": connection closed");
    CaptureEvent closed;
    closed.kind = CaptureEvent::kClosed;
    closed.by = byHost ? "host" : "controller";
    // A reset is recognized only by the word in `why`, and is passed on so the other side ends the
    // same way.
    closed.reset = why.find("reset") != std::string::npos;
    Log(closed, pair.number);
    // The other side sees what a direct connection would have shown: an end, after the bytes
    // already on their way.
    (byHost ? pair.controller : pair.host)->CloseWhenSent(closed.reset);
    (byHost ? pair.host : pair.controller)->Close();
    // Stops the handshake timer, which may still run when the host closes before the controller
    // answers.
    pair.connecting.cancel();
    // Only a reference is at hand, so the pair is found by address; the removal is posted to run
    // after the current handler returns.
    const Pair* gone = &pair;
    asio::post(
        io_, [this, gone] { pairs_.remove_if([gone](const auto& p) { return p.get() == gone; }); });
}

void Tap::Note(int number, const std::string& what) {
    std::printf("[%9.3f] #%d %s\n", Seconds(), number, what.c_str());
    std::fflush(stdout);
}

void Tap::Log(CaptureEvent event, int number) {
    if (!log_.is_open()) return;
    // The event is taken by value, so these fields are filled on a copy.
    event.t = Seconds();
    event.connection = number;
    event.listen = options_.listen;
    event.controller = options_.controller;
    log_ << tools::CaptureLine(event) << tools::kLineEnd;
    log_.flush();
    if (!log_) {
        // A capture with holes would mislead whoever replays it: stop instead.
        std::fprintf(stderr, "zeloe tap: cannot write %s; stopped\n", options_.logFile.c_str());
        exitCode_ = 3;
        io_.stop();
    }
}

}  // namespace

int RunTap(const TapOptions& options) {
    asio::io_context io;
    Tap tap(io, options);
    if (const int failed = tap.Start()) return failed;
    // Ctrl-C and SIGTERM end the tap at once, whatever its peers do.
    net::RunUntilInterrupted(io, [&] { tap.Stop(); });
    std::printf("tap: stopped\n");
    // 0, or 3 when the log could not be written.
    return tap.ExitCode();
}

}  // namespace zeloe::cli
