/*
 * Turns an XML text into a tree of Nodes by running expat over it in one call, and offers lookups
 * on that tree and escaping for writing. Expat's callbacks share one State local to Parse: a start
 * tag adds a node under the innermost open element and pushes it, text goes to the top node, an
 * end tag pops it. A refused document sets failed and stops the parser, and Parse then returns
 * null, so no partial tree gets out.
 */
#include "xmlreader.h"

#include <expat.h>

namespace tqsdk::xml {
namespace {

struct State {
    XML_Parser parser = nullptr;
    std::unique_ptr<Node> root;
    // Open elements, outermost first. The pointers stay valid while the children vectors grow,
    // since the nodes are held by unique_ptr and do not move themselves.
    std::vector<Node*> stack;
    std::map<std::string, std::string> declared; // namespace declarations of the next element
    int elements = 0;
    bool failed = false;

    void Fail()
    {
        // Expat may still deliver a few callbacks after a stop, hence a flag that is tested before
        // the tree is added to.
        failed = true;
        XML_StopParser(parser, XML_FALSE);
    }
};

void SplitName(const char* qualified, Node* node)
{
    const std::string q = qualified;
    const size_t bar = q.rfind('|');
    if (bar == std::string::npos) {
        node->name = q;
    } else {
        node->ns = q.substr(0, bar);
        node->name = q.substr(bar + 1);
    }
}

void XMLCALL OnStart(void* data, const XML_Char* name, const XML_Char** attrs)
{
    auto* s = static_cast<State*>(data);
    if (s->failed)
        return;
    // The stack does not hold the new element yet, so 48 nested levels pass and the 49th fails.
    if (++s->elements > kMaxElements || int(s->stack.size()) >= kMaxDepth)
        return s->Fail();
    auto node = std::make_unique<Node>();
    SplitName(name, node.get());
    for (int i = 0; attrs[i] && attrs[i + 1]; i += 2) {
        Node tmp;
        SplitName(attrs[i], &tmp);
        // Of two attributes that differ in prefix alone, the later one stays.
        node->attrs[tmp.name] = attrs[i + 1];
    }
    // Expat reports an element's namespace declarations before its start tag; the swap also leaves
    // declared empty for the next element.
    node->namespaces.swap(s->declared);
    Node* raw = node.get();
    if (s->stack.empty()) {
        if (s->root)
            return s->Fail();
        s->root = std::move(node);
    } else {
        s->stack.back()->children.push_back(std::move(node));
    }
    s->stack.push_back(raw);
}

void XMLCALL OnEnd(void* data, const XML_Char*)
{
    auto* s = static_cast<State*>(data);
    if (!s->stack.empty())
        s->stack.pop_back();
}

void XMLCALL OnText(void* data, const XML_Char* text, int len)
{
    auto* s = static_cast<State*>(data);
    // Expat may hand over one text in several pieces, so they are appended.
    if (!s->stack.empty() && !s->failed)
        s->stack.back()->text.append(text, size_t(len));
}

void XMLCALL OnNamespace(void* data, const XML_Char* prefix, const XML_Char* uri)
{
    auto* s = static_cast<State*>(data);
    if (!s->failed)
        s->declared[prefix ? prefix : ""] = uri ? uri : "";
}

void XMLCALL OnDoctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int)
{
    static_cast<State*>(data)->Fail(); // no DTDs: no entities, no external references
}

void XMLCALL OnEntityDecl(void* data, const XML_Char*, int, const XML_Char*, int, const XML_Char*, const XML_Char*,
                          const XML_Char*, const XML_Char*)
{
    static_cast<State*>(data)->Fail();
}

std::string Trim(const std::string& s)
{
    const size_t a = s.find_first_not_of(" \t\r\n");
    if (a == std::string::npos)
        return {};
    const size_t b = s.find_last_not_of(" \t\r\n");
    return s.substr(a, b - a + 1);
}

} // namespace

const Node* Node::Child(const std::string& local) const
{
    for (const auto& c : children)
        if (c->name == local)
            return c.get();
    return nullptr;
}

const Node* Node::Find(const std::string& local) const
{
    for (const auto& c : children) {
        if (c->name == local)
            return c.get();
        // A child's whole subtree is searched before its next sibling, so a deep match can win
        // over a later direct child.
        if (const Node* f = c->Find(local))
            return f;
    }
    return nullptr;
}

std::vector<const Node*> Node::Children(const std::string& local) const
{
    std::vector<const Node*> out;
    for (const auto& c : children)
        if (c->name == local)
            out.push_back(c.get());
    return out;
}

std::string Node::ChildText(const std::string& local) const
{
    const Node* c = Child(local);
    return c ? c->Text() : std::string();
}

std::string Node::Text() const { return Trim(text); }

std::unique_ptr<Node> Parse(const std::string& text)
{
    if (text.empty() || text.size() > kMaxDocumentBytes)
        return nullptr;
    State s;
    s.parser = XML_ParserCreateNS(nullptr, '|');
    if (!s.parser)
        return nullptr;
    XML_SetUserData(s.parser, &s);
    XML_SetElementHandler(s.parser, OnStart, OnEnd);
    XML_SetCharacterDataHandler(s.parser, OnText);
    XML_SetStartNamespaceDeclHandler(s.parser, OnNamespace);
    XML_SetStartDoctypeDeclHandler(s.parser, OnDoctype);
    XML_SetEntityDeclHandler(s.parser, OnEntityDecl);
    XML_SetParamEntityParsing(s.parser, XML_PARAM_ENTITY_PARSING_NEVER);
    // The size fits an int because of the limit checked above. XML_TRUE marks this as the final
    // piece, so an unclosed element is an error.
    const XML_Status st = XML_Parse(s.parser, text.data(), int(text.size()), XML_TRUE);
    XML_ParserFree(s.parser);
    if (st != XML_STATUS_OK || s.failed || !s.root || !s.stack.empty())
        return nullptr;
    return std::move(s.root);
}

std::string Escape(const std::string& s)
{
    std::string out;
    out.reserve(s.size());
    // One pass over the input, so the & of an added entity is not escaped again: "a<&" becomes
    // "a&lt;&amp;".
    for (char c : s) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default: out += c;
        }
    }
    return out;
}

} // namespace tqsdk::xml
