// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the tarn authors
//
// The C++ interface, tarn.hpp, as a client uses it.  This file is built
// twice: as it stands, and with -fno-exceptions -fno-rtti (cxx_noexcept_test).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "tarn.hpp"

#ifdef _WIN32
#include <io.h>
// The tests need the descriptor behind a FILE; Windows spells that call with a leading underscore.
#define cxx_fileno _fileno
#else
#define cxx_fileno fileno
#endif

namespace {

// Spelled exactly as a save with wrap 0 writes it: double quotes, a space before "/>", and a line
// end after each top-level node. CxxSave compares its output with this constant byte for byte, so
// a change of layout here breaks that test as well as the values CxxRead looks up.
const char kConfig[] =
    "<?xml version=\"1.0\"?>\n"
    "<!-- service settings -->\n"
    "<server name=\"harbour\">\n"
    "  <listen port=\"8080\" tls=\"off\" />\n"
    "  <listen port=\"8443\" tls=\"on\" />\n"
    "  <limits><timeout unit=\"s\">30</timeout><ratio>0.75</ratio></limits>\n"
    "</server>\n";

// Uses EXPECT, since gtest's ASSERT macros need a function that returns void. After a failed load
// the test therefore goes on with whatever take() hands over, and the parser's message is in the
// log.
tarn::document load_ok(const tarn::source &src, tarn::options opt = {}) {
  tarn::load_result r = tarn::load(src, opt);
  EXPECT_TRUE(r) << r.error().message;
  return r.take();
}

// Rewinds first, because a save leaves the position behind the bytes it wrote. The loop ends when
// fread returns 0, which covers both end of file and a read error, so an error shows up as text
// that is too short.
std::string read_all(std::FILE *fp) {
  std::string out;
  std::rewind(fp);
  char buf[512];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, fp)) > 0;)
    out.append(buf, n);
  return out;
}

// The directory must exist already, since nothing here creates it. The prefix goes before the
// whole name, slashes included: "no/such/dir/x.xml" becomes "./x_no/such/dir/x.xml" when the
// variable is unset and exceptions are on.
std::string temp_path(const char *name) {
  const char *dir = std::getenv("TARN_TEST_TMP");
  // Both builds of this file run at once: each has names of its own.
  return std::string(dir ? dir : ".") + "/" +
         (TARN_HPP_EXCEPTIONS ? "x_" : "n_") + name;
}

// ------------------------------------------------------------- reading

TEST(CxxRead, NamesAttributesTextAndTypedValues) {
  tarn::document doc = load_ok(kConfig);
  tarn::node server = doc.root();
  ASSERT_TRUE(server);
  EXPECT_EQ(server.name(), "server");
  EXPECT_EQ(server.type(), tarn::type::element);
  EXPECT_EQ(server.attr("name"), "harbour");
  EXPECT_FALSE(server.attr("missing"));
  EXPECT_EQ(server.attr_or("missing", "fallback"), "fallback");
  EXPECT_EQ(server.attr_or("name", "fallback"), "harbour");

  tarn::node listen = server.child("listen");
  EXPECT_EQ(listen.attr<int>("port"), 8080);
  // The type of the fallback picks the type that is read: with 1 the attribute comes back as the
  // int 8080, with a string it comes back as text.
  EXPECT_EQ(listen.attr_or("port", 1), 8080);
  EXPECT_EQ(listen.attr_or("retries", 3), 3);
  EXPECT_FALSE(listen.attr<int>("tls"));  // "off" is no number
  EXPECT_FALSE(listen.attr<bool>("tls"));
  // The first listen has tls="off" and is passed over, so begin() already stands on the second
  // one, port 8443.
  tarn::node secure = *server.find("listen", "tls", "on").begin();
  EXPECT_EQ(secure.attr<int>("port"), 8443);

  tarn::node timeout = doc.path("server/limits/timeout");
  // The path answers the value node inside; its parent is the element.
  EXPECT_EQ(timeout.type(), tarn::type::opaque);
  EXPECT_EQ(timeout.text(), "30");
  tarn::node element = timeout.parent();
  EXPECT_EQ(element.text(), "30");  // first-child rule
  EXPECT_EQ(element.value<int>(), 30);
  EXPECT_EQ(element.value<long long>(), 30);
  EXPECT_EQ(element.value<std::string_view>(), "30");
  // path() stops at the value node, hence the step up to the element. 0.75 is exact in binary, so
  // plain equality is enough here.
  EXPECT_EQ(doc.path("server/limits/ratio").parent().value<double>(), 0.75);
  // An int is not cut out of "0.75": the read fails instead of answering 0.
  EXPECT_FALSE(doc.path("server/limits/ratio").parent().value<int>());
  EXPECT_FALSE(server.child("limits").value<int>());  // an element first
  EXPECT_EQ(element.attr("unit"), "s");

  // A null handle answers everything emptily.
  tarn::node none;
  EXPECT_EQ(none.type(), tarn::type::none);
  EXPECT_EQ(none.name(), "");
  EXPECT_EQ(none.text(), "");
  EXPECT_FALSE(none.attr("x"));
  EXPECT_FALSE(none.child("x"));
  // Equal iterators mean that a range-for over a null handle runs zero times.
  EXPECT_EQ(none.children().begin(), none.children().end());
}

