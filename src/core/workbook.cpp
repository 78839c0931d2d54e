#include "core/workbook.h"

#include "core/regularfile.h"

#include <QByteArray>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMap>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <xlsxwriter.h>

#include <unzip.h>
#include <zip.h>
#include <zlib.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr int kMaxCellChars = 32767;
constexpr int kCopyChunk = 64 * 1024;
constexpr const char* kRelationshipsNs = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// ---- zip helpers ----

struct UnzCloser {
    void operator()(void* f) const
    {
        if (f)
            unzClose(f);
    }
};
using UnzFile = std::unique_ptr<void, UnzCloser>;

QByteArray EncodedName(const QString& path) { return QFile::encodeName(path); }

// Closes a descriptor when it goes.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int Get() const { return fd_; }

private:
    int fd_;
};

// The temporary files of saves: ".workbook-<16 hex digits>.part".
const QRegularExpression& PartFileName()
{
    static const QRegularExpression name(QStringLiteral("^\\.workbook-[0-9a-f]{16}\\.part$"));
    return name;
}

// Whether the descriptor is the file now at that name.
bool StillNamed(int fd, const QByteArray& name)
{
    struct stat held {}, named {};
    return ::fstat(fd, &held) == 0 && ::lstat(name.constData(), &named) == 0 && held.st_dev == named.st_dev
           && held.st_ino == named.st_ino;
}

// A new file of a unique name in a folder, made as any file the user makes (0666 less the
// umask), removed again unless kept. It is locked while it lives, so that a save that
// tidies the folder up (Workbook::RemoveLeftoverParts) leaves it alone; a process killed
// part-way leaves its file unlocked.
class PartFile {
public:
    explicit PartFile(const QString& folder)
    {
        for (int attempt = 0; attempt < 100 && path_.isEmpty(); ++attempt) {
            const QString name = QStringLiteral("%1/.workbook-%2.part")
                                     .arg(folder)
                                     .arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'));
            const QByteArray encoded = EncodedName(name);
            const int fd = ::open(encoded.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd < 0) {
                if (errno == EEXIST)
                    continue;
                return;
            }
            // Another save that tidied the folder up between the open and the lock took the
            // file away: a new name.
            if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || !StillNamed(fd, encoded)) {
                ::close(fd);
                continue;
            }
            struct stat st {};
            if (::fstat(fd, &st) == 0)
                mode_ = st.st_mode & 07777;
            lock_ = fd;
            path_ = name;
        }
    }
    ~PartFile()
    {
        if (!path_.isEmpty() && !kept_)
            ::unlink(EncodedName(path_).constData());
        if (lock_ >= 0)
            ::close(lock_);
    }
    PartFile(const PartFile&) = delete;
    PartFile& operator=(const PartFile&) = delete;

    bool Created() const { return !path_.isEmpty(); }
    const QString& Path() const { return path_; }
    // The permission bits a new file gets here.
    mode_t NewFileMode() const { return mode_; }
    void Keep() { kept_ = true; }

private:
    QString path_;
    mode_t mode_ = 0600;
    bool kept_ = false;
    int lock_ = -1;
};

// Reads entries of a package whole (uncompressed), all of them together at most the
// budget: a package whose parts would inflate past it is never inflated whole.
class PartReader {
public:
    PartReader(unzFile uf, qint64 budget) : uf_(uf), left_(budget) {}
    // False when the entry is missing, encrypted or unreadable, or when it would take the
    // reads past the budget (then OverBudget).
    bool Read(const QByteArray& name, QByteArray* out);
    bool OverBudget() const { return over_; }

private:
    unzFile uf_;
    qint64 left_;
    bool over_ = false;
};

