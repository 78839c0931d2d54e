// Renders every SVG of the given folders to a PNG of the SVG's own size beside it. The
// icons are drawn as SVG and committed together with their renderings; run it again
// (target render_icons) after changing a drawing.

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <QTextStream>

int main(int argc, char* argv[])
{
    QGuiApplication app(argc, argv);
    QTextStream err(stderr);
    int failures = 0;
    for (int i = 1; i < argc; ++i) {
        const QDir dir(QString::fromLocal8Bit(argv[i]));
        for (const QString& name : dir.entryList({QStringLiteral("*.svg")}, QDir::Files, QDir::Name)) {
            QSvgRenderer renderer(dir.filePath(name));
            if (!renderer.isValid()) {
                err << "cannot read " << dir.filePath(name) << "\n";
                ++failures;
                continue;
            }
            QImage image(renderer.defaultSize(), QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            renderer.render(&painter);
            painter.end();
            const QString png = dir.filePath(QFileInfo(name).completeBaseName() + QStringLiteral(".png"));
            if (!image.save(png, "PNG")) {
                err << "cannot write " << png << "\n";
                ++failures;
            }
        }
    }
    return failures == 0 ? 0 : 1;
}