TEST(CxxRead, CdataAndNumberNodes) {
  // Real mode splits "7 2.5" at the blank into two number nodes, while the CDATA section stays
  // text. The input has two top-level elements: root() gives the first, and the second is fetched
  // by name.
  tarn::document doc =
      load_ok("<a><![CDATA[x<y]]></a><n>7 2.5</n>", {tarn::type_mode::real});
  tarn::node cdata = doc.root().first_child();
  EXPECT_EQ(cdata.text(), "x<y");
  tarn::node n = doc.child("n");
  EXPECT_EQ(n.first_child().type(), tarn::type::real);
  EXPECT_EQ(n.value<int>(), 7);
  EXPECT_EQ(n.last_child().value<double>(), 2.5);
  EXPECT_FALSE(n.value<std::string_view>());  // a real has no text
}

// A view carries its length: UTF-16 with zero bytes inside loads whole.
TEST(CxxRead, Utf16FromAView) {
  // A byte order mark and eight characters of two bytes each make 18 bytes; sizeof is 19, and the
  // minus 1 drops just the literal's own terminator. Measured with strlen the input would end
  // after 3 bytes, at the zero that belongs to the first "<".
  const char le[] = "\xFF\xFE<\0a\0>\0\xE9\0<\0/\0a\0>\0";
  tarn::document doc = load_ok(std::string_view(le, sizeof le - 1));
  EXPECT_EQ(doc.root().name(), "a");
  EXPECT_EQ(doc.root().text(), "\xC3\xA9");  // kept as UTF-8
}

// UTF-16 in a view that ends in half a code unit fails as the same bytes
// from a stream do, within its own copy (the address sanitizer watches).
TEST(CxxRead, Utf16WithAnOddByteFailsAsFromAStream) {
  const char le[] = "\xFF\xFE<\0a\0/\0>\0x";
  std::string_view bytes(le, sizeof le - 1);
  const char *message = "Early EOF in UTF-16 code unit after byte 0x78!";
  tarn::load_result r = tarn::load(bytes);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().messages, std::vector<std::string>{message});
  std::FILE *fp = std::tmpfile();
  ASSERT_TRUE(fp);
  std::fwrite(bytes.data(), 1, bytes.size(), fp);
  std::rewind(fp);
  tarn::load_result from_stream = tarn::load(fp);
  std::fclose(fp);
  ASSERT_FALSE(from_stream);
  EXPECT_EQ(from_stream.error().messages, std::vector<std::string>{message});
  // One byte fewer is whole, and loads.
  EXPECT_TRUE(tarn::load(bytes.substr(0, bytes.size() - 1)));
}

// The last text run of a document is kept, as the last word is.
TEST(CxxRead, TextAtTheEndIsKept) {
  tarn::document doc = load_ok("<a/>tail");
  EXPECT_EQ(doc.top().last_child().text(), "tail");
}

// What each type mode makes of the same element.
TEST(CxxRead, TypeModes) {
  // One row per mode: how many children <a> gets, the type of the first, and what a.text()
  // answers. Opaque keeps the blanks in one node, text makes a node of each word, and number nodes
  // have no text, so their rows expect "".
  struct Case {
    tarn::type_mode mode;
    int children;
    tarn::type first;
    const char *text;
  } cases[] = {
      {tarn::type_mode::opaque, 1, tarn::type::opaque, " 12  4 "},
      {tarn::type_mode::text, 3, tarn::type::text, "12"},  // and the blank
      {tarn::type_mode::integer, 2, tarn::type::integer, ""},
      {tarn::type_mode::real, 2, tarn::type::real, ""},
      {tarn::type_mode::ignore, 0, tarn::type::none, ""},
  };
  // The mode is added to each message as a number, so that a failure tells which row it came from.
  for (const Case &c : cases) {
    tarn::document doc = load_ok("<a> 12  4 </a>", {c.mode});
    tarn::node a = doc.root();
    int count = 0;
    for (tarn::node child : a.children()) {
      (void)child;
      count++;
    }
    EXPECT_EQ(count, c.children) << int(c.mode);
    EXPECT_EQ(a.first_child().type(), c.first) << int(c.mode);
    EXPECT_EQ(a.text(), c.text) << int(c.mode);
    // Both number modes must give 12, the first of the two numbers, when the element is asked for
    // an int.
    if (c.first == tarn::type::integer || c.first == tarn::type::real) {
      EXPECT_EQ(a.value<int>(), 12) << int(c.mode);
    }
  }
}

// ------------------------------------------------------------- walking

