/*
 * Parses JSON in two passes: a flat scan of the raw bytes measures nesting and value count, and
 * the jsoncpp reader, which recurses and allocates, runs once both are within limits. The
 * QByteArray and C string overloads feed the std::string one with a shared default builder.
 * Failures, exceptions included, end as false with a null root. The small readers at the end take
 * members out of a parsed value and fall back to the caller's default.
 */
#include "device/jsonaccess.h"

#include <exception>
#include <memory>

bool ParseJsonString(const Json::CharReaderBuilder& builder, const std::string& text, Json::Value* root,
                     std::string* errors)
{
    *root = Json::Value();
    if (errors)
        errors->clear();
    // The scan uses its default limits, the same two constants tested below. It stops just past a
    // limit, so the figures serve for these comparisons and are not full totals.
    const jsonread::JsonShape shape = jsonread::FirstValueShape(text.data(), text.size());
    if (shape.depth > kMaxJsonDepth) {
        if (errors)
            *errors = "nested deeper than " + std::to_string(kMaxJsonDepth) + " levels";
        return false;
    }
    if (shape.values > kMaxJsonValues) {
        if (errors)
            *errors = "more than " + std::to_string(kMaxJsonValues) + " values";
        return false;
    }
    try {
        // The count above already keeps the reader shallow; its own stack limit, lowered
        // to the same depth, is the second guard (it throws, caught below).
        Json::CharReaderBuilder capped;
        capped.settings_ = builder.settings_;
        // The non-const operator[] adds a null member when the setting is absent. That fails
        // isInt, so the cap is written. A lower limit set by the caller is kept. The one extra
        // level leaves room for a scalar inside the innermost permitted array.
        const Json::Value& limit = capped.settings_["stackLimit"];
        if (!limit.isInt() || limit.asInt() > kMaxJsonDepth + 1)
            capped.settings_["stackLimit"] = kMaxJsonDepth + 1;
        std::unique_ptr<Json::CharReader> reader(capped.newCharReader());
        // The reader fills a local value, so a parse that fails halfway never shows partial
        // content in *root.
        Json::Value value;
        std::string err;
        const bool ok = reader->parse(text.data(), text.data() + text.size(), &value, &err);
        if (errors)
            *errors = err;
        if (!ok)
            return false;
        root->swap(value);
        return true;
    } catch (const std::exception& e) {
        if (errors)
            *errors = e.what();
    } catch (...) {
        if (errors)
            *errors = "unreadable";
    }
    *root = Json::Value();
    return false;
}

namespace {
const Json::CharReaderBuilder& DefaultBuilder()
{
    // Built on first use and then shared. The parse copies its settings before changing the stack
    // limit, so this one stays as constructed.
    static const Json::CharReaderBuilder builder;
    return builder;
}
} // namespace

bool ParseJsonString(const QByteArray& text, Json::Value* root)
{
    // The length is passed along, so a NUL byte inside the text does not shorten it.
    return ParseJsonString(DefaultBuilder(), std::string(text.constData(), std::size_t(text.size())), root, nullptr);
}

bool ParseJsonString(const char* text, Json::Value* root)
{
    if (!text) {
        *root = Json::Value();
        return false;
    }
    return ParseJsonString(DefaultBuilder(), std::string(text), root, nullptr);
}

namespace jsonread {

JsonShape FirstValueShape(const char* data, std::size_t size, int depthLimit, int valueLimit)
{
    // For "[1,[2,3]]" the outer bracket, the comma, the inner bracket and the inner comma make
    // values 4, and depth peaks at 2.
    JsonShape shape;
    int depth = 0;
    std::size_t i = 0;
    while (i < size) {
        const char c = data[i];
        if (c == '"') {
            // A string: brackets inside do not count. An escape takes the next character.
            for (++i; i < size && data[i] != '"'; ++i) {
                if (data[i] == '\\')
                    ++i;
            }
            // Steps past the closing quote. An unterminated string leaves i at or beyond size,
            // which ends the outer loop.
            ++i;
            continue;
        }
        if (c == '/' && i + 1 < size && data[i + 1] == '/') {
            while (i < size && data[i] != '\n' && data[i] != '\r')
                ++i;
            continue;
        }
        if (c == '/' && i + 1 < size && data[i + 1] == '*') {
            const char* end = nullptr;
            for (std::size_t j = i + 2; j + 1 < size; ++j) {
                if (data[j] == '*' && data[j + 1] == '/') {
                    end = data + j + 2;
                    break;
                }
            }
            if (!end)
                break; // an open comment runs to the end of the text
            i = std::size_t(end - data);
            continue;
        }
        if (c == '[' || c == '{') {
            if (++shape.values > valueLimit)
                return shape;
            if (++depth > shape.depth) {
                shape.depth = depth;
                if (shape.depth > depthLimit)
                    return shape;
            }
        } else if (c == ',' && depth > 0) {
            if (++shape.values > valueLimit)
                return shape;
        } else if ((c == ']' || c == '}') && depth > 0) {
            // The first value ends where its outermost bracket closes; the reader looks at
            // nothing after it.
            if (--depth == 0)
                break;
        }
        ++i;
    }
    return shape;
}

QByteArray BytesOr(const Json::Value& object, const char* key, const QByteArray& fallback)
{
    std::string s;
    // Built from pointer and length, so embedded NUL bytes survive. A member that is not a string
    // gives the fallback, while an empty string is returned as it is.
    return ReadString(Member(object, key), &s) ? QByteArray(s.data(), int(s.size())) : fallback;
}

QString TextOr(const Json::Value& object, const char* key, const QString& fallback)
{
    std::string s;
    return ReadString(Member(object, key), &s) ? QString::fromUtf8(s.data(), int(s.size())) : fallback;
}

bool IsSuccess(const Json::Value& reply)
{
    return StringOr(reply, "result") == "success";
}

} // namespace jsonread
