#include "sparkplug_payload.h"

#include "sparkplug_b.pb.h"

namespace zeloe::cli::bridge::sparkplug {
namespace {

namespace pb = org::eclipse::tahu::protobuf;

void SetValue(pb::Payload::Metric& out, const Metric& in) {
    if (in.isNull || std::holds_alternative<std::monostate>(in.value)) {
        out.set_is_null(true);
        return;
    }
    switch (in.datatype) {
        case kInt32:
            // Int32 travels as the 32 bits of its two's complement in int_value.
            out.set_int_value(
                static_cast<uint32_t>(static_cast<int32_t>(std::get<int64_t>(in.value))));
            break;
        case kInt64:
        case kUInt64:
            out.set_long_value(static_cast<uint64_t>(std::get<int64_t>(in.value)));
            break;
        case kFloat:
            out.set_float_value(static_cast<float>(std::get<double>(in.value)));
            break;
        case kDouble:
            out.set_double_value(std::get<double>(in.value));
            break;
        case kBoolean:
            out.set_boolean_value(std::get<bool>(in.value));
            break;
        case kString:
            out.set_string_value(std::get<std::string>(in.value));
            break;
        default:
            out.set_is_null(true);
    }
}

Value ValueOf(const pb::Payload::Metric& in) {
    switch (in.value_case()) {
        case pb::Payload::Metric::kIntValue:
            // Int8/16/32 are signed: their bits come back as the signed number.
            if (in.datatype() >= 1 && in.datatype() <= 3)
                return int64_t{static_cast<int32_t>(in.int_value())};
            return int64_t{in.int_value()};
        case pb::Payload::Metric::kLongValue:
            return static_cast<int64_t>(in.long_value());
        case pb::Payload::Metric::kFloatValue:
            return double{in.float_value()};
        case pb::Payload::Metric::kDoubleValue:
            return in.double_value();
        case pb::Payload::Metric::kBooleanValue:
            return in.boolean_value();
        case pb::Payload::Metric::kStringValue:
            return in.string_value();
        default:
            return std::monostate{};
    }
}

}  // namespace

std::string Encode(const Payload& payload) {
    pb::Payload out;
    if (payload.timestamp) out.set_timestamp(*payload.timestamp);
    if (payload.seq) out.set_seq(*payload.seq);
    for (const Metric& metric : payload.metrics) {
        auto* m = out.add_metrics();
        if (!metric.name.empty()) m->set_name(metric.name);
        if (metric.alias) m->set_alias(*metric.alias);
        if (metric.timestamp) m->set_timestamp(*metric.timestamp);
        m->set_datatype(metric.datatype);
        if (!metric.properties.empty()) {
            auto* set = m->mutable_properties();
            for (const auto& [key, text] : metric.properties) {
                set->add_keys(key);
                auto* value = set->add_values();
                value->set_type(kString);
                value->set_string_value(text);
            }
        }
        SetValue(*m, metric);
    }
    return out.SerializeAsString();
}

std::optional<Payload> Decode(std::string_view bytes) {
    pb::Payload in;
    if (!in.ParseFromArray(bytes.data(), static_cast<int>(bytes.size()))) return std::nullopt;
    Payload payload;
    if (in.has_timestamp()) payload.timestamp = in.timestamp();
    if (in.has_seq()) payload.seq = in.seq();
    for (const auto& m : in.metrics()) {
        Metric metric;
        metric.name = m.name();
        if (m.has_alias()) metric.alias = m.alias();
        if (m.has_timestamp()) metric.timestamp = m.timestamp();
        metric.datatype = m.datatype();
        metric.isNull = m.is_null();
        metric.value = ValueOf(m);
        for (int k = 0; k < m.properties().keys_size() && k < m.properties().values_size(); ++k)
            if (m.properties().values(k).has_string_value())
                metric.properties.emplace_back(m.properties().keys(k),
                                               m.properties().values(k).string_value());
        payload.metrics.push_back(std::move(metric));
    }
    return payload;
}

}  // namespace zeloe::cli::bridge::sparkplug