TEST(CxxWalk, ChildrenAttributesDescendantsAndFinds) {
  tarn::document doc = load_ok(
      "<r a='1' b='2' c='3'><x id='1'><y/></x>"
      "<z/><x id='2'/></r>");
  tarn::node r = doc.root();
  // A null value leaves the attribute in the list without a value. attr() then answers as if it
  // were missing, yet attributes() still visits it and size() still counts it.
  tarnElementSetAttr(r.c_node(), "b", nullptr);  // valueless, as C can make
  EXPECT_FALSE(r.attr("b"));

  std::string names;
  for (tarn::node c : r.children()) names += std::string(c.name()) + ",";
  EXPECT_EQ(names, "x,z,x,");

  std::string attrs;
  // A null data() tells an attribute without a value from one whose value is an empty string;
  // comparing with "" could not.
  for (auto [name, value] : r.attributes())
    attrs += std::string(name) + "=" +
             (value.data() ? std::string(value) : "(none)") + ";";
  EXPECT_EQ(attrs, "a=1;b=(none);c=3;");
  EXPECT_EQ(r.attributes().size(), 3);
  EXPECT_EQ(r.child("z").attributes().begin(), r.child("z").attributes().end());

  // Document order, each parent before its children: y comes right after the first x and before z.
  // The walk starts below the document, so r itself is in it.
  std::string order;
  for (tarn::node n : doc.descendants()) order += std::string(n.name()) + ",";
  EXPECT_EQ(order, "r,x,y,z,x,");

  // A null pointer means that any name, attribute or value will do. In want each match is its name
  // followed by its id, so z, which has no id, appears as a bare "z".
  struct Find {
    const char *element, *attr, *value;
    tarn::scan mode;
    const char *want;  // names and ids of the matches
  } finds[] = {
      {"x", nullptr, nullptr, tarn::scan::subtree, "x1,x2,"},
      {nullptr, "id", nullptr, tarn::scan::subtree, "x1,x2,"},
      {"x", "id", "2", tarn::scan::subtree, "x2,"},
      {"y", nullptr, nullptr, tarn::scan::subtree, "y,"},
      {"y", nullptr, nullptr, tarn::scan::children, ""},
      {nullptr, nullptr, nullptr, tarn::scan::children, "x1,z,x2,"},
      {"x", nullptr, nullptr, tarn::scan::children, "x1,x2,"},
  };
  for (const Find &f : finds) {
    std::string got;
    for (tarn::node m : r.find(f.element, f.attr, f.value, f.mode))
      got += std::string(m.name()) + std::string(m.attr_or("id", "")) + ",";
    EXPECT_EQ(got, f.want) << (f.element ? f.element : "(any)");
  }
  // Arguments held by the caller only for the call are kept by the range.
  std::string name = "x";
  // The string is overwritten before begin() runs. A range that held just the view would now
  // compare names with the changed bytes and miss x.
  auto range = r.find(std::string_view(name));
  name = "gone";
  EXPECT_EQ((*range.begin()).attr("id"), "1");

  // Siblings: those after the node, not its children.
  std::string after;
  for (tarn::node m :
       r.child("x").find(nullptr, nullptr, nullptr, tarn::scan::siblings))
    after += std::string(m.name()) + std::string(m.attr_or("id", "")) + ",";
  EXPECT_EQ(after, "z,x2,");

  // Paths are relative to the node asked and do not name it. Here y is empty, so the element
  // itself is the answer and not a value node inside it. "*" stands for one level, and plain "y"
  // fails because y is not a direct child of r.
  EXPECT_EQ(r.path("x/y").name(), "y");
  EXPECT_EQ(r.path("*/y").name(), "y");
  EXPECT_FALSE(r.path("y"));
}

TEST(CxxWalk, HandlesCompareAndHash) {
  tarn::document doc = load_ok("<r><a/><b/></r>");
  tarn::node a = doc.root().first_child();
  tarn::node again = doc.path("r/a");
  EXPECT_EQ(a, again);
  EXPECT_NE(a, a.next_sibling());
  // Equal handles must hash alike, or an unordered container could hold the same node twice.
  EXPECT_EQ(std::hash<tarn::node>()(a), std::hash<tarn::node>()(again));
  EXPECT_EQ(a.c_node(), again.c_node());
}

// ------------------------------------------------------------ changing

TEST(CxxChange, AppendSetTextAttributesRemoveAndMove) {
  // No load is needed: a default document takes its first element straight from append_element.
  tarn::document doc;
  tarn::node cfg = doc.append_element("cfg");
  tarn::node port = cfg.append_element("port");
  EXPECT_TRUE(port.set_text(5432));  // made, there was no text
  EXPECT_TRUE(cfg.set_attr("name", "db"));
  EXPECT_TRUE(cfg.set_attr("ratio", 0.5));
  EXPECT_TRUE(cfg.set_attr("on", true));
  EXPECT_TRUE(cfg.set_attr("tries", 3));
  // Replacing a value keeps the attribute's place, so name is still written first below. The
  // number and bool overloads write 0.5, true and 3 as plain text.
  EXPECT_TRUE(cfg.set_attr("name", std::string("main")));  // replaced
  tarn::node host = cfg.append_element("host");
  EXPECT_TRUE(host.set_text("a & b"));
  EXPECT_EQ(doc.save(),
            "<cfg name=\"main\" ratio=\"0.5\" on=\"true\" "
            "tries=\"3\"><port>5432</port><host>a &amp; "
            "b</host></cfg>\n");

  cfg.remove_attr("ratio");
  EXPECT_TRUE(port.set_text("6543"));  // the opaque child is set again
  // With a second argument the node goes in front of that sibling: host, appended last, is now
  // written before port.
  host.move_to(cfg, port);
  EXPECT_EQ(doc.save(),
            "<cfg name=\"main\" on=\"true\" tries=\"3\"><host>a "
            "&amp; b</host><port>6543</port></cfg>\n");
  host.move_to(cfg);  // to the end
  port.remove();
  EXPECT_EQ(cfg.save(),
            "<cfg name=\"main\" on=\"true\" tries=\"3\"><host>a "
            "&amp; b</host></cfg>\n");

  // Value nodes refuse attributes; a null handle refuses everything.
  EXPECT_FALSE(host.first_child().set_attr("x", 1));
  EXPECT_FALSE(tarn::node().set_text("x"));
  EXPECT_FALSE(tarn::node().append_element("x"));
}

