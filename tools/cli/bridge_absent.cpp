// Win32 builds have no MQTT bridge: libmosquitto is a Linux package here.
#include "bridge.h"

namespace zeloe::cli {

CLI::App* AddBridgeCommand(CLI::App&, BridgeOptions&) {
    return nullptr;
}

int RunBridge(const SessionOptions&, const BridgeOptions&, const std::vector<GateEntry>&) {
    return 3;
}

}  // namespace zeloe::cli
