// The XML reader: the events of a document, with names cut of their
// prefixes, empty-element tags as a start and an end, and texts as written.
#include <gtest/gtest.h>

#include <string>

#include "runtime/codec/xer/xml.hpp"

namespace tessel::xml {
namespace {

// The events of a document as one line: <a> </a> "text" and ERR: message.
std::string events(std::string_view doc) {
  Reader r(doc);
  std::string out;
  if (Error err = r.prolog()) return "ERR: " + err.Message();
  for (;;) {
    Event e;
    if (Error err = r.next(e)) return out + "ERR: " + err.Message();
    switch (e.kind) {
      case Kind::Start: out += "<" + std::string(e.name) + ">"; break;
      case Kind::End: out += "</" + std::string(e.name) + ">"; break;
      case Kind::Text: out += "\"" + std::string(e.text) + "\""; break;
      case Kind::Eof: return out;
    }
  }
}

TEST(XmlReader, Events) {
  const struct {
    const char* doc;
    const char* events;
  } cases[] = {
      {"<x:Rec a=\"x>y\" b='1'><v>&#65;&#x42;&lt;</v></x:Rec>", "<Rec><v>\"AB<\"</v></Rec>"},
      {"<a/>", "<a></a>"},
      {"<a> hello </a>", "<a>\" hello \"</a>"},
      {"<a>   </a>", "<a>\"   \"</a>"},
      {"<a>x<!-- c -->y<![CDATA[]]>z</a>", "<a>\"xyz\"</a>"},
      {"<a><![CDATA[]]></a>", "<a>\"\"</a>"},
      {"<a><!-- only a comment --></a>", "<a></a>"},
      {"<?xml version=\"1.0\"?><!-- c --><a/>  <!-- after --> <?pi?>", "<a></a>"},
      {"<a>1</a><b/>", "<a>\"1\"</a>"},
  };
  for (const auto& c : cases) EXPECT_EQ(events(c.doc), c.events) << c.doc;
}

TEST(XmlReader, EscapedText) {
  std::string out(escapedBound(16), '\0');
  auto n = escapeInto(std::string("a<b&c>\"\r\t\x01", 10), reinterpret_cast<std::uint8_t*>(out.data()));
  ASSERT_FALSE(n.error);
  EXPECT_EQ(out.substr(0, n.value), "a&lt;b&amp;c&gt;\"&#xD;\t<soh/>");
  // The worst case fits its bound.
  const std::string controls(100, '\x0b');
  std::string room(escapedBound(controls.size()), '\0');
  EXPECT_EQ(escapeInto(controls, reinterpret_cast<std::uint8_t*>(room.data())).value, 500u);
}

TEST(XmlReader, OneElement) {
  auto e = oneElement("<?xml version='1.0'?> <a x='1'><b/>t</a>\n");
  ASSERT_FALSE(e.error);
  EXPECT_EQ(e.value.name, "a");
  EXPECT_EQ(e.value.begin, 22u);
  EXPECT_EQ(e.value.end, 40u);
  EXPECT_EQ(std::string("<?xml version='1.0'?> <a x='1'><b/>t</a>\n").substr(e.value.contentBegin, e.value.contentEnd - e.value.contentBegin),
            "<b/>t");
  for (const char* bad : {"<a/><b/>", "<a>", "text", "<a></b>", "\x30\x03\x02\x01\x05"})
    EXPECT_TRUE(oneElement(bad).error) << bad;
}

}  // namespace
}  // namespace tessel::xml
