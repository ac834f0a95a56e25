// Syntax tree of the SQL analyser: nodes, their constructors, the walkers with their visitors,
// and text regeneration.
//
// Every inner node carries a template: text with the three-byte code 0xFF 0x01 n standing for
// the text of child n (1-based, in chain order; n of 0 or above the child count stands for
// "NULL"). Regeneration fills the templates bottom-up, so that the root's text is the whole
// statement. A leaf, and a node left without children, keeps the text it holds.
//
// Texts: a leaf owns its NUL-terminated text. After a regeneration every inner node's text
// is a view into one buffer that the node regeneration started from owns; that node's own
// text is NUL-terminated, the views below it are not (read them with scr_NodeText). A left-
// recursive list of n items thus costs n views instead of n copies of growing prefixes.
//
// The walkers keep their stacks on the heap (no recursion): a list of 25,000 items is a tree
// 25,000 nodes deep. Walkers throw std::bad_alloc when a stack cannot grow; the analysis
// operations catch it and answer ERR_NO_MEMORY.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "scrs/sql_node_kinds.h"

struct SqlNode {
  SqlNode *firstChild;   // or null
  SqlNode *nextSibling;  // or null; the children of a node form one chain in grammatical order
  SqlNodeKind kind;
  int32_t childCount;    // children given when the node was made; 0 for a leaf
  size_t work;           // scratch of regeneration
  char *text;            // see above; the empty text until the first regeneration
  size_t textLength;
  bool ownsText;         // text is this node's own block (freed with it)
  char *tmpl;            // owned template of an inner node; null for a leaf
};

// The template code for child n.
inline constexpr unsigned char kTemplateEscape = 0xFF;
inline constexpr unsigned char kTemplateInsert = 0x01;

inline std::string_view scr_NodeText(const SqlNode *node) {
  return node != nullptr ? std::string_view(node->text, node->textLength) : std::string_view();
}
inline bool scr_NodeIs(const SqlNode *node, SqlNodeKind kind) { return node != nullptr && node->kind == kind; }
// Child n (1-based) in chain order, or null.
SqlNode *scr_NodeChild(const SqlNode *node, int n);

// New leaf holding a copy of the text; null when memory runs out.
SqlNode *scr_p_NodeLeaf(SqlNodeKind kind, std::string_view text);
// New inner node: the empty text, a copy of the template, the children chained in the order
// given. Null when memory runs out or a child is null (the children are then not linked).
SqlNode *scr_p_NodeNew(SqlNodeKind kind, const char *tmpl, std::initializer_list<SqlNode *> children);
SqlNode *scr_p_NodeNewOne(SqlNodeKind kind, const char *tmpl, SqlNode *child);
// Frees the node's text and template (the record itself is freed by tree_free).
void scr_p_NodeFree(SqlNode *node);
// Replaces the text of a leaf (or a node left without children) by a copy; false when memory
// runs out (the old text is kept).
bool scr_p_NodeSetText(SqlNode *node, std::string_view text);
// Replaces the template by a copy; false when memory runs out (the old one is kept).
bool scr_p_NodeSetTemplate(SqlNode *node, std::string_view tmpl);
// Frees the node's children and template; it becomes a node without children holding a copy
// of the text. False when memory runs out (nothing changed).
bool scr_p_NodeMakeLeaf(SqlNode *node, std::string_view text);

using SqlNodeDestructor = void (*)(SqlNode *node);

// Frees the node's children, then its following siblings, then the node (destructor first);
// sets the pointer to null. Freeing a root frees the whole tree.
void tree_free(SqlNode **node, SqlNodeDestructor destructor);
// Frees a root and every node below it (not its siblings) with scr_p_NodeFree.
void scr_p_TreeFree(SqlNode **root);

using TreeVisitor = int (*)(SqlNode *node, intptr_t arg, void *user);
using TreeVisitor2 = int (*)(SqlNode *node, intptr_t arg1, intptr_t arg2, void *user);

// For the node and each following sibling in turn: visitor(sibling, arg, user); 0 ends that
// sibling chain at once, anything else visits the sibling's children chain the same way first.
void tree_visit(SqlNode *node, TreeVisitor visitor, intptr_t arg, void *user);
void tree_visit2(SqlNode *node, TreeVisitor2 visitor, intptr_t arg1, intptr_t arg2, void *user);
// The visitor on the node alone; when it returns non-zero, tree_visit over the node's children.
void tree_visit_node(SqlNode *node, TreeVisitor visitor, intptr_t arg, void *user);

// Visitors; the user data is the out value (SqlNode ** or ElemArray * of SqlNode *).
int scr_p_FindVisitor(SqlNode *node, intptr_t kind, void *outNode);
int scr_p_FindOutsideVisitor(SqlNode *node, intptr_t kind, intptr_t stopKind, void *outNode);
int scr_p_CollectVisitor(SqlNode *node, intptr_t kind, void *array);
int scr_p_CollectOutsideVisitor(SqlNode *node, intptr_t kind, intptr_t stopKind, void *array);

struct ElemArray;

// The first node of the kind met by tree_visit from the node (the node, its subtree, then its
// following siblings and theirs), or null; also stored through out when it is not null.
SqlNode *SCR_FindNode(SqlNode *node, SqlNodeKind kind, SqlNode **out);
// The first node of the kind in the node's own subtree, the node included, in pre-order.
SqlNode *scr_p_FindBelow(SqlNode *node, SqlNodeKind kind);
// Appends every node of the kind below the node (not the node itself), in pre-order, to an
// ElemArray of SqlNode pointers. False when the array cannot grow.
bool SCR_CollectNodes(SqlNode *node, ElemArray *array, SqlNodeKind kind);
// The same, not looking into nodes of the stop kind.
bool scr_p_CollectNodesOutside(SqlNode *node, ElemArray *array, SqlNodeKind kind, SqlNodeKind stopKind);

// Regenerates the text of every inner node below and including the root. 1, or 0 for a null
// root or when memory runs out (the texts are then as they were).
int SCR_RegenerateText(SqlNode *root);
