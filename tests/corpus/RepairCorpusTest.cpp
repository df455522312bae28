// What /REPAIR makes of each shape of broken list that players report, read by a real XML
// parser: one document whose root is <SimBase.Document> and whose entries are the broken list's,
// in order, in each encoding, line end and place of the shape.

#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "BrokenLists.h"
#include "ListStructure.h"

namespace {

struct DocumentFree {
  void operator()(xmlDoc* document) const { xmlFreeDoc(document); }
};

std::string Text(xmlNode* node) {
  xmlChar* content = xmlNodeGetContent(node);
  std::string text = content ? reinterpret_cast<const char*>(content) : "";
  xmlFree(content);
  return text;
}

bool Named(xmlNode* node, const char* name) {
  return node->type == XML_ELEMENT_NODE && std::string(reinterpret_cast<const char*>(node->name)) == name;
}

using ShapeCase = std::tuple<BrokenListShape, ShapeForm>;

// The broken shapes that a repair mends.
std::vector<BrokenListShape> MendedShapes() {
  std::vector<BrokenListShape> shapes;
  for (const BrokenListShape& shape : BrokenListShapes()) {
    if (shape.mended && !shape.breaks.empty()) shapes.push_back(shape);
  }
  return shapes;
}

class RepairedList : public testing::TestWithParam<ShapeCase> {};

TEST_P(RepairedList, IsOneDocumentWithEveryEntryInOrder) {
  const auto& [shape, form] = GetParam();
  std::vector<std::string> paths;
  const ListStructure structure = ReadListStructure(Encoded(Filled(shape.list, shape, form, &paths), form));
  ASSERT_TRUE(structure.Mendable());
  const std::unique_ptr<xmlDoc, DocumentFree> document(
      xmlReadMemory(structure.mended.data(), static_cast<int>(structure.mended.size()), "DLL.XML", nullptr,
                    XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
  ASSERT_TRUE(document) << structure.mended;
  xmlNode* root = xmlDocGetRootElement(document.get());
  ASSERT_TRUE(root && Named(root, "SimBase.Document"));
  std::vector<std::string> found;
  for (xmlNode* entry = root->children; entry; entry = entry->next) {
    if (!Named(entry, "Launch.Addon")) continue;
    std::string path;
    for (xmlNode* child = entry->children; child; child = child->next) {
      if (Named(child, "Path")) path = Text(child);
    }
    found.push_back(path);
  }
  EXPECT_EQ(found, paths);
}

INSTANTIATE_TEST_SUITE_P(Shapes, RepairedList,
                         testing::Combine(testing::ValuesIn(MendedShapes()), testing::ValuesIn(ShapeForms())), ShapeCaseName);

}  // namespace
