/*
 * Activity totals for one tool over a window, with sums that saturate instead of overflowing, a
 * short summary line and JSON conversion that checks each field's type. workTokens adds input and
 * output, totalTokens adds the cache tokens on top, and summary shows work tokens and sessions
 * with cached tokens apart. compactTokenCount shortens counts to k, M or B.
 */
#include "core/usage/ActivitySummary.h"

#include "core/base/JsonDecode.h"
#include "core/base/SaturatingMath.h"

#include <nlohmann/json.hpp>

#include <charconv>

namespace twinlantern {

std::int64_t ActivitySummary::workTokens() const {
    // Saturating, so two counts near INT64_MAX give INT64_MAX rather than a negative sum.
    return saturatingAdd(inputTokens, outputTokens);
}

std::int64_t ActivitySummary::totalTokens() const {
    return saturatingAdd(workTokens(), cacheTokens);
}

std::string ActivitySummary::summary() const {
    // For 12345 work tokens and 1 session this gives "12k tokens · 1 session"; for 2 sessions the
    // word is "sessions".
    std::string text = compactTokenCount(workTokens()) + " tokens · " + std::to_string(sessions) +
                       " session" + (sessions == 1 ? "" : "s");
    if (cacheTokens > 0) {
        // Shown only when positive, e.g. " (+1.5k cached)".
        text += " (+" + compactTokenCount(cacheTokens) + " cached)";
    }
    return text;
}

std::string compactTokenCount(std::int64_t n) {
    struct Step {
        std::int64_t below;
        double divisor;
        int decimals;
        char unit;
    };
    // Each step covers counts below its bound: 1234 gives "1.2k", 12345 gives "12k", 2500000 gives
    // "2.5M" and 123456789 gives "123M".
    static constexpr Step steps[] = {
        {10000, 1e3, 1, 'k'},      {1000000, 1e3, 0, 'k'},     {10000000, 1e6, 1, 'M'},
        {1000000000, 1e6, 0, 'M'}, {10000000000, 1e9, 1, 'B'},
    };
    // Counts under 1000, negatives included, are printed as plain digits.
    if (n < 1000) {
        return std::to_string(n);
    }
    // The fallback for counts of 10 billion and more: whole billions, e.g. 12000000000 gives
    // "12B".
    Step step{0, 1e9, 0, 'B'};
    for (const Step& s : steps) {
        if (n < s.below) {
            step = s;
            break;
        }
    }
    // Always a "." whatever the process's locale (Qt takes LC_NUMERIC from the
    // environment): to_chars rounds as printf does in the "C" locale.
    char buffer[64];
    // One byte is held back for the unit letter written at the end. INT64_MAX in billions has ten
    // digits, well within the buffer.
    const auto written =
        std::to_chars(buffer, buffer + sizeof buffer - 1, static_cast<double>(n) / step.divisor,
                      std::chars_format::fixed, step.decimals);
    *written.ptr = step.unit;
    return std::string(buffer, written.ptr + 1);
}

void to_json(nlohmann::json& j, const ActivitySummary& s) {
    // The tool is stored by its raw value, which from_json maps back to a kind.
    j = nlohmann::json{{"tool", rawValue(s.tool)},       {"window", s.window},
                       {"sessions", s.sessions},         {"inputTokens", s.inputTokens},
                       {"outputTokens", s.outputTokens}, {"cacheTokens", s.cacheTokens}};
}

namespace {
std::int64_t integer(const nlohmann::json& object, const char* key) {
    const nlohmann::json& value = json_decode::required(object, key, "An activity summary");
    // Floats fail is_number_integer. An unsigned value above INT64_MAX is refused, since
    // get<std::int64_t> would not read it as that number.
    if (!value.is_number_integer() ||
        (value.is_number_unsigned() && value.get<std::uint64_t>() > INT64_MAX)) {
        throw JsonDecodeError(std::string("An activity summary's \"") + key +
                              "\" should be an integer but is " + json_decode::typeName(value));
    }
    return value.get<std::int64_t>();
}
} // namespace

void from_json(const nlohmann::json& j, ActivitySummary& s) {
    const std::string where = "An activity summary";
    const std::string tool =
        json_decode::string(json_decode::required(j, "tool", where), where + "'s \"tool\"");
    std::optional<ToolKind> kind = toolKindFromRawValue(tool);
    if (!kind) {
        // A name that toolKindFromRawValue doesn't know throws rather than being dropped.
        throw JsonDecodeError(where + " names an unknown tool \"" + tool + "\"");
    }
    const nlohmann::json& window = json_decode::required(j, "window", where);
    // Any JSON number, integer or float, is accepted and read as a double.
    if (!window.is_number()) {
        throw JsonDecodeError(where + "'s \"window\" should be a number but is " +
                              json_decode::typeName(window));
    }
    ActivitySummary decoded;
    decoded.tool = *kind;
    decoded.window = window.get<double>();
    decoded.sessions = integer(j, "sessions");
    decoded.inputTokens = integer(j, "inputTokens");
    decoded.outputTokens = integer(j, "outputTokens");
    decoded.cacheTokens = integer(j, "cacheTokens");
    // Assigned only after every field has decoded, so s is unchanged when decoding throws.
    s = decoded;
}

} // namespace twinlantern