bool PartReader::Read(const QByteArray& name, QByteArray* out)
{
    if (unzLocateFile(uf_, name.constData(), 1) != UNZ_OK)
        return false;
    unz_file_info64 info{};
    if (unzGetCurrentFileInfo64(uf_, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
        return false;
    if ((info.flag & 1) != 0)
        return false;
    if (info.uncompressed_size > quint64(left_)) {
        over_ = true;
        return false;
    }
    if (unzOpenCurrentFile(uf_) != UNZ_OK)
        return false;
    QByteArray bytes;
    bytes.reserve(int(info.uncompressed_size));
    char buffer[kCopyChunk];
    bool ok = true;
    for (;;) {
        const int n = unzReadCurrentFile(uf_, buffer, sizeof buffer);
        if (n < 0) {
            ok = false;
            break;
        }
        if (n == 0)
            break;
        // The size the entry declares is not trusted.
        if (bytes.size() + qint64(n) > left_) {
            over_ = true;
            ok = false;
            break;
        }
        bytes.append(buffer, n);
    }
    // Also checks the CRC of an entry read to its end.
    if (unzCloseCurrentFile(uf_) != UNZ_OK)
        ok = false;
    if (ok) {
        left_ -= bytes.size();
        *out = bytes;
    }
    return ok;
}

// ---- XML reading with limits ----

// Runs a reader to its end; false on a malformed document, a document type declaration
// or a nesting deeper than the limit. visit sees every token.
template <class Visit>
bool ScanXml(const QByteArray& xml, Visit visit)
{
    QXmlStreamReader r(xml);
    int depth = 0;
    while (!r.atEnd()) {
        const QXmlStreamReader::TokenType t = r.readNext();
        if (t == QXmlStreamReader::DTD || t == QXmlStreamReader::EntityReference)
            return false;
        if (t == QXmlStreamReader::StartElement && ++depth > Workbook::kMaxXmlDepth)
            return false;
        if (t == QXmlStreamReader::EndElement)
            --depth;
        if (t != QXmlStreamReader::Invalid)
            visit(r);
    }
    return !r.hasError();
}

// Id -> target of a relationships part.
struct Relationship {
    QString type;
    QString target;
};
bool ReadRelationships(const QByteArray& xml, QHash<QString, Relationship>* out)
{
    bool tooMany = false;
    const bool ok = ScanXml(xml, [&](QXmlStreamReader& r) {
        if (tooMany)
            return;
        if (r.isStartElement() && r.name() == QLatin1String("Relationship")) {
            if (out->size() >= Workbook::kMaxEntries) {
                tooMany = true;
                return;
            }
            const QXmlStreamAttributes a = r.attributes();
            out->insert(a.value(QLatin1String("Id")).toString(),
                        Relationship{a.value(QLatin1String("Type")).toString(),
                                     a.value(QLatin1String("Target")).toString()});
        }
    });
    return ok && !tooMany;
}

// A relationship target as a part name: relative to the source part's folder, or from
// the package root when it starts with "/". Empty when it leaves the package.
QString ResolvePart(const QString& sourceFolder, const QString& target)
{
    if (target.isEmpty() || target.contains(QLatin1String("://")))
        return QString();
    QStringList parts;
    const QString full = target.startsWith(QLatin1Char('/')) ? target.mid(1) : sourceFolder + target;
    for (const QString& p : full.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (p == QLatin1String("."))
            continue;
        if (p == QLatin1String("..")) {
            if (parts.isEmpty())
                return QString();
            parts.removeLast();
            continue;
        }
        parts.append(p);
    }
    return parts.join(QLatin1Char('/'));
}

QString FolderOf(const QString& part)
{
    const int slash = part.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : part.left(slash + 1);
}

// Column letters of a zero-based column.
QString ColumnLetters(int column)
{
    QString letters;
    int n = column + 1;
    while (n > 0) {
        const int rem = (n - 1) % 26;
        letters.prepend(QChar('A' + rem));
        n = (n - 1) / 26;
    }
    return letters;
}

// A cell reference "B7" as a zero-based column and one-based row; false when it is none.
bool ParseReference(const QString& ref, int* column, int* row)
{
    int i = 0;
    int col = 0;
    while (i < ref.size() && ref[i] >= QLatin1Char('A') && ref[i] <= QLatin1Char('Z')) {
        col = col * 26 + (ref[i].unicode() - 'A' + 1);
        if (col > 16384)
            return false;
        ++i;
    }
    if (i == 0 || i == ref.size())
        return false;
    bool ok = false;
    const int r = ref.mid(i).toInt(&ok);
    if (!ok || r < 1 || r > 1048576)
        return false;
    *column = col - 1;
    *row = r;
    return true;
}

// What the sheet holds, found by a first pass over its XML.
struct SheetScan {
    int lastUsedRow = 0;   // one-based; 0: no row holds a cell
    bool hasSheetData = false;
};

bool ScanSheet(const QByteArray& xml, SheetScan* scan)
{
    int rowNumber = 0;
    bool inSheetData = false;
    bool rowHasCell = false;
    bool inRow = false;
    bool rowNumberOk = true;
    const bool ok = ScanXml(xml, [&](QXmlStreamReader& r) {
        if (r.isStartElement()) {
            if (r.name() == QLatin1String("sheetData")) {
                inSheetData = true;
                scan->hasSheetData = true;
            } else if (inSheetData && r.name() == QLatin1String("row")) {
                const QStringRef value = r.attributes().value(QLatin1String("r"));
                if (value.isEmpty()) {
                    ++rowNumber;
                } else {
                    bool numberOk = false;
                    const int n = value.toInt(&numberOk);
                    if (!numberOk || n < 1 || n > 1048576)
                        rowNumberOk = false;
                    else
                        rowNumber = n;
                }
                inRow = true;
                rowHasCell = false;
            } else if (inRow && r.name() == QLatin1String("c")) {
                rowHasCell = true;
            }
        } else if (r.isEndElement()) {
            if (r.name() == QLatin1String("sheetData")) {
                inSheetData = false;
            } else if (inRow && r.name() == QLatin1String("row")) {
                inRow = false;
                if (rowHasCell && rowNumber > scan->lastUsedRow)
                    scan->lastUsedRow = rowNumber;
            }
        }
    });
    return ok && rowNumberOk && scan->hasSheetData;
}

// Copies the current token to the writer as it is written, prefixes included.
void CopyToken(QXmlStreamReader& r, QXmlStreamWriter& w)
{
    switch (r.tokenType()) {
    case QXmlStreamReader::StartDocument:
        if (r.isStandaloneDocument())
            w.writeStartDocument(r.documentVersion().toString(), true);
        else
            w.writeStartDocument(r.documentVersion().isEmpty() ? QStringLiteral("1.0") : r.documentVersion().toString());
        break;
    case QXmlStreamReader::EndDocument: w.writeEndDocument(); break;
    case QXmlStreamReader::StartElement: {
        w.writeStartElement(r.qualifiedName().toString());
        for (const QXmlStreamNamespaceDeclaration& ns : r.namespaceDeclarations()) {
            const QString name = ns.prefix().isEmpty() ? QStringLiteral("xmlns")
                                                       : QStringLiteral("xmlns:") + ns.prefix().toString();
            w.writeAttribute(name, ns.namespaceUri().toString());
        }
        for (const QXmlStreamAttribute& a : r.attributes())
            w.writeAttribute(a.qualifiedName().toString(), a.value().toString());
        break;
    }
    case QXmlStreamReader::EndElement: w.writeEndElement(); break;
    case QXmlStreamReader::Characters:
        if (r.isCDATA())
            w.writeCDATA(r.text().toString());
        else
            w.writeCharacters(r.text().toString());
        break;
    case QXmlStreamReader::Comment: w.writeComment(r.text().toString()); break;
    case QXmlStreamReader::ProcessingInstruction:
        w.writeProcessingInstruction(r.processingInstructionTarget().toString(),
                                     r.processingInstructionData().toString());
        break;
    default: break;
    }
}

// Writes the cells of one new row (inside its row element).
void WriteCells(QXmlStreamWriter& w, const QString& prefix, int row, const QStringList& cells)
{
    for (int c = 0; c < cells.size(); ++c) {
        const QString text = Workbook::CellText(cells[c]);
        if (text.isEmpty())
            continue;
        w.writeStartElement(prefix + QStringLiteral("c"));
        w.writeAttribute(QStringLiteral("r"), ColumnLetters(c) + QString::number(row));
        w.writeAttribute(QStringLiteral("t"), QStringLiteral("inlineStr"));
        w.writeStartElement(prefix + QStringLiteral("is"));
        w.writeStartElement(prefix + QStringLiteral("t"));
        if (text.front().isSpace() || text.back().isSpace())
            w.writeAttribute(QStringLiteral("xml:space"), QStringLiteral("preserve"));
        w.writeCharacters(text);
        w.writeEndElement();
        w.writeEndElement();
        w.writeEndElement();
    }
}

// The sheet with the rows appended from row `first` (one-based) on.
bool PatchSheet(const QByteArray& xml, int first, const QList<QStringList>& rows, QByteArray* out)
{
    int widest = 0;
    for (const QStringList& r : rows)
        widest = qMax(widest, r.size());
    const int last = first + rows.size() - 1;

    QByteArray result;
    QXmlStreamWriter w(&result);
    w.setAutoFormatting(false);
    int next = 0; // index of the next new row to write
    QString prefix;
    bool inSheetData = false;
    int rowNumber = 0;
    int depth = 0;
    bool bad = false;
    // Writes the new rows numbered below `before`.
    const auto flushBelow = [&](int before) {
        while (next < rows.size() && first + next < before) {
            w.writeStartElement(prefix + QStringLiteral("row"));
            w.writeAttribute(QStringLiteral("r"), QString::number(first + next));
            WriteCells(w, prefix, first + next, rows[next]);
            w.writeEndElement();
            ++next;
        }
    };

    QXmlStreamReader r(xml);
    while (!r.atEnd() && !bad) {
        const QXmlStreamReader::TokenType t = r.readNext();
        if (t == QXmlStreamReader::Invalid)
            break;
        if (t == QXmlStreamReader::DTD || t == QXmlStreamReader::EntityReference) {
            bad = true;
            break;
        }
        if (t == QXmlStreamReader::StartElement) {
            if (++depth > Workbook::kMaxXmlDepth) {
                bad = true;
                break;
            }
            const QStringRef name = r.name();
            if (name == QLatin1String("dimension") && !inSheetData) {
                // The used range grows by the new rows and columns.
                QString ref = r.attributes().value(QLatin1String("ref")).toString();
                const QStringList corners = ref.split(QLatin1Char(':'));
                int c0 = 0, r0 = 0, c1 = 0, r1 = 0;
                if (!rows.isEmpty() && ParseReference(corners.value(0), &c0, &r0)) {
                    if (corners.size() < 2 || !ParseReference(corners.value(1), &c1, &r1)) {
                        c1 = c0;
                        r1 = r0;
                    }
                    c1 = qMax(c1, widest - 1);
                    r1 = qMax(r1, last);
                    ref = Workbook::CellReference(r0 - 1, c0) + QLatin1Char(':') + Workbook::CellReference(r1 - 1, c1);
                }
                w.writeStartElement(r.qualifiedName().toString());
                for (const QXmlStreamNamespaceDeclaration& ns : r.namespaceDeclarations())
                    w.writeAttribute(ns.prefix().isEmpty() ? QStringLiteral("xmlns")
                                                           : QStringLiteral("xmlns:") + ns.prefix().toString(),
                                     ns.namespaceUri().toString());
                for (const QXmlStreamAttribute& a : r.attributes()) {
                    if (a.qualifiedName() == QLatin1String("ref"))
                        w.writeAttribute(QStringLiteral("ref"), ref);
                    else
                        w.writeAttribute(a.qualifiedName().toString(), a.value().toString());
                }
                continue;
            }
            if (name == QLatin1String("sheetData")) {
                inSheetData = true;
                prefix = r.prefix().isEmpty() ? QString() : r.prefix().toString() + QLatin1Char(':');
                CopyToken(r, w);
                continue;
            }
            if (inSheetData && depth == 3 && name == QLatin1String("row")) {
                const QStringRef value = r.attributes().value(QLatin1String("r"));
                rowNumber = value.isEmpty() ? rowNumber + 1 : value.toInt();
                flushBelow(rowNumber);
                CopyToken(r, w);
                // An empty row element of the sheet where a new row goes: the new cells go
                // into it (it holds no cell: every used row is above `first`).
                if (next < rows.size() && rowNumber == first + next) {
                    WriteCells(w, prefix, rowNumber, rows[next]);
                    ++next;
                }
                continue;
            }
        } else if (t == QXmlStreamReader::EndElement) {
            --depth;
            if (r.name() == QLatin1String("sheetData") && inSheetData) {
                flushBelow(last + 1);
                inSheetData = false;
            }
        }
        CopyToken(r, w);
    }
    if (bad || r.hasError() || next != rows.size())
        return false;
    *out = result;
    return true;
}

// What an entry inflates to, counted from its raw (compressed) bytes as they are copied,
// without keeping any of it: the copy of a package is held to the same budget as its reads.
class InflateCounter {
public:
    InflateCounter() = default;
    ~InflateCounter()
    {
        if (deflating_)
            inflateEnd(&stream_);
    }
    InflateCounter(const InflateCounter&) = delete;
    InflateCounter& operator=(const InflateCounter&) = delete;

    // False for a method this class cannot count (then the entry cannot be bounded).
    bool Begin(int method)
    {
        if (method == 0)
            return true;
        if (method != Z_DEFLATED)
            return false;
        stream_ = z_stream{};
        if (inflateInit2(&stream_, -MAX_WBITS) != Z_OK)
            return false;
        deflating_ = true;
        return true;
    }
    // Counts the next raw bytes; false on a broken stream or once the entry passes limit.
    bool Feed(const char* data, int size, qint64 limit)
    {
        raw_ += size;
        if (!deflating_) {
            inflated_ += size;
            return inflated_ <= limit;
        }
        if (ended_)
            return raw_ <= limit; // bytes after the end of the stream are copied as they are
        stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
        stream_.avail_in = uInt(size);
        for (;;) {
            stream_.next_out = sink_.data();
            stream_.avail_out = uInt(sink_.size());
            const int rc = inflate(&stream_, Z_NO_FLUSH);
            inflated_ += qint64(sink_.size() - stream_.avail_out);
            if (inflated_ > limit)
                return false;
            if (rc == Z_STREAM_END) {
                ended_ = true;
                return raw_ <= limit;
            }
            if (rc != Z_OK && rc != Z_BUF_ERROR)
                return false;
            if (stream_.avail_in == 0 && stream_.avail_out != 0)
                return raw_ <= limit;
            if (rc == Z_BUF_ERROR)
                return false;
        }
    }
    // The entry's stream is whole.
    bool Complete() const { return !deflating_ || ended_; }
    // What the entry takes of the budget: what it inflates to, or its raw bytes where those
    // are more (what the copy writes).
    qint64 Cost() const { return qMax(inflated_, raw_); }

private:
    z_stream stream_{};
    bool deflating_ = false;
    bool ended_ = false;
    qint64 raw_ = 0;
    qint64 inflated_ = 0;
    std::vector<Bytef> sink_ = std::vector<Bytef>(kCopyChunk);
};

// Copies every entry of the open package to the new one, raw, except `replaced`, whose
// content becomes `content`. Every entry copied is inflated as it goes by, only to count
// it: all of them together take at most `budget`, whatever their headers declare (entries
// may even share their compressed bytes).
enum class CopyOutcome { Copied, OverBudget, Unreadable, NotWritten };
CopyOutcome RewritePackage(unzFile uf, const QString& target, const QString& replaced, const QByteArray& content,
                           qint64 budget)
{
    CopyOutcome failure = CopyOutcome::NotWritten;
    zipFile zf = zipOpen64(EncodedName(target).constData(), APPEND_STATUS_CREATE);
    if (!zf)
        return CopyOutcome::NotWritten;
    bool ok = true;
    bool replacedSeen = false;
    int count = 0;
    std::vector<char> buffer(kCopyChunk);
    for (int rc = unzGoToFirstFile(uf); ok && rc == UNZ_OK; rc = unzGoToNextFile(uf)) {
        if (++count > Workbook::kMaxEntries) {
            ok = false;
            break;
        }
        unz_file_info64 info{};
        char name[1024];
        std::vector<char> extra(65536);
        std::vector<char> comment(65536);
        if (unzGetCurrentFileInfo64(uf, &info, name, sizeof name, extra.data(), uLong(extra.size()), comment.data(),
                                    uLong(comment.size()))
            != UNZ_OK) {
            ok = false;
            break;
        }
        if (info.size_filename >= sizeof name || (info.flag & 1) != 0) {
            ok = false;
            break;
        }
        zip_fileinfo zi{};
        zi.dosDate = info.dosDate;
        zi.internal_fa = info.internal_fa;
        zi.external_fa = info.external_fa;
        const QByteArray commentText(comment.data(), int(qMin<uLong>(info.size_file_comment, uLong(comment.size()))));
        const bool isReplaced = QString::fromUtf8(name) == replaced;
        if (isReplaced) {
            replacedSeen = true;
            ok = zipOpenNewFileInZip64(zf, name, &zi, nullptr, 0, extra.data(), uInt(info.size_file_extra),
                                       commentText.isEmpty() ? nullptr : commentText.constData(), Z_DEFLATED,
                                       Z_DEFAULT_COMPRESSION, 0)
                 == ZIP_OK;
            ok = ok && zipWriteInFileInZip(zf, content.constData(), unsigned(content.size())) == ZIP_OK;
            ok = zipCloseFileInZip(zf) == ZIP_OK && ok;
            continue;
        }
        int method = 0;
        int level = 0;
        if (unzOpenCurrentFile2(uf, &method, &level, 1) != UNZ_OK) {
            ok = false;
            break;
        }
        InflateCounter counter;
        if (!counter.Begin(method)) {
            unzCloseCurrentFile(uf);
            failure = CopyOutcome::Unreadable;
            ok = false;
            break;
        }
        std::vector<char> localExtra(65536);
        const int localExtraSize = unzGetLocalExtrafield(uf, localExtra.data(), unsigned(localExtra.size()));
        ok = zipOpenNewFileInZip2_64(zf, name, &zi, localExtraSize > 0 ? localExtra.data() : nullptr,
                                     uInt(qMax(localExtraSize, 0)), extra.data(), uInt(info.size_file_extra),
                                     commentText.isEmpty() ? nullptr : commentText.constData(), method, level, 1,
                                     info.uncompressed_size >= 0xffffffffULL)
             == ZIP_OK;
        while (ok) {
            const int n = unzReadCurrentFile(uf, buffer.data(), unsigned(buffer.size()));
            if (n < 0)
                ok = false;
            if (n <= 0)
                break;
            if (!counter.Feed(buffer.data(), n, budget)) {
                failure = counter.Cost() > budget ? CopyOutcome::OverBudget : CopyOutcome::Unreadable;
                ok = false;
                break;
            }
            ok = zipWriteInFileInZip(zf, buffer.data(), unsigned(n)) == ZIP_OK;
        }
        unzCloseCurrentFile(uf);
        if (ok && !counter.Complete()) {
            failure = CopyOutcome::Unreadable;
            ok = false;
        }
        budget -= counter.Cost();
        ok = zipCloseFileInZipRaw64(zf, info.uncompressed_size, info.crc) == ZIP_OK && ok;
    }
    unz_global_info64 global{};
    QByteArray globalComment;
    if (unzGetGlobalInfo64(uf, &global) == UNZ_OK && global.size_comment > 0 && global.size_comment < 65536) {
        globalComment.resize(int(global.size_comment) + 1);
        const int n = unzGetGlobalComment(uf, globalComment.data(), uLong(globalComment.size()));
        globalComment.resize(n > 0 ? n : 0);
    }
    const int closed = zipClose(zf, globalComment.isEmpty() ? nullptr : globalComment.constData());
    return ok && replacedSeen && closed == ZIP_OK ? CopyOutcome::Copied : failure;
}

} // namespace

Workbook::Workbook(QString path) : path_(std::move(path)) {}

bool Workbook::Fail(const QString& why)
{
    error_ = why;
    return false;
}

QString Workbook::CellText(const QString& text)
{
    QString out;
    out.reserve(qMin(text.size(), kMaxCellChars));
    for (int i = 0; i < text.size() && out.size() < kMaxCellChars; ++i) {
        const QChar c = text[i];
        const ushort u = c.unicode();
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            if (out.size() + 2 > kMaxCellChars)
                break;
            out.append(c);
            out.append(text[++i]);
            continue;
        }
        const bool allowed = u == 0x9 || u == 0xA || u == 0xD || (u >= 0x20 && u <= 0xD7FF) || (u >= 0xE000 && u <= 0xFFFD);
        out.append(allowed ? c : QChar(0xFFFD));
    }
    return out;
}

