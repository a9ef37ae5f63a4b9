#include "xml/prefix_registry.h"

#include <gtest/gtest.h>

#include "calyra/errors.h"

namespace calyra::xml {
namespace {

TEST(PrefixRegistry, StartsWithTheWellKnownBindings) {
    PrefixRegistry registry;
    EXPECT_EQ(registry.prefix_for(XML_NAMESPACE), "xml");
    EXPECT_EQ(registry.prefix_for(XS_NAMESPACE), "xs");
    EXPECT_EQ(registry.prefix_for(XSI_NAMESPACE), "xsi");
    EXPECT_FALSE(registry.prefix_for("https://ptb.de/dcc"));
}

TEST(PrefixRegistry, LastRegistrationWinsForPrefixAndUri) {
    PrefixRegistry registry;
    registry.register_namespace("dcc", "https://ptb.de/dcc");
    registry.register_namespace("d", "https://ptb.de/dcc");  // new prefix for the same URI
    EXPECT_EQ(registry.prefix_for("https://ptb.de/dcc"), "d");
    EXPECT_FALSE(registry.uri_for("dcc"));

    registry.register_namespace("d", "https://ptb.de/si");  // same prefix, other URI
    EXPECT_FALSE(registry.prefix_for("https://ptb.de/dcc"));
    EXPECT_EQ(registry.uri_for("d"), "https://ptb.de/si");

    registry.register_namespace("xs", "urn:other");  // even a well-known prefix moves
    EXPECT_FALSE(registry.prefix_for(XS_NAMESPACE));
    EXPECT_EQ(registry.prefix_for("urn:other"), "xs");
}

TEST(PrefixRegistry, RefusesGeneratedPrefixesOnly) {
    PrefixRegistry registry;
    for (const char* refused : {"ns0", "ns1", "ns42"}) {
        EXPECT_THROW(registry.register_namespace(refused, "urn:x"), ValueError) << refused;
        EXPECT_FALSE(registry.prefix_for("urn:x"));
    }
    for (const char* accepted : {"ns", "ns1a", "nsx", "Ns1", "xns1"}) {
        EXPECT_NO_THROW(registry.register_namespace(accepted, "urn:x")) << accepted;
        EXPECT_EQ(registry.prefix_for("urn:x"), accepted);
    }
}

TEST(PrefixRegistry, ResetRestoresTheWellKnownBindings) {
    PrefixRegistry registry;
    registry.register_namespace("x", XSI_NAMESPACE);
    registry.reset();
    EXPECT_EQ(registry.prefix_for(XSI_NAMESPACE), "xsi");
    EXPECT_FALSE(registry.uri_for("x"));
}

TEST(PrefixRegistry, ProcessWideRegistryIsShared) {
    prefix_registry().register_namespace("shared", "urn:shared");
    EXPECT_EQ(prefix_registry().prefix_for("urn:shared"), "shared");
    prefix_registry().reset();
}

}  // namespace
}  // namespace calyra::xml
