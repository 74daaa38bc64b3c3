// Build-time tool: draws the application icon and writes, into the folder given as its one
// argument, appicon.ico (PNG images of 16 to 256 pixels) and <size>/trimlet.png.
// Exit status 0 on success, 1 on any failure.
#include <cstdio>
#include <cstdint>

#include <QBuffer>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace {

// Each size gives one PNG, one <size>/trimlet.png and one icon entry. main pairs the encoded
// images with this array by index, so this order is also the order of the icon directory.
constexpr int SIZES[] = {16, 32, 48, 64, 128, 256};

// The header's motif: a navy tile, the eight lime dots, an orange crop corner.
QImage draw(int size) {
    QImage img(size, size, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // Everything below is drawn on a 256-unit canvas. At size 16 the scale is 0.0625, so the
    // tile's 48-unit corners become 3 pixels.
    p.scale(size / 256.0, size / 256.0);
    QLinearGradient g(0, 0, 256, 0);
    g.setColorAt(0, QColor(0x13, 0x29, 0x42));
    g.setColorAt(1, QColor(0x2c, 0x52, 0x82));
    QPainterPath tile;
    tile.addRoundedRect(QRectF(8, 8, 240, 240), 48, 48);
    p.fillPath(tile, g);
    struct Dot {
        double x, y, r;
    };
    const Dot dots[] = {{20, 34, 5}, {34, 26, 3}, {34, 42, 4}, {48, 34, 3},
                        {20, 58, 3}, {34, 58, 5}, {48, 50, 4}, {48, 66, 3}};
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xc8, 0xf0, 0x60));
    // The dots span x 15..53 and y 21..71 in the header; centred and enlarged here.
    const double k = 3.0;
    for (const Dot& d : dots)
        p.drawEllipse(QPointF(128 + (d.x - 34) * k, 128 + (d.y - 46) * k), d.r * k, d.r * k);
    QPen corner(QColor(0xe6, 0x7e, 0x22), 16, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(corner);
    p.setBrush(Qt::NoBrush);
    p.drawPolyline(QPolygonF({QPointF(44, 92), QPointF(44, 44), QPointF(92, 44)}));
    p.drawPolyline(QPolygonF({QPointF(164, 212), QPointF(212, 212), QPointF(212, 164)}));
    p.end();
    return img;
}

// Little-endian, as the icon format stores its fields: 0x0102 appends 0x02 then 0x01.
void put16(QByteArray& out, std::uint16_t v) {
    out.append(static_cast<char>(v & 0xff));
    out.append(static_cast<char>(v >> 8));
}

void put32(QByteArray& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.append(static_cast<char>((v >> (8 * i)) & 0xff));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 1;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    QList<QByteArray> pngs;
    for (int size : SIZES) {
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        const QImage img = draw(size);
        // A failed encoding, folder creation or short write ends the tool with status 1 and keeps
        // the files already written.
        if (!img.save(&buffer, "PNG")) return 1;
        pngs.append(png);
        const QString dir = out.filePath(QString::number(size));
        if (!QDir().mkpath(dir)) return 1;
        QFile f(QDir(dir).filePath(QStringLiteral("trimlet.png")));
        if (!f.open(QIODevice::WriteOnly) || f.write(png) != png.size()) return 1;
    }
    // ICO: a directory of PNG images.
    QByteArray ico;
    // Icon header: a reserved zero, type 1 for an icon, then the image count.
    put16(ico, 0);
    put16(ico, 1);
    put16(ico, static_cast<std::uint16_t>(pngs.size()));
    // Images follow the 6-byte header and one 16-byte entry per image, so with six sizes the first
    // image starts at byte 102.
    std::uint32_t offset = 6 + 16 * static_cast<std::uint32_t>(pngs.size());
    for (qsizetype i = 0; i < pngs.size(); ++i) {
        const int size = SIZES[i];
        // Width and height are single bytes, in which 0 stands for 256.
        ico.append(static_cast<char>(size >= 256 ? 0 : size));
        ico.append(static_cast<char>(size >= 256 ? 0 : size));
        ico.append('\0');
        ico.append('\0');
        put16(ico, 1);
        put16(ico, 32);
        put32(ico, static_cast<std::uint32_t>(pngs[i].size()));
        put32(ico, offset);
        // Each image starts where the one before it ended, in the order they are appended below.
        offset += static_cast<std::uint32_t>(pngs[i].size());
    }
    for (const QByteArray& png : pngs) ico.append(png);
    QFile f(out.filePath(QStringLiteral("appicon.ico")));
    if (!f.open(QIODevice::WriteOnly) || f.write(ico) != ico.size()) return 1;
    return 0;
}
