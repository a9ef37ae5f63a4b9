/*
 * Rewrites a certificate held as a JSON tree for the target release and logs what it altered.
 * migration_refusal is the gate and reads only the release name; migrate_to_current_release does
 * not consult it, so a caller has to ask first. The rewrite settles the root's own members first,
 * then walks the whole tree for old uncertainty forms. Both stages work in place on the tree
 * inside result_ and log to the same result_, which is moved out at the end, so a Migration object
 * serves one run.
 */
#include "calyra/release_migration.h"

#include <regex>
#include <utility>

namespace calyra {

namespace {

using Json = nlohmann::ordered_json;

// The D-SI 2.1 form of an uncertainty, its 2.2.1 form and how its value
// member is renamed.
struct UncertaintyForm {
    const char* old_key;
    const char* new_key;
    const char* old_value_key;
    const char* new_value_key;
    // Selects the wrapper: a list form gets the XMLList wrapper wherever it stands, the others get
    // one that depends on whether they sit inside a list.
    bool list;
};

constexpr UncertaintyForm UNCERTAINTY_FORMS[] = {
    {"si:expandedUnc", "si:expandedMU", "si:uncertainty", "si:valueExpandedMU", false},
    {"si:coverageInterval", "si:coverageIntervalMU", "si:standardUnc", "si:valueStandardMU", false},
    {"si:expandedUncXMLList", "si:expandedMUXMLList", "si:uncertaintyXMLList", "si:valueExpandedMUXMLList", true},
    {"si:coverageIntervalXMLList", "si:coverageIntervalMUXMLList", "si:standardUncXMLList",
     "si:valueStandardMUXMLList", true},
};

// Yields {-1, -1} for text that does not begin with three dotted numbers. The pattern is anchored
// at the start only, so "3.2.1-rc" still gives {3, 2}.
std::pair<int, int> major_minor(const std::string& release) {
    std::smatch match;
    static const std::regex pattern(R"(^(\d+)\.(\d+)\.\d+)");
    if (!std::regex_search(release, match, pattern)) return {-1, -1};
    return {std::stoi(match[1]), std::stoi(match[2])};
}

// The new object of a member whose keys are renamed, in their order.
Json renamed_value_key(const Json& form, const UncertaintyForm& rule) {
    // A form that is no object has no keys to rename and passes through unchanged.
    if (!form.is_object()) return form;
    Json renamed = Json::object();
    // Assigning in iteration order keeps each key's position, since ordered_json holds members in
    // insertion order.
    for (const auto& [key, value] : form.items()) renamed[key == rule.old_value_key ? rule.new_value_key : key] = value;
    return renamed;
}

class Migration {
public:
    MigrationResult run(Json tree) {
        result_.tree = std::move(tree);
        Json& root = result_.tree;
        if (root.contains("@schemaVersion")) {
            // Logged before the assignment, while the old value can still be read. A version that
            // is not a string makes get throw.
            change("@schemaVersion", root["@schemaVersion"].get<std::string>(), MIGRATION_TARGET);
            root["@schemaVersion"] = MIGRATION_TARGET;
        }
        if (auto found = root.find("@xsi:schemaLocation"); found != root.end() && found->is_string()) {
            static const std::regex dcc(R"(/dcc/v\d+\.\d+\.\d+/)"), si(R"(/si/v\d+\.\d+\.\d+/)");
            std::string before = found->get<std::string>();
            // Only version folders inside addresses change: "/dcc/v3.1.2/" becomes "/dcc/v3.3.0/",
            // and a location without such a folder stays as it is. The numbers are written out
            // here, so a change of MIGRATION_TARGET has to be repeated in this line.
            std::string after = std::regex_replace(std::regex_replace(before, dcc, "/dcc/v3.3.0/"), si, "/si/v2.2.1/");
            if (after != before) {
                change("@xsi:schemaLocation", before, after);
                *found = after;
            }
        }
        if (root.contains("ds:Signature")) {
            root.erase("ds:Signature");
            change("ds:Signature", "the signature", "(removed)");
            result_.warnings.push_back(
                "The signature was removed: it cannot verify after any change. Sign the migrated certificate again.");
        }
        walk(root);
        return std::move(result_);
    }

private:
    // Depth-first over every object, iteratively: a document may nest deeply.
    void walk(Json& root) {
        // Each step points into the tree itself. That holds because an object is rebuilt before
        // pointers to its members are taken, and later steps replace only the contents of those
        // members.
        struct Step {
            Json* value;
            std::string path;
            std::string key;  // the member name it stands under (arrays pass theirs on)
            bool in_list;     // an si:real directly inside an si:list
        };
        std::vector<Step> pending{{&root, "", "", false}};
        while (!pending.empty()) {
            Step step = std::move(pending.back());
            pending.pop_back();
            Json& value = *step.value;
            if (value.is_array()) {
                for (std::size_t i = 0; i < value.size(); ++i)
                    pending.push_back({&value[i], step.path + "[" + std::to_string(i) + "]", step.key, step.in_list});
                continue;
            }
            if (!value.is_object()) continue;
            // Must come before the members are pushed: it replaces the object's members, which
            // would leave pointers taken earlier dangling. The walk then enters the new wrapper
            // too, where the renamed keys match no rule again.
            migrate_uncertainties(value, step.path, step.in_list);
            for (auto& [key, member] : value.items())
                pending.push_back({&member, step.path.empty() ? key : step.path + "/" + key, key,
                                   key == "si:real" && step.key == "si:list"});
        }
    }