TEST(CxxChange, SetTextReplacesTheLeadingText) {
  // Text mode keeps one node per word; the words become the one new text,
  // and the child element after them stays.
  tarn::document doc =
      load_ok("<p>one two <b>bold</b> tail</p>", {tarn::type_mode::text});
  tarn::node p = doc.root();
  EXPECT_TRUE(p.set_text("first"));
  EXPECT_EQ(p.save(), "<p>first<b>bold</b> tail</p>\n");
  tarn::node word = p.last_child();
  EXPECT_TRUE(word.set_text("end"));  // a text node itself keeps its space
  EXPECT_EQ(p.save(), "<p>first<b>bold</b> end</p>\n");
  tarn::document ints = load_ok("<n>4</n>", {tarn::type_mode::integer});
  // A number node refuses text for itself. The call on its element, next, succeeds because it
  // swaps the whole node.
  EXPECT_FALSE(ints.root().first_child().set_text("5"));
  EXPECT_TRUE(ints.root().set_text("5"));  // the integer makes way
  EXPECT_EQ(ints.save(), "<n>5</n>\n");
}

// -------------------------------------------------------------- saving

TEST(CxxSave, DocumentRoundTripsToEveryDestination) {
  // With wrap 0 no line is broken at a margin, which the byte-for-byte comparisons below depend
  // on.
  tarn::options keep;
  keep.wrap = 0;
  tarn::document doc = load_ok(kConfig);
  std::string text = doc.save(keep);
  // Top-level nodes each end their line; the layout inside is kept.
  EXPECT_EQ(text, kConfig);

  // Starts with other content to show that the save replaces the string and does not append to it.
  std::string into = "old";
  ASSERT_TRUE(doc.save(into, keep));
  EXPECT_EQ(into, text);

  std::FILE *fp = std::tmpfile();
  ASSERT_TRUE(fp);
  ASSERT_TRUE(doc.save(fp, keep));
  EXPECT_EQ(read_all(fp), text);
  std::fclose(fp);

  // A fresh file, so bytes left by the save above cannot satisfy the comparison.
  fp = std::tmpfile();
  ASSERT_TRUE(fp);
  // This writes beneath the stream. Nothing has gone through fp itself, so its buffer holds
  // nothing that could mix with these bytes, and the rewind in read_all brings the stream back to
  // the start.
  ASSERT_TRUE(doc.save_fd(cxx_fileno(fp), keep));
  EXPECT_EQ(read_all(fp), text);
  std::fclose(fp);

  std::string path = temp_path("cxx_test_save.xml");
  ASSERT_TRUE(doc.save_file(path, keep));
  tarn::document back = load_ok(tarn::file(path));
  EXPECT_EQ(back.save(keep), text);
  std::remove(path.c_str());
  EXPECT_FALSE(doc.save_file(temp_path("no/such/dir/x.xml"), keep));

  // A node saves alone.
  EXPECT_EQ(doc.path("server/limits").save(keep),
            "<limits><timeout unit=\"s\">30</timeout><ratio>0.75</ratio>"
            "</limits>\n");
}

// Top-level text is written as it is, with no line end of its own, and the
// node before it ends no line either: a second round gives the same bytes,
// through every destination.
TEST(CxxSave, TopLevelTextIsWrittenAsItIs) {
  struct Case {
    const char *input;
    tarn::type_mode mode;
    const char *saved;
  } cases[] = {
      {"<a/>x", tarn::type_mode::opaque, "<a />x"},
      {"<a/>\n  x <b/>\n", tarn::type_mode::opaque, "<a />\n  x <b />\n"},
      {"x &amp; y<!-- c --><a/>", tarn::type_mode::opaque,
       "x &amp; y<!-- c -->\n<a />\n"},
      {"<a/> one two<b/>", tarn::type_mode::text, "<a /> one two<b />\n"},
  };
  for (const Case &c : cases) {
    tarn::document first = load_ok(c.input, {c.mode});
    std::string once = first.save();
    EXPECT_EQ(once, c.saved) << c.input;
    tarn::document second = load_ok(once, {c.mode});
    EXPECT_EQ(second.save(), once) << c.input;

    std::FILE *fp = std::tmpfile();
    ASSERT_TRUE(fp);
    ASSERT_TRUE(second.save(fp));
    EXPECT_EQ(read_all(fp), once) << c.input;
    std::fclose(fp);
    fp = std::tmpfile();
    ASSERT_TRUE(fp);
    ASSERT_TRUE(second.save_fd(cxx_fileno(fp)));
    EXPECT_EQ(read_all(fp), once) << c.input;
    std::fclose(fp);
  }
}

