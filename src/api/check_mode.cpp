#include <array>
#include <utility>

#include "calyra/check.h"

namespace calyra {

namespace {

// The words every program and the service take for -m / ?mode=.
constexpr std::array<std::pair<std::string_view, CheckMode>, 6> MODE_WORDS{{
    {"none", {}},
    {"schema", {.schema = true}},
    {"content", {.content = true}},
    {"full", {.schema = true, .content = true}},
    {"practice", {.practice = true}},
    {"all", {.schema = true, .content = true, .practice = true}},
}};

// One check of a "+"-joined mode; false for an unknown word.
bool add_check(std::string_view word, CheckMode& mode) {
    if (word == "schema") mode.schema = true;
    else if (word == "content") mode.content = true;
    else if (word == "practice") mode.practice = true;
    else if (word == "signature") mode.signature = true;
    else return false;
    return true;
}

}  // namespace

std::optional<CheckMode> check_mode_named(std::string_view word) {
    for (const auto& [name, mode] : MODE_WORDS)
        if (word == name) return mode;
    if (word == "signature") return CheckMode{.signature = true};
    CheckMode mode;
    while (true) {
        const std::size_t plus = word.find('+');
        if (!add_check(word.substr(0, plus), mode)) return std::nullopt;
        if (plus == std::string_view::npos) return mode;
        word.remove_prefix(plus + 1);
    }
}

}  // namespace calyra