    // Wraps and renames in one go: {"si:expandedUnc": {"si:uncertainty": 0.1}} becomes
    // {"si:measurementUncertaintyUnivariate": {"si:expandedMU": {"si:valueExpandedMU": 0.1}}}. The
    // log entry's path is the old key's place, and its new text is the wrapper and new key joined
    // by a slash.
    void migrate_uncertainties(Json& object, const std::string& path, bool in_list) {
        for (const auto& rule : UNCERTAINTY_FORMS) {
            auto found = object.find(rule.old_key);
            if (found == object.end()) continue;
            const std::string wrapper = rule.list ? "si:measurementUncertaintyUnivariateXMLList"
                                        : in_list ? "si:measurementUncertaintyUnivaraite"
                                                  : "si:measurementUncertaintyUnivariate";
            Json moved = Json::object();
            moved[rule.new_key] = renamed_value_key(*found, rule);
            // The new member takes the old one's place among its siblings.
            Json rebuilt = Json::object();
            for (auto& [key, member] : object.items()) {
                if (key == rule.old_key)
                    rebuilt[wrapper] = moved;
                else
                    rebuilt[key] = std::move(member);
            }
            object = std::move(rebuilt);
            const std::string at = path.empty() ? "" : path + "/";
            change(at + rule.old_key, rule.old_key, wrapper + "/" + rule.new_key);
        }
    }

    void change(std::string path, std::string before, std::string after) {
        result_.changes.push_back({std::move(path), std::move(before), std::move(after)});
    }

    MigrationResult result_;
};

}  // namespace

std::string migration_refusal(const std::string& source_release) {
    auto [major, minor] = major_minor(source_release);
    if (major < 0) return "'" + source_release + "' is not a release name.";
    if (major < 3)
        return "Release " + source_release +
               " is of the 2.x series, whose structure differs throughout; only 3.0.x to 3.2.x certificates are "
               "migrated.";
    // Within 3.3 only the exact target name gets past this test: "3.3.1" is refused here, "3.3.0"
    // by the next test, and "3.2.1" passes both and yields the empty text.
    if (major > 3 || minor > 3 || (minor == 3 && source_release != MIGRATION_TARGET))
        return "Release " + source_release + " is newer than " + MIGRATION_TARGET +
               ": a certificate is never downgraded.";
    if (source_release == MIGRATION_TARGET) return "The certificate is of release 3.3.0 already.";
    return "";
}

MigrationResult migrate_to_current_release(Json tree) { return Migration().run(std::move(tree)); }

}  // namespace calyra