TEST(CxxSave, WhitespaceFunctionAndWrapMargin) {
  tarn::document doc = load_ok("<a><b x='1'/><c>t</c></a>");
  // Any callable: this one keeps state and indents by depth.
  int calls = 0;
  // Declared outside the callable because the callable returns pad.c_str(): the saver reads that
  // pointer after the call has returned, so a string local to the lambda would already be gone.
  std::string pad;
  tarn::options opt;
  opt.whitespace = [&](tarn::node n, tarn::gap where) -> const char * {
    calls++;
    int depth = 0;
    // Counts the ancestors below the document's top node. For a the parent is the top, which has
    // no parent, so depth is 0; for b the loop passes a once, giving depth 1 and two blanks.
    for (tarn::node p = n.parent(); p.parent(); p = p.parent()) depth++;
    // A close tag gets its own line just where the element starts with a child element: </a> does,
    // while </c> stays next to its text. The null pointer returned otherwise adds nothing.
    if (where == tarn::gap::before_open ||
        (where == tarn::gap::before_close && n.first_child().is_element())) {
      pad = "\n" + std::string(2 * depth, ' ');
      return pad.c_str();
    }
    return nullptr;
  };
  EXPECT_EQ(doc.save(opt), "\n<a>\n  <b x=\"1\" />\n  <c>t</c>\n</a>\n");
  EXPECT_GT(calls, 0);

  // The margin applies to this save only.
  int before = _tarn_global()->wrap_margin;
  tarn::document wide = load_ok("<e aaaa='1111' bbbb='2222' cccc='3333'/>");
  tarn::options narrow;
  // <e aaaa="1111" is exactly 14 characters and still fits. Each further attribute is 11
  // characters, so a second one on a line would pass the margin, and each starts a line of its
  // own.
  narrow.wrap = 14;
  EXPECT_EQ(wide.save(narrow),
            "<e aaaa=\"1111\"\nbbbb=\"2222\"\ncccc=\"3333\" />\n");
  EXPECT_EQ(_tarn_global()->wrap_margin, before);
  tarn::options off;
  off.wrap = 0;
  EXPECT_EQ(wide.save(off),
            "<e aaaa=\"1111\" bbbb=\"2222\" cccc=\"3333\" />\n");
}

// -------------------------------------------------------------- errors

TEST(CxxError, StringErrorsSayWhereTheParserStopped) {
  struct Case {
    const char *input;
    const char *message;
    long line, column;
  } cases[] = {
      {"<a><b></a>", "Mismatched close tag </a> under parent <b>!", 1, 10},
      {"<a>\n  <b>\n</a>", "Mismatched close tag </a> under parent <b>!", 3, 4},
      {"<a>\xC3\xA9t\xC3\xA9\n<b></c>",
       "Mismatched close tag </c> under parent <b>!", 2, 7},
      {"<a>\n\x01</a>",
       "Bad control character 0x01 not allowed by XML "
       "standard!",
       2, 1},
      {"<a><b></b>", "Missing close tag </a> under parent <#document>!", 1, 10},
  };
  for (const Case &c : cases) {
    tarn::load_result r = tarn::load(c.input);
    ASSERT_FALSE(r) << c.input;
    EXPECT_EQ(r.error().messages.size(), 1u) << c.input;
    EXPECT_FALSE(*r) << "a failed load holds no tree";
    EXPECT_EQ(r.error().message, c.message);
    ASSERT_FALSE(r.error().messages.empty());
    EXPECT_EQ(r.error().messages[0], c.message);
    EXPECT_TRUE(r.error().has_position()) << c.input;
    EXPECT_EQ(r.error().line, c.line) << c.input;
    EXPECT_EQ(r.error().column, c.column) << c.input;
  }
}

// Columns count characters whatever the encoding: a UTF-16 code unit is
// one, a surrogate pair one, the byte-order mark none.
TEST(CxxError, ColumnsCountCharactersInUtf16) {
  auto utf16 = [](const std::u16string &text, bool be) {
    std::string out = be ? "\xFE\xFF" : "\xFF\xFE";
    for (char16_t u : text) {
      char hi = char(u >> 8), lo = char(u & 0xFF);
      out += be ? hi : lo;
      out += be ? lo : hi;
    }
    return out;
  };
  const std::u16string text = u"<a>\n<b>\U0001F600</c></a>";
  for (bool be : {false, true}) {
    tarn::load_result r = tarn::load(utf16(text, be));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "Mismatched close tag </c> under parent <b>!");
    EXPECT_EQ(r.error().line, 2);
    EXPECT_EQ(r.error().column, 8);
  }
  tarn::load_result r = tarn::load("<a>\n<b>\xF0\x9F\x98\x80</c></a>");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().column, 8);
}

