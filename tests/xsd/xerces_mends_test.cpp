// What the project's mends of Xerces make of documents that Xerces itself
// refused as not well-formed although they are.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/temp_dir.h"
#include "xsd/schema_processor.h"

namespace calyra::xsd {
namespace {

using testing::TempDir;

// A root holding elements with a "lang" attribute: one type allows no other
// attribute, the other any attribute of another namespace.
constexpr const char* kSchema = R"(<?xml version="1.0"?>
<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema" xmlns:t="urn:t" targetNamespace="urn:t"
           elementFormDefault="qualified">
  <xs:complexType name="textType">
    <xs:simpleContent>
      <xs:extension base="xs:string"><xs:attribute name="lang" type="xs:string"/></xs:extension>
    </xs:simpleContent>
  </xs:complexType>
  <xs:element name="root">
    <xs:complexType>
      <xs:sequence>
        <xs:element name="content" type="t:textType" minOccurs="0"/>
        <xs:element name="open" minOccurs="0">
          <xs:complexType>
            <xs:simpleContent>
              <xs:extension base="xs:string">
                <xs:attribute name="lang" type="xs:string"/>
                <xs:anyAttribute namespace="##other" processContents="lax"/>
              </xs:extension>
            </xs:simpleContent>
          </xs:complexType>
        </xs:element>
      </xs:sequence>
    </xs:complexType>
  </xs:element>
</xs:schema>
)";

// Binds the prefixes t and xsi for the child; xml needs no declaration, and any other prefix stays
// undeclared.
std::string document(const std::string& child) {
    return R"(<t:root xmlns:t="urn:t" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">)" + child +
           "</t:root>";
}

TEST(XercesMends, WellFormedDocumentsGetValidityFindingsOnly) {
    if (std::string(CALYRA_XERCES_RECIPE) == "system")
        GTEST_SKIP() << "needs the project's Xerces patches, which the system's Xerces lacks";
    TempDir folder;
    // One processor serves all the cases, so a document must not affect the findings for the next.
    // The folder is declared first and so outlives the processor.
    SchemaProcessor processor({folder.write("t.xsd", kSchema).string()});

    struct Case {
        const char* name;
        std::string child;
        std::vector<std::string> paths;  // of the findings, in order
        // Looked for only when there is exactly one finding; cases that expect none leave it
        // empty.
        const char* reason_part;         // in the one finding's reason
    };
    // The attributes lang and xml:lang share a local name but not a namespace, so having both is
    // well-formed. The element open admits xml:lang through its wildcard, as the XML namespace is
    // not urn:t, while content has no wildcard and yields a finding. An undeclared prefix inside
    // an xsi:type value is likewise a matter of validity, because the value is attribute text and
    // not a name in the markup. The last case shows that a proper xsi:type is still accepted.
    const Case cases[] = {
        {"lang and xml:lang where any other attribute is allowed",
         R"(<t:open lang="en" xml:lang="en">x</t:open>)", {}, ""},
        {"xml:lang where only lang is declared", R"(<t:content lang="en" xml:lang="en">x</t:content>)",
         {"/t:root/t:content"}, "{http://www.w3.org/XML/1998/namespace}lang"},
        {"xsi:type naming an undeclared prefix", R"(<t:content xsi:type="undeclaredprefix:T">x</t:content>)",
         {"/t:root/t:content"}, "undeclaredprefix"},
        {"xsi:type naming a declared prefix still works", R"(<t:content xsi:type="t:textType">x</t:content>)",
         {}, ""},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        std::vector<ValidationIssue> issues;
        // An exception here means the document was refused outright instead of giving findings;
        // the assertion then ends the whole test, not just this case.
        ASSERT_NO_THROW(issues = processor.validation_issues(document(test.child)));
        std::vector<std::string> paths;
        for (const auto& issue : issues) paths.push_back(issue.path);
        // Comparing the whole lists checks the number of findings as well as their places,
        // including that valid documents have none.
        EXPECT_EQ(paths, test.paths);
        if (issues.size() == 1) {
            // The expected words may stand in the reason or in the value, so both are searched as
            // one text.
            const std::string text = issues.front().reason + " " + issues.front().value.value_or("");
            EXPECT_NE(text.find(test.reason_part), std::string::npos) << text;
            // The finding must not treat xml:lang as a repeat of lang.
            EXPECT_EQ(text.find("already specified"), std::string::npos) << text;
        }
    }
}

}  // namespace
}  // namespace calyra::xsd