QString Workbook::CellReference(int row, int column) { return ColumnLetters(column) + QString::number(row + 1); }

template <class Write>
bool Workbook::ReplaceWith(const QString& finalPath, bool durable, Write write)
{
    error_.clear();
    const QFileInfo info(finalPath);
    const QString folder = info.absolutePath();
    // The new file is made beside the workbook, so the rename replaces it in one step.
    PartFile temp(folder);
    if (!temp.Created())
        return Fail(QStringLiteral("cannot create a file in ") + folder);
    const QString target = temp.Path();
    if (!write(target))
        return false;
    // The workbook keeps the permissions it had; a new one gets what the user's umask
    // leaves, as any file the user makes.
    struct stat old {};
    const QByteArray finalName = EncodedName(info.absoluteFilePath());
    const mode_t mode = ::stat(finalName.constData(), &old) == 0 ? (old.st_mode & 07777) : temp.NewFileMode();
    if (::chmod(EncodedName(target).constData(), mode) != 0)
        return Fail(QStringLiteral("cannot set the permissions of ") + target);
    // Durable: the new file is on the disk before it takes the workbook's name, so that
    // even a system that goes down at the wrong moment keeps one whole workbook or the other.
    if (durable) {
        const int fd = ::open(EncodedName(target).constData(), O_RDONLY | O_CLOEXEC);
        const bool synced = fd >= 0 && ::fsync(fd) == 0;
        if (fd >= 0)
            ::close(fd);
        if (!synced)
            return Fail(QStringLiteral("cannot write ") + target + QStringLiteral(" to the disk"));
    }
    if (std::rename(EncodedName(target).constData(), finalName.constData()) != 0)
        return Fail(QStringLiteral("cannot replace ") + finalPath);
    temp.Keep();
    // And so is the rename (where the folder can be synced at all).
    if (durable) {
        const int dir = ::open(EncodedName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir >= 0) {
            ::fsync(dir);
            ::close(dir);
        }
    }
    return true;
}

