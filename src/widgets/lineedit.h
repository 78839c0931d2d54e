#pragma once
// Small input widgets shared by the pages: a line edit for printable ASCII without blanks
// with a cap on its length in bytes, a line edit for IPv4 host addresses, and the padding
// of dotted IPv4 texts for table cells.

#include <QLineEdit>
#include <QRegularExpression>
#include <QValidator>

// Accepts texts made only of printable ASCII characters other than the blank.
class customValidator : public QValidator {
    Q_OBJECT
public:
    explicit customValidator(QObject* parent = nullptr);
    State validate(QString& input, int& pos) const override;

private:
    QRegularExpression pattern_;
};

class LineEdit : public QLineEdit {
    Q_OBJECT
public:
    LineEdit(QWidget* parent, int maxBytes);

    // The longest text, in Latin-1 bytes, the field keeps; pages may change it.
    int maxBytes;

public slots:
    // Trims a text that grew past maxBytes, removing characters from just before the
    // cursor until it fits.
    void doTextChanged();

private:
    customValidator validator_;
    bool trimming_ = false;
};

// Accepts unicast IPv4 host addresses (first part 1-126 or 128-223, last part 1-254), and
// with `loopback` the loopback ones too (first part 127). A part out of those ranges right
// before the cursor is Intermediate rather than Invalid, so that typing never silently turns
// the address typed into another one.
class ipValidator : public QValidator {
    Q_OBJECT
public:
    explicit ipValidator(QObject* parent = nullptr, bool loopback = false) : QValidator(parent), loopback_(loopback) {}
    State validate(QString& input, int& pos) const override;

private:
    bool loopback_;
};

// Takes loopback addresses while the program runs in its loopback-only mode (its devices
// live there), no others.
class IPLineEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit IPLineEdit(QWidget* parent);

private:
    ipValidator validator_;
};

// 192.168.1.5 -> 192.168.001.005; a 15-character text or a text that is not four parts of
// 0 to 255 comes back unchanged.
QString PadIpAddress(const QString& ip);
// 192.168.001.005 -> 192.168.1.5; a text that is not four parts of 0 to 255 comes back
// unchanged.
QString UnpadIpAddress(const QString& ip);
