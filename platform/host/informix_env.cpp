// Reader of ~/.informix. The file is small and read at each lookup, so an edit takes effect
// at the next lookup; callers that want one value per process cache it themselves.
#include "host/informix_env.h"

#include <fstream>

#include "host/process.h"

namespace ifx::host {

namespace {

constexpr std::string_view kBlanks = " \t\r\n\f\v";

std::string_view trim(std::string_view s) {
    const auto first = s.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) return {};
    const auto last = s.find_last_not_of(kBlanks);
    return s.substr(first, last - first + 1);
}

}  // namespace

std::optional<std::string> informix_env_value(std::string_view name) {
    const std::string home = home_directory();
    if (home.empty() || name.empty()) return std::nullopt;
    std::ifstream in(home + "/.informix");
    if (!in) return std::nullopt;
    std::optional<std::string> value;
    std::string raw;
    while (std::getline(in, raw)) {
        const std::string_view line = trim(raw);
        if (line.empty() || line.front() == '#') continue;
        const auto end = line.find_first_of(kBlanks);
        if (line.substr(0, end) != name) continue;
        value = std::string(end == std::string_view::npos ? std::string_view() : trim(line.substr(end)));
    }
    return value;
}

}  // namespace ifx::host
