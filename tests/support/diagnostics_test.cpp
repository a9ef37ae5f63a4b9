/*
 * Checks that a Capture records notices in the order they are sent, that silencing drops them, and
 * that categories have fixed names.
 */
#include "support/diagnostics.h"

#include <gtest/gtest.h>

namespace calyra::diagnostics {
namespace {

TEST(Diagnostics, CaptureRecordsCategoryAndMessageInOrder) {
    Capture outer;
    {
        // While it lives, the inner capture takes the notices in place of the outer one, which
        // therefore ends up with "third" alone.
        Capture inner;
        send(Category::Runtime, "first");
        send(Category::NonDsiUnit, "second");
        EXPECT_EQ(inner.messages(), (std::vector<std::string>{"first", "second"}));
        EXPECT_EQ(inner.notices()[1].category, Category::NonDsiUnit);
    }
    send(Category::Deprecation, "third");
    EXPECT_EQ(outer.messages(), (std::vector<std::string>{"third"}));
}

TEST(Diagnostics, SilencingDropsEverything) {
    Capture capture;
    silence_all();
    send(Category::General, "dropped");
    // Silencing outlasts the call that sets it, so without this reset later notices would be lost
    // too.
    reset_silencing_for_tests();
    send(Category::General, "kept");
    EXPECT_EQ(capture.messages(), (std::vector<std::string>{"kept"}));
}

TEST(Diagnostics, CategoryNames) {
    EXPECT_EQ(category_name(Category::NonDsiUnit), "NonDsiUnitWarning");
    EXPECT_EQ(category_name(Category::Runtime), "RuntimeWarning");
    EXPECT_EQ(category_name(Category::Deprecation), "DeprecationWarning");
}

}  // namespace
}  // namespace calyra::diagnostics
