// Text regeneration: fills every inner node's template with its children's texts.
//
// One pass lists the subtree in pre-order; a pass in reverse order (children before their
// parents) works out every node's length; then one buffer is allocated and a forward pass
// writes each template's own bytes and each leaf's text at its place, leaving every inner node
// a view of its part. Time and memory are linear in the text, whatever the tree's depth, and
// nothing changes until the buffer exists, so a failure leaves the texts as they were.
#include <bitset>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "host/locks.h"
#include "scrs/sql_tree.h"

namespace {

// Regenerations are serialised process-wide.
constinit ifx::host::ProcessLock RegenLock;

constexpr std::string_view kNullArgument = "NULL";
constexpr int kMaxArgument = 255;  // a template names a child in one byte
using NamedChildren = std::bitset<kMaxArgument + 1>;

bool IsInner(const SqlNode *n) { return n->childCount > 0; }

// Calls literal(byte) or child(n) for each piece of the template. Templates hold only child
// codes: any other code is dropped with its escape byte, and a code cut short ends the template.
template <typename Literal, typename Child>
void ForEachPiece(const SqlNode *n, Literal &&literal, Child &&child) {
  const auto *t = reinterpret_cast<const unsigned char *>(n->tmpl != nullptr ? n->tmpl : "");
  while (*t != 0) {
    if (*t != kTemplateEscape) {
      literal(static_cast<char>(*t++));
    } else if (t[1] == 0 || (t[1] == kTemplateInsert && t[2] == 0)) {
      return;
    } else if (t[1] != kTemplateInsert) {
      t += 2;
    } else {
      child(static_cast<int>(t[2]));
      t += 3;
    }
  }
}

// The child that argument n names, or null ("NULL") when n is 0 or above the child count.
SqlNode *Argument(const SqlNode *n, int index) { return index <= n->childCount ? scr_NodeChild(n, index) : nullptr; }

// Children the template never names: they get a place after the root's text.
template <typename Each>
void ForEachUnnamed(const SqlNode *n, const NamedChildren &named, Each &&each) {
  int index = 1;
  for (SqlNode *c = n->firstChild; c != nullptr; c = c->nextSibling, ++index) {
    if (index > n->childCount || index > kMaxArgument || !named[static_cast<size_t>(index)]) each(c);
  }
}

struct Deferred {  // a second mention of a child, copied once every text is written
  size_t at;
  const SqlNode *child;
};

std::vector<SqlNode *> PreOrder(SqlNode *root) {
  std::vector<SqlNode *> order{root};
  std::vector<SqlNode *> resume;
  SqlNode *n = root->firstChild;
  while (n != nullptr || !resume.empty()) {
    if (n == nullptr) {
      n = resume.back();
      resume.pop_back();
    }
    order.push_back(n);
    if (n->firstChild != nullptr) {
      if (n->nextSibling != nullptr) resume.push_back(n->nextSibling);
      n = n->firstChild;
    } else {
      n = n->nextSibling;
    }
  }
  return order;
}

}  // namespace

int SCR_RegenerateText(SqlNode *root) {
  if (root == nullptr) return 0;
  std::lock_guard guard(RegenLock);
  if (!IsInner(root)) return 1;
  try {
    const std::vector<SqlNode *> order = PreOrder(root);

    // Lengths into work.
    size_t spare = 0, repeats = 0;
    for (size_t i = order.size(); i-- > 0;) {
      SqlNode *n = order[i];
      if (!IsInner(n)) {
        n->work = n->textLength;
        continue;
      }
      size_t length = 0;
      NamedChildren named;
      ForEachPiece(
          n, [&](char) { ++length; },
          [&](int index) {
            const SqlNode *c = Argument(n, index);
            if (c == nullptr) {
              length += kNullArgument.size();
              return;
            }
            if (named[static_cast<size_t>(index)]) ++repeats;
            named.set(static_cast<size_t>(index));
            length += c->work;
          });
      ForEachUnnamed(n, named, [&](const SqlNode *c) { spare += c->work; });
      n->work = length;
    }
    std::vector<Deferred> deferred;
    deferred.reserve(repeats);
    const size_t rootLength = root->work;
    auto *buffer = static_cast<char *>(malloc(rootLength + 1 + spare));
    if (buffer == nullptr) return 0;

    // Nothing allocates from here on. Each parent turns its children's work into their offsets.
    auto place = [buffer](SqlNode *c, size_t at) {
      const size_t length = c->work;
      c->work = at;
      if (IsInner(c)) {
        if (c->ownsText) free(c->text);
        c->text = buffer + at;
        c->textLength = length;
        c->ownsText = false;
      }
      return length;
    };
    if (root->ownsText) free(root->text);
    root->text = buffer;
    root->textLength = rootLength;
    root->ownsText = true;
    root->work = 0;
    buffer[rootLength] = '\0';
    size_t spareAt = rootLength + 1;
    for (SqlNode *n : order) {
      size_t pos = n->work;
      if (!IsInner(n)) {
        if (n->textLength != 0) memcpy(buffer + pos, n->text, n->textLength);
        continue;
      }
      NamedChildren named;
      ForEachPiece(
          n, [&](char ch) { buffer[pos++] = ch; },
          [&](int index) {
            SqlNode *c = Argument(n, index);
            if (c == nullptr) {
              memcpy(buffer + pos, kNullArgument.data(), kNullArgument.size());
              pos += kNullArgument.size();
            } else if (named[static_cast<size_t>(index)]) {
              deferred.push_back({pos, c});
              pos += c->textLength;
            } else {
              named.set(static_cast<size_t>(index));
              pos += place(c, pos);
            }
          });
      ForEachUnnamed(n, named, [&](SqlNode *c) { spareAt += place(c, spareAt); });
    }
    // Later mentions lie inside nodes listed later, so copying in reverse fills them first.
    for (size_t i = deferred.size(); i-- > 0;) {
      memcpy(buffer + deferred[i].at, deferred[i].child->text, deferred[i].child->textLength);
    }
    return 1;
  } catch (const std::bad_alloc &) {
    return 0;
  }
}
