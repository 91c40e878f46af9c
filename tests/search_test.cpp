// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the tarn authors
// Document-order walking, element search and path lookup.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tarn.h"

namespace {

// A small tree written as text: "x(a[id=1,flag](b(\"t\")),c)" is element x
// with children a (attribute id "1", valueless attribute flag, child b with
// text t) and c.  "b#2" names an element b and labels it "b#2" so tables can
// tell repeated names apart; other nodes are labelled by their name or text.
class Fixture {
 public:
  explicit Fixture(const char *text) : p_(text) {
    root_ = parse(nullptr);
    EXPECT_EQ(*p_, '\0') << "fixture text not fully read";
  }
  ~Fixture() { tarnDelete(root_); }
  Fixture(const Fixture &) = delete;
  Fixture &operator=(const Fixture &) = delete;

  tarn_node *root() const { return root_; }

  // "null" is the null pointer, so tables can name it like any node.
  tarn_node *operator[](const std::string &label) const {
    if (label == "null") return nullptr;
    auto it = nodes_.find(label);
    EXPECT_NE(it, nodes_.end()) << "no node labelled " << label;
    return it == nodes_.end() ? nullptr : it->second;
  }

  std::string label(const tarn_node *node) const {
    if (!node) return "null";
    auto it = labels_.find(node);
    return it == labels_.end() ? "?" : it->second;
  }

  // Every node below ROOT (ROOT excluded) in document order, the order the
  // tree was written in.
  std::vector<tarn_node *> preorder() const { return order_; }

 private:
  tarn_node *parse(tarn_node *parent) {
    tarn_node *node;
    std::string label;
    if (*p_ == '"') {
      label = token("\"");
      p_++;
      node = tarnNewText(parent, 0, label.c_str() + 1);
      label = label.substr(1);
    } else {
      label = token("()[],");
      std::string name = label.substr(0, label.find('#'));
      node = tarnNewElement(parent, name.c_str());
      if (*p_ == '[') {
        do {
          p_++;
          std::string attr = token("=,]");
          if (*p_ == '=') {
            p_++;
            tarnElementSetAttr(node, attr.c_str(), token(",]").c_str());
          } else {
            tarnElementSetAttr(node, attr.c_str(), nullptr);
          }
        } while (*p_ == ',');
        p_++;
      }
    }
    EXPECT_TRUE(nodes_.emplace(label, node).second) << "label twice: " << label;
    labels_[node] = label;
    if (parent) order_.push_back(node);
    if (*p_ == '(') {
      do {
        p_++;
        parse(node);
      } while (*p_ == ',');
      EXPECT_EQ(*p_, ')');
      p_++;
    }
    return node;
  }

  // Characters up to (not including) one of STOP.
  std::string token(const char *stop) {
    const char *start = p_;
    if (*p_ == '"') p_++;
    while (*p_ && !strchr(stop, *p_)) p_++;
    return std::string(start, p_);
  }

