#include "core/settingsfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QXmlStreamReader>

#include <algorithm>
#include <vector>

namespace {

constexpr QFileDevice::Permissions kPrivate = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// The markup of a settings text as byte ranges, found by one scan that knows comments,
// processing instructions, CDATA sections, declarations and quoted attribute values, so that
// a patch lands only on what the reader would take for an element or an attribute.
struct Attribute {
    QByteArray name;
    int valueFrom = 0; // the bytes between the quotes
    int valueTo = 0;
};

struct Tag {
    QByteArray name;
    bool end = false;         // "</name>"
    bool selfClosing = false; // "<name/>"
    int from = 0;             // the '<'
    int to = 0;               // just after the '>'
    std::vector<Attribute> attributes;

    const Attribute* Find(const char* attribute) const
    {
        for (const Attribute& a : attributes)
            if (a.name == attribute)
                return &a;
        return nullptr;
    }
};

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool IsNameEnd(char c) { return IsSpace(c) || c == '=' || c == '>' || c == '/' || c == '<' || c == '"' || c == '\''; }

// The tags of `text` in order; false where the markup cannot be told apart (an unterminated
// comment, tag or quoted value, an attribute without its quoted value).
bool ScanTags(const QByteArray& text, std::vector<Tag>* tags)
{
    const int n = text.size();
    const auto skipPast = [&](int from, const char* end) {
        const int at = text.indexOf(end, from);
        return at < 0 ? -1 : at + int(qstrlen(end));
    };
    int i = 0;
    while ((i = text.indexOf('<', i)) >= 0) {
        const QByteArray rest = QByteArray::fromRawData(text.constData() + i, n - i);
        if (rest.startsWith("<!--")) {
            i = skipPast(i + 4, "-->");
        } else if (rest.startsWith("<![CDATA[")) {
            i = skipPast(i + 9, "]]>");
        } else if (rest.startsWith("<?")) {
            i = skipPast(i + 2, "?>");
        } else if (rest.startsWith("<!")) {
            // A declaration, with an internal subset in brackets and quoted literals.
            int depth = 0;
            int j = i + 2;
            for (; j < n; ++j) {
                const char c = text[j];
                if (c == '"' || c == '\'') {
                    j = text.indexOf(c, j + 1);
                    if (j < 0)
                        return false;
                } else if (c == '[') {
                    ++depth;
                } else if (c == ']') {
                    --depth;
                } else if (c == '>' && depth <= 0) {
                    break;
                }
            }
            i = j < n ? j + 1 : -1;
        } else {
            Tag tag;
            tag.from = i;
            int j = i + 1;
            if (j < n && text[j] == '/') {
                tag.end = true;
                ++j;
            }
            const int nameFrom = j;
            while (j < n && !IsNameEnd(text[j]))
                ++j;
            tag.name = text.mid(nameFrom, j - nameFrom);
            if (tag.name.isEmpty())
                return false;
            for (;;) {
                while (j < n && IsSpace(text[j]))
                    ++j;
                if (j >= n)
                    return false;
                if (text[j] == '>') {
                    ++j;
                    break;
                }
                if (text[j] == '/' && !tag.end && j + 1 < n && text[j + 1] == '>') {
                    tag.selfClosing = true;
                    j += 2;
                    break;
                }
                if (tag.end)
                    return false;
                Attribute a;
                const int attributeFrom = j;
                while (j < n && !IsNameEnd(text[j]))
                    ++j;
                a.name = text.mid(attributeFrom, j - attributeFrom);
                while (j < n && IsSpace(text[j]))
                    ++j;
                if (a.name.isEmpty() || j >= n || text[j] != '=')
                    return false;
                ++j;
                while (j < n && IsSpace(text[j]))
                    ++j;
                if (j >= n || (text[j] != '"' && text[j] != '\''))
                    return false;
                const int close = text.indexOf(text[j], j + 1);
                if (close < 0)
                    return false;
                a.valueFrom = j + 1;
                a.valueTo = close;
                tag.attributes.push_back(a);
                j = close + 1;
            }
            tag.to = j;
            tags->push_back(tag);
            i = j;
            continue;
        }
        if (i < 0)
            return false;
    }
    return true;
}

struct Edit {
    int from = 0;
    int to = 0;
    QByteArray bytes;
};

// The value the reader takes the current language from: "cursel" of the first element that
// carries it.
const Attribute* LanguageAttribute(const std::vector<Tag>& tags)
{
    for (const Tag& t : tags)
        if (const Attribute* a = t.end ? nullptr : t.Find("cursel"))
            return a;
    return nullptr;
}

// The reader takes "curpro" only from an element that is neither the language list nor one
// of its entries.
const Attribute* ProtocolAttribute(const std::vector<Tag>& tags)
{
    for (const Tag& t : tags)
        if (!t.end && !t.Find("cursel") && !t.Find("name"))
            if (const Attribute* a = t.Find("curpro"))
                return a;
    return nullptr;
}

// The "Password" element's text is replaced; without the element, one is added after the
// end of "Version" when a tag beginning "<Protocol" follows it, and nothing else moves.
bool PasswordEdit(const std::vector<Tag>& tags, const QByteArray& hex, Edit* edit)
{
    for (size_t k = 0; k + 1 < tags.size(); ++k) {
        const Tag& t = tags[k];
        if (t.end || t.selfClosing || t.name != "Password")
            continue;
        const Tag& next = tags[k + 1];
        if (!next.end || next.name != "Password")
            continue; // markup inside the element: not a plain text to replace
        *edit = {t.to, next.from, hex};
        return true;
    }
    for (size_t k = 0; k < tags.size(); ++k) {
        if (!tags[k].end || tags[k].name != "Version")
            continue;
        for (size_t m = k + 1; m < tags.size(); ++m) {
            if (!tags[m].end && tags[m].name.startsWith("Protocol")) {
                *edit = {tags[k].to, tags[k].to, "\n    <Password>" + hex + "</Password>"};
                return true;
            }
        }
        return false;
    }
    return false;
}

// A language file name that can stand in an attribute as it is.
bool IsPlainFileName(const QByteArray& name)
{
    if (name.isEmpty())
        return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-'
               || c == '.';
    });
}

