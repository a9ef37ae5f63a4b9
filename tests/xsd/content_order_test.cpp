#include "xsd/content_order.h"

#include <gtest/gtest.h>

#include "common/temp_dir.h"
#include "xml/serializer.h"
#include "xsd/json_encoder.h"

namespace calyra::xsd {
namespace {

// A sequence around a repeating choice, a repeating sequence of optional
// parts, and a plain sequence of repeatable elements.
const char* const ORDER_XSD = R"(<?xml version="1.0"?>
<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema" xmlns:o="urn:o" targetNamespace="urn:o"
           elementFormDefault="qualified">
  <xs:element name="root">
    <xs:complexType>
      <xs:sequence>
        <xs:element name="first" type="xs:string"/>
        <xs:choice maxOccurs="unbounded">
          <xs:element name="a" type="xs:string"/>
          <xs:element name="b" type="xs:string"/>
        </xs:choice>
        <xs:sequence maxOccurs="unbounded">
          <xs:element name="c" type="xs:string" minOccurs="0" maxOccurs="unbounded"/>
          <xs:element name="d" type="xs:string" minOccurs="0"/>
        </xs:sequence>
        <xs:element name="e" type="xs:string" minOccurs="0" maxOccurs="unbounded"/>
        <xs:element name="f" type="xs:string" minOccurs="0" maxOccurs="unbounded"/>
        <xs:element name="last" type="xs:string"/>
      </xs:sequence>
    </xs:complexType>
  </xs:element>
</xs:schema>
)";

TEST(ContentOrder, KeepsTheTreeOrderOnlyWhereTheModelLeavesItFree) {
    testing::TempDir dir;
    SchemaProcessor processor({dir.write("order.xsd", ORDER_XSD).string()});
    ContentOrder order(processor);
    nlohmann::ordered_json tree = {{"o:last", "z"}, {"o:f", {"6"}}, {"o:e", {"5"}}, {"o:d", {"4"}},
                                   {"o:c", {"3"}},  {"o:b", {"2"}}, {"o:a", {"1"}}, {"o:first", "0"}};
    xml::PrefixRegistry registry;
    registry.register_namespace("o", "urn:o");
    const auto& root = *processor.model().global_elements().front();
    std::string text = xml::serialize(encode_from_json(tree, root, processor.model(), processor.namespaces(), &order),
                                      registry);
    EXPECT_EQ(text,
              "<o:root xmlns:o=\"urn:o\"><o:first>0</o:first><o:b>2</o:b><o:a>1</o:a><o:d>4</o:d><o:c>3</o:c>"
              "<o:e>5</o:e><o:f>6</o:f><o:last>z</o:last></o:root>");
    EXPECT_TRUE(processor.validation_issues(text).empty());
}

}  // namespace
}  // namespace calyra::xsd
