/*
 * Searches a JSON tree depth first and stops at the first key that names a signature, whatever
 * value stands under it.
 */
#include "signature/holds_signature.h"

#include <string_view>

#include <nlohmann/json.hpp>

namespace calyra::signature {

bool holds_signature(const nlohmann::ordered_json& tree) {
    if (tree.is_array()) {
        for (const auto& item : tree)
            if (holds_signature(item)) return true;
        return false;
    }
    if (!tree.is_object()) return false;
    for (const auto& [key, value] : tree.items()) {
        const std::string_view name = key;
        // Accepts whatever prefix stands before the colon; "ds:SignatureValue" does not match,
        // because the name must end there.
        if (name == "Signature" || name.ends_with(":Signature")) return true;
        if (holds_signature(value)) return true;
    }
    return false;
}

}  // namespace calyra::signature
