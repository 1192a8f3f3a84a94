#pragma once
#include "tebrin/Desktop/ui/DesignKit.h"

#include <QLabel>

#include <functional>
#include <optional>

namespace varnoli {

// A label that shrinks its font in half points to fit one line of `fitWidth`; when nothing down to
// `minSize` fits it wraps at `wrapSize` into at most `lines` lines, or, with one line allowed,
// ends in an ellipsis at `minSize`. Its text is always plain text.
class FittingLabel : public QLabel {
public:
    FittingLabel(double size, double minSize, QFont::Weight weight, const DynamicColor& color, double width, int lines,
                 double wrapSize, Qt::Alignment alignment, QWidget* parent = nullptr);

    double size, minSize, wrapSize;
    QFont::Weight weight;
    int lines;
    double fitWidth;

    // Stores the text and fits it (hides QLabel::setText on purpose: every text is fitted).
    void setText(const QString& text);
    const QString& fullText() const { return text_; }
    void setColor(const DynamicColor& color);
    void fit();
    bool wrapped() const { return wrapped_; }
    // The font size of the last fit.
    double fittedSize() const { return fitted_; }

    // The one-line size for a text: from `size` down in half points while wider than `width`;
    // none when nothing down to `minSize` fits.
    static std::optional<double> oneLineSize(double size, double minSize, double width,
                                             const std::function<double(double size)>& widthAt);

protected:
    void changeEvent(QEvent* event) override;

private:
    QString text_;
    DynamicColor color_;
    bool wrapped_ = false;
    double fitted_ = 0;
};

}  // namespace varnoli