// The entry of a language file that the text does not list, and the index the reader will
// give it: after the last entry (the reader numbers every element with "name" and without
// "cursel", in order), or inside the element carrying "cursel" when there is none.
bool LanguageEntryEdit(const QByteArray& text, const std::vector<Tag>& tags, const QByteArray& file, Edit* edit,
                       int* index)
{
    const Tag* holder = nullptr;
    size_t last = tags.size();
    int count = 0;
    for (size_t k = 0; k < tags.size(); ++k) {
        const Tag& t = tags[k];
        if (t.end)
            continue;
        if (t.Find("cursel")) {
            if (!holder)
                holder = &t;
        } else if (t.Find("name")) {
            last = k;
            ++count;
        }
    }
    if (!holder)
        return false;
    if (last == tags.size()) {
        *edit = {holder->to, holder->to, "<File name=\"" + file + "\"/>"};
        *index = 0;
        return true;
    }
    const Tag& entry = tags[last];
    int at = entry.to;
    if (!entry.selfClosing) {
        for (size_t m = last + 1; m < tags.size(); ++m) {
            if (tags[m].end && tags[m].name == entry.name) {
                at = tags[m].to;
                break;
            }
        }
    }
    // The entry's own indentation, when it stands on a line of its own.
    int lineStart = entry.from;
    while (lineStart > 0 && (text[lineStart - 1] == ' ' || text[lineStart - 1] == '\t'))
        --lineStart;
    QByteArray before;
    if (lineStart > 0 && text[lineStart - 1] == '\n') {
        before = lineStart > 1 && text[lineStart - 2] == '\r' ? "\r\n" : "\n";
        before += text.mid(lineStart, entry.from - lineStart);
    }
    *edit = {at, at, before + "<" + entry.name + " name=\"" + file + "\"/>"};
    *index = count;
    return true;
}

// Whether the whole text reads as XML without an error.
bool ReadsCleanly(const QByteArray& text)
{
    QXmlStreamReader xml(text);
    while (!xml.atEnd())
        xml.readNext();
    return !xml.hasError();
}

bool WritePrivately(const QString& path, const QByteArray& bytes)
{
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    out.setPermissions(kPrivate);
    if (out.write(bytes) != bytes.size())
        return false;
    return out.commit();
}

} // namespace

QByteArray PatchSettingsText(QByteArray text, const SettingsPatch& patch, QString* problem, int* addedLanguage)
{
    if (addedLanguage)
        *addedLanguage = -1;
    std::vector<Tag> tags;
    if (!ScanTags(text, &tags)) {
        if (problem)
            *problem = QStringLiteral("its markup cannot be read safely");
        return text;
    }
    std::vector<Edit> edits;
    int languageIndex = patch.languageIndex;
    const QByteArray newFile = patch.newLanguageFile.toLatin1();
    Edit entry;
    const bool adding = IsPlainFileName(newFile) && LanguageEntryEdit(text, tags, newFile, &entry, &languageIndex);
    if (adding)
        edits.push_back(entry);
    if (const Attribute* a = LanguageAttribute(tags))
        edits.push_back({a->valueFrom, a->valueTo, QByteArray::number(languageIndex)});
    if (const Attribute* a = ProtocolAttribute(tags))
        edits.push_back({a->valueFrom, a->valueTo, QByteArray::number(patch.protocol)});
    Edit password;
    if (!patch.passwordHex.isEmpty() && PasswordEdit(tags, patch.passwordHex.toLatin1(), &password))
        edits.push_back(password);
    // From the end, so that every range still points at its bytes.
    std::sort(edits.begin(), edits.end(), [](const Edit& x, const Edit& y) { return x.from > y.from; });
    QByteArray patched = text;
    for (const Edit& e : edits)
        patched.replace(e.from, e.to - e.from, e.bytes);
    if (ReadsCleanly(text) && !ReadsCleanly(patched)) {
        if (problem)
            *problem = QStringLiteral("the patched text would not read as XML");
        return text;
    }
    if (adding && addedLanguage)
        *addedLanguage = languageIndex;
    return patched;
}

bool PatchSettingsFile(const QString& path, const SettingsPatch& patch, int* addedLanguage)
{
    if (addedLanguage)
        *addedLanguage = -1;
    const QFileInfo info(path);
    // The owner's write bit decides, also for a user (root) whom the system lets write anyway.
    if (!info.exists() || !(info.permissions() & QFileDevice::WriteOwner))
        return false;
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    const QByteArray original = in.readAll();
    in.close();
    QString problem;
    int added = -1;
    const QByteArray patched = PatchSettingsText(original, patch, &problem, &added);
    if (!problem.isEmpty()) {
        // Better the old choices than a file the next start cannot read.
        qWarning("%s: left as it was, %s", qUtf8Printable(QDir::toNativeSeparators(path)), qUtf8Printable(problem));
        return false;
    }
    if (!WritePrivately(path, patched))
        return false;
    if (addedLanguage)
        *addedLanguage = added;
    return true;
}

bool CopyShippedSettingsFile(const QString& from, const QString& to)
{
    QFile in(from);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    return WritePrivately(to, in.readAll());
}
