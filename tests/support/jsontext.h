#pragma once
// Reads a JSON text in tests; a text that does not parse gives a null value.

#include <json/json.h>

#include <memory>
#include <string>

namespace testenv {

inline Json::Value ParseJson(const std::string& text)
{
    Json::Value v;
    Json::CharReaderBuilder b;
    std::unique_ptr<Json::CharReader> r(b.newCharReader());
    std::string errors;
    r->parse(text.data(), text.data() + text.size(), &v, &errors);
    return v;
}

} // namespace testenv
