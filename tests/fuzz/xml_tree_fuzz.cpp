// The XML tree reader on any bytes. What it reads and writes again, it must read back
// to the same bytes: write, read, write agree.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/xml_tree.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  std::unique_ptr<VZelXmlNode> tree;
  try {
    tree = VZelXmlNode::LoadFromString(bytes);
  } catch (const VZelXmlException&) {
    return 0;
  }
  const std::string once = tree->SaveToString();
  std::unique_ptr<VZelXmlNode> again;
  try {
    again = VZelXmlNode::LoadFromString(once);
  } catch (const VZelXmlException&) {
    std::abort();  // the reader refuses what the tree itself wrote
  }
  if (again->SaveToString() != once) std::abort();
  return 0;
}