  const char *p_;
  tarn_node *root_;
  std::map<std::string, tarn_node *> nodes_;
  std::map<const tarn_node *, std::string> labels_;
  std::vector<tarn_node *> order_;
};

// r(a(b(c),d),z): a has a parent and a next sibling, so any step that
// escapes the top a shows up as r or z.
const char *const kWalkTree = "r(a(b(c),d),z)";

struct StepCase {
  const char *node, *top;
  int mode;
  const char *next, *prev;
};

TEST(Walk, SingleStepsStayInsideTheTop) {
  const StepCase cases[] = {
      {"a", "a", TARN_SCAN_SIBLINGS, "null", "null"},
      {"a", "a", TARN_SCAN_SUBTREE, "b", "null"},
      {"c", "c", TARN_SCAN_SUBTREE, "null", "null"},  // top without children
      {"b", "a", TARN_SCAN_SIBLINGS, "d", "null"},    // parent is the top
      {"b", "a", TARN_SCAN_SUBTREE, "c", "null"},
      {"c", "a", TARN_SCAN_SIBLINGS, "d", "b"},  // climbs to b's sibling
      {"c", "a", TARN_SCAN_SUBTREE, "d", "b"},
      {"c", "b", TARN_SCAN_SUBTREE, "null", "null"},  // b bounds the climb
      {"d", "a", TARN_SCAN_SUBTREE, "null", "c"},     // not a's sibling z
      {"d", "a", TARN_SCAN_SIBLINGS, "null", "b"},
      {"d", "a", TARN_SCAN_CHILDREN, "null", "c"},
      {"d", "a", 7, "null", "c"},                  // any non-zero descends
      {"d", "null", TARN_SCAN_SUBTREE, "z", "c"},  // null top: whole tree
      {"z", "null", TARN_SCAN_SUBTREE, "null", "d"},
      {"a", "null", TARN_SCAN_SUBTREE, "b", "r"},
      {"r", "null", TARN_SCAN_SIBLINGS, "null", "null"},
      {"null", "a", TARN_SCAN_SUBTREE, "null", "null"},
  };
  Fixture t(kWalkTree);
  for (const StepCase &c : cases) {
    SCOPED_TRACE(std::string(c.node) + " in " + c.top + " mode " +
                 std::to_string(c.mode));
    EXPECT_EQ(t.label(tarnWalkNext(t[c.node], t[c.top], c.mode)), c.next);
    EXPECT_EQ(t.label(tarnWalkPrev(t[c.node], t[c.top], c.mode)), c.prev);
  }
}

TEST(Walk, FullWalksVisitEveryNodeOnceInBothDirections) {
  Fixture t("x(a(b(c(d)),\"t\"),e(f,g(h)),i)");
  std::vector<tarn_node *> expected = t.preorder();
  for (int mode : {TARN_SCAN_SUBTREE, TARN_SCAN_CHILDREN}) {
    std::vector<tarn_node *> forward;
    for (tarn_node *n = tarnWalkNext(t.root(), t.root(), mode); n;
         n = tarnWalkNext(n, t.root(), mode))
      forward.push_back(n);
    EXPECT_EQ(forward, expected);

    std::vector<tarn_node *> backward;
    for (tarn_node *n = expected.back(); n; n = tarnWalkPrev(n, t.root(), mode))
      backward.insert(backward.begin(), n);
    EXPECT_EQ(backward, expected);
  }
}

TEST(Walk, DeepChainCostsNoNativeStack) {
  const int depth = 1000000;
  tarn_node *top = tarnNewElement(nullptr, "top");
  tarn_node *n = top;
  for (int i = 0; i < depth; i++) n = tarnNewElement(n, "n");
  tarn_node *sibling = tarnNewElement(top, "s");
  // From the deepest node one step climbs all the way to the top's child s;
  // one step back descends all the way again.
  EXPECT_EQ(tarnWalkNext(n, top, TARN_SCAN_SUBTREE), sibling);
  EXPECT_EQ(tarnWalkPrev(sibling, top, TARN_SCAN_SUBTREE), n);
  EXPECT_EQ(tarnFindElement(top, top, "s", nullptr, nullptr, TARN_SCAN_SUBTREE),
            sibling);
  tarnDelete(top);
}

struct FindCase {
  const char *node, *top, *element, *attr, *value;
  int mode;
  const char *found;
};

TEST(Find, MatchesByModeNameAndAttribute) {
  // b#2 carries id without a value; c sits below b#1, not under a directly.
  Fixture t(
      "r(a(b#1[id=1,kind=x](c[id=2]),\"text\",d[id=3],b#2[id,kind=x],"
      "e(b#3[id=4](b#4[id=4]))),z[id=9])");
  const FindCase cases[] = {
      {"a", "a", "c", nullptr, nullptr, TARN_SCAN_CHILDREN, "null"},
      {"a", "a", "c", nullptr, nullptr, TARN_SCAN_SUBTREE, "c"},
      {"a", "a", "c", nullptr, nullptr, TARN_SCAN_SIBLINGS, "null"},
      {"b#1", "a", "d", nullptr, nullptr, TARN_SCAN_SIBLINGS, "d"},
      // The first step climbs from c to b#1's next siblings.
      {"c", "a", "d", nullptr, nullptr, TARN_SCAN_SIBLINGS, "d"},
      // The start node itself is never a candidate.
      {"b#1", "a", "b", nullptr, nullptr, TARN_SCAN_SIBLINGS, "b#2"},
      // Only mode 1 keeps to document order; 2 and -1 then stay on siblings.
      {"a", "a", "b", "id", "4", TARN_SCAN_SUBTREE, "b#3"},
      {"a", "a", "b", "id", "4", TARN_SCAN_CHILDREN, "null"},
      {"a", "a", "b", "id", "4", 2, "null"},
      {"a", "a", "d", nullptr, nullptr, 2, "d"},
      // The search continues into a match's own children.
      {"b#3", "a", "b", nullptr, nullptr, TARN_SCAN_SUBTREE, "b#4"},
      {"b#4", "a", "b", nullptr, nullptr, TARN_SCAN_SUBTREE, "null"},
      // A null name matches any element but no text node.
      {"b#1", "a", nullptr, nullptr, nullptr, TARN_SCAN_SIBLINGS, "d"},
      {"c", "a", nullptr, nullptr, nullptr, TARN_SCAN_SUBTREE, "d"},
      // Attribute tests: presence, exact value, valueless never matches.
      {"a", "a", nullptr, "id", nullptr, TARN_SCAN_SUBTREE, "b#1"},
      {"a", "a", nullptr, "id", "3", TARN_SCAN_SUBTREE, "d"},
      {"a", "a", nullptr, "id", "", TARN_SCAN_SUBTREE, "null"},
      {"a", "a", "b", "id", nullptr, TARN_SCAN_CHILDREN, "b#1"},
      {"b#1", "a", "b", "id", nullptr, TARN_SCAN_SIBLINGS, "null"},
      {"b#1", "a", "b", "id", "", TARN_SCAN_SIBLINGS, "null"},
      {"b#1", "a", "b", "kind", "x", TARN_SCAN_SIBLINGS, "b#2"},
      {"a", "a", nullptr, "ID", nullptr, TARN_SCAN_SUBTREE, "null"},
      // The top bounds the search: z[id=9] lies outside a.
      {"a", "a", nullptr, "id", "9", TARN_SCAN_SUBTREE, "null"},
      {"a", "r", nullptr, "id", "9", TARN_SCAN_SIBLINGS, "z"},
      // Refusals: value without attribute, null node, null top.
      {"a", "a", "d", nullptr, "3", TARN_SCAN_SUBTREE, "null"},
      {"null", "a", "d", nullptr, nullptr, TARN_SCAN_SUBTREE, "null"},
      {"a", "null", "d", nullptr, nullptr, TARN_SCAN_SUBTREE, "null"},
  };
  for (const FindCase &c : cases) {
    SCOPED_TRACE(std::string(c.node) + " in " + c.top + " " +
                 (c.element ? c.element : "*") + "@" + (c.attr ? c.attr : "-") +
                 "=" + (c.value ? c.value : "-") + " mode " +
                 std::to_string(c.mode));
    EXPECT_EQ(t.label(tarnFindElement(t[c.node], t[c.top], c.element, c.attr,
                                      c.value, c.mode)),
              c.found);
  }
}

TEST(Find, PassingEachMatchBackVisitsAllInDocumentOrder) {
  Fixture t("x(b#1(b#2,c(b#3)),b#4,d(b#5[k=v]))");
  std::vector<std::string> seen;
  for (tarn_node *n = t.root();
       (n = tarnFindElement(n, t.root(), "b", nullptr, nullptr,
                            TARN_SCAN_SUBTREE));)
    seen.push_back(t.label(n));
  EXPECT_EQ(seen,
            (std::vector<std::string>{"b#1", "b#2", "b#3", "b#4", "b#5"}));
}

struct PathCase {
  const char *top, *path, *found;
};

TEST(Path, FollowsChildrenAndDescendants) {
  Fixture t(
      "x(a(b(\"t\")),c(b#2(e)),d(b#3),f(g(h(b#4))),*(q),x#2(y(\"v\")),"
      "p(*#2(r)))");
  const PathCase cases[] = {
      {"x", "a/b", "t"},    // a value child answers for its element
      {"x", "c/b", "b#2"},  // an element child does not
      {"x", "d/b", "b#3"},
      {"x", "a", "a"},
      {"x", "a/", "a"},
      {"x", "*/b", "t"},  // the first b below x in document order
      {"x", "f/*/b", "b#4"},
      {"x", "*/h/b", "b#4"},
      {"x", "f/b", "null"},  // b is no child of f
      {"x", "a/b/c", "null"},
      {"x", "x/y", "v"},  // names the child x#2, never the top itself
      {"a", "a", "null"},
      {"x", "*", "*"},  // a lone star is an element name
      // One "*/" per step: the next star is the name searched for.
      {"x", "*/*/q", "q"},
      {"x", "p/*/*/r", "r"},
      {"x", "p/*/r", "r"},
      // Syntax that names nothing.
      {"x", "", "null"},
      {"x", "/a", "null"},
      {"x", "a//b", "null"},
      {"x", "*/", "null"},
      {"x", "a/*/", "null"},
      {"null", "a", "null"},
  };
  for (const PathCase &c : cases) {
    SCOPED_TRACE(std::string(c.top) + ": \"" + c.path + "\"");
    EXPECT_EQ(t.label(tarnFindPath(t[c.top], c.path)), c.found);
  }
  EXPECT_EQ(tarnFindPath(t.root(), nullptr), nullptr);
}

TEST(Path, SegmentsHoldAtMost255Bytes) {
  const std::string name255(255, 'n'), name256(256, 'n');
  tarn_node *top = tarnNewElement(nullptr, "top");
  tarn_node *a = tarnNewElement(top, "a");
  tarn_node *long255 = tarnNewElement(a, name255.c_str());
  tarnNewElement(a, name256.c_str());
  EXPECT_EQ(tarnFindPath(top, ("a/" + name255).c_str()), long255);
  EXPECT_EQ(tarnFindPath(a, name255.c_str()), long255);
  // The element exists, but its name does not fit a segment.
  EXPECT_EQ(tarnFindPath(a, name256.c_str()), nullptr);
  EXPECT_EQ(tarnFindPath(top, ("*/" + name256).c_str()), nullptr);
  EXPECT_EQ(tarnFindPath(top, (name256 + "/a").c_str()), nullptr);
  tarnDelete(top);
}

}  // namespace
