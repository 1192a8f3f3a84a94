#pragma once
// Words as a screenshot shows them, for the tests of text recognition in copied images.
#include <QBuffer>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QString>

#include <string>

namespace varnoli::test {

// Black words on white, 900 by 140 pixels, as PNG. Needs a Qt application object for the font.
inline std::string renderedWordsPNG(const QString& words) {
    QImage canvas(900, 140, QImage::Format_RGBA8888);
    canvas.fill(Qt::white);
    {
        QPainter painter(&canvas);
        QFont font("DejaVu Sans");
        font.setPixelSize(48);
        painter.setFont(font);
        painter.setPen(Qt::black);
        painter.drawText(30, 90, words);
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    canvas.save(&buffer, "PNG");
    return bytes.toStdString();
}

}  // namespace varnoli::test
