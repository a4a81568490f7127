// zeloe bridge: its options; the bridge itself is bridge_run.cpp.
#include <cstdio>

#include "bridge.h"
#include "commands.h"
#include "shown.h"

namespace zeloe::cli {
namespace {

void DeclareBridge(CLI::App* bridge, BridgeOptions& o) {
    bridge
        ->add_option("gates", o.gateList,
                     "gate list: one address per line, optionally its host data type and rw "
                     "(the gate may be written)")
        ->required();
    bridge
        ->add_option("--mqtt", o.broker, "the broker, HOST[:PORT] (port 1883, 8883 with --cafile)")
        ->required();
    bridge->add_option("--prefix", o.prefix, "first topic level(s)")->capture_default_str();
    bridge->add_option("--interval", o.intervalMs, "pause between cycles in ms")
        ->check(CLI::Range(0, 86400000))
        ->capture_default_str();
    bridge
        ->add_option("--refresh", o.refreshSeconds,
                     "publish every gate at least this often in seconds, changed or not (0: every "
                     "cycle)")
        ->check(CLI::Range(0, 86400))
        ->capture_default_str();
    bridge
        ->add_option("--demote", o.demoteSeconds,
                     "seconds a station is left alone after three cycles without a reply")
        ->check(CLI::Range(1, 86400))
        ->capture_default_str();
    bridge->add_flag("--allow-writes", o.allowWrites,
                     "carry out writes to gates marked rw in the gate list (default: refuse all)");
    bridge->add_option("--username", o.username,
                       "broker login; the password comes from the environment variable "
                       "ZELOE_MQTT_PASSWORD or from --password-file");
    bridge->add_option("--password-file", o.passwordFile,
                       "file whose first line is the broker password");
    bridge->add_option("--cafile", o.caFile, "TLS: the certificate authority of the broker");
    bridge->add_option("--cert", o.certFile, "TLS: this client's certificate (with --key)");
    bridge->add_option("--key", o.keyFile, "TLS: this client's private key (with --cert)");
    bridge->add_option("--client-id", o.clientId, "MQTT client id (default zeloe-bridge-<pid>)");
    bridge->add_option("--qos", o.qos, "quality of service of every message, 0 or 1")
        ->check(CLI::Range(0, 1))
        ->capture_default_str();
    bridge->add_option("--keep-alive", o.keepAliveSeconds, "MQTT keep-alive in seconds")
        ->check(CLI::Range(5, 65535))
        ->capture_default_str();
    bridge
        ->add_option("--buffer", o.buffer,
                     "updates kept while the broker is away; beyond it the oldest are dropped")
        ->check(CLI::Range(1, 10000000))
        ->capture_default_str();
    bridge->add_option("--cycles", o.cycles, "number of cycles (0: until stopped)")
        ->check(CLI::Range(0, 1000000000))
        ->capture_default_str();
    bridge->add_flag("--stats", o.stats, "print the time each cycle took");
    bridge->add_option("--sparkplug", o.sparkplug,
                       "GROUP/EDGE_NODE: be a Sparkplug B edge node (spBv1.0), each station a "
                       "device");
    bridge
        ->add_option("--format", o.format,
                     "json, sparkplug or both (default: both with --sparkplug, else json)")
        ->check(CLI::IsMember({"json", "sparkplug", "both"}));
    bridge->add_option("--primary-host", o.primaryHost,
                       "Sparkplug: publish births only while this host application's STATE is "
                       "online");
}

class BridgeCommand : public Subcommand {
  public:
    const char* Name() const override { return "bridge"; }
    const char* Description() const override {
        return "poll a gate list through the driver and publish the values to an MQTT broker "
               "(retained, as JSON, on <prefix>/<address>); guarded writes come back on "
               "<prefix>/<address>/set";
    }
    void Declare(CLI::App& command) override { DeclareBridge(&command, options_); }
    std::vector<std::string*> PathsFromStart() override {
        return {&options_.passwordFile, &options_.caFile, &options_.certFile, &options_.keyFile};
    }
    int Run(RunContext& context) override {
        std::vector<GateEntry> gates;
        if (auto problem = ReadGateList(options_.gateList, gates)) {
            std::fprintf(stderr, "zeloe: %s\n", Shown(*problem).c_str());
            return kUsage;
        }
        for (const auto& entry : gates) context.NeedStationOf(entry.address);
        return RunBridge(context.Options(), options_, gates);
    }

  private:
    BridgeOptions options_;
};

}  // namespace

std::unique_ptr<Subcommand> MakeBridgeCommand() {
    return std::make_unique<BridgeCommand>();
}

}  // namespace zeloe::cli
