// The user's Informix environment file, ~/.informix: one setting per line, "NAME value".
// It holds settings such as INFORMIXSERVER and DELIMIDENT; environment variables, where a
// caller honours them, come first and are not read here.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ifx::host {

// The value of NAME in $HOME/.informix; nullopt when HOME is unset, the file is missing or
// unreadable, or no line names it. Blank lines and lines starting with '#' are skipped;
// the name is matched exactly (case matters); a later line for the same name overrides an
// earlier one; surrounding blanks of the value are trimmed. Callers apply their own size
// limits to the value.
std::optional<std::string> informix_env_value(std::string_view name);

}  // namespace ifx::host
