// Syntax-tree nodes, the walkers and their visitors.
#include "scrs/sql_tree.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "scrs/elem_array.h"
#include "util/str_util.h"

namespace {

// Builds, edits, searches and frees syntax trees whose nodes are linked by first child and next
// sibling. Node records, texts and templates come from the C heap, and ownsText decides whether a
// node frees its text, because a text may also be this shared empty string or a view into another
// node's buffer. Searching and collecting go through one pre-order walk that keeps its own stack,
// so deep trees don't use up the call stack. Freeing needs no stack, as it relinks the nodes while
// it goes.
char kEmptyText[1] = "";

char *CopyText(std::string_view text) {
  char *copy = nullptr;
  (void)dup_counted_string(&copy, text.data(), static_cast<int64_t>(text.size()));
  return copy;
}

// Frees the text only when the node owns it, then falls back to the shared empty string, so text
// is never null and a second call does no harm.
void DropText(SqlNode *node) {
  if (node->ownsText) free(node->text);
  node->text = kEmptyText;
  node->textLength = 0;
  node->ownsText = false;
}

void TakeText(SqlNode *node, char *text, size_t length) {
  DropText(node);
  node->text = text;
  node->textLength = length;
  node->ownsText = true;
}

SqlNode *NewRecord(SqlNodeKind kind) {
  auto *n = static_cast<SqlNode *>(calloc(1, sizeof(SqlNode)));
  if (n == nullptr) return nullptr;
  n->kind = kind;
  n->text = kEmptyText;
  return n;
}

// tree_visit's walk: visit(node) false ends that sibling chain, true goes into the children.
template <typename Visit>
void Walk(SqlNode *start, Visit &&visit) {
  // Siblings still to be visited once a subtree is done. For A with children B and C, where B has
  // child D, the order is A, B (C is pushed), D, then C from the stack.
  std::vector<SqlNode *> resume;
  SqlNode *n = start;
  for (;;) {
    while (n != nullptr) {
      // Leaving the loop drops the children of n and its later siblings too; the walk goes on with
      // the chain on top of the stack.
      if (!visit(n)) break;
      if (n->firstChild != nullptr) {
        if (n->nextSibling != nullptr) resume.push_back(n->nextSibling);
        n = n->firstChild;
      } else {
        n = n->nextSibling;
      }
    }
    if (resume.empty()) return;
    n = resume.back();
    resume.pop_back();
  }
}

bool CollectInto(SqlNode *node, ElemArray *array, SqlNodeKind kind, const SqlNodeKind *stopKind) {
  if (node == nullptr || array == nullptr) return false;
  bool ok = true;
  Walk(node->firstChild, [&](SqlNode *n) {
    // The walk has no overall stop, so after a failed append each chain still on the stack ends at
    // its first node.
    if (!ok || (stopKind != nullptr && n->kind == *stopKind)) return false;
    // What is stored is the node's address, so the array is usable only as long as the tree lives.
    if (n->kind == kind && elem_array_append(array, &n) == 0) ok = false;
    return ok;
  });
  return ok;
}

}  // namespace

SqlNode *scr_NodeChild(const SqlNode *node, int n) {
  if (node == nullptr || n < 1) return nullptr;
  SqlNode *c = node->firstChild;
  while (c != nullptr && --n > 0) c = c->nextSibling;
  return c;
}

SqlNode *scr_p_NodeLeaf(SqlNodeKind kind, std::string_view text) {
  SqlNode *n = NewRecord(kind);
  if (n == nullptr) return nullptr;
  char *copy = CopyText(text);
  if (copy == nullptr) {
    free(n);
    return nullptr;
  }
  n->text = copy;
  n->textLength = text.size();
  n->ownsText = true;
  return n;
}

SqlNode *scr_p_NodeNew(SqlNodeKind kind, const char *tmpl, std::initializer_list<SqlNode *> children) {
  // Checked before anything is linked or allocated, so a child whose own construction failed
  // passes its null up through nested calls.
  for (SqlNode *c : children) {
    if (c == nullptr) return nullptr;
  }
  SqlNode *n = NewRecord(kind);
  if (n == nullptr) return nullptr;
  n->tmpl = CopyText(tmpl != nullptr ? tmpl : "");
  if (n->tmpl == nullptr) {
    free(n);
    return nullptr;
  }
  SqlNode **link = &n->firstChild;
  for (SqlNode *c : children) {
    *link = c;
    link = &c->nextSibling;
  }
  *link = nullptr;
  n->childCount = static_cast<int32_t>(children.size());
  return n;
}

SqlNode *scr_p_NodeNewOne(SqlNodeKind kind, const char *tmpl, SqlNode *child) {
  return scr_p_NodeNew(kind, tmpl, {child});
}

void scr_p_NodeFree(SqlNode *node) {
  if (node == nullptr) return;
  DropText(node);
  free(node->tmpl);
  node->tmpl = nullptr;
}