TEST(CxxError, FileAndStreamErrorsSayWhereTooDescriptorsDoNot) {
  const char bad[] = "<a>\n<b>\n</a>\n";
  std::string path = temp_path("cxx_test_bad.xml");
  // Binary mode keeps each line end one byte on every platform; otherwise the offset of 12 checked
  // below would shift.
  std::FILE *fp = std::fopen(path.c_str(), "wb");
  ASSERT_TRUE(fp);
  std::fputs(bad, fp);
  std::fclose(fp);

  tarn::load_result r = tarn::load(tarn::file(path));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "Mismatched close tag </a> under parent <b>!");
  EXPECT_EQ(r.error().line, 3);
  EXPECT_EQ(r.error().column, 4);
  // The offset counts the bytes read: 4 for "<a>" and its line end, 4 for "<b>" and its line end,
  // 4 for "</a>". The last line end is not reached.
  EXPECT_EQ(r.error().offset, 12);

  // A stream is counted from where the load began and left where it ended.
  fp = std::fopen(path.c_str(), "rb");
  ASSERT_TRUE(fp);
  std::fgetc(fp);
  std::fgetc(fp);
  std::fgetc(fp);
  std::fgetc(fp);  // the load starts at "<b>"
  r = tarn::load(fp);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().line, 2);
  EXPECT_EQ(r.error().column, 4);
  EXPECT_EQ(std::ftell(fp), 12);
  std::fclose(fp);

  fp = std::fopen(path.c_str(), "rb");
  ASSERT_TRUE(fp);
  r = tarn::load(tarn::fd(cxx_fileno(fp)));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "Mismatched close tag </a> under parent <b>!");
  // The message is the same as for the file, but line and column are not given, so callers must
  // ask has_position() before using them.
  EXPECT_FALSE(r.error().has_position());
  std::fclose(fp);
  std::remove(path.c_str());

  r = tarn::load(tarn::file(temp_path("no-such-file.xml")));
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().message.find("Unable to open"), std::string::npos);
}

TEST(CxxError, EveryMessageOfTheCallIsKeptInOrder) {
  tarnSetCustomHandlers([](tarn_node *, const char *) { return 1; }, nullptr);
  tarn::load_result r = tarn::load("<a>x</a>", {tarn::type_mode::text});
  ASSERT_TRUE(r);  // text mode makes no custom values
  // The handlers are set without naming any document, so they must be taken off before the next
  // load.
  tarnSetCustomHandlers(nullptr, nullptr);

  // A number must fill the whole word: "12x" fails the load and is not read as 12. More messages
  // may follow, so the checks fix just the first.
  r = tarn::load("<a>12x</a>", {tarn::type_mode::integer});
  ASSERT_FALSE(r);
  ASSERT_GE(r.error().messages.size(), 1u);
  EXPECT_EQ(r.error().messages[0], "Bad integer value '12x' in parent <a>!");
}

// Messages outside the interface's loads still reach the callback the
// program set before, or standard error.
TEST(CxxError, OtherMessagesReachTheCallbackSetBefore) {
  // The C callback is a plain function pointer, so the lambda cannot capture; it reaches the local
  // vector through this static pointer. Both are reset at the end, the callback first, because the
  // vector dies with the test.
  static std::vector<std::string> *seen;
  std::vector<std::string> mine;
  seen = &mine;
  tarnSetErrorCallback([](const char *m) { seen->push_back(m); });
  ASSERT_FALSE(tarn::load("<a></b>"));  // installs the capture on top
  tarn_error("outside %d", 1);
  ASSERT_FALSE(tarn::load("<a></c>"));
  // Exactly one entry: the failures of the two loads around it went to their own results and not
  // to the callback.
  EXPECT_EQ(mine, std::vector<std::string>{"outside 1"});
  tarnSetErrorCallback(nullptr);
  seen = nullptr;
}

TEST(CxxError, TwoThreadsLoadingAtOnceEachGetTheirOwn) {
  // Warm up on this thread, so both workers find the capture in place.
  ASSERT_FALSE(tarn::load("<w></x>"));
  // The two jobs fail with different messages on different lines, 2 and 3, so an error that
  // crossed between threads would be noticed. Each worker writes to its own Job alone, and the
  // counts are read after both joins, so no lock is needed.
  struct Job {
    std::string input, want;
    long line;
    int wrong = 0;
    std::string first_wrong;
  } jobs[2] = {
      {"<a>\n</b>", "Mismatched close tag </b> under parent <a>!", 2, 0, ""},
      {"<c>\n\n&nosuch;</c>", "", 3, 0, ""},
  };
  // Taken from a load on one thread, so the workers are compared with the library's real wording
  // without it being spelled out here.
  jobs[1].want = tarn::load(jobs[1].input).error().message;
  ASSERT_FALSE(jobs[1].want.empty());
  auto work = [](Job *job) {
    for (int i = 0; i < 300; i++) {
      tarn::load_result r = tarn::load(job->input);
      bool right = !r && r.error().messages.size() == 1 &&
                   r.error().message == job->want &&
                   r.error().line == job->line;
      // A load that succeeds between the failing ones must not pick up an error, neither a
      // leftover of its own thread nor one from the other.
      if (!tarn::load("<ok/>")) right = false;
      // The post-increment counts each bad round but is zero just the first time, so first_wrong
      // keeps the details of the earliest failure.
      if (!right && !job->wrong++)
        job->first_wrong = (r ? std::string("loaded") : r.error().message) +
                           " line " + std::to_string(r.error().line) + " of " +
                           std::to_string(r.error().messages.size());
    }
  };
  std::thread t1(work, &jobs[0]), t2(work, &jobs[1]);
  t1.join();
  t2.join();
  EXPECT_EQ(jobs[0].wrong, 0) << jobs[0].first_wrong;
  EXPECT_EQ(jobs[1].wrong, 0) << jobs[1].first_wrong;
}

