// Placing findings by their element path in the text of a document.
#include "cli/check_element_index.h"

#include <gtest/gtest.h>

namespace calyra::cli {
namespace {

const char* const kDocument =
    "<?xml version=\"1.0\"?>\n"
    "<!-- <a:fake/> -->\n"
    "<a:root x=\"1 > 0\">\n"
    "  <a:item/><a:item id='2'><![CDATA[<a:item>]]></a:item>\n"
    "  <a:list>\n"
    "\t<b:q/><b:q><b:unit>\\metre</b:unit></b:q>\n"
    "  </a:list>\n"
    "  <a:note>\xC2\xB0 \xF0\x9F\x98\x80<a:x/></a:note>\n"
    "</a:root>\n";

struct Place {
    const char* path;
    std::size_t first_index;
    std::size_t line;
    std::size_t column;
};

TEST(ElementIndex, FindsTheStartTagOfEachPath) {
    const ElementIndex index(kDocument);
    const Place places[] = {
        {"/a:root", 1, 3, 1},
        {"/a:root/a:item", 1, 4, 3},           // no index: the first of its name
        {"/a:root/a:item[2]", 1, 4, 12},       // schema paths count from 1
        {"/a:root/a:item[1]", 0, 4, 12},       // content paths from 0
        {"/a:root/a:item[1]/@id", 0, 4, 12},   // an attribute names its element
        {"/a:root/a:list/b:q[1]/b:unit", 0, 6, 13},
        {"/a:root/a:note/a:x", 1, 8, 15},      // "\u00b0" counts one column, the emoji two
        {"/a:root/a:item[3]", 1, 0, 0},        // the CDATA section holds no element
        {"/a:other", 1, 0, 0},
        {"a:root", 1, 0, 0},
    };
    for (const auto& [path, first_index, line, column] : places) {
        Position at = index.find(path, first_index);
        EXPECT_EQ(at.line, line) << path;
        EXPECT_EQ(at.column, column) << path;
    }
}

TEST(ElementIndex, TextThatIsNotXmlPlacesNothing) {
    for (const char* text : {"", "plain text", "<", "<a:root", "</a:root>"})
        EXPECT_EQ(ElementIndex(text).find("/a:root/a:b", 1).line, 0u) << text;
}

}  // namespace
}  // namespace calyra::cli