bool Workbook::AppendRows(const QString& newSheet, const QStringList& header, const QList<QStringList>& rows)
{
    error_.clear();
    // A workbook that is a link is written through it: the file it leads to is replaced,
    // the link stays.
    const QFileInfo info(path_);
    QString finalPath = path_;
    if (info.isSymLink()) {
        finalPath = info.canonicalFilePath();
        if (finalPath.isEmpty())
            return Fail(QStringLiteral("the link ") + path_ + QStringLiteral(" leads to no file"));
    }
    // Only a regular file is opened: a pipe at the path would hold the save (and whoever
    // waits for it) until something wrote to it.
    const OpenedFile opened = OpenRegularFile(finalPath);
    switch (opened.state) {
    case OpenedFile::State::Missing: break;
    case OpenedFile::State::NotRegular: return Fail(finalPath + QStringLiteral(" is not a regular file"));
    case OpenedFile::State::Failed: return Fail(finalPath + QStringLiteral(" cannot be read"));
    case OpenedFile::State::Opened: break;
    }
    const bool exists = opened.state == OpenedFile::State::Opened;
    FileDescriptor file(opened.fd);
    // A workbook the user made read-only is not rewritten, whoever runs the program.
    if (exists && ((opened.mode & 0222) == 0 || ::access(EncodedName(finalPath).constData(), W_OK) != 0))
        return Fail(finalPath + QStringLiteral(" is read-only"));
    return ReplaceWith(finalPath, true, [&](const QString& target) {
        return exists ? AppendToExisting(file.Get(), target, rows) : WriteNew(target, newSheet, header, rows);
    });
}