bool scr_p_NodeSetText(SqlNode *node, std::string_view text) {
  // The copy is made before the old text is dropped, so text may be a view into this very node,
  // and a failure changes nothing.
  char *copy = CopyText(text);
  if (copy == nullptr) return false;
  TakeText(node, copy, text.size());
  return true;
}

bool scr_p_NodeSetTemplate(SqlNode *node, std::string_view tmpl) {
  char *copy = CopyText(tmpl);
  if (copy == nullptr) return false;
  free(node->tmpl);
  node->tmpl = copy;
  return true;
}

bool scr_p_NodeMakeLeaf(SqlNode *node, std::string_view text) {
  // Copied first because text may point into the children that are freed next.
  char *copy = CopyText(text);
  if (copy == nullptr) return false;
  tree_free(&node->firstChild, scr_p_NodeFree);
  free(node->tmpl);
  node->tmpl = nullptr;
  node->childCount = 0;
  TakeText(node, copy, text.size());
  return true;
}

void tree_free(SqlNode **node, SqlNodeDestructor destructor) {
  if (node == nullptr) return;
  // Seen as a binary tree (first child left, next sibling right): rotate left children up
  // until there is none, then free the node and go on to its right. No stack at any depth.
  SqlNode *n = *node;
  while (n != nullptr) {
    if (n->firstChild != nullptr) {
      // For A with children B and C: A's first child becomes C, B's next becomes A, and B is freed
      // first. Then C is treated the same way, and A goes last, when it has no children left.
      SqlNode *c = n->firstChild;
      n->firstChild = c->nextSibling;
      c->nextSibling = n;
      n = c;
      continue;
    }
    SqlNode *next = n->nextSibling;
    if (destructor != nullptr) destructor(n);
    free(n);
    n = next;
  }
  *node = nullptr;
}

void scr_p_TreeFree(SqlNode **root) {
  if (root == nullptr || *root == nullptr) return;
  (*root)->nextSibling = nullptr;
  tree_free(root, scr_p_NodeFree);
}

void tree_visit(SqlNode *node, TreeVisitor visitor, intptr_t arg, void *user) {
  Walk(node, [&](SqlNode *n) { return visitor(n, arg, user) != 0; });
}

void tree_visit2(SqlNode *node, TreeVisitor2 visitor, intptr_t arg1, intptr_t arg2, void *user) {
  Walk(node, [&](SqlNode *n) { return visitor(n, arg1, arg2, user) != 0; });
}

void tree_visit_node(SqlNode *node, TreeVisitor visitor, intptr_t arg, void *user) {
  if (node != nullptr && visitor(node, arg, user) != 0) tree_visit(node->firstChild, visitor, arg, user);
}

int scr_p_FindVisitor(SqlNode *node, intptr_t kind, void *outNode) {
  auto **out = static_cast<SqlNode **>(outNode);
  // After a hit, the chains still on the walk's stack end here at once, so the first match is
  // kept. The caller must set *out to null before the walk.
  if (*out != nullptr) return 0;
  if (static_cast<intptr_t>(node->kind) != kind) return 1;
  *out = node;
  return 0;
}

int scr_p_FindOutsideVisitor(SqlNode *node, intptr_t kind, intptr_t stopKind, void *outNode) {
  if (static_cast<intptr_t>(node->kind) == stopKind) return 0;
  return scr_p_FindVisitor(node, kind, outNode);
}

int scr_p_CollectVisitor(SqlNode *node, intptr_t kind, void *array) {
  if (static_cast<intptr_t>(node->kind) != kind) return 1;
  return elem_array_append(static_cast<ElemArray *>(array), &node);
}

int scr_p_CollectOutsideVisitor(SqlNode *node, intptr_t kind, intptr_t stopKind, void *array) {
  if (static_cast<intptr_t>(node->kind) == stopKind) return 0;
  return scr_p_CollectVisitor(node, kind, array);
}

SqlNode *SCR_FindNode(SqlNode *node, SqlNodeKind kind, SqlNode **out) {
  SqlNode *found = nullptr;
  tree_visit(node, scr_p_FindVisitor, static_cast<intptr_t>(kind), &found);
  if (out != nullptr) *out = found;
  return found;
}

SqlNode *scr_p_FindBelow(SqlNode *node, SqlNodeKind kind) {
  if (node == nullptr || node->kind == kind) return node;
  // Starting at the first child keeps the search out of the node's own siblings, which
  // SCR_FindNode would go on to.
  return SCR_FindNode(node->firstChild, kind, nullptr);
}

bool SCR_CollectNodes(SqlNode *node, ElemArray *array, SqlNodeKind kind) {
  return CollectInto(node, array, kind, nullptr);
}

bool scr_p_CollectNodesOutside(SqlNode *node, ElemArray *array, SqlNodeKind kind, SqlNodeKind stopKind) {
  return CollectInto(node, array, kind, &stopKind);
}