#if TARN_HPP_EXCEPTIONS
TEST(CxxError, LoadOrThrow) {
  tarn::document doc = tarn::load_or_throw("<a/>");
  EXPECT_EQ(doc.root().name(), "a");
  try {
    tarn::load_or_throw("<a>\n</b>");
    FAIL() << "no exception";
  } catch (const tarn::load_error &e) {
    EXPECT_STREQ(e.what(), "Mismatched close tag </b> under parent <a>!");
    EXPECT_EQ(e.error().line, 2);
  }
}
#else
// Without exceptions the throwing form does not exist: a call finds only
// this fallback.
namespace probe {
// Takes an argument of any type, but through a user-defined conversion, which overload resolution
// ranks below a direct match. If tarn had a load_or_throw for a source, that one would be chosen
// over this.
struct any {
  template <class T>
  any(const T &) {}
};
inline int load_or_throw(any) {
  return 0;
}
}  // namespace probe
TEST(CxxError, NoLoadOrThrowWithoutExceptions) {
  using namespace tarn;
  using namespace probe;
  // decltype looks up the call without running it; int means that the fallback was picked. The
  // extra parentheses keep the macro from splitting its argument at the comma in is_same_v.
  EXPECT_TRUE((std::is_same_v<decltype(load_or_throw(source("<a/>"))), int>));
}
#endif

// ----------------------------------------------------------- ownership

TEST(CxxOwnership, DocumentsMoveWithoutCopyingTheTree) {
  tarn::document a = load_ok("<one/>");
  // Taken before the move, to be compared afterwards: handles stay good when the document that
  // owns their nodes is moved.
  tarn::node root = a.root();
  tarn::document b = std::move(a);
  EXPECT_FALSE(a);  // NOLINT: moved-from is empty and harmless
  EXPECT_FALSE(a.root());
  EXPECT_EQ(a.save(), "");
  EXPECT_EQ(b.root(), root);  // the same nodes, now b's

  tarn::document c = load_ok("<two/>");
  c = std::move(b);  // c's old tree is freed
  EXPECT_EQ(c.root().name(), "one");
  c = std::move(c);
  EXPECT_EQ(c.root().name(), "one");

  std::vector<tarn::document> docs;
  // Twenty pushes make the vector grow several times, which relocates the documents already in it.
  for (int i = 0; i < 20; i++) docs.push_back(load_ok("<d/>"));
  EXPECT_EQ(docs[19].root().name(), "d");
}

TEST(CxxOwnership, AdoptAndReleaseCTrees) {
  // A C tree loaded under its own top becomes a document...
  tarn_node *top = tarnNewElement(nullptr, "top");
  // The parsed nodes go below top, which is also what the call returns on success.
  ASSERT_EQ(tarnLoadString(top, "<!-- c --><a>1</a>", tarn_opaque_cb), top);
  // The adopted node serves as the document's top and is not written: the save shows the comment
  // and <a>, with no <top>.
  tarn::document doc = tarn::document::adopt(top);
  EXPECT_EQ(doc.root().name(), "a");
  EXPECT_EQ(doc.save(), "<!-- c -->\n<a>1</a>\n");

  // ...and goes back to C, which frees it.
  tarn_node *back = doc.release();
  // After release the document is empty and no longer frees the tree, so the tarnDelete below is
  // needed.
  EXPECT_EQ(back, top);
  EXPECT_FALSE(doc);
  EXPECT_STREQ(tarnGetOpaque(tarnFindPath(back, "a")), "1");
  tarnDelete(back);

  // One C root, a declaration holding the rest included.
  tarn_node *xml = tarnNewXML(nullptr);
  tarnNewElement(xml, "r");
  // Unlike adopt, this puts the given node under a new top, as the last check shows. <r> is a
  // child of the declaration and not a top-level node, so no line end comes between the two in the
  // output.
  tarn::document wrapped = tarn::document::adopt_root(xml);
  EXPECT_EQ(wrapped.save(),
            "<?xml version=\"1.0\" encoding=\"utf-8\"?><r />\n");
  EXPECT_EQ(wrapped.top().first_child().c_node(), xml);
}

// ------------------------------------------------------------------ SAX

TEST(CxxSax, EventsReachAnyCallable) {
  struct Counter {
    int open = 0, close = 0, data = 0, comment = 0, other = 0;
    void operator()(tarn::event e, tarn::node n) {
      switch (e) {
        case tarn::event::open:
          open++;
          EXPECT_TRUE(n.is_element());
          break;
        case tarn::event::close:
          close++;
          break;
        case tarn::event::data:
          data++;
          break;
        case tarn::event::comment:
          comment++;
          break;
        default:
          other++;
      }
    }
  } count;
  // The callable is used in place and not copied, so the counts can be read from it afterwards.
  // They are 3 opens and 3 closes, because <b/> reports both, and 2 data events, "t" and "u".
  tarn::status s = tarn::sax_load(
      "<?xml version=\"1.0\"?><!-- lead --><a x='1'>t<b/><b>u</b></a>", count);
  ASSERT_TRUE(s) << s.error().message;
  EXPECT_EQ(count.open, 3);
  EXPECT_EQ(count.close, 3);
  EXPECT_EQ(count.data, 2);
  EXPECT_EQ(count.comment, 1);
  EXPECT_EQ(count.other, 1);  // the declaration

  tarn::status bad =
      tarn::sax_load("<a>\n</b>", [](tarn::event, tarn::node) {});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message, "Mismatched close tag </b> under parent <a>!");
  EXPECT_EQ(bad.error().line, 2);
}

