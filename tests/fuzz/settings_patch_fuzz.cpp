// The "config.xml" patcher on any text. A text it refuses comes back unchanged; a text that
// reads as XML still reads after the patch, with the same elements, attributes and texts in
// the same order: only the values of "cursel" and "curpro" (and the password's text) differ,
// and the values the reader takes the choices from are the ones written. A language entry
// added keeps the text readable, and "cursel" names it.
#include <cstdint>
#include <cstdlib>

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QXmlStreamReader>

#include "core/settingsfile.h"

namespace {

struct Reading {
    bool clean = false;
    QStringList tokens; // the markup with the patched values blanked
    QString cursel;     // as the settings reader takes them: null when absent
    QString curpro;
};

Reading Read(const QByteArray& text)
{
    Reading r;
    bool curselSeen = false;
    bool curproSeen = false;
    bool inPassword = false;
    QXmlStreamReader xml(text);
    while (!xml.atEnd()) {
        const auto type = xml.readNext();
        QString token = QString::number(type) + ':' + xml.name().toString();
        if (type == QXmlStreamReader::StartElement) {
            inPassword = xml.name() == QLatin1String("Password");
            const QXmlStreamAttributes attributes = xml.attributes();
            for (const QXmlStreamAttribute& a : attributes) {
                const bool patched = a.name() == QLatin1String("cursel") || a.name() == QLatin1String("curpro");
                token += ' ' + a.qualifiedName().toString() + '=' + (patched ? QString('*') : a.value().toString());
            }
            if (attributes.hasAttribute(QLatin1String("cursel"))) {
                if (!curselSeen)
                    r.cursel = attributes.value(QLatin1String("cursel")).toString();
                curselSeen = true;
            } else if (!attributes.hasAttribute(QLatin1String("name"))
                       && attributes.hasAttribute(QLatin1String("curpro"))) {
                if (!curproSeen)
                    r.curpro = attributes.value(QLatin1String("curpro")).toString();
                curproSeen = true;
            }
        } else if (type == QXmlStreamReader::EndElement) {
            inPassword = false;
        } else if (!inPassword) {
            token += ':' + xml.text().toString();
        }
        r.tokens.append(token);
    }
    r.clean = !xml.hasError();
    return r;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray text(reinterpret_cast<const char*>(data), int(size));
    SettingsPatch patch;
    patch.languageIndex = int(size % 23);
    patch.protocol = int(size % 2);

    QString problem;
    const QByteArray patched = PatchSettingsText(text, patch, &problem);
    if (!problem.isEmpty() && patched != text)
        std::abort();
    const Reading before = Read(text);
    if (before.clean) {
        const Reading after = Read(patched);
        if (!after.clean || after.tokens != before.tokens)
            std::abort();
        if (problem.isEmpty()) {
            if (!before.cursel.isNull() && after.cursel != QString::number(patch.languageIndex))
                std::abort();
            if (!before.curpro.isNull() && after.curpro != QString::number(patch.protocol))
                std::abort();
        }
    }

    // With a password: still refused unchanged or, for a readable text, readable after.
    patch.passwordHex = QStringLiteral("00ff");
    problem.clear();
    const QByteArray withPassword = PatchSettingsText(text, patch, &problem);
    if (!problem.isEmpty() && withPassword != text)
        std::abort();
    if (before.clean && !Read(withPassword).clean)
        std::abort();

    // With a language file to add: refused unchanged, or readable after for a readable text,
    // and then the reader's "cursel" names the entry added (the entries it counts before it).
    patch.passwordHex.clear();
    patch.newLanguageFile = QStringLiteral("KOR_N09.xml");
    problem.clear();
    int added = -2;
    const QByteArray withLanguage = PatchSettingsText(text, patch, &problem, &added);
    if (!problem.isEmpty() && (withLanguage != text || added != -1))
        std::abort();
    if (before.clean && problem.isEmpty()) {
        QXmlStreamReader xml(withLanguage);
        int entries = 0, named = -1;
        QString cursel;
        while (!xml.atEnd()) {
            if (xml.readNext() != QXmlStreamReader::StartElement)
                continue;
            const QXmlStreamAttributes a = xml.attributes();
            if (a.hasAttribute(QLatin1String("cursel"))) {
                if (cursel.isNull())
                    cursel = a.value(QLatin1String("cursel")).toString();
            } else if (a.hasAttribute(QLatin1String("name"))) {
                if (a.value(QLatin1String("name")) == QLatin1String("KOR_N09.xml") && named < 0)
                    named = entries;
                ++entries;
            }
        }
        if (xml.hasError())
            std::abort();
        if (added >= 0 && (cursel != QString::number(added) || named > added))
            std::abort();
    }
    return 0;
}