int Workbook::RemoveLeftoverParts(const QString& folder)
{
    int removed = 0;
    const QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& entry : names) {
        if (!PartFileName().match(entry).hasMatch())
            continue;
        const QByteArray name = EncodedName(QDir(folder).filePath(entry));
        // Only a regular file of that name, not a link, and only while no save holds it.
        const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
        if (fd < 0)
            continue;
        FileDescriptor held(fd);
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ::flock(fd, LOCK_EX | LOCK_NB) != 0)
            continue;
        if (StillNamed(fd, name) && ::unlink(name.constData()) == 0)
            ++removed;
    }
    return removed;
}

bool Workbook::WriteTable(const WorkbookLayout& layout, const QStringList& header, const QList<WorkbookRow>& rows)
{
    return ReplaceWith(path_, false, [&](const QString& target) { return WriteTableFile(target, layout, header, rows); });
}

bool Workbook::WriteTableFile(const QString& target, const WorkbookLayout& layout, const QStringList& header,
                              const QList<WorkbookRow>& rows)
{
    lxw_workbook* book = workbook_new(EncodedName(target).constData());
    if (!book)
        return Fail(QStringLiteral("cannot start a workbook"));
    lxw_worksheet* ws = workbook_add_worksheet(book, nullptr);
    bool ok = ws != nullptr;
    lxw_format* centred = nullptr;
    if (ok && layout.centredRows) {
        centred = workbook_add_format(book);
        format_set_align(centred, LXW_ALIGN_CENTER);
        format_set_align(centred, LXW_ALIGN_VERTICAL_CENTER);
    }
    for (std::size_t c = 0; ok && c < layout.columnWidths.size(); ++c)
        ok = worksheet_set_column(ws, lxw_col_t(c), lxw_col_t(c), layout.columnWidths[c], nullptr) == LXW_NO_ERROR;
    const auto text = [&](lxw_row_t row, int column, const QString& value) {
        const QString t = CellText(value);
        if (!t.isEmpty())
            ok = worksheet_write_string(ws, row, lxw_col_t(column), t.toUtf8().constData(), nullptr) == LXW_NO_ERROR;
    };
    const auto rowFormat = [&](lxw_row_t row) {
        if (centred)
            ok = worksheet_set_row(ws, row, LXW_DEF_ROW_HEIGHT, centred) == LXW_NO_ERROR;
    };
    if (ok) {
        rowFormat(0);
        for (int c = 0; ok && c < header.size(); ++c)
            text(0, c, header[c]);
    }
    lxw_row_t row = 1;
    for (const WorkbookRow& cells : rows) {
        if (!ok)
            break;
        rowFormat(row);
        for (int c = 0; ok && c < cells.size(); ++c) {
            const WorkbookCell& cell = cells[c];
            if (cell.kind == WorkbookCell::Kind::Text)
                text(row, c, cell.text);
            else if (cell.kind == WorkbookCell::Kind::Number)
                ok = worksheet_write_number(ws, row, lxw_col_t(c), cell.number, nullptr) == LXW_NO_ERROR;
        }
        ++row;
    }
    const lxw_error closed = workbook_close(book);
    if (!ok || closed != LXW_NO_ERROR)
        return Fail(QStringLiteral("cannot write the workbook: ") + QString::fromUtf8(lxw_strerror(closed)));
    return true;
}

