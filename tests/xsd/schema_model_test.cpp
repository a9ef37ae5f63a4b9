/*
 * Checks how expanded names are written as text and how a schema model finds element declarations
 * by path and by global name. The fixture links declarations and types by pointer before each
 * test, so no schema text is parsed. Path lookups resolve their prefixes through the fixture's
 * namespace map.
 */
#include "xsd/schema_model.h"

#include <gtest/gtest.h>

namespace calyra::xsd {
namespace {

TEST(ExpandedName, Text) {
    EXPECT_EQ((ExpandedName{"https://ptb.de/dcc", "list"}.text()), "{https://ptb.de/dcc}list");
    EXPECT_EQ((ExpandedName{"", "id"}.text()), "id");
}

// root(a: leaf | sub(leaf)) in namespace urn:t, built by hand.
class SchemaModelPaths : public ::testing::Test {
protected:
    void SetUp() override {
        auto& leaf = model.add_element();
        leaf.name = {"urn:t", "leaf"};
        auto& sub_type = model.add_complex_type();
        sub_type.content = ContentKind::element_only;
        // Both complex types point at the one leaf declaration, so its address must stay valid
        // while more elements are added.
        sub_type.children.push_back({&leaf, false, false});
        auto& sub = model.add_element();
        sub.name = {"urn:t", "sub"};
        sub.complex_type = &sub_type;
        auto& root_type = model.add_complex_type();
        root_type.children.push_back({&leaf, true, true});
        root_type.children.push_back({&sub, false, false});
        auto& root = model.add_element();
        root.name = {"urn:t", "root"};
        root.global = true;
        root.complex_type = &root_type;
        model.add_global(&root, true);
    }
    SchemaModel model;
    // The empty prefix is bound too, so the unprefixed steps of /root/sub match names in urn:t.
    xml::NamespaceMap namespaces{{"t", "urn:t"}, {"", "urn:t"}};
};

TEST_F(SchemaModelPaths, ElementAtPath) {
    struct Case {
        const char* path;
        const char* found;  // local name, or null
    };
    // The null cases differ in what fails: an unknown child, a step below a leaf without a complex
    // type, an unbound prefix, no leading slash, and a first step that is not global.
    const Case cases[] = {
        {"/t:root", "root"},
        {"/t:root/t:sub/t:leaf", "leaf"},
        {"/root/sub", "sub"},
        {"/t:root/t:nothing", nullptr},
        {"/t:root/t:leaf/t:leaf", nullptr},
        {"/x:root", nullptr},
        {"t:root", nullptr},
        {"/t:sub", nullptr},
    };
    for (const auto& c : cases) {
        const ElementDeclaration* found = model.element_at_path(c.path, namespaces);
        if (c.found)
            ASSERT_TRUE(found && found->name.local_name == c.found) << c.path;
        else
            EXPECT_EQ(found, nullptr) << c.path;
    }
}

TEST_F(SchemaModelPaths, GlobalLookup) {
    EXPECT_TRUE(model.find_global_element({"urn:t", "root"}));
    EXPECT_FALSE(model.find_global_element({"urn:t", "leaf"}));
    ASSERT_EQ(model.global_elements().size(), 1u);
}

}  // namespace
}  // namespace calyra::xsd
