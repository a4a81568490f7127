// `zeloe bridge`: the plant's values on MQTT. It polls a gate list through the driver, as
// `zeloe poll` does, and publishes every value to a broker (libmosquitto); guarded writes come
// back the other way. Linux only: on Win32 builds the subcommand is absent.
#pragma once

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

#include "gate_list.h"
#include "host_session.h"

namespace zeloe::cli {

struct BridgeOptions {
    std::string gateList;
    std::string broker;  // HOST[:PORT]
    std::string prefix = "zeloe";
    int intervalMs = 1000;
    int refreshSeconds = 60;  // 0: every cycle
    int demoteSeconds = 30;
    bool allowWrites = false;
    std::string username;
    std::string passwordFile;
    std::string caFile, certFile, keyFile;
    std::string clientId;
    int qos = 1;
    int keepAliveSeconds = 30;
    int buffer = 100000;
    int cycles = 0;           // 0: until stopped
    bool stats = false;       // print each cycle's time
    std::string sparkplug;    // GROUP/EDGE_NODE: a Sparkplug B edge node too
    std::string format;       // json, sparkplug or both; empty: both with --sparkplug, else json
    std::string primaryHost;  // Sparkplug: births only while this host application is online
};

// Runs the bridge until SIGINT or SIGTERM; the exit code (3 for a login the broker refuses).
int RunBridge(const SessionOptions& session, const BridgeOptions& options,
              const std::vector<GateEntry>& gates);

}  // namespace zeloe::cli
