#include "widgets/lineedit.h"

#include "device/ipv4.h"

#include <QDebug>
#include <QStringList>

customValidator::customValidator(QObject* parent)
    : QValidator(parent),
      // The range ")-_" spans 0x29 to 0x5F, so the class is every printable ASCII
      // character except the blank.
      pattern_(QStringLiteral("\\A[A-Za-z0-9`~!@#$%^&*()-_=+|{};:'\",<.>/?]*\\z"))
{
}

QValidator::State customValidator::validate(QString& input, int&) const
{
    return pattern_.match(input).hasMatch() ? Acceptable : Invalid;
}

LineEdit::LineEdit(QWidget* parent, int maxBytes) : QLineEdit(parent), maxBytes(maxBytes)
{
    setValidator(&validator_);
    connect(this, &QLineEdit::textEdited, this, &LineEdit::doTextChanged);
}

void LineEdit::doTextChanged()
{
    // Deleting is itself an edit and emits textEdited again; the loop does the work once.
    if (trimming_)
        return;
    trimming_ = true;
    // The excess goes from just before the cursor (from the start once the cursor is at
    // the start), as one character at a time would, but in one cut.
    for (int excess = text().toLatin1().size() - maxBytes; excess > 0 && !text().isEmpty();
         excess = text().toLatin1().size() - maxBytes) {
        const int cursor = cursorPosition();
        const int before = qMin(excess, cursor);
        setSelection(before > 0 ? cursor - before : 0, before > 0 ? before : qMin(excess, text().size()));
        del();
    }
    trimming_ = false;
}

namespace {
bool AllDigits(const QString& part)
{
    for (const QChar c : part) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    return true;
}
} // namespace

QValidator::State ipValidator::validate(QString& input, int& pos) const
{
    if (input.contains(QLatin1Char(' ')))
        return Invalid;
    if (input.isEmpty())
        return Intermediate;
    if (input.contains(QLatin1String("..")) || input.startsWith(QLatin1Char('.')))
        return Invalid;
    const QStringList parts = input.split(QLatin1Char('.'));
    if (parts.size() > 4)
        return Invalid;
    bool complete = parts.size() == 4;
    bool typingOutOfRange = false;
    int start = 0;
    for (int i = 0; i < parts.size(); ++i) {
        const QString& part = parts.at(i);
        const int end = start + part.size();
        if (part.isEmpty()) {
            complete = false;
            start = end + 1;
            continue;
        }
        // Digits only: a sign ("+10", "-1") is no part of an address.
        if (part.size() > 3 || !AllDigits(part))
            return Invalid;
        const uint value = part.toUInt();
        const bool inRange = value <= 255 && !(i == 0 && (value == 0 || (value == 127 && !loopback_) || value > 223))
                             && !(i == 3 && (value == 0 || value == 255));
        if (!inRange) {
            // The part right before the cursor is the one being typed. Refusing its last
            // digit would leave another number in its place without a word (typing 300 or
            // 224 must not leave 30 or 22, nor 10.0.0.255 become 10.0.0.25): it is kept as
            // typed, not acceptable, and the page's own check refuses it. Anywhere else it
            // is Invalid, so nothing can be typed after it.
            if (pos != end)
                return Invalid;
            typingOutOfRange = true;
        }
        start = end + 1;
    }
    if (typingOutOfRange)
        return Intermediate;
    return complete ? Acceptable : Intermediate;
}

IPLineEdit::IPLineEdit(QWidget* parent) : QLineEdit(parent), validator_(nullptr, LoopbackOnlyMode())
{
    setValidator(&validator_);
}

namespace {
QString RewriteParts(const QString& ip, bool pad)
{
    QStringList parts = ip.split(QLatin1Char('.'));
    if (parts.size() != 4) {
        qWarning().noquote() << "Invalid IP address";
        return ip;
    }
    for (QString& part : parts) {
        bool ok = false;
        const int value = part.toInt(&ok, 10);
        if (!ok || uint(value) >= 256) {
            qWarning().noquote() << "Invalid IP part:" << part;
            return ip;
        }
        part = pad ? QStringLiteral("%1").arg(value, 3, 10, QLatin1Char('0')) : QString::number(value);
    }
    return parts.join(QLatin1Char('.'));
}
} // namespace

QString PadIpAddress(const QString& ip)
{
    if (ip.size() == 15)
        return ip;
    return RewriteParts(ip, true);
}

QString UnpadIpAddress(const QString& ip)
{
    return RewriteParts(ip, false);
}