bool Workbook::WriteNew(const QString& target, const QString& sheet, const QStringList& header,
                        const QList<QStringList>& rows)
{
    lxw_workbook* book = workbook_new(EncodedName(target).constData());
    if (!book)
        return Fail(QStringLiteral("cannot start a workbook"));
    lxw_worksheet* ws = workbook_add_worksheet(book, sheet.toUtf8().constData());
    bool ok = ws != nullptr;
    const auto writeRow = [&](int row, const QStringList& cells) {
        for (int c = 0; ok && c < cells.size(); ++c) {
            const QString text = CellText(cells[c]);
            if (text.isEmpty())
                continue;
            ok = worksheet_write_string(ws, lxw_row_t(row), lxw_col_t(c), text.toUtf8().constData(), nullptr)
                 == LXW_NO_ERROR;
        }
    };
    int row = 0;
    if (ok)
        writeRow(row++, header);
    for (const QStringList& cells : rows)
        writeRow(row++, cells);
    const lxw_error closed = workbook_close(book);
    if (!ok || closed != LXW_NO_ERROR)
        return Fail(QStringLiteral("cannot write the workbook: ") + QString::fromUtf8(lxw_strerror(closed)));
    return true;
}

bool Workbook::AppendToExisting(int fd, const QString& target, const QList<QStringList>& rows)
{
    // The package is read through the descriptor AppendRows opened and checked, never
    // opened again by its name.
    zlib_filefunc64_def io {};
    fill_fopen64_filefunc(&io);
    io.zopen64_file = [](voidpf opaque, const void*, int) -> voidpf {
        const int copy = ::fcntl(*static_cast<const int*>(opaque), F_DUPFD_CLOEXEC, 0);
        if (copy < 0)
            return nullptr;
        FILE* f = ::fdopen(copy, "rb");
        if (!f)
            ::close(copy);
        return f;
    };
    io.opaque = &fd;
    UnzFile holder(unzOpen2_64(EncodedName(path_).constData(), &io));
    unzFile uf = holder.get();
    if (!uf)
        return Fail(QStringLiteral("not a workbook: ") + path_);

    PartReader parts(uf, kMaxInflatedBytes);
    const auto tooLarge = [&] {
        return Fail(QStringLiteral("the parts of ") + path_ + QStringLiteral(" inflate past %1 MiB")
                                                               .arg(kMaxInflatedBytes / (1024 * 1024)));
    };
    // The workbook part, through the package's relationships.
    QString workbookPart = QStringLiteral("xl/workbook.xml");
    QByteArray xml;
    QHash<QString, Relationship> rels;
    if (parts.Read("_rels/.rels", &xml) && ReadRelationships(xml, &rels)) {
        for (const Relationship& rel : rels) {
            if (rel.type.endsWith(QLatin1String("/officeDocument"))) {
                const QString part = ResolvePart(QString(), rel.target);
                if (!part.isEmpty())
                    workbookPart = part;
                break;
            }
        }
    }
    if (parts.OverBudget())
        return tooLarge();
    if (!parts.Read(workbookPart.toUtf8(), &xml))
        return parts.OverBudget() ? tooLarge() : Fail(QStringLiteral("no workbook part in ") + path_);
    int activeTab = 0;
    QStringList sheetIds;
    const bool workbookOk = ScanXml(xml, [&](QXmlStreamReader& r) {
        if (!r.isStartElement())
            return;
        if (r.name() == QLatin1String("workbookView")) {
            bool numberOk = false;
            const int tab = r.attributes().value(QLatin1String("activeTab")).toInt(&numberOk);
            if (numberOk && tab >= 0)
                activeTab = tab;
        } else if (r.name() == QLatin1String("sheet") && sheetIds.size() <= kMaxEntries) {
            sheetIds.append(r.attributes().value(QLatin1String(kRelationshipsNs), QLatin1String("id")).toString());
        }
    });
    if (!workbookOk || sheetIds.isEmpty() || sheetIds.size() > kMaxEntries)
        return Fail(QStringLiteral("no sheet in ") + path_);
    if (activeTab >= sheetIds.size())
        activeTab = 0;

    const QString relsPart = FolderOf(workbookPart) + QStringLiteral("_rels/")
                             + workbookPart.mid(FolderOf(workbookPart).size()) + QStringLiteral(".rels");
    rels.clear();
    if (!parts.Read(relsPart.toUtf8(), &xml) || !ReadRelationships(xml, &rels))
        return parts.OverBudget() ? tooLarge() : Fail(QStringLiteral("no workbook relationships in ") + path_);
    const QString sheetPart = ResolvePart(FolderOf(workbookPart), rels.value(sheetIds[activeTab]).target);
    if (sheetPart.isEmpty() || !parts.Read(sheetPart.toUtf8(), &xml))
        return parts.OverBudget() ? tooLarge()
                                  : Fail(QStringLiteral("the current sheet of ") + path_ + QStringLiteral(" cannot be read"));

    SheetScan scan;
    if (!ScanSheet(xml, &scan))
        return Fail(QStringLiteral("the current sheet of ") + path_ + QStringLiteral(" is not a worksheet"));
    QByteArray patched;
    if (!PatchSheet(xml, scan.lastUsedRow + 1, rows, &patched))
        return Fail(QStringLiteral("the current sheet of ") + path_ + QStringLiteral(" cannot be extended"));
    // The copy of the other entries takes what the sheet left of the budget.
    switch (RewritePackage(uf, target, sheetPart, patched, kMaxInflatedBytes - xml.size())) {
    case CopyOutcome::Copied: return true;
    case CopyOutcome::OverBudget: return tooLarge();
    case CopyOutcome::Unreadable:
        return Fail(QStringLiteral("a part of ") + path_ + QStringLiteral(" cannot be read"));
    case CopyOutcome::NotWritten: break;
    }
    return Fail(QStringLiteral("cannot write ") + target);
}
