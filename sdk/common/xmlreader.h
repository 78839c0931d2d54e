#pragma once
// A small, hardened XML reader for the SOAP messages of the ONVIF library and the simulator:
// documents are bounded in size, depth and element count, and any document type declaration
// (and with it every entity definition, internal or external) is refused outright.
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tqsdk::xml {

constexpr size_t kMaxDocumentBytes = 256 * 1024;
constexpr int kMaxDepth = 48;
constexpr int kMaxElements = 20000;

struct Node {
    std::string ns;    // namespace URI, empty when none
    std::string name;  // local name
    std::string text;  // character data directly inside this element
    std::map<std::string, std::string> attrs; // by local name
    // Namespace prefixes declared on this element ("" for the default namespace), for texts
    // that hold qualified names (a WS-Discovery probe's Types).
    std::map<std::string, std::string> namespaces;
    std::vector<std::unique_ptr<Node>> children;

    // First child element with this local name, or null.
    const Node* Child(const std::string& local) const;
    // First element with this local name anywhere below (depth first), or null.
    const Node* Find(const std::string& local) const;
    std::vector<const Node*> Children(const std::string& local) const;
    // Trimmed text of the first child with this name; empty when absent.
    std::string ChildText(const std::string& local) const;
    std::string Text() const; // trimmed text
};

// The document's root element; null when the text is not well-formed, too large or too deep,
// or carries a document type declaration.
std::unique_ptr<Node> Parse(const std::string& text);

// Text and attribute escaping for writing.
std::string Escape(const std::string& text);

} // namespace tqsdk::xml
