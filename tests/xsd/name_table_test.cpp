#include "xsd/name_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace calyra::xsd::detail {
namespace {

TEST(NameTable, SameTextSameNumberAcrossGrowth) {
    NameTable table;
    // Names that differ in one unit, the empty name, units beyond ASCII, and
    // enough of them to make the index grow several times.
    std::vector<std::u16string> names = {u"dcc:item", u"dcc:iten", u"", u"si:real", u"\u00e4\U0001F600x"};
    for (int i = 0; i < 1000; ++i) names.push_back(u"n" + std::u16string(1, char16_t(u'a' + i % 26)) + char16_t(0x100 + i));
    std::vector<std::uint32_t> ids;
    for (const auto& name : names) ids.push_back(table.intern(name.c_str()));
    ASSERT_EQ(table.size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(ids[i], i);
        EXPECT_EQ(table.intern(names[i].c_str()), ids[i]);
        EXPECT_EQ(table.text(ids[i]), names[i]);
    }
    EXPECT_EQ(table.size(), names.size());
}

}  // namespace
}  // namespace calyra::xsd::detail