TEST(CxxSax, RetainKeepsNodesAndWholeElements) {
  std::vector<tarn::retained> kept;
  // Takes a sax_node and not a plain node, since retain() is called on it. In order the calls keep
  // the word in item 1, then item 2 at its open event, then the word inside item 2, which gives
  // the three entries checked below.
  auto keep = [&](tarn::event e, const tarn::sax_node &n) {
    // Keep the second item whole, from its open event, and every word
    // "keep" on its own.
    if (e == tarn::event::open && n.attr("id") == "2")
      kept.push_back(n.retain());
    if (e == tarn::event::data && n.text() == "keep")
      kept.push_back(n.retain());
  };
  ASSERT_TRUE(
      tarn::sax_load("<list><item id='1'>keep</item>"
                     "<item id='2'><name>two</name>keep</item>"
                     "<item id='3'>drop</item></list>",
                     keep));
  ASSERT_EQ(kept.size(), 3u);  // the word in item 2 came with it
  EXPECT_EQ(kept[0].get().text(), "keep");
  EXPECT_FALSE(kept[0].get().parent());  // left its released parent
  EXPECT_EQ(kept[1].get().save(),
            "<item id=\"2\"><name>two</name>keep</item>\n");
  EXPECT_FALSE(kept[1].get().parent());
  EXPECT_EQ(kept[2].get().parent(), kept[1].get());  // lives with item 2
  kept.pop_back();                                   // inner handles go first
  tarn_node *c = kept[0].release();  // handed to C, which lets go
  // The answer is the number of holds left; 0 means that this was the last one.
  EXPECT_EQ(tarnRelease(c), 0);
}

TEST(CxxSax, KeptElementsSurviveAFailingLoad) {
  std::vector<tarn::retained> kept;
  tarn::status s =
      tarn::sax_load("<r><outer><kept><x>1</x></kept></outer></r>",
                     [&](tarn::event e, const tarn::sax_node &n) {
                       if (e == tarn::event::open && n.name() == "kept")
                         kept.push_back(n.retain());
                     });
  ASSERT_TRUE(s);
  // </oops> arrives while <kept> is still open, so the load fails before that element is closed.
  // What had been read into it is still held and saves as a complete element, cut loose from
  // <outer>.
  s = tarn::sax_load("<r><outer><kept><x>1</x></oops>",
                     [&](tarn::event e, const tarn::sax_node &n) {
                       if (e == tarn::event::open && n.name() == "kept")
                         kept.push_back(n.retain());
                     });
  ASSERT_FALSE(s);
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[1].get().save(), "<kept><x>1</x></kept>\n");
  EXPECT_FALSE(kept[1].get().parent());
  // Asked after its event, retain keeps nothing.
  std::vector<tarn::sax_node> earlier;
  int refused = 0;
  ASSERT_TRUE(tarn::sax_load("<a><b/></a>",
                             [&](tarn::event e, const tarn::sax_node &n) {
                               // Stores a copy of the event's node beyond its event. When <b>
                               // opens, <a> is still open too, but its event is over, so retain()
                               // on the copy gives an empty result and refused becomes 1.
                               if (e == tarn::event::open && n.name() == "a")
                                 earlier.push_back(n);
                               if (e == tarn::event::open && n.name() == "b")
                                 refused += !earlier[0].retain();
                             }));
  EXPECT_EQ(refused, 1);
}

// ---------------------------------------------------------------- index

TEST(CxxIndex, EntriesInOrderAndMatchesOfALookup) {
  tarn::document doc = load_ok(
      "<u><host w='3'>c</host><host w='1'>a</host><host w='2'>b</host>"
      "<host w='1'>a2</host><other w='1'/></u>");
  // Indexes the host elements by their w attribute. <other> has a w of 1 as well but another name,
  // so the size is 4, and the entries come sorted by w, not in document order.
  tarn::index idx(doc.root(), "host", "w");
  ASSERT_TRUE(idx);
  EXPECT_EQ(idx.size(), 4);
  std::string order;
  for (tarn::node h : idx) order += std::string(h.attr_or("w", "?"));
  EXPECT_EQ(order, "1123");

  for (int round = 0; round < 2; round++) {  // each range starts afresh
    // The views point into the document's own text, so doc must outlive them.
    std::vector<std::string_view> ones;
    for (tarn::node h : idx.find("host", "1")) ones.push_back(h.text());
    std::sort(ones.begin(), ones.end());  // equal keys come in either order
    EXPECT_EQ(ones, (std::vector<std::string_view>{"a", "a2"}));
  }
  EXPECT_EQ(idx.find("host", "9").begin(), idx.find("host", "9").end());

  tarn::index moved = std::move(idx);
  EXPECT_FALSE(idx);
  EXPECT_EQ(moved.size(), 4);
  // A moved-from index is false but can still be walked, as an empty range, just like one that
  // matched nothing.
  EXPECT_EQ(idx.begin(), idx.end());
  tarn::index empty(doc.root(), "none");
  EXPECT_EQ(empty.size(), 0);
  EXPECT_EQ(empty.begin(), empty.end());
}

}  // namespace
