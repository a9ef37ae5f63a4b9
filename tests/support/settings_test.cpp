/*
 * Checks how environment variables steer the schema addresses and the place of the user's cache
 * folder. Each test puts its overrides in force before it calls the function, and an empty
 * variable counts as one that is not set.
 */
#include "support/settings.h"

#include <gtest/gtest.h>

#include "common/temp_dir.h"
#include "calyra/errors.h"
#include "support/user_cache.h"

namespace calyra {
namespace {

TEST(Settings, ReleaseUrlFillsEveryPlaceholderOfTheTemplateInForce) {
    EXPECT_EQ(settings::dcc_release_url("3.3.0"), "https://ptb.de/dcc/v3.3.0/dcc.xsd");
    testing::ScopedEnv mirror("CALYRA_DCC_RELEASE_URL", "http://mirror/{version}/v{version}/dcc.xsd");
    EXPECT_EQ(settings::dcc_release_url_template(), "http://mirror/{version}/v{version}/dcc.xsd");
    // The placeholder stands twice in the template, so replacing just the first would leave the
    // second in the address.
    EXPECT_EQ(settings::dcc_release_url("3.4.0-rc.2"), "http://mirror/3.4.0-rc.2/v3.4.0-rc.2/dcc.xsd");
    // A version that itself reads "{version}" is not expanded again.
    EXPECT_EQ(settings::dcc_release_url("{version}"), "http://mirror/{version}/v{version}/dcc.xsd");
}

TEST(Settings, EmptyVariablesKeepTheDefaults) {
    testing::ScopedEnv release("CALYRA_DCC_RELEASE_URL", "");
    testing::ScopedEnv portal("CALYRA_DCC_PORTAL_URL", "");
    EXPECT_EQ(settings::dcc_release_url_template(), settings::DEFAULT_DCC_RELEASE_URL);
    EXPECT_EQ(settings::dcc_portal_url(), settings::DEFAULT_DCC_PORTAL_URL);
}

// A relative XDG_CACHE_HOME is passed over in favour of the .cache folder under HOME. With both
// variables empty there is nothing to build a path from, and a RuntimeError is thrown.
TEST(UserCache, PrefersAnAbsoluteXdgCacheHomeOverHome) {
    struct Case {
        const char* xdg;
        const char* home;
        std::string expected;  // empty: no folder can be found
    };
    for (const Case& test : {Case{"/x/cache", "/home/u", "/x/cache/Calyra"},
                             Case{"relative/cache", "/home/u", "/home/u/.cache/Calyra"},
                             Case{"", "/home/u", "/home/u/.cache/Calyra"},
                             Case{"", "", ""}}) {
        // Adds the two variables to the failure messages in this pass, as the checks below do not
        // name the row.
        SCOPED_TRACE(std::string(test.xdg) + " | " + test.home);
        testing::ScopedEnv xdg("XDG_CACHE_HOME", test.xdg);
        testing::ScopedEnv home("HOME", test.home);
        if (test.expected.empty())
            EXPECT_THROW(user_cache_dir("Calyra"), RuntimeError);
        else
            EXPECT_EQ(user_cache_dir("Calyra"), test.expected);
    }
}

}  // namespace
}  // namespace calyra
